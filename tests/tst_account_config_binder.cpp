#include "build_config.h"
#include "core/json_read.h"
#include "platform/app_lifecycle.h"
#include "services/account/account_config_binder.h"
#include "services/account/account_provider.h"
#include "services/http/user_agent.h"
#include "services/tunnel/tunnel_provider.h"
#include "support/account_world.h"
#include "support/answer_timing.h"
#include "support/answer_timing_rows.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "support/tunnel_fixture.h"

#include <QNetworkAccessManager>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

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
const QByteArray kConfigPath = "/v1/me/config";

// A configuration of the given node hosts, issued at `issued`.
nlohmann::json configOf(const QStringList& hosts, const char* issued = "t1") {
    nlohmann::json nodes = nlohmann::json::array();
    for (const QString& host : hosts) {
        nodes.push_back({{"id", host.toStdString()}, {"host", host.toStdString()}});
    }
    return {{"issued_at", issued},
            {"expires_at", "t9"},
            {"tunnel", {{"user_id", "u-1"}, {"psk", "k-1"}}},
            {"nodes", nodes}};
}

// The account and the tunnel of one signed-in client, sharing settings and clock, with the
// binder's own refresh period.
struct World {
    explicit World(QNetworkAccessManager& network)
        : account(tunnel.settings, tunnel.clock, network) {
        // The converted configurations carry the fixed listener port; starts take a free one.
        tunnel.engine().setListenOverride(QStringLiteral("127.0.0.1:0"));
    }

    void serve(const nlohmann::json& config, const char* etag = "e1") {
        account.server.on("GET", kConfigPath,
                          FakeResponse::json(200, config).withHeader("ETag", etag));
    }
    AccountConfigBinder&
    bind(std::chrono::milliseconds period = AccountConfigBinder::kRefreshPeriod) {
        binder = std::make_unique<AccountConfigBinder>(account.account(), tunnel.provider(),
                                                       tunnel.lifecycle, period);
        return *binder;
    }
    // Hand-overs so far: each ends with an auto-connect decision.
    int handOvers() const {
        return static_cast<int>(log.startingWith("[tunnel_provider] auto-connect: ").size() -
                                log.startingWith("[tunnel_provider] auto-connect: armed=").size());
    }
    QStringList servers() { return serversOf(tunnel.provider().configs()); }

    LogCapture log;
    TunnelFixture tunnel;
    AccountWorld account;
    std::unique_ptr<AccountConfigBinder> binder;
};

} // namespace

class AccountConfigBinderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        UserAgent::init();
        _network = new QNetworkAccessManager(this);
    }
    void cleanup() {
        // Every hand-over probes the servers on worker threads; a loaded machine may still be
        // probing when the test ends.
        int outstanding = 0;
        if (_world) {
            _world->binder.reset();
            _world->account.destroy();
            outstanding = _world->tunnel.drainEngine();
        }
        _world.reset();
        QCOMPARE(outstanding, 0);
    }

    void firstTurnHandsOverTheCachedConfigurationThenFetchesAndListens_data() {
        addAnswerTimingRows();
    }
    void firstTurnHandsOverTheCachedConfigurationThenFetchesAndListens() {
        QFETCH(AnswerTiming, timing);
        World& w = world(timing);
        w.tunnel.settings.setString(QStringLiteral("tavrik.account.config_cache"),
                                    QString::fromUtf8(json_read::toText(configOf({"cached:443"}))));
        w.tunnel.load();
        w.serve(configOf({"n1:443", "n2:443"}, "t2"));
        AccountProvider& account = w.account.signIn();
        const qsizetype fetches = w.account.requestsTo(kConfigPath);
        w.tunnel.provider().addConfig(TunnelFixture::config(QStringLiteral("own:443")));

        AccountConfigBinder& binder = w.bind();
        // Nothing happens before the window is drawn.
        QCOMPARE(w.handOvers(), 0);
        QTRY_COMPARE(w.servers(), (QStringList{"own:443", "n1:443", "n2:443"}));
        QCOMPARE(w.account.requestsTo(kConfigPath), fetches + 1);
        QVERIFY(w.account.server.nextStream());
        QVERIFY(account.configStreamWanted());
        // The cached configuration went first, then the fetched one replaced it.
        QCOMPARE(w.handOvers(), 2);
        QVERIFY(w.tunnel.provider().isManaged(QStringLiteral("n1:443")));
        QVERIFY(!w.tunnel.provider().isManaged(QStringLiteral("own:443")));
        QCOMPARE(binder.lastAppliedKey(), std::optional<QString>("t2|t9|n1:443,n2:443"));
        // The fixed values and credentials reached the tunnel.
        const TunnelConfig managed = w.tunnel.provider().configs()[1];
        QCOMPARE(managed.userId(), QStringLiteral("u-1"));
        QCOMPARE(managed.listen(), QStringLiteral("127.0.0.1:10800"));
    }

    void aStreamOfNotificationsAsksForOneConfiguration() {
        World& w = world();
        w.tunnel.load();
        AccountProvider& account = w.account.signIn();
        w.account.server.on("GET", kConfigPath,
                            FakeResponse::json(200, configOf({"n1:443"})).after(150ms));
        const qsizetype fetches = w.account.requestsTo(kConfigPath);
        w.bind();
        QVERIFY(w.account.server.waitForRequests(w.account.server.requestCount() + 1));
        for (int i = 0; i < 20; ++i) {
            w.tunnel.provider().setDisableIPv6(i % 2 == 0);
            emit account.changed();
        }
        QTRY_COMPARE(w.servers(), QStringList{"n1:443"});
        QCOMPARE(w.account.requestsTo(kConfigPath), fetches + 1);
        QCOMPARE(w.handOvers(), 1);
    }

    void unchangedConfigurationsHandNothingOver() {
        World& w = world();
        w.tunnel.load();
        w.serve(configOf({"a:1", "b:1"}));
        AccountProvider& account = w.account.signIn();
        w.bind();
        QTRY_COMPARE(w.handOvers(), 1);

        // Not modified, the same configuration with its nodes in another order, and notifications
        // of the tunnel.
        w.account.server.on("GET", kConfigPath, FakeResponse::empty(304));
        runTask(account.refreshConfig()).get();
        w.serve(configOf({"b:1", "a:1"}), "e2");
        runTask(account.refreshConfig()).get();
        QCOMPARE(account.configEtag(), std::optional<QString>("e2"));
        w.tunnel.provider().setDisableIPv6(false);
        QCoreApplication::processEvents();
        QCOMPARE(w.handOvers(), 1);

        // A node that changes is handed over and the server list follows.
        w.serve(configOf({"b:1", "c:1"}, "t2"), "e3");
        runTask(account.refreshConfig()).get();
        QCOMPARE(w.handOvers(), 2);
        QCOMPARE(w.servers(), (QStringList{"b:1", "c:1"}));
    }

    void serversLostByTheTunnelAreHandedOverAgain() {
        World& w = world();
        w.tunnel.load();
        w.serve(configOf({"a:1"}));
        w.account.signIn();
        const AccountConfigBinder& binder = w.bind();
        QTRY_COMPARE(w.servers(), QStringList{"a:1"});
        const std::optional<QString> key = binder.lastAppliedKey();

        w.tunnel.provider().resetAccountState();
        QCOMPARE(w.servers(), QStringList{"a:1"});
        QCOMPARE(w.handOvers(), 2);
        QCOMPARE(binder.lastAppliedKey(), key);
    }

    void configurationWithoutUsableNodesRemovesTheManagedServersOnce_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addRow("no nodes") << QByteArray(R"({"issued_at":"t2",)" + kTunnel +
                                                R"(,"nodes":[]})");
        QTest::addRow("no credentials")
            << QByteArray(R"({"issued_at":"t2","nodes":[{"host":"a:1"}]})");
    }
    void configurationWithoutUsableNodesRemovesTheManagedServersOnce() {
        QFETCH(QByteArray, config);
        World& w = world();
        w.tunnel.load();
        w.serve(configOf({"a:1", "b:1"}));
        AccountProvider& account = w.account.signIn();
        w.tunnel.provider().addConfig(TunnelFixture::config(QStringLiteral("own:1")));
        w.bind();
        QTRY_COMPARE(w.servers(), (QStringList{"own:1", "a:1", "b:1"}));

        w.account.server.on("GET", kConfigPath,
                            FakeResponse::text(200, config, "application/json"));
        runTask(account.refreshConfig()).get();
        QCOMPARE(w.servers(), QStringList{"own:1"});
        QCOMPARE(w.handOvers(), 2);
        runTask(account.refreshConfig()).get();
        w.tunnel.provider().setDisableIPv6(false);
        QCoreApplication::processEvents();
        QCOMPARE(w.handOvers(), 2);
    }

    void unreadableConfigurationKeepsThePreviousServers() {
        World& w = world();
        w.tunnel.load();
        w.serve(configOf({"a:1"}));
        AccountProvider& account = w.account.signIn();
        const AccountConfigBinder& binder = w.bind();
        QTRY_COMPARE(w.servers(), QStringList{"a:1"});
        const std::optional<QString> key = binder.lastAppliedKey();

        w.account.server.on("GET", kConfigPath,
                            FakeResponse::text(200, "{" + kTunnel + R"(,"nodes":[{"host":7}]})",
                                               "application/json"));
        runTask(account.refreshConfig()).get();
        QVERIFY(account.config()->at("nodes").at(0).at("host").is_number());
        QCOMPARE(w.servers(), QStringList{"a:1"});
        QCOMPARE(binder.lastAppliedKey(), key);
        QCOMPARE(w.handOvers(), 1);
    }

    void handOverStartsAnArmedAutoConnect_data() { addAnswerTimingRows(); }
    void handOverStartsAnArmedAutoConnect() {
        QFETCH(AnswerTiming, timing);
        World& w = world(timing);
        w.tunnel.settings.setBool(QStringLiteral("auto_connect"), true);
        w.tunnel.load();
        w.serve(configOf({QStringLiteral("127.0.0.1:9")}));
        w.account.signIn();
        w.bind();
        QTRY_VERIFY(w.log.contains(QStringLiteral("[tunnel_provider] auto-connect: start "
                                                  "(enabled=true, hasConfig=true, "
                                                  "state=disconnected)")));
        QTRY_COMPARE(w.tunnel.provider().state(), TunnelState::connected);
        runTask(w.tunnel.provider().disconnect()).get();
    }

    void lifecycleRefreshesAndPausesTheStream() {
        World& w = world();
        w.tunnel.load();
        AccountProvider& account = w.account.signIn();
        w.bind();
        QPointer<FakeEventStream> stream = w.account.server.nextStream();
        QVERIFY(stream);
        QTRY_VERIFY(account.configStreamSubscribed());
        // The binder's first fetch may still be on its way; a refresh with the same question
        // joins it, and its waiters resume in the order they came, the binder's first. So the
        // binder has settled its own refresh when this returns, and the resume below asks anew.
        runTask(account.refreshConfig()).get();

        w.tunnel.lifecycle.setState(AppLifecycleState::inactive);
        QVERIFY(account.configStreamWanted());
        w.tunnel.lifecycle.setState(AppLifecycleState::paused);
        QVERIFY(!account.configStreamWanted());
        QTRY_VERIFY(!stream || !stream->isOpen());

        const qsizetype config = w.account.requestsTo(kConfigPath);
        const qsizetype me = w.account.requestsTo("/v1/me");
        const qsizetype subscription = w.account.requestsTo("/v1/me/billing/subscription");
        w.tunnel.lifecycle.setState(AppLifecycleState::resumed);
        QVERIFY(account.configStreamWanted());
        QVERIFY(w.account.server.nextStream());
        QTRY_COMPARE(w.account.requestsTo(kConfigPath), config + 1);
        QTRY_COMPARE(w.account.requestsTo("/v1/me"), me + 1);
        // The subscription is fetched on its own and after the account record.
        QTRY_VERIFY(w.account.requestsTo("/v1/me/billing/subscription") >= subscription + 2);

        w.tunnel.lifecycle.setState(AppLifecycleState::detached);
        QVERIFY(!account.configStreamWanted());
    }

    void periodicRefreshEndsWithTheBinder() {
        World& w = world();
        w.tunnel.load();
        AccountProvider& account = w.account.signIn();
        const qsizetype fetches = w.account.requestsTo(kConfigPath);
        w.bind(20ms);
        QTRY_VERIFY(w.account.requestsTo(kConfigPath) >= fetches + 3);
        QVERIFY(w.account.server.nextStream());

        w.binder.reset();
        QVERIFY(!account.configStreamWanted());
        // The last timed refresh may still be on its way to the server; a refresh with the same
        // question joins it, so once this returns every request of the binder has arrived.
        runTask(account.refreshConfig()).get();
        const qsizetype after = w.account.requestsTo(kConfigPath);
        QTest::qWait(100);
        QCOMPARE(w.account.requestsTo(kConfigPath), after);
        QCOMPARE(w.account.server.pendingAnswers(), 0);
    }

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

private:
    // A world whose stores answer as `timing` says, or each as its fake does by default.
    World& world(std::optional<AnswerTiming> timing = std::nullopt) {
        _world = std::make_unique<World>(*_network);
        if (timing) {
            _world->tunnel.settings.timing = *timing;
            _world->account.setAnswerTiming(*timing);
        }
        return *_world;
    }

    QNetworkAccessManager* _network = nullptr;
    std::unique_ptr<World> _world;
};

QTEST_GUILESS_MAIN(AccountConfigBinderTest)
#include "tst_account_config_binder.moc"
