#include "build_config.h"
#include "services/account_config_binder.h"
#include "services/json_read.h"

#include <QTest>

using OrderedJson = nlohmann::ordered_json;

namespace {

OrderedJson parsed(const QByteArray& text) {
    return json_read::parseOrdered(text);
}

QStringList serversOf(const std::vector<TunnelConfig>& configs) {
    QStringList servers;
    for (const TunnelConfig& config : configs) {
        servers.append(config.server());
    }
    return servers;
}

// The strategies' "name" members, in order.
QStringList strategyNames(const TunnelConfig& config) {
    QStringList names;
    for (const nlohmann::json& strategy : config.strategies()) {
        names.append(QString::fromStdString(strategy.value("name", std::string())));
    }
    return names;
}

const QByteArray kTunnel = R"("tunnel":{"user_id":"u-1","psk":"k-1"})";

} // namespace

class AccountConfigBinderTest : public QObject {
    Q_OBJECT

private slots:
    void conversionGivesTheFixedValuesAndTheNodesOwnMembers() {
        const OrderedJson config = parsed(R"({
            "tunnel": {"user_id": "u-42", "psk": "secret-psk"},
            "nodes": [
                {"id": "n1", "host": "n1.example.net:443", "hostname": "cdn.example.org"},
                {"id": "n2", "address": "203.0.113.7:8443"}
            ],
            "strategies": [
                {"node_id": "n1", "name": "first"},
                {"node_id": "n2", "name": "only"},
                {"node_id": "n1", "name": "second"}
            ],
            "bootstrap": {"seeds": ["a", "b"], "v": 2}
        })");

        const std::vector<TunnelConfig> configs = AccountConfigBinder::_toTunnelConfigs(config);
        QCOMPARE(serversOf(configs), (QStringList{"n1.example.net:443", "203.0.113.7:8443"}));

        const TunnelConfig& first = configs[0];
        QCOMPARE(first.transport(), QStringLiteral("tls"));
        QCOMPARE(first.sni(), QStringLiteral("cdn.example.org"));
        QCOMPARE(first.fingerprint(), QStringLiteral("chrome"));
        QCOMPARE(first.userId(), QStringLiteral("u-42"));
        QCOMPARE(first.psk(), QStringLiteral("secret-psk"));
        QCOMPARE(first.listen(), QStringLiteral("127.0.0.1:10800"));
        QCOMPARE(first.rotationThresholdKb(), qint64(64));
        QCOMPARE(first.trafficProfile(), QStringLiteral("browsing"));
        QCOMPARE(first.dnsUpstream(), QStringLiteral("1.1.1.1:53"));
        QCOMPARE(first.disableIpv6(), true);
        QCOMPARE(first.systemKillSwitch(), false);
        QCOMPARE(first.dnsListen(), QStringLiteral("127.0.0.1:53"));
        QCOMPARE(first.splitTunnelMode(), QStringLiteral("exclude"));
        QVERIFY(first.splitTunnelCidrs().isEmpty());
        QVERIFY(first.splitTunnelDomains().isEmpty());
        QCOMPARE(strategyNames(first), (QStringList{"first", "second"}));
        QCOMPARE(first.killSwitch(), false);
        QCOMPARE(first.tlsFingerprintOverride(), QString());
        QCOMPARE(first.discoverUrl(), QString::fromUtf8(build_config::kNodeListUrl));

        const TunnelConfig& second = configs[1];
        // No "hostname": the build's cover host.
        QCOMPARE(second.sni(), QString::fromUtf8(build_config::kDefaultSni));
        QCOMPARE(strategyNames(second), QStringList{"only"});
        QVERIFY(second.bootstrap() == first.bootstrap());
        QCOMPARE(QByteArray::fromStdString(second.bootstrap().dump()),
                 QByteArray(R"({"seeds":["a","b"],"v":2})"));
    }

    void serverComesFromTheFirstPresentMember_data() {
        QTest::addColumn<QByteArray>("nodes");
        QTest::addColumn<QStringList>("servers");

        QTest::addRow("listen_addr alone")
            << QByteArray(R"([{"listen_addr":"10.0.0.1:443"}])") << QStringList{"10.0.0.1:443"};
        QTest::addRow("host before address")
            << QByteArray(R"([{"address":"1.2.3.4:1","host":"h:1"}])") << QStringList{"h:1"};
        QTest::addRow("address before listen_addr")
            << QByteArray(R"([{"listen_addr":"l:1","address":"a:1"}])") << QStringList{"a:1"};
        QTest::addRow("null host falls through")
            << QByteArray(R"([{"host":null,"address":"a:1"}])") << QStringList{"a:1"};
        QTest::addRow("empty host skips the node even with an address")
            << QByteArray(R"([{"host":"","address":"a:1"},{"host":"b:2"}])") << QStringList{"b:2"};
        QTest::addRow("no server member")
            << QByteArray(R"([{"id":"x"},{"host":"c:3"}])") << QStringList{"c:3"};
        QTest::addRow("no nodes") << QByteArray("null") << QStringList{};
    }
    void serverComesFromTheFirstPresentMember() {
        QFETCH(QByteArray, nodes);
        QFETCH(QStringList, servers);
        const OrderedJson config = parsed("{" + kTunnel + R"(,"nodes":)" + nodes + "}");
        QCOMPARE(serversOf(AccountConfigBinder::_toTunnelConfigs(config)), servers);
    }

    void withoutTunnelCredentialsTheListIsEmpty_data() {
        QTest::addColumn<QByteArray>("tunnel");
        QTest::addRow("no tunnel") << QByteArray();
        QTest::addRow("null tunnel") << QByteArray(R"("tunnel":null,)");
        QTest::addRow("no user_id") << QByteArray(R"("tunnel":{"psk":"k"},)");
        QTest::addRow("no psk") << QByteArray(R"("tunnel":{"user_id":"u"},)");
    }
    void withoutTunnelCredentialsTheListIsEmpty() {
        QFETCH(QByteArray, tunnel);
        const OrderedJson config = parsed("{" + tunnel + R"("nodes":[{"host":"h:1"}]})");
        QVERIFY(AccountConfigBinder::_toTunnelConfigs(config).empty());
    }

    void strategiesWithoutANodeIdAreDropped() {
        const OrderedJson config = parsed("{" + kTunnel + R"(,
            "nodes": [{"id": "n1", "host": "h:1"}, {"host": "h:2"}, {"id": "", "host": "h:3"}],
            "strategies": [
                {"name": "no id"},
                {"node_id": "", "name": "empty id"},
                "not an object",
                {"node_id": null, "name": "null id"},
                {"node_id": "n1", "name": "kept"}
            ],
            "bootstrap": [1, 2]
        })");
        const std::vector<TunnelConfig> configs = AccountConfigBinder::_toTunnelConfigs(config);
        QCOMPARE(configs.size(), size_t(3));
        QCOMPARE(strategyNames(configs[0]), QStringList{"kept"});
        QVERIFY(configs[1].strategies().empty());
        QVERIFY(configs[2].strategies().empty());
        // A "bootstrap" that is not an object gives an empty one.
        QVERIFY(configs[0].bootstrap() == nlohmann::json::object());
    }

    void membersOfAnotherTypeFailTheConversion_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addRow("tunnel not an object") << QByteArray(R"({"tunnel":"u:k"})");
        QTest::addRow("user_id not a text")
            << QByteArray(R"({"tunnel":{"user_id":7,"psk":"k"},"nodes":[]})");
        QTest::addRow("node not an object") << QByteArray("{" + kTunnel + R"(,"nodes":["h:1"]})");
        QTest::addRow("host not a text") << QByteArray("{" + kTunnel + R"(,"nodes":[{"host":1}]})");
        QTest::addRow("node_id not a text")
            << QByteArray("{" + kTunnel + R"(,"nodes":[],"strategies":[{"node_id":3}]})");
        QTest::addRow("nodes not a list") << QByteArray("{" + kTunnel + R"(,"nodes":{}})");
    }
    void membersOfAnotherTypeFailTheConversion() {
        QFETCH(QByteArray, config);
        QVERIFY_THROWS_EXCEPTION(json_read::TypeError,
                                 AccountConfigBinder::_toTunnelConfigs(parsed(config)));
    }

    void changeKey_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("key");

        QTest::addRow("nothing") << QByteArray("{}") << QStringLiteral("null|null|");
        QTest::addRow("hosts sorted")
            << QByteArray(R"({"issued_at":"2026-01-02T00:00:00Z","expires_at":1767312000,
                              "nodes":[{"host":"b:1"},{"address":"a:1"},{"listen_addr":"c:1"}]})")
            << QStringLiteral("2026-01-02T00:00:00Z|1767312000|,a:1,b:1");
        QTest::addRow("host before address")
            << QByteArray(R"({"issued_at":null,"nodes":[{"host":"z:1","address":"a:1"}]})")
            << QStringLiteral("null|null|z:1");
    }
    void changeKey() {
        QFETCH(QByteArray, config);
        QFETCH(QString, key);
        QCOMPARE(AccountConfigBinder::_etagFor(parsed(config)), key);
    }

    void changeKeyIgnoresTheOrderOfNodes() {
        const OrderedJson one = parsed(R"({"issued_at":1,"expires_at":2,
            "nodes":[{"host":"a:1"},{"host":"b:1"}]})");
        const OrderedJson other = parsed(R"({"expires_at":2,"issued_at":1,
            "nodes":[{"host":"b:1","id":"x"},{"host":"a:1"}]})");
        QCOMPARE(AccountConfigBinder::_etagFor(one), AccountConfigBinder::_etagFor(other));
        const OrderedJson later = parsed(R"({"issued_at":3,"expires_at":2,
            "nodes":[{"host":"a:1"},{"host":"b:1"}]})");
        QVERIFY(AccountConfigBinder::_etagFor(one) != AccountConfigBinder::_etagFor(later));
    }
};

QTEST_GUILESS_MAIN(AccountConfigBinderTest)
#include "tst_account_config_binder.moc"
