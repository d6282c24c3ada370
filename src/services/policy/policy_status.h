#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// One switchable group of rules of the server-issued policy bundle, as the engine reports it.
// Immutable.
class PolicyCategory {
public:
    struct Fields {
        QString code;
        QString name;
        QString description;
        // What the server has the category do.
        QString defaultAction = QStringLiteral("tunnel");
        bool serverEnabled = false;
        // The user's own choice; none follows the server.
        std::optional<bool> userOverride;
        // Replaces the default action when not empty.
        QString actionOverride;

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    explicit PolicyCategory(Fields fields)
        : _fields(std::move(fields)) {}

    // Missing or null members take their defaults; a member of another type fails the read
    // (json_read::TypeError), "rule_count" included although its value is not kept.
    static PolicyCategory fromJson(const nlohmann::json& object);

    const QString& code() const { return _fields.code; }
    const QString& name() const { return _fields.name; }
    const QString& description() const { return _fields.description; }
    const QString& defaultAction() const { return _fields.defaultAction; }
    bool serverEnabled() const { return _fields.serverEnabled; }
    const std::optional<bool>& userOverride() const { return _fields.userOverride; }
    const QString& actionOverride() const { return _fields.actionOverride; }

    // The user's choice where there is one, else the server's.
    bool isOn() const { return _fields.userOverride.value_or(_fields.serverEnabled); }
    QString effectiveAction() const {
        return _fields.actionOverride.isEmpty() ? _fields.defaultAction : _fields.actionOverride;
    }

    friend bool operator==(const PolicyCategory&, const PolicyCategory&) = default;

private:
    Fields _fields;
};

// Whether a policy bundle is active in the engine, and its categories. Immutable.
class PolicyStatus {
public:
    struct Fields {
        bool active = false;
        // Why the bundle is not active, in the engine's words; "parse_error" when the engine's
        // status could not be read.
        QString reason;
        qint64 bundleRev = 0;
        qint64 activeRuleCount = 0;
        QList<PolicyCategory> categories;

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    // Inactive, no categories: the status before the engine was first asked.
    PolicyStatus() = default;
    explicit PolicyStatus(Fields fields)
        : _fields(std::move(fields)) {}

    // Missing or null members take their defaults; "bundle_rev" may be a real (cut toward zero),
    // "active_rule_count" must be an integer. A member of another type, or a category that is not
    // an object or not readable, fails the read (json_read::TypeError).
    static PolicyStatus fromJson(const nlohmann::json& object);
    // The engine's status text; the "parse_error" status for anything that cannot be read (empty,
    // not JSON, not an object, a member of the wrong type).
    static PolicyStatus parse(const QString& text);
    static PolicyStatus parseError();

    bool active() const { return _fields.active; }
    const QString& reason() const { return _fields.reason; }
    qint64 bundleRev() const { return _fields.bundleRev; }
    qint64 activeRuleCount() const { return _fields.activeRuleCount; }
    const QList<PolicyCategory>& categories() const { return _fields.categories; }

    static inline const QString kParseError = QStringLiteral("parse_error");

    friend bool operator==(const PolicyStatus&, const PolicyStatus&) = default;

private:
    Fields _fields;
};
