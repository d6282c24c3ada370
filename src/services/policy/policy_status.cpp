/*
 * Turns the engine's status text into immutable status and category values. parse() decodes the
 * text and hands the object to fromJson, which builds each category through
 * PolicyCategory::fromJson. A std::exception at any depth ends in parse() as the "parse_error"
 * status, while direct callers of fromJson get the exception itself.
 */
#include "services/policy/policy_status.h"

#include "core/json_read.h"

#include <exception>

PolicyCategory PolicyCategory::fromJson(const nlohmann::json& object) {
    json_read::requireObject(object, "policy category");
    // Supplies the fallback for "default_action", so the text "tunnel" is spelled only in the
    // header.
    const Fields defaults;
    Fields fields;
    fields.code = json_read::string(object, "code");
    fields.name = json_read::string(object, "name");
    fields.description = json_read::string(object, "description");
    fields.defaultAction = json_read::string(object, "default_action", defaults.defaultAction);
    fields.serverEnabled = json_read::boolean(object, "server_enabled");
    fields.userOverride = json_read::optBoolean(object, "user_override");
    fields.actionOverride = json_read::string(object, "action_override");
    // Read only to refuse a category whose count has the wrong type.
    json_read::optInteger(object, "rule_count");
    return PolicyCategory(std::move(fields));
}

PolicyStatus PolicyStatus::fromJson(const nlohmann::json& object) {
    json_read::requireObject(object, "policy status");
    Fields fields;
    fields.active = json_read::boolean(object, "active");
    fields.reason = json_read::string(object, "reason");
    fields.bundleRev = json_read::truncatedInteger(object, "bundle_rev");
    fields.activeRuleCount = json_read::integer(object, "active_rule_count");
    fields.categories = json_read::objectList<PolicyCategory>(object, "categories");
    return PolicyStatus(std::move(fields));
}

PolicyStatus PolicyStatus::parse(const QString& text) {
    try {
        // All or nothing: one category that fails to read discards the whole status, even if its
        // other members were fine.
        return fromJson(json_read::parse(json_read::encodeUtf8(text)));
    } catch (const std::exception&) {
        return parseError();
    }
}

PolicyStatus PolicyStatus::parseError() {
    Fields fields;
    fields.reason = kParseError;
    return PolicyStatus(std::move(fields));
}
