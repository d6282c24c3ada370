#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

// Which countries automatic choice may leave through, in this order.
enum class AutoExitFilterMode { any, allowlist, blocklist };

// "any", "allowlist", "blocklist": the JSON form.
QString autoExitFilterModeName(AutoExitFilterMode mode);
// "AutoExitFilterMode.allowlist": the debugging form.
QString autoExitFilterModeDebugText(AutoExitFilterMode mode);

// The user's filter for automatic exit choice, and the user's own country, which is offered as an
// entry only and never as an exit. Immutable.
class AutoRoutingPref {
public:
    struct Fields {
        AutoExitFilterMode mode = AutoExitFilterMode::any;
        // Country codes, kept in the order given, each once.
        QStringList countries = {};
        // As the user picked it; read through `homeCountry`.
        std::optional<QString> overrideHomeCountry = std::nullopt;
    };

    // What `copyWith` changes: given members replace, absent ones keep the old value.
    struct Changes {
        std::optional<AutoExitFilterMode> mode = std::nullopt;
        std::optional<QStringList> countries = std::nullopt;
        std::optional<QString> overrideHomeCountry = std::nullopt;
        // Removes the home country whatever `overrideHomeCountry` says.
        bool clearHomeCountry = false;
    };

    // Mode any, no countries, no home: also what an unreadable stored value gives.
    AutoRoutingPref() = default;
    // Later duplicates among the countries fall away.
    explicit AutoRoutingPref(Fields fields);

    // Tolerant: an unknown mode reads as any; country elements that are not texts, or blank, are
    // skipped; a "countries" that is not a list reads as none. Only a "mode" or "home" of another
    // JSON type than text (or a value that is not an object) fails the read
    // (json_read::TypeError).
    static AutoRoutingPref fromJson(const nlohmann::json& object);
    // "mode" always; "countries" lower-cased and sorted, only when there are any; "home" only
    // when `homeCountry` has one.
    nlohmann::ordered_json toJson() const;

    AutoRoutingPref copyWith(const Changes& changes) const;

    AutoExitFilterMode mode() const { return _fields.mode; }
    const QStringList& countries() const { return _fields.countries; }
    const std::optional<QString>& overrideHomeCountry() const {
        return _fields.overrideHomeCountry;
    }
    // The home country trimmed and lower-cased; none when absent or blank.
    std::optional<QString> homeCountry() const;
    // Mode any, no countries, and a home that is absent or exactly empty (a blank home is a
    // choice the user made, so it is kept).
    bool isDefault() const;

private:
    Fields _fields;
};

// Whether automatic choice may leave through `countryCode` under `pref`: never through a blank
// code or the home country; otherwise as the mode says, an empty allowlist allowing every
// country. Codes compare as whole texts after lower-casing.
bool autoExitCountryAllowed(const QString& countryCode, const AutoRoutingPref& pref);
