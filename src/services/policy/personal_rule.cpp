/*
 * Converts routing rules between PersonalRule and its two JSON forms, and tells addresses from
 * domain names by their characters alone. listFromOverlay settles a rule's type through inferType,
 * while fromJson keeps the type it reads. The prefix length is added by wireValue on the way out,
 * so the rule itself keeps its text unchanged.
 */
#include "services/policy/personal_rule.h"

#include "core/json_read.h"

namespace {

bool isDottedDecimal(const QString& text) {
    bool dot = false;
    for (const QChar c : text) {
        if (c == u'.') {
            dot = true;
        } else if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return dot;
}

} // namespace

PersonalRule PersonalRule::fromJson(const nlohmann::json& object) {
    json_read::requireObject(object, "personal rule");
    return PersonalRule(json_read::string(object, "domain"),
                        json_read::string(object, "action", kBypass),
                        json_read::string(object, "type", kDomainSuffix));
}

nlohmann::ordered_json PersonalRule::toJson() const {
    return nlohmann::ordered_json{{"domain", json_read::encodeUtf8(_domain)},
                                  {"action", json_read::encodeUtf8(_action)},
                                  {"type", json_read::encodeUtf8(_type)}};
}

nlohmann::ordered_json PersonalRule::toAccountJson() const {
    return nlohmann::ordered_json{{"type", json_read::encodeUtf8(_type)},
                                  {"value", json_read::encodeUtf8(wireValue())},
                                  {"action", json_read::encodeUtf8(_action)}};
}

QList<PersonalRule> PersonalRule::listFromOverlay(const nlohmann::json& overlay) {
    if (!overlay.is_array()) {
        throw json_read::TypeError("policy overlay: not a list");
    }
    QList<PersonalRule> rules;
    for (const nlohmann::json& entry : overlay) {
        if (!entry.is_object()) {
            continue;
        }
        const QString value = json_read::string(entry, "value").trimmed();
        const QString action = json_read::string(entry, "action", kBypass);
        const std::optional<QString> type = json_read::optString(entry, "type");
        // Checked after all three members are read, so a blank rule whose action is not text still
        // fails the whole list.
        if (value.isEmpty()) {
            continue;
        }
        rules.append(PersonalRule(value, action, type == kIpCidr ? kIpCidr : inferType(value)));
    }
    return rules;
}

QString PersonalRule::inferType(const QString& value) {
    QString text = value.trimmed();
    if (const qsizetype slash = text.indexOf(u'/'); slash >= 0) {
        text.truncate(slash);
    }
    if (text.isEmpty()) {
        return kDomainSuffix;
    }
    if (isDottedDecimal(text) || text.contains(u':')) {
        return kIpCidr;
    }
    return kDomainSuffix;
}

QString PersonalRule::wireValue() const {
    if (!isCIDR() || _domain.contains(u'/')) {
        return _domain;
    }
    return _domain + (_domain.contains(u':') ? QStringLiteral("/128") : QStringLiteral("/32"));
}
