/*
 * Exercises TunnelConfig through its JSON texts, then the byte formatting of TunnelStats. A
 * configuration is read from a map, written as a stored form, extended into the engine's form, or
 * packed with others into a list that writes shared members once. Most checks build a
 * configuration from Fields, write it, read it back and compare the dumped text, so that key order
 * counts as well as values. The policy access token is the one piece of state the tests change
 * outside their own locals, and it is reset after each test function.
 */
#include "build_config.h"
#include "core/json_read.h"
#include "services/engine/tavrik_bridge.h"
#include "services/engine/tunnel_config.h"
#include "services/engine/tunnel_stats.h"
#include "support/json_keys.h"

#include <QTest>

using json_read::Json;
using OrderedJson = nlohmann::ordered_json;

// Lets a vector of configurations be a column of test data. The macro specialises a Qt template,
// so it has to stand outside any namespace and ahead of the first addColumn or QFETCH that uses
// the type.
Q_DECLARE_METATYPE(std::vector<TunnelConfig>)

namespace {

// The four members that are left out when empty (strategies, fingerprint override, discovery
// address, bootstrap) are filled in here, so the stored form of this configuration shows the
// complete key list. Clearing one of them here would break the key order tests.
TunnelConfig fullConfig() {
    TunnelConfig::Fields fields;
    fields.server = QStringLiteral("edge.example.net:443");
    fields.transport = QStringLiteral("obfs");
    fields.sni = QStringLiteral("cdn.example.org");
    fields.fingerprint = QStringLiteral("firefox");
    fields.userId = QStringLiteral("u-1");
    fields.psk = QStringLiteral("k-1");
    fields.listen = QStringLiteral("127.0.0.1:0");
    fields.rotationThresholdKb = 128;
    fields.trafficProfile = QStringLiteral("streaming");
    fields.dnsUpstream = QStringLiteral("9.9.9.9:53");
    // The opposite of the default, which is true; the kill switches below are likewise set against
    // their default of false. A member lost on the way through JSON would come back as the default
    // and show up in the comparison.
    fields.disableIpv6 = false;
    fields.systemKillSwitch = true;
    fields.dnsListen = QStringLiteral("127.0.0.1:5353");
    fields.splitTunnelMode = QStringLiteral("include");
    fields.splitTunnelCidrs = {QStringLiteral("10.0.0.0/8")};
    // Not ASCII on purpose: the engine form test looks for this very text to see that it is
    // written unescaped.
    fields.splitTunnelDomains = {QStringLiteral("пример.рф")};
    fields.strategies = std::vector<Json>{Json{{"name", "a"}, {"weight", 2}}, Json{{"name", "b"}}};
    fields.killSwitch = true;
    fields.tlsFingerprintOverride = QStringLiteral("safari");
    fields.bootstrap = Json{{"seed", {1, 2}}};
    fields.discoverUrl = QStringLiteral("https://nodes.example.net/v1/nodes");
    return TunnelConfig(fields);
}

// `count` servers of one account: one key and bootstrap for all; the first two (one node's two
// addresses) share their strategies, the third has its own, the fourth none; the second has a
// name of its own.
std::vector<TunnelConfig> accountServers(int count) {
    // These handles are made once, outside the loop, so that the servers hold the same object and
    // not merely equal ones. isSameAs() tells the two apart, and the list tests depend on it.
    const TunnelConfig::Shared<Json> bootstrap(Json{{"seed", "seed-of-the-account"}});
    const TunnelConfig::Shared<std::vector<Json>> pair(
        std::vector<Json>{Json{{"node_id", "n1"}, {"name", "pair-strategy"}}});
    const TunnelConfig::Shared<std::vector<Json>> own(
        std::vector<Json>{Json{{"node_id", "n2"}, {"name", "own-strategy"}}});
    std::vector<TunnelConfig> servers;
    for (int i = 0; i < count; ++i) {
        TunnelConfig::Fields fields;
        fields.server = QStringLiteral("10.0.0.%1:443").arg(i + 1);
        fields.userId = QStringLiteral("u-1");
        fields.psk = QStringLiteral("psk-of-the-account");
        fields.bootstrap = bootstrap;
        if (i < 2) {
            fields.strategies = pair;
        } else if (i == 2) {
            fields.strategies = own;
        }
        if (i == 1) {
            fields.sni = QStringLiteral("second.example");
        }
        servers.emplace_back(std::move(fields));
    }
    return servers;
}

// Compared as an ordered list, so moving a key fails the tests just as removing one does.
// skew_check_url is here although fullConfig() sets no such field: its value comes from the build
// configuration. The engine form appends its own keys after the last of these.
const QStringList kAllStoredKeys{"server",
                                 "transport",
                                 "sni",
                                 "fingerprint",
                                 "user_id",
                                 "psk",
                                 "listen",
                                 "rotation_threshold_kb",
                                 "traffic_profile",
                                 "dns_upstream",
                                 "disable_ipv6",
                                 "system_kill_switch",
                                 "dns_listen",
                                 "split_tunnel_mode",
                                 "split_tunnel_cidrs",
                                 "split_tunnel_domains",
                                 "strategies",
                                 "kill_switch",
                                 "tls_fingerprint_override",
                                 "skew_check_url",
                                 "discover_url",
                                 "bootstrap"};

} // namespace

// Qt Test runs the private slots as test functions. A slot whose name ends in _data fills the
// table for the slot of the same name, which then runs once for each row.
class TunnelConfigTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function, and after each row of one with data, even when
    // it failed. The token is set through a static call and outlives the configuration under test,
    // so without the reset it would appear in engine forms written later.
    void cleanup() { TavrikBridge::setPolicyAccessToken(QString()); }

    void missingAndNullMembersTakeTheDefaults() {
        // A stored null must count as an absent member, not as a value of the wrong type. Only
        // some members are null here; the others are simply missing in both maps, so the same
        // expectations hold for each.
        const Json nulls = json_read::parse(QByteArray(
            R"({"transport":null,"sni":null,"rotation_threshold_kb":null,"disable_ipv6":null,
                "split_tunnel_cidrs":null,"strategies":null,"discover_url":null})"));
        for (const Json& map : {Json::object(), nulls}) {
            const TunnelConfig config = TunnelConfig::fromMap(map);
            QCOMPARE(config.server(), QString());
            QCOMPARE(config.transport(), QStringLiteral("tls"));
            QCOMPARE(config.sni(), QString::fromUtf8(build_config::kDefaultSni));
            QCOMPARE(config.fingerprint(), QStringLiteral("chrome"));
            QCOMPARE(config.listen(), QStringLiteral("127.0.0.1:10800"));
            QCOMPARE(config.rotationThresholdKb(), 64);
            QCOMPARE(config.trafficProfile(), QStringLiteral("browsing"));
            QCOMPARE(config.dnsUpstream(), QStringLiteral("1.1.1.1:53"));
            QCOMPARE(config.disableIpv6(), true);
            QCOMPARE(config.systemKillSwitch(), false);
            QCOMPARE(config.dnsListen(), QStringLiteral("127.0.0.1:53"));
            QCOMPARE(config.splitTunnelMode(), QStringLiteral("exclude"));
            QVERIFY(config.splitTunnelCidrs().isEmpty());
            QVERIFY(config.strategies().empty());
            QCOMPARE(config.killSwitch(), false);
            QVERIFY(config.bootstrap().empty());
            QCOMPARE(config.discoverUrl(), QString::fromUtf8(build_config::kNodeListUrl));
        }
    }

    void storedFormKeepsItsOrderAndLeavesEmptyMembersOut() {
        QCOMPARE(keysOf(fullConfig().toMap()), kAllStoredKeys);

        TunnelConfig::Fields fields;
        fields.server = QStringLiteral("h:1");
        // An address left in place would be written, and the expected list below has no
        // discover_url.
        fields.discoverUrl.clear();
        const OrderedJson minimal = TunnelConfig(fields).toMap();
        QStringList expected = kAllStoredKeys;
        // removeOne() keeps the order of what remains, so the shortened list still checks the
        // sequence of keys.
        for (const char* optional :
             {"strategies", "tls_fingerprint_override", "discover_url", "bootstrap"}) {
            expected.removeOne(QString::fromLatin1(optional));
        }
        QCOMPARE(keysOf(minimal), expected);
        // Empty lists of the split tunnel are written as [], unlike empty strategies, which
        // disappear.
        QVERIFY(minimal["split_tunnel_cidrs"] == OrderedJson::array());
        QVERIFY(minimal["split_tunnel_domains"] == OrderedJson::array());
        QCOMPARE(minimal["skew_check_url"].get<std::string>(), build_config::kControlPlaneUrl);
    }

    void engineFormCarriesTheAccessTokenOnlyWhenSet() {
        const TunnelConfig config = fullConfig();
        // Writes the text afresh on each call. The configuration stays the same throughout, so a
        // token that appears later shows that toJson() looks it up when writing and not when the
        // configuration is built.
        const auto engineForm = [&] {
            const QString text = config.toJson();
            return OrderedJson::parse(text.toStdString());
        };
        OrderedJson withoutToken = engineForm();
        const QStringList engineKeys =
            kAllStoredKeys + QStringList{"policy_base_url", "policy_public_key"};
        QCOMPARE(keysOf(withoutToken), engineKeys);
        QVERIFY(withoutToken["policy_base_url"] == withoutToken["skew_check_url"]);
        QCOMPARE(withoutToken["policy_public_key"].get<std::string>(),
                 build_config::kPolicyPublicKey);

        TavrikBridge::setPolicyAccessToken(QStringLiteral("token-1"));
        const OrderedJson withToken = engineForm();
        QCOMPARE(keysOf(withToken).last(), QStringLiteral("policy_access_token"));
        QCOMPARE(withToken["policy_access_token"].get<std::string>(), "token-1");
        // Compact text, UTF-8 kept as is.
        QCOMPARE(config.toJson().toStdString(), withToken.dump());
        QVERIFY(config.toJson().contains(QStringLiteral("пример.рф")));
    }

    void storedFormReadsBackUnchanged() {
        const OrderedJson stored = fullConfig().toMap();
        // Text goes through the parser here, so the comparison covers both directions: whatever
        // fromMap() drops or alters would change the second dump.
        const TunnelConfig back = TunnelConfig::fromMap(Json::parse(stored.dump()));
        QCOMPARE(back.toMap().dump(), stored.dump());
    }

    // Holds two ways of writing to the same bytes: the list text made directly, and an array put
    // together from the toMap() of each configuration. A change to the stored form has to reach
    // both.
    void storedListTextIsTheTextOfTheStoredForms() {
        TunnelConfig::Fields minimal;
        minimal.server = QStringLiteral("h:1");
        minimal.discoverUrl.clear();
        TunnelConfig::Fields awkward = fullConfig().fields();
        // The argument puts a real NUL character into the string, and the last character lies
        // outside the 16-bit range, so it is a surrogate pair in a QString and four bytes in
        // UTF-8. Together with the quote, backslash and tab, these are the cases where escaping
        // could differ.
        awkward.sni =
            QStringLiteral("quote \" backslash \\ tab \t nul %1 \U0001d11e").arg(QChar(0));
        // Nested values with a real number, a null, an empty object and keys given out of
        // alphabetical order, so both writers must also agree below the top level.
        awkward.strategies =
            std::vector<Json>{Json{{"z", Json::array({1.5, nullptr, Json::object()})}, {"a", "é"}}};
        awkward.bootstrap = Json{{"resolvers", {"9.9.9.9:53"}}, {"epoch", -42}};
        const std::vector<TunnelConfig> configs{fullConfig(), TunnelConfig(minimal),
                                                TunnelConfig(awkward)};
        // Takes the first 0, 1, 2 and 3 configurations in turn, which covers the empty list, a
        // single element and the separators between several.
        for (size_t count = 0; count <= configs.size(); ++count) {
            const std::vector<TunnelConfig> list(configs.begin(), configs.begin() + count);
            OrderedJson forms = OrderedJson::array();
            for (const TunnelConfig& config : list) {
                forms.push_back(config.toMap());
            }
            QCOMPARE(QByteArray::fromStdString(TunnelConfig::storedListText(list)),
                     json_read::toText(forms));
        }
    }

    // The tunnel's stored list: what its configurations share is written once, and each reads
    // back as it was, sharing again what it shared.
    void theStoredListWritesWhatIsSharedOnce_data() {
        QTest::addColumn<std::vector<TunnelConfig>>("configs");
        // Index of the configuration whose members serve as the base that the others are written
        // against.
        QTest::addColumn<int>("base");
        // Texts the stored list holds once each.
        QTest::addColumn<QByteArrayList>("once");
        const QByteArrayList shared{"seed-of-the-account", "psk-of-the-account", "pair-strategy",
                                    "own-strategy", "second.example"};
        QTest::addRow("an account's servers") << accountServers(4) << 0 << shared;
        // The user's configuration has another key than the account's servers. With base 1 the
        // account's key belongs to the base and is expected once.
        std::vector<TunnelConfig> mixed{fullConfig()};
        for (const TunnelConfig& server : accountServers(4)) {
            mixed.push_back(server);
        }
        QTest::addRow("the user's own first, based on the account's") << mixed << 1 << shared;
        // With the user's configuration as base, the account's key differs from it, so no single
        // writing of the key is expected. Bootstrap and strategies still are, since a
        // configuration can name an earlier one by index instead of repeating them.
        QTest::addRow("based on the user's own")
            << mixed << 0 << QByteArrayList{"seed-of-the-account", "pair-strategy"};
        // The second configuration lacks members that the base has. The list has to record that
        // they are empty; if it just left them out, reading would fill them in from the base, for
        // example with the override "safari".
        TunnelConfig::Fields emptied = fullConfig().fields();
        emptied.server = QStringLiteral("h:2");
        emptied.strategies = {};
        emptied.bootstrap = {};
        emptied.tlsFingerprintOverride.clear();
        emptied.splitTunnelCidrs.clear();
        QTest::addRow("members the base has, emptied")
            << std::vector<TunnelConfig>{fullConfig(), TunnelConfig(emptied)} << 0
            << QByteArrayList{"safari"};
        // Base index 0 points at nothing in an empty list, and writing must still give a text that
        // reads back as no configurations.
        QTest::addRow("none") << std::vector<TunnelConfig>() << 0 << QByteArrayList();
    }
    void theStoredListWritesWhatIsSharedOnce() {
        QFETCH(std::vector<TunnelConfig>, configs);
        QFETCH(int, base);
        QFETCH(QByteArrayList, once);
        const QByteArray text = TunnelConfig::listText(configs, size_t(base));
        for (const QByteArray& each : once) {
            // Exactly one: a text that is missing fails as surely as one written twice.
            QVERIFY2(text.count(each) == 1, each.constData());
        }
        const std::vector<TunnelConfig> back = TunnelConfig::listFromStored(json_read::parse(text));
        QCOMPARE(back.size(), configs.size());
        for (size_t i = 0; i < configs.size(); ++i) {
            QCOMPARE(back[i].toMap().dump(), configs[i].toMap().dump());
            // Compares each configuration with those before it, so each pair is looked at once;
            // four servers give six pairs.
            for (size_t j = 0; j < i; ++j) {
                const TunnelConfig::Fields& a = configs[i].fields();
                const TunnelConfig::Fields& b = configs[j].fields();
                if (a.bootstrap.isSameAs(b.bootstrap)) {
                    QVERIFY(back[i].fields().bootstrap.isSameAs(back[j].fields().bootstrap));
                }
                // Configurations without strategies are left out: nothing is required about
                // whether two empty lists are one object.
                if (!a.strategies->empty() && a.strategies.isSameAs(b.strategies)) {
                    QVERIFY(back[i].fields().strategies.isSameAs(back[j].fields().strategies));
                }
            }
        }
    }

    // The list as it was stored before, a stored form for each configuration, still reads; the
    // members its configurations repeat are kept once.
    void anOlderStoredListStillReads() {
        const std::vector<TunnelConfig> configs = accountServers(4);
        // listFromStored() takes this plain array as well as the object with "base" and "configs".
        const std::vector<TunnelConfig> back = TunnelConfig::listFromStored(
            json_read::parse(QByteArray::fromStdString(TunnelConfig::storedListText(configs))));
        QCOMPARE(back.size(), configs.size());
        for (size_t i = 0; i < configs.size(); ++i) {
            QCOMPARE(back[i].toMap().dump(), configs[i].toMap().dump());
        }
        // The text repeats the bootstrap for each server, so the sharing cannot come from the
        // text. The reader has to find equal values and join them under one handle.
        QVERIFY(back[3].fields().bootstrap.isSameAs(back[0].fields().bootstrap));
        QVERIFY(back[1].fields().strategies.isSameAs(back[0].fields().strategies));
        // Written again, it takes the shared form.
        QCOMPARE(TunnelConfig::listText(back).count("seed-of-the-account"), 1);
    }

    // Each row is well-formed JSON, so the failure has to come from listFromStored(). A number in
    // place of strategies or bootstrap is the index of an earlier configuration that holds them.
    void aStoredListThatCannotBeReadFails_data() {
        QTest::addColumn<QByteArray>("stored");
        // Index 0 in configuration 0 refers to itself, where there is nothing to take yet.
        QTest::addRow("strategies of the configuration itself")
            << QByteArray(R"({"base":{},"configs":[{"server":"a:1","strategies":0}]})");
        // Configuration 1 does have strategies, but it comes after the one that refers to it.
        // References go backwards only, so that a single pass can resolve them.
        QTest::addRow("strategies of a later configuration")
            << QByteArray(R"({"base":{},"configs":[{"server":"a:1","strategies":1},)"
                          R"({"server":"b:1","strategies":[{"n":1}]}]})");
        QTest::addRow("strategies of a negative index")
            << QByteArray(R"({"base":{},"configs":[{"server":"a:1","strategies":[{"n":1}]},)"
                          R"({"server":"b:1","strategies":-1}]})");
        QTest::addRow("a bootstrap of a later configuration")
            << QByteArray(R"({"base":{},"configs":[{"server":"a:1","bootstrap":1},)"
                          R"({"server":"b:1","bootstrap":{"s":1}}]})");
        // The base is required even when there are no configurations to apply it to.
        QTest::addRow("no base") << QByteArray(R"({"configs":[]})");
        QTest::addRow("no configurations") << QByteArray(R"({"base":{}})");
        QTest::addRow("configurations not a list") << QByteArray(R"({"base":{},"configs":{}})");
        QTest::addRow("a configuration not an object")
            << QByteArray(R"({"base":{},"configs":["a:1"]})");
        QTest::addRow("a member of another type")
            << QByteArray(R"({"base":{},"configs":[{"server":5}]})");
        // Members of the base are held to the same types as those of a configuration.
        QTest::addRow("a base member of another type")
            << QByteArray(R"({"base":{"psk":1},"configs":[{"server":"a:1"}]})");
    }
    void aStoredListThatCannotBeReadFails() {
        QFETCH(QByteArray, stored);
        QVERIFY_THROWS_EXCEPTION(json_read::TypeError,
                                 TunnelConfig::listFromStored(json_read::parse(stored)));
    }

    // The one trip that changes a value: an empty address is left out when written, and a missing
    // one is read as the default. An empty discovery address therefore does not survive storage.
    void emptyDiscoveryAddressReadsBackAsTheDefault() {
        TunnelConfig::Fields fields;
        fields.server = QStringLiteral("h:1");
        fields.discoverUrl.clear();
        const TunnelConfig back =
            TunnelConfig::fromMap(Json::parse(TunnelConfig(fields).toMap().dump()));
        QCOMPARE(back.discoverUrl(), QString::fromUtf8(build_config::kNodeListUrl));
    }

    // Reading converts nothing: 64.0 is refused where a whole number is expected, 1 is not taken
    // for true, and a list is checked down to its elements.
    void membersOfAnotherTypeFailTheRead_data() {
        QTest::addColumn<QByteArray>("map");
        QTest::addRow("server as a number") << QByteArray(R"({"server":443})");
        QTest::addRow("psk as a list") << QByteArray(R"({"psk":["k"]})");
        QTest::addRow("threshold as text") << QByteArray(R"({"rotation_threshold_kb":"64"})");
        QTest::addRow("threshold as a real") << QByteArray(R"({"rotation_threshold_kb":64.0})");
        QTest::addRow("truth value as text") << QByteArray(R"({"disable_ipv6":"true"})");
        QTest::addRow("truth value as a number") << QByteArray(R"({"kill_switch":1})");
        QTest::addRow("list as text") << QByteArray(R"({"split_tunnel_cidrs":"10.0.0.0/8"})");
        QTest::addRow("list of numbers") << QByteArray(R"({"split_tunnel_domains":[1]})");
        QTest::addRow("strategy not an object") << QByteArray(R"({"strategies":["fast"]})");
        QTest::addRow("strategies as an object") << QByteArray(R"({"strategies":{"a":1}})");
    }
    void membersOfAnotherTypeFailTheRead() {
        QFETCH(QByteArray, map);
        QVERIFY_THROWS_EXCEPTION(json_read::TypeError,
                                 TunnelConfig::fromMap(json_read::parse(map)));
    }

    // The exceptions to the strict reading: a bootstrap that is not an object becomes an empty
    // one, skew_check_url is not taken from the map, so its type does not matter, and unknown
    // members are passed over.
    void looseMembersAreIgnored() {
        const TunnelConfig config = TunnelConfig::fromMap(json_read::parse(
            QByteArray(R"({"server":"h:1","bootstrap":[1],"skew_check_url":5,"extra":true})")));
        QVERIFY(config.bootstrap().is_object());
        QVERIFY(config.bootstrap().empty());
        QVERIFY(!config.toMap().contains("bootstrap"));
    }

    void copyWithReplacesTheSettingsAndKeepsTheRest() {
        const TunnelConfig original = fullConfig();
        TunnelConfig::Overrides settings;
        settings.dnsUpstream = QStringLiteral("8.8.8.8:53");
        settings.disableIpv6 = true;
        settings.killSwitch = false;
        settings.systemKillSwitch = false;
        // Set to empty, which is not the same as leaving it alone: the original has "safari" and
        // the copy must have nothing.
        settings.tlsFingerprintOverride = QString();
        settings.strategies = {Json{{"name", "c"}}};
        const TunnelConfig kept = original.copyWith(settings);
        QCOMPARE(kept.dnsUpstream(), QStringLiteral("8.8.8.8:53"));
        QCOMPARE(kept.disableIpv6(), true);
        QCOMPARE(kept.killSwitch(), false);
        QCOMPARE(kept.systemKillSwitch(), false);
        QCOMPARE(kept.tlsFingerprintOverride(), QString());
        QCOMPARE(kept.strategies().size(), size_t(1));
        // The split tunnel members were not set in the overrides, so the copy keeps those of the
        // original.
        QCOMPARE(kept.splitTunnelMode(), QStringLiteral("include"));
        QCOMPARE(kept.splitTunnelCidrs(), original.splitTunnelCidrs());
        QCOMPARE(kept.splitTunnelDomains(), original.splitTunnelDomains());
        QCOMPARE(kept.server(), original.server());
        QCOMPARE(kept.psk(), original.psk());
        QVERIFY(kept.bootstrap() == original.bootstrap());

        // The same overrides are used again, now with the split tunnel members set.
        settings.splitTunnelMode = QStringLiteral("exclude");
        settings.splitTunnelCidrs = QStringList();
        settings.splitTunnelDomains = QStringList{QStringLiteral("example.com")};
        const TunnelConfig replaced = original.copyWith(settings);
        QCOMPARE(replaced.splitTunnelMode(), QStringLiteral("exclude"));
        QVERIFY(replaced.splitTunnelCidrs().isEmpty());
        QCOMPARE(replaced.splitTunnelDomains(), QStringList{QStringLiteral("example.com")});
        // The original is a value: untouched.
        QCOMPARE(original.dnsUpstream(), QStringLiteral("9.9.9.9:53"));
    }

    // Units step by 1024, with one decimal for KB and MB and two for GB, which is the largest
    // unit: 6047313952768 / 1073741824 gives 5632.00 GB.
    void byteCountsAreFormattedWithAPoint_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addRow("below 1 KB") << qint64(1023) << QStringLiteral("1023 B");
        QTest::addRow("zero") << qint64(0) << QStringLiteral("0 B");
        // Negative counts are below 1024 and so stay in plain bytes.
        QTest::addRow("negative") << qint64(-5) << QStringLiteral("-5 B");
        QTest::addRow("1 KB") << qint64(1024) << QStringLiteral("1.0 KB");
        QTest::addRow("1.5 KB") << qint64(1536) << QStringLiteral("1.5 KB");
        // The unit is chosen from the byte count before rounding: 1048575 is still under 1 MB, and
        // 1048575 / 1024 = 1023.999 rounds up to 1024.0 KB.
        QTest::addRow("just below 1 MB") << qint64(1048575) << QStringLiteral("1024.0 KB");
        QTest::addRow("1 MB") << qint64(1048576) << QStringLiteral("1.0 MB");
        QTest::addRow("just below 1 GB") << qint64(1073741823) << QStringLiteral("1024.0 MB");
        QTest::addRow("1 GB") << qint64(1073741824) << QStringLiteral("1.00 GB");
        QTest::addRow("5.5 TB in GB") << qint64(6047313952768) << QStringLiteral("5632.00 GB");
    }
    void byteCountsAreFormattedWithAPoint() {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        TunnelStats::Fields fields;
        // Both directions get the same count, so one expected text checks both formatters.
        fields.bytesUp = bytes;
        fields.bytesDown = bytes;
        const TunnelStats stats(fields);
        QCOMPARE(stats.formattedUp(), text);
        QCOMPARE(stats.formattedDown(), text);
    }
};

// Supplies main() with an application object that needs no display. The moc output is included
// below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TunnelConfigTest)
#include "tst_tunnel_config.moc"
