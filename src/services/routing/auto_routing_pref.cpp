/*
 * Reads, writes and applies the user's country filter for automatic exits. fromJson and copyWith
 * both build their result through the constructor that takes Fields, which is where repeated
 * countries are dropped. That constructor does not change letter case, so toJson and
 * autoExitCountryAllowed lower-case the countries themselves, and both take the home country from
 * homeCountry() instead of the raw field.
 */
#include "services/routing/auto_routing_pref.h"

#include "core/json_read.h"

#include <algorithm>
#include <array>

namespace {

// The modes fromJson can recognise; a new enumerator has to be added here as well as in the name
// switch, or its stored name reads back as any.
constexpr std::array kModes{AutoExitFilterMode::any, AutoExitFilterMode::allowlist,
                            AutoExitFilterMode::blocklist};

QStringList withoutDuplicates(const QStringList& list) {
    QStringList unique;
    unique.reserve(list.size());
    for (const QString& item : list) {
        // Compares exactly: "DE" and "de" both stay. fromJson lower-cases before it gets here, so
        // from JSON the two become one.
        if (!unique.contains(item)) {
            unique.append(item);
        }
    }
    return unique;
}

bool containsLowerCased(const QStringList& countries, const QString& code) {
    // Lower-cases only the list's side; the caller passes a code that is already lower-cased.
    return std::any_of(countries.begin(), countries.end(),
                       [&code](const QString& country) { return country.toLower() == code; });
}

} // namespace

QString autoExitFilterModeName(AutoExitFilterMode mode) {
    switch (mode) {
    case AutoExitFilterMode::any:
        return QStringLiteral("any");
    case AutoExitFilterMode::allowlist:
        return QStringLiteral("allowlist");
    case AutoExitFilterMode::blocklist:
        return QStringLiteral("blocklist");
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return {};
}

QString autoExitFilterModeDebugText(AutoExitFilterMode mode) {
    return QStringLiteral("AutoExitFilterMode.") + autoExitFilterModeName(mode);
}

AutoRoutingPref::AutoRoutingPref(Fields fields)
    : _fields(std::move(fields)) {
    _fields.countries = withoutDuplicates(_fields.countries);
}

AutoRoutingPref AutoRoutingPref::fromJson(const nlohmann::json& object) {
    json_read::requireObject(object, "auto routing preference");
    Fields fields;
    if (const std::optional<QString> mode = json_read::optString(object, "mode")) {
        for (const AutoExitFilterMode candidate : kModes) {
            // Exact match, case included: "Allowlist" matches nothing and leaves the mode at any.
            if (*mode == autoExitFilterModeName(candidate)) {
                fields.mode = candidate;
            }
        }
    }
    const auto countries = object.find("countries");
    // Tested by hand because a wrong type is tolerated here, unlike for "mode" and "home".
    if (countries != object.end() && countries->is_array()) {
        for (const nlohmann::json& element : *countries) {
            if (!element.is_string()) {
                continue;
            }
            const QString code = json_read::asString(element).trimmed();
            if (!code.isEmpty()) {
                fields.countries.append(code.toLower());
            }
        }
    }
    const QString home = json_read::string(object, "home").trimmed().toLower();
    // A blank stored home is left absent, so a preference read from JSON never holds an empty
    // home.
    if (!home.isEmpty()) {
        fields.overrideHomeCountry = home;
    }
    return AutoRoutingPref(std::move(fields));
}

nlohmann::ordered_json AutoRoutingPref::toJson() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["mode"] = json_read::encodeUtf8(autoExitFilterModeName(_fields.mode));
    if (!_fields.countries.isEmpty()) {
        QStringList codes;
        codes.reserve(_fields.countries.size());
        for (const QString& country : _fields.countries) {
            codes.append(country.toLower());
        }
        // QString orders by UTF-16 code units.
        std::sort(codes.begin(), codes.end());
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const QString& code : codes) {
            list.push_back(json_read::encodeUtf8(code));
        }
        object["countries"] = std::move(list);
    }
    if (const std::optional<QString> home = homeCountry()) {
        object["home"] = json_read::encodeUtf8(*home);
    }
    return object;
}

AutoRoutingPref AutoRoutingPref::copyWith(const Changes& changes) const {
    Fields fields = _fields;
    if (changes.mode) {
        fields.mode = *changes.mode;
    }
    if (changes.countries) {
        fields.countries = *changes.countries;
    }
    if (changes.overrideHomeCountry) {
        fields.overrideHomeCountry = changes.overrideHomeCountry;
    }
    // Comes after the replacement, so clearing wins when both are given. The flag is needed
    // because an absent overrideHomeCountry already means "keep the old one".
    if (changes.clearHomeCountry) {
        fields.overrideHomeCountry.reset();
    }
    return AutoRoutingPref(std::move(fields));
}

std::optional<QString> AutoRoutingPref::homeCountry() const {
    if (!_fields.overrideHomeCountry) {
        return std::nullopt;
    }
    const QString home = _fields.overrideHomeCountry->trimmed().toLower();
    if (home.isEmpty()) {
        return std::nullopt;
    }
    return home;
}

bool AutoRoutingPref::isDefault() const {
    return _fields.mode == AutoExitFilterMode::any && _fields.countries.isEmpty() &&
           (!_fields.overrideHomeCountry || _fields.overrideHomeCountry->isEmpty());
}

bool autoExitCountryAllowed(const QString& countryCode, const AutoRoutingPref& pref) {
    const QString code = countryCode.trimmed().toLower();
    if (code.isEmpty()) {
        return false;
    }
    // Tested before the mode, so the home country is refused even when the allowlist names it.
    // Without a home the optional is empty and equals no code.
    if (pref.homeCountry() == code) {
        return false;
    }
    switch (pref.mode()) {
    case AutoExitFilterMode::blocklist:
        return !containsLowerCased(pref.countries(), code);
    case AutoExitFilterMode::any:
        return true;
    case AutoExitFilterMode::allowlist:
        // With the allowlist "DE", the code " de " is trimmed and allowed while "fr" is refused.
        return pref.countries().isEmpty() || containsLowerCased(pref.countries(), code);
    }
    return true;
}
