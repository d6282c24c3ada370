#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

// One of the user's own routing rules: a domain suffix, or an address or address prefix, that goes
// through the tunnel, around it, or nowhere. Immutable.
//
// Two forms exist. The device keeps {"domain", "action", "type"}; the account's overlay holds
// {"type", "value", "action"}, where "value" is the wire value (an address always with its prefix
// length).
class PersonalRule {
public:
    PersonalRule(QString domain, QString action, QString type)
        : _domain(std::move(domain))
        , _action(std::move(action))
        , _type(std::move(type)) {}

    // The device form. Missing or null members read as "", "bypass" and "domain_suffix"; a member
    // of another type fails the read (json_read::TypeError).
    static PersonalRule fromJson(const nlohmann::json& object);
    nlohmann::ordered_json toJson() const;

    // The account form: {"type", "value", "action"} with the wire value.
    nlohmann::ordered_json toAccountJson() const;
    // Reads the account's overlay list. Elements that are not objects are skipped, and so are
    // rules whose value is blank; the value is trimmed, a missing action is "bypass", and a type
    // other than "ip_cidr" is inferred from the value. A "value", "action" or "type" that is not
    // text fails the whole list (json_read::TypeError), as does a list that is not an array.
    static QList<PersonalRule> listFromOverlay(const nlohmann::json& overlay);

    // "ip_cidr" for a dotted-decimal address or anything with a colon (an address prefix length
    // after "/" is ignored), else "domain_suffix".
    static QString inferType(const QString& value);

    const QString& domain() const { return _domain; }
    const QString& action() const { return _action; }
    const QString& type() const { return _type; }

    bool isCIDR() const { return _type == kIpCidr; }
    // What the engine and the control plane receive: an address without a prefix length gets
    // "/128" (IPv6) or "/32"; everything else is unchanged.
    QString wireValue() const;

    friend bool operator==(const PersonalRule&, const PersonalRule&) = default;

    static inline const QString kTunnel = QStringLiteral("tunnel");
    static inline const QString kBypass = QStringLiteral("bypass");
    static inline const QString kBlock = QStringLiteral("block");
    static inline const QString kDomainSuffix = QStringLiteral("domain_suffix");
    static inline const QString kIpCidr = QStringLiteral("ip_cidr");

private:
    QString _domain;
    QString _action;
    QString _type;
};
