/*
 * Checks how policy records are read from JSON and written back, with data-driven QTest slots that
 * feed text or values in and compare the resulting objects. The personal-rule tests cover type
 * guessing, the wire value, the JSON round trip and the reading of an overlay list. The status
 * tests cover parsing, category defaults and the switch and action in effect. The two readers fail
 * differently: unsuitable rule input throws json_read::TypeError, while an unreadable status comes
 * back as an ordinary object whose reason is "parse_error". The slots share no state, so they can
 * run in any order.
 */
#include "core/json_read.h"
#include "services/policy/personal_rule.h"
#include "services/policy/policy_status.h"

#include <QTest>

using nlohmann::json;

// QTest::addColumn and QFETCH carry values through Qt's meta-type system, so the optional used as
// a column type is declared to it first.
Q_DECLARE_METATYPE(std::optional<bool>)

class PolicyRecordsTest : public QObject {
    Q_OBJECT

private slots:
    // The rows fit a check on characters rather than a real address parser: trim the text, take
    // what stands before a slash, then look for a colon, or for a dot among nothing but ASCII
    // digits and dots.
    void inferTypeTellsAddressesFromDomains_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("type");
        const QString ip = PersonalRule::kIpCidr;
        const QString domain = PersonalRule::kDomainSuffix;
        QTest::addRow("dotted decimal") << "10.1.2.3" << ip;
        QTest::addRow("dotted decimal with prefix") << "10.0.0.0/8" << ip;
        QTest::addRow("surrounding space") << "  192.168.0.1 " << ip;
        QTest::addRow("IPv6") << "2001:db8::1" << ip;
        QTest::addRow("IPv6 with prefix") << "2001:db8::/32" << ip;
        // The colon alone decides here; the letters of "host" could not occur in an IPv6 address.
        QTest::addRow("host and port") << "host:443" << ip;
        QTest::addRow("digits alone") << "12345" << domain;
        // No digit is required, so this counts as an address although it is not a valid one.
        QTest::addRow("dots alone") << "..." << ip;
        QTest::addRow("domain") << "example.com" << domain;
        QTest::addRow("domain starting with digits") << "1.example" << domain;
        QTest::addRow("empty") << "" << domain;
        QTest::addRow("blank") << "   " << domain;
        // Nothing is left before the slash, so a prefix length by itself does not make an address.
        QTest::addRow("prefix only") << "/24" << domain;
        // These are Arabic-Indic digits. A Unicode-wide digit test would accept them and turn the
        // row into an address.
        QTest::addRow("non-ASCII digits") << "\u0661\u0662.\u0663" << domain;
    }
    void inferTypeTellsAddressesFromDomains() {
        QFETCH(QString, value);
        QFETCH(QString, type);
        QCOMPARE(PersonalRule::inferType(value), type);
    }

    // A bare address gets the prefix length that covers just itself, 32 bits for IPv4 and 128 for
    // IPv6. A value that already has a prefix must not get a second one.
    void wireValueGivesAddressesAPrefixLength_data() {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("wire");
        QTest::addRow("IPv4") << "10.1.2.3"
                              << "ip_cidr"
                              << "10.1.2.3/32";
        QTest::addRow("IPv6") << "2001:db8::1"
                              << "ip_cidr"
                              << "2001:db8::1/128";
        QTest::addRow("IPv4 prefix kept") << "10.0.0.0/8"
                                          << "ip_cidr"
                                          << "10.0.0.0/8";
        QTest::addRow("IPv6 prefix kept") << "2001:db8::/32"
                                          << "ip_cidr"
                                          << "2001:db8::/32";
        QTest::addRow("domain unchanged") << "example.com"
                                          << "domain_suffix"
                                          << "example.com";
        // The stored type decides, not the look of the value: the same text as in the first row
        // gets no "/32" under domain_suffix.
        QTest::addRow("dotted domain rule unchanged") << "10.1.2.3"
                                                      << "domain_suffix"
                                                      << "10.1.2.3";
    }
    void wireValueGivesAddressesAPrefixLength() {
        QFETCH(QString, domain);
        QFETCH(QString, type);
        QFETCH(QString, wire);
        const PersonalRule rule(domain, PersonalRule::kBypass, type);
        QCOMPARE(rule.wireValue(), wire);
        QCOMPARE(rule.isCIDR(), type == PersonalRule::kIpCidr);
        const nlohmann::ordered_json account = rule.toAccountJson();
        // ordered_json keeps its members in insertion order, so comparing the dumped text also
        // pins the order type, value, action. The value in it is the wire form, with the prefix
        // length added.
        QCOMPARE(account.dump(), nlohmann::ordered_json({{"type", type.toStdString()},
                                                         {"value", wire.toStdString()},
                                                         {"action", "bypass"}})
                                     .dump());
    }

    void deviceFormRoundTripsAndTakesDefaults() {
        const PersonalRule rule(QStringLiteral("b\u00fccher.example"), PersonalRule::kBlock,
                                PersonalRule::kDomainSuffix);
        const QByteArray text = json_read::toText(rule.toJson());
        // The literal is in pieces because raw strings take no escapes, and because in one
        // ordinary literal the "c" of "cher" would be read as a further hex digit of \xbc.
        QCOMPARE(text, QByteArray(R"({"domain":"b)"
                                  "\xc3\xbc"
                                  R"(cher.example","action":"block","type":"domain_suffix"})"));
        QCOMPARE(PersonalRule::fromJson(json_read::parse(text)), rule);

        // A null member counts like a missing one: action is null here while domain and type are
        // absent, and all three take their defaults.
        const PersonalRule defaults = PersonalRule::fromJson(json{{"action", nullptr}});
        QCOMPARE(defaults, PersonalRule(QString(), QStringLiteral("bypass"),
                                        QStringLiteral("domain_suffix")));
    }

    // Null and missing members take defaults, but a member of another JSON type is refused instead
    // of being converted. The last row is valid JSON too; its top level is simply not an object.
    void deviceFormRefusesMembersOfAnotherType_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addRow("domain a number") << QByteArray(R"({"domain":5})");
        QTest::addRow("action a list") << QByteArray(R"({"domain":"a.test","action":[]})");
        QTest::addRow("type a truth value") << QByteArray(R"({"domain":"a.test","type":true})");
        QTest::addRow("not an object") << QByteArray(R"(["a.test"])");
    }
    void deviceFormRefusesMembersOfAnotherType() {
        QFETCH(QByteArray, text);
        QVERIFY_THROWS_EXCEPTION(json_read::TypeError,
                                 PersonalRule::fromJson(json_read::parse(text)));
    }

    void overlayReaderSkipsAndDefaults() {
        // Six of the eleven entries survive, in their original order. Blank or missing values and
        // entries that are not objects are dropped. An address-like value becomes ip_cidr even
        // when the entry says domain_suffix, a stated ip_cidr stays even on "odd.example", and an
        // unknown type is replaced by the inferred one.
        const json overlay = json::parse(R"([
            {"type": "domain_suffix", "value": " Example.com ", "action": "tunnel"},
            {"value": "10.0.0.0/8"},
            {"type": "ip_cidr", "value": "odd.example", "action": "block"},
            {"type": "domain_suffix", "value": "10.1.2.3/32", "action": "bypass"},
            {"type": "something_else", "value": "plain.example", "action": "tunnel"},
            {"value": "   ", "action": "tunnel"},
            {"action": "tunnel"},
            "not an object", 7, null,
            {"value": "last.example", "action": null, "type": null}
        ])");
        const QList<PersonalRule> expected{
            {"Example.com", "tunnel", "domain_suffix"},
            {"10.0.0.0/8", "bypass", "ip_cidr"},
            {"odd.example", "block", "ip_cidr"},
            {"10.1.2.3/32", "bypass", "ip_cidr"},
            {"plain.example", "tunnel", "domain_suffix"},
            {"last.example", "bypass", "domain_suffix"},
        };
        QCOMPARE(PersonalRule::listFromOverlay(overlay), expected);
        // An empty list is valid input and gives no rules, unlike a top level that is not a list,
        // which throws.
        QVERIFY(PersonalRule::listFromOverlay(json::array()).isEmpty());
    }

    void overlayWithANonTextMemberIsUnreadable_data() {
        QTest::addColumn<QByteArray>("text");
        // The good first entry does not save the list: one bad member makes the whole overlay
        // throw, so a caller never gets a partial list. A bare 7 as an entry is skipped, whereas a
        // 7 as a member is an error.
        QTest::addRow("value a number") << QByteArray(R"([{"value":"a.test"},{"value":1}])");
        QTest::addRow("action an object") << QByteArray(R"([{"value":"a.test","action":{}}])");
        QTest::addRow("type a number") << QByteArray(R"([{"value":"a.test","type":4}])");
        // Even where the entry would be dropped for its blank value.
        QTest::addRow("blank entry, action a number")
            << QByteArray(R"([{"value":" ","action":1}])");
        QTest::addRow("not a list") << QByteArray(R"({"value":"a.test"})");
    }
    void overlayWithANonTextMemberIsUnreadable() {
        QFETCH(QByteArray, text);
        QVERIFY_THROWS_EXCEPTION(json_read::TypeError,
                                 PersonalRule::listFromOverlay(json_read::parse(text)));
    }

    void statusReadsEveryMember() {
        // The revision 41.9 is cut down to 41, not rounded and not refused. The rule count is
        // stricter: the parse-error rows below include one with a fraction.
        const PolicyStatus status = PolicyStatus::parse(QStringLiteral(R"({
            "active": true, "reason": "", "bundle_rev": 41.9, "active_rule_count": 1295,
            "categories": [
                {"code": "ads", "name": "Ads", "description": "Ad hosts", "default_action": "block",
                 "server_enabled": true, "user_override": false, "action_override": "",
                 "rule_count": 1200},
                {"code": "bare"}
            ]})"));
        QVERIFY(status.active());
        QCOMPARE(status.reason(), QString());
        QCOMPARE(status.bundleRev(), 41);
        QCOMPARE(status.activeRuleCount(), 1295);
        QCOMPARE(status.categories().size(), 2);
        const PolicyCategory& ads = status.categories().at(0);
        QCOMPARE(ads.code(), QStringLiteral("ads"));
        QCOMPARE(ads.name(), QStringLiteral("Ads"));
        QCOMPARE(ads.description(), QStringLiteral("Ad hosts"));
        QCOMPARE(ads.defaultAction(), QStringLiteral("block"));
        QVERIFY(ads.serverEnabled());
        // Comparing with an engaged optional tells an explicit "off" from no choice at all;
        // testing the value alone would confuse the two.
        QCOMPARE(ads.userOverride(), std::optional(false));
        const PolicyCategory& bare = status.categories().at(1);
        // A category with only a code gets "tunnel" as its default action, while a rule without an
        // action gets "bypass".
        QCOMPARE(bare.defaultAction(), QStringLiteral("tunnel"));
        QVERIFY(!bare.serverEnabled());
        QVERIFY(!bare.userOverride());
        QVERIFY(!bare.isOn());

        // An empty object is a readable status with defaults, so its reason stays empty instead of
        // becoming "parse_error".
        const PolicyStatus empty = PolicyStatus::parse(QStringLiteral("{}"));
        QVERIFY(!empty.active());
        QCOMPARE(empty.reason(), QString());
        QCOMPARE(empty.bundleRev(), 0);
        QVERIFY(empty.categories().isEmpty());
    }

    // The user's choice, when there is one, beats the server's switch in both directions; without
    // one the server decides. The first four rows leave the action override empty, so they end at
    // the default action "bypass".
    void categorySwitchAndActionInEffect_data() {
        QTest::addColumn<bool>("serverEnabled");
        QTest::addColumn<std::optional<bool>>("userOverride");
        QTest::addColumn<QString>("actionOverride");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("action");
        QTest::addRow("user off beats server on")
            << true << std::optional(false) << QString() << false << "bypass";
        QTest::addRow("user on beats server off")
            << false << std::optional(true) << QString() << true << "bypass";
        QTest::addRow("no user choice, server on")
            << true << std::optional<bool>() << QString() << true << "bypass";
        QTest::addRow("no user choice, server off")
            << false << std::optional<bool>() << QString() << false << "bypass";
        QTest::addRow("action override wins")
            << true << std::optional<bool>() << "tunnel" << true << "tunnel";
    }
    void categorySwitchAndActionInEffect() {
        QFETCH(bool, serverEnabled);
        QFETCH(std::optional<bool>, userOverride);
        QFETCH(QString, actionOverride);
        QFETCH(bool, on);
        QFETCH(QString, action);
        json object{{"code", "c"},
                    {"default_action", "bypass"},
                    {"server_enabled", serverEnabled},
                    {"action_override", actionOverride.toStdString()}};
        // No choice is expressed by leaving the key out, so the object has to be built without it
        // instead of with false.
        if (userOverride) {
            object["user_override"] = *userOverride;
        }
        const PolicyCategory category = PolicyCategory::fromJson(object);
        QCOMPARE(category.isOn(), on);
        QCOMPARE(category.effectiveAction(), action);
    }

    // The rows go from broken text through a wrong top level to a wrong member, and on to faults
    // inside a category.
    void unreadableStatusIsAParseError_data() {
        QTest::addColumn<QString>("text");
        QTest::addRow("empty") << "";
        QTest::addRow("not JSON") << "{active";
        QTest::addRow("a list") << "[]";
        QTest::addRow("a text") << "\"ok\"";
        QTest::addRow("active a text") << R"({"active":"yes"})";
        QTest::addRow("rule count with a fraction") << R"({"active_rule_count":1.5})";
        QTest::addRow("revision a text") << R"({"bundle_rev":"42"})";
        QTest::addRow("categories an object") << R"({"categories":{}})";
        QTest::addRow("category not an object") << R"({"categories":["ads"]})";
        QTest::addRow("category override a text")
            << R"({"categories":[{"code":"ads","user_override":"off"}]})";
        QTest::addRow("category rule count a text")
            << R"({"categories":[{"code":"ads","rule_count":"many"}]})";
    }
    void unreadableStatusIsAParseError() {
        QFETCH(QString, text);
        // parse() reports failure through the object it returns. One bad category is enough to
        // reset the whole status, so no half-read revision, count or category list is left behind.
        const PolicyStatus status = PolicyStatus::parse(text);
        QVERIFY(!status.active());
        QCOMPARE(status.reason(), QStringLiteral("parse_error"));
        QCOMPARE(status.bundleRev(), 0);
        QCOMPARE(status.activeRuleCount(), 0);
        QVERIFY(status.categories().isEmpty());
    }
};

// These records need no windows, so the test runs on a QCoreApplication and works without a
// display.
QTEST_GUILESS_MAIN(PolicyRecordsTest)
#include "tst_policy_records.moc"
