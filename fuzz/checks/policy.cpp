/*
 * Compares the client's readers of routing policy with an independent statement of what they
 * should read, built from rule tables and small functions here. The input is tried as an engine
 * status text, as lines of stored device rules, and, when it parses as JSON, as an account
 * overlay. The expected and the actual record are both turned into Json with the same member names
 * and compared whole, so a difference is reported with both sides printed. Device rules and
 * overlays also go through a write and a second read.
 */
#include "checks/reader_checks.h"
#include "checks/record_rules.h"

#include "core/json_read.h"
#include "services/policy/personal_rule.h"
#include "services/policy/policy_provider.h"
#include "services/policy/policy_status.h"
#include "support/memory_settings_store.h"

#include <QStringList>

namespace reader_checks {

namespace {

// expected() needs a time, but no rule in this file's tables is of a time or lifetime kind, so the
// outcome does not depend on this value. Fixing it keeps runs repeatable.
const Clock::WallTime kNow{std::chrono::seconds(1'767'225'600)};

// Keys here must match those that keptOf(const PolicyCategory&) writes, since the two objects are
// compared whole. rule_count is the exception: it is not kept, yet its type still counts, so a
// text there refuses the whole status.
const Rules& categoryRules() {
    static const Rules rules{
        {"code", Kind::text, false, true, ""},
        {"name", Kind::text, false, true, ""},
        {"description", Kind::text, false, true, ""},
        {"default_action", Kind::text, false, true, "tunnel"},
        {"server_enabled", Kind::boolean, false, true, false},
        // Absent stays absent: the server's choice is followed then.
        {"user_override", Kind::boolean},
        {"action_override", Kind::text, false, true, ""},
        {"rule_count", Kind::integer, false, false},
    };
    return rules;
}

// The two numbers follow different rules: a bundle_rev of 3.9 is cut to 3, while an
// active_rule_count of 3.9 is a type failure. The categories rule holds a pointer to the category
// table, which stays valid because that table is a function-local static.
const Rules& statusRules() {
    static const Rules rules{
        {"active", Kind::boolean, false, true, false},
        {"reason", Kind::text, false, true, ""},
        {"bundle_rev", Kind::truncated, false, true, 0},
        {"active_rule_count", Kind::integer, false, true, 0},
        {"categories", Kind::list, false, true, nullptr, &categoryRules()},
    };
    return rules;
}

// With these fallbacks a line holding just a domain reads as a bypass rule of type domain_suffix,
// and an object without a domain still counts as a rule, with an empty one.
const Rules& deviceRuleRules() {
    static const Rules rules{
        {"domain", Kind::text, false, true, ""},
        {"action", Kind::text, false, true, "bypass"},
        {"type", Kind::text, false, true, "domain_suffix"},
    };
    return rules;
}

std::string utf8(const QString& text) {
    return json_read::encodeUtf8(text);
}

// An unset user override is written as JSON null rather than false, so that no choice and a choice
// of off stay different in the comparison.
Json keptOf(const PolicyCategory& c) {
    return {{"code", utf8(c.code())},
            {"name", utf8(c.name())},
            {"description", utf8(c.description())},
            {"default_action", utf8(c.defaultAction())},
            {"server_enabled", c.serverEnabled()},
            {"user_override", c.userOverride() ? Json(*c.userOverride()) : Json()},
            {"action_override", utf8(c.actionOverride())}};
}

// Category order is part of the comparison, because the list becomes a JSON array.
Json keptOf(const PolicyStatus& s) {
    Json categories = Json::array();
    for (const PolicyCategory& category : s.categories()) {
        categories.push_back(keptOf(category));
    }
    return {{"active", s.active()},
            {"reason", utf8(s.reason())},
            {"bundle_rev", s.bundleRev()},
            {"active_rule_count", s.activeRuleCount()},
            {"categories", categories}};
}

Json keptOf(const PersonalRule& rule) {
    return {{"domain", utf8(rule.domain())},
            {"action", utf8(rule.action())},
            {"type", utf8(rule.type())}};
}

Json keptOf(const QList<PersonalRule>& rules) {
    Json list = Json::array();
    for (const PersonalRule& rule : rules) {
        list.push_back(keptOf(rule));
    }
    return list;
}

// Whether a category is on, and the action it has, as the view shows them.
void requireCategoryState(const PolicyCategory& category) {
    // The test is whether the override is present, not whether it is true: a user's false wins
    // over a server's true.
    const bool on = category.userOverride() ? *category.userOverride() : category.serverEnabled();
    require(category.isOn() == on, "a category follows the user's choice, else the server's");
    // An empty override counts as none, which is also how the rules read an absent
    // action_override.
    const QString& action =
        category.actionOverride().isEmpty() ? category.defaultAction() : category.actionOverride();
    require(category.effectiveAction() == action,
            "a category's action is its override when there is one, else its default");
}

void checkStatus(QByteArrayView input) {
    // Text the engine hands over that is not UTF-8 never reaches the reader.
    const std::optional<QString> text = storedText(input);
    if (!text) {
        return;
    }
    const PolicyStatus status = PolicyStatus::parse(*text);
    // The expected record starts as the parse-error status and is replaced when the text is JSON
    // and breaks no rule. Broken JSON, a non-object and a wrongly typed member must therefore all
    // read as that same status, never as a partly filled one.
    Json rules = keptOf(PolicyStatus::parseError());
    if (const std::optional<Json> document = documentOf(*text)) {
        const Expected outcome = expected(*document, statusRules(), kNow);
        if (!outcome.typeFailure && !outcome.formatFailure) {
            rules = outcome.kept;
        }
    }
    const Json kept = keptOf(status);
    if (kept != rules) {
        violated("policy status read as " + shown(kept) + " where the rules read " + shown(rules));
    }
    // This runs on the parse-error status too, whatever categories it has.
    for (const PolicyCategory& category : status.categories()) {
        requireCategoryState(category);
    }
}

// The type of a rule's value: an address (dotted digits, or anything with a colon, a prefix
// length after "/" aside), else a domain suffix.
QString typeOfValue(const QString& value) {
    QString text = value.trimmed();
    // Without a slash indexOf gives -1, and left(-1) returns the whole text, so a plain value
    // passes through uncut.
    text = text.left(text.indexOf(u'/'));
    // Reached by blank text and also by a bare prefix such as /24, where nothing stands before the
    // slash.
    if (text.isEmpty()) {
        return PersonalRule::kDomainSuffix;
    }
    bool digitsAndDots = text.contains(u'.');
    for (const QChar c : text) {
        digitsAndDots = digitsAndDots && (c == u'.' || (c >= u'0' && c <= u'9'));
    }
    return digitsAndDots || text.contains(u':') ? PersonalRule::kIpCidr
                                                : PersonalRule::kDomainSuffix;
}

// What the engine and the account receive of a rule.
QString wireValueOf(const PersonalRule& rule) {
    if (rule.type() != PersonalRule::kIpCidr || rule.domain().contains(u'/')) {
        return rule.domain();
    }
    return rule.domain() + (rule.domain().contains(u':') ? "/128" : "/32");
}

// The device form, one rule per line of the input: what loading keeps, then what saving writes
// and the next load reads.
void checkDeviceRules(QByteArrayView input) {
    QStringList texts;
    Json rules = Json::array();
    for (const QByteArrayView line : QByteArray(input.toByteArray()).split('\n')) {
        const std::optional<QString> text = storedText(line);
        if (!text) {
            continue;
        }
        // The text is stored before it is known to be a rule, so the provider also meets blank
        // lines and broken JSON and has to skip them without losing the rules around them.
        texts.append(*text);
        if (const std::optional<Json> document = documentOf(*text)) {
            const Expected outcome = expected(*document, deviceRuleRules(), kNow);
            // A refused line drops out alone; the order and the duplicates of the others remain
            // and are compared.
            if (!outcome.typeFailure && !outcome.formatFailure) {
                rules.push_back(outcome.kept);
            }
        }
    }
    MemorySettingsStore settings;
    settings.setStringList(PolicyProvider::kRulesKey, texts);
    PolicyProvider provider(settings);
    // Without an account or split-tunnel object nothing here waits.
    require(provider.loadPersonal().isReady(), "loading the device's rules waits for nothing");
    const Json loaded = keptOf(provider.personal());
    if (loaded != rules) {
        violated("device rules read as " + shown(loaded) + " where the rules read " + shown(rules));
    }
    // The lists were found equal above, so these loops test the values that PersonalRule derives
    // from its members.
    for (const PersonalRule& rule : provider.personal()) {
        require(rule.wireValue() == wireValueOf(rule), "wire value of a device rule");
        require(rule.isCIDR() == (rule.type() == PersonalRule::kIpCidr), "address rule");
    }

    // Removing one domain saves the others, which read back unchanged.
    const QString removed =
        provider.personal().isEmpty() ? QString() : provider.personal().first().domain();
    // Removal goes by domain, so it takes duplicates along: domains a, b, a leave just b. With no
    // rules loaded the call is still made with a null text, and the expected list stays empty.
    require(provider.removePersonalRule(removed).isReady(),
            "saving the device's rules waits for nothing");
    Json kept = Json::array();
    for (const Json& rule : rules) {
        // Reading the member without a lookup is sound because the domain rule keeps a value even
        // when the line had none; the const operator[] requires the key to exist.
        if (rule["domain"] != utf8(removed)) {
            kept.push_back(rule);
        }
    }
    // A second provider on the same store shows what was saved, not what the first one still holds
    // in memory.
    PolicyProvider reloaded(settings);
    require(reloaded.loadPersonal().isReady(), "loading the device's rules waits for nothing");
    const Json back = keptOf(reloaded.personal());
    if (back != kept) {
        violated("saved device rules read back as " + shown(back) + " instead of " + shown(kept));
    }
    // Saving must replace the stored list as a whole. If the input was a single unreadable line,
    // that line has to be gone by now, since documentOf would give none for it and the requirement
    // would fail.
    for (const QString& text :
         settings.getStringList(PolicyProvider::kRulesKey).value_or(QStringList())) {
        const std::optional<Json> document = documentOf(text);
        require(document && document->is_object() && document->size() == 3,
                "a saved rule is an object of its three members");
    }
}

// What the rules say an overlay list reads as; a type failure is a JSON null.
Json expectedOverlay(const Json& overlay) {
    if (!overlay.is_array()) {
        return nullptr;
    }
    Json rules = Json::array();
    for (const Json& entry : overlay) {
        // A stray entry that is not an object is passed over, unlike a member of the wrong type
        // below, which refuses the whole list.
        if (!entry.is_object()) {
            continue;
        }
        QString members[3];
        const char* keys[3] = {"value", "action", "type"};
        const char* fallbacks[3] = {"", "bypass", ""};
        // Members are read before the value is tested for blankness, so an entry with an empty
        // value and a numeric action is a type failure, not a skipped entry. Null counts as absent
        // and takes the fallback.
        for (int i = 0; i < 3; ++i) {
            const auto it = entry.find(keys[i]);
            if (it == entry.end() || it->is_null()) {
                members[i] = QString::fromUtf8(fallbacks[i]);
            } else if (it->is_string()) {
                members[i] = json_read::textOf(it->get_ref<const std::string&>());
            } else {
                return nullptr;
            }
        }
        const QString value = members[0].trimmed();
        if (value.isEmpty()) {
            continue;
        }
        const QString type =
            members[2] == PersonalRule::kIpCidr ? PersonalRule::kIpCidr : typeOfValue(members[0]);
        rules.push_back(
            {{"domain", utf8(value)}, {"action", utf8(members[1])}, {"type", utf8(type)}});
    }
    return rules;
}

// The account form: an overlay list as the account's policy or its configuration holds it, then
// the overlay that saving sends, read back.
void checkOverlay(const Json& overlay) {
    const Json rules = expectedOverlay(overlay);
    QList<PersonalRule> read;
    const Ending ending =
        endingOf([&] { read = PersonalRule::listFromOverlay(overlay); }, "listFromOverlay");
    // A null from expectedOverlay stands for refusal, so a format failure or a returned list is a
    // violation here.
    if (rules.is_null()) {
        require(ending == Ending::typeError, "an unreadable overlay is a type failure");
        return;
    }
    require(ending == Ending::value, "listFromOverlay failed on an overlay its rules accept");
    const Json kept = keptOf(read);
    if (kept != rules) {
        violated("overlay read as " + shown(kept) + " where the rules read " + shown(rules));
    }

    // ordered_json keeps members in insertion order and compares them in that order; with plain
    // Json the check of the written order would pass for any order.
    nlohmann::ordered_json written = nlohmann::ordered_json::array();
    Json sent = Json::array();
    for (const PersonalRule& rule : read) {
        const nlohmann::ordered_json form = rule.toAccountJson();
        const nlohmann::ordered_json wanted{{"type", utf8(rule.type())},
                                            {"value", utf8(wireValueOf(rule))},
                                            {"action", utf8(rule.action())}};
        require(form == wanted, "account form is type, wire value and action, in this order");
        written.push_back(form);
        sent.push_back({{"domain", utf8(wireValueOf(rule))},
                        {"action", utf8(rule.action())},
                        {"type", utf8(rule.type())}});
    }
    QList<PersonalRule> back;
    require(endingOf([&] { back = PersonalRule::listFromOverlay(Json(written)); },
                     "listFromOverlay of a written overlay") == Ending::value,
            "a written overlay reads back");
    if (keptOf(back) != sent) {
        violated("written overlay read back as " + shown(keptOf(back)) + " instead of " +
                 shown(sent));
    }
}

} // namespace

void policy(QByteArrayView input) {
    checkStatus(input);
    checkDeviceRules(input);
    // Parsed from the raw bytes, without the storedText step that the two checks above begin with.
    const std::optional<Json> parsed = documentOf(input);
    if (!parsed) {
        return;
    }
    const Json& document = *parsed;
    // The overlay itself, the account's policy ("overlay") and the configuration
    // ("policy_overlay").
    checkOverlay(document);
    // An object has just been required to fail as an overlay list; its members now get their own
    // turn. A null member is skipped as if absent, whereas a null document was checked and had to
    // be refused.
    if (document.is_object()) {
        for (const char* key : {"overlay", "policy_overlay"}) {
            const auto it = document.find(key);
            if (it != document.end() && !it->is_null()) {
                checkOverlay(*it);
            }
        }
    }
}

} // namespace reader_checks
