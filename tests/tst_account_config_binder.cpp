/*
 * Drives the account config binder against a fake account server and a tunnel fixture, and checks
 * its static conversion and change key on JSON text alone. A live test seeds settings and answers,
 * signs in, binds, lets the event loop turn, and then reads the tunnel's servers, the request
 * counts and the captured log. Hand-overs are counted from the tunnel provider's log lines, so
 * those tests depend on the wording of these lines. The static tests parse a text and call the
 * conversion or the key directly, with no world. Live tests use one world at a time, made by
 * world() and torn down in cleanup(), while the network manager lasts for the whole run.
 */
#include "build_config.h"
#include "core/json_read.h"
#include "platform/app_lifecycle.h"
#include "services/account/account_config_binder.h"
#include "services/account/account_provider.h"
#include "services/account/config_bounds.h"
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
using namespace Qt::StringLiterals;

using OrderedJson = nlohmann::ordered_json;

namespace {

// Parsing into the ordered type keeps members in the order of the text, and it is the type that
// the conversion, the change key and the bounds check are given here.
OrderedJson parsed(const QByteArray& text) {
    return json_read::parseOrdered(text);
}

// Order and duplicates are kept, so a comparison with this list also checks the sequence of the
// servers and shows a server that appears twice.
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
        // A strategy without a name gives an empty string and still counts as an entry; a name of
        // another type makes value() throw, which fails the test.
        names.append(QString::fromStdString(strategy.value("name", std::string())));
    }
    return names;
}

// A bare member without braces or a trailing comma, to be spliced into a larger text: the caller
// adds the opening brace before it and a comma after it.
const QByteArray kTunnel = R"("tunnel":{"user_id":"u-1","psk":"k-1"})";
// The trailing space belongs to the prefix. Expected lines are built by appending to it, and
// startingWith() uses it to pick the binder's lines out of a log that other components write to as
// well.
const QString kBinderTag = QStringLiteral("[account_config_binder] ");
const QString kConfigCacheKey = QStringLiteral("tavrik.account.config_cache");
const QString kSavedConfigsKey = QStringLiteral("saved_configs");

// `count` characters: ASCII letters, or a two-byte letter each.
QByteArray charsOf(int count, bool twoByte = false) {
    // U+00E9 is one QString character but two bytes in UTF-8, so the two forms tell a limit
    // counted in characters from one counted in bytes: charsOf(253, true) is 253 characters and
    // 506 bytes.
    return twoByte ? QString(count, QChar(0xE9)).toUtf8() : QByteArray(count, 'h');
}

// A node's JSON text with these members.
QByteArray nodeOf(const QByteArray& host, const QByteArray& id = {},
                  const QByteArray& hostname = {}) {
    // The values are pasted in unescaped, so they must hold no quotes or backslashes. An empty id
    // or hostname leaves the member out altogether; a case that needs "id":"" has to write its
    // node by hand.
    QByteArray node = "{\"host\":\"" + host + '"';
    if (!id.isEmpty()) {
        node += ",\"id\":\"" + id + '"';
    }
    if (!hostname.isEmpty()) {
        node += ",\"hostname\":\"" + hostname + '"';
    }
    return node + '}';
}

// A configuration of `nodes` ordinary nodes, each with its strategy, this tunnel key and this
// bootstrap.
QByteArray largeConfig(int nodes, const QByteArray& psk, const char* issued,
                       const QByteArray& bootstrap = "{\"resolvers\":[\"9.9.9.9:53\"]}") {
    QByteArray list;
    QByteArray strategies;
    for (int i = 0; i < nodes; ++i) {
        const QByteArray id = "node-" + QByteArray::number(i);
        const QByteArray host =
            "10." + QByteArray::number(i / 250) + "." + QByteArray::number(i % 250) + ".1:443";
        if (i > 0) {
            list += ',';
            strategies += ',';
        }
        list += nodeOf(host, id, id + ".example.net");
        strategies += "{\"node_id\":\"" + id + "\",\"name\":\"tls\"}";
    }
    // The expiry is the same "t9" that configOf() uses, so between the two the issue time and the
    // servers are what move the change key. The key text and the bootstrap go in as they are: the
    // bootstrap must already be valid JSON.
    return "{\"issued_at\":\"" + QByteArray(issued) +
           "\",\"expires_at\":\"t9\",\"tunnel\":{\"user_id\":\"u-1\",\"psk\":\"" + psk +
           "\"},\"nodes\":[" + list + "],\"strategies\":[" + strategies +
           "],\"bootstrap\":" + bootstrap + "}";
}
const QByteArray kConfigPath = "/v1/me/config";

// Measures a text as the settings file would hold it, escapes included, which is more than
// text.size() for JSON because of its many quotes.
size_t storedFileSize(const QByteArray& text) {
    return config_bounds::storedFileSize({text.constData(), size_t(text.size())});
}

// A configuration of the given node hosts, issued at `issued`.
nlohmann::json configOf(const QStringList& hosts, const char* issued = "t1") {
    // Made an array explicitly so that an empty host list gives "nodes":[]; a default json value
    // would be null instead.
    nlohmann::json nodes = nlohmann::json::array();
    for (const QString& host : hosts) {
        // Each node's id is its host, so distinct hosts have distinct ids. The nested braces
        // become an object because every inner pair begins with a string.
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
    // The account is built on the tunnel's settings and clock, so a configuration cached by one
    // side and the servers saved by the other land in the same store, where a test can seed or
    // read both.
    explicit World(QNetworkAccessManager& network)
        : account(tunnel.settings, tunnel.clock, network) {
        // The converted configurations carry the fixed listener port; starts take a free one.
        tunnel.engine().setListenOverride(QStringLiteral("127.0.0.1:0"));
    }

    // A later call takes the place of the earlier answer for the same path. Give it a new ETag
    // when the test has to prove, through configEtag(), that the account took the new answer.
    void serve(const nlohmann::json& config, const char* etag = "e1") {
        account.server.on("GET", kConfigPath,
                          FakeResponse::json(200, config).withHeader("ETag", etag));
    }
    // Binding comes last in a test's setup: the binder starts its work on the next turn of the
    // event loop, so the settings, the answers and the sign-in must be in place by then. The
    // period is a parameter so that a test can make timed refreshes come within milliseconds.
    AccountConfigBinder&
    bind(std::chrono::milliseconds period = AccountConfigBinder::kRefreshPeriod) {
        binder = std::make_unique<AccountConfigBinder>(account.account(), tunnel.provider(),
                                                       tunnel.lifecycle, period);
        return *binder;
    }
    // Hand-overs so far: each ends with an auto-connect decision.
    int handOvers() const {
        // The "armed=" lines share the prefix but are not decisions, so they are subtracted. With
        // three lines under the prefix, one of them "armed=", the result is 2.
        return static_cast<int>(log.startingWith("[tunnel_provider] auto-connect: ").size() -
                                log.startingWith("[tunnel_provider] auto-connect: armed=").size());
    }
    QStringList servers() { return serversOf(tunnel.provider().configs()); }

    // The order of these members matters. The log comes first, to record what the others write
    // while they are built and destroyed; the account borrows the tunnel's settings and clock, so
    // it must come after the tunnel; the binder refers to both and is destroyed first.
    LogCapture log;
    TunnelFixture tunnel;
    AccountWorld account;
    std::unique_ptr<AccountConfigBinder> binder;
};

} // namespace

class AccountConfigBinderTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before the first test. The user agent is set up before the network manager that
    // all worlds share.
    void initTestCase() {
        UserAgent::init();
        _network = new QNetworkAccessManager(this);
    }
    void cleanup() {
        // Every hand-over probes the servers on worker threads; a loaded machine may still be
        // probing when the test ends.
        int outstanding = 0;
        // Runs after each test and each data row, also those that only convert JSON and never made
        // a world, hence the null check.
        if (_world) {
            // Torn down from the user to the used: the binder goes first so that it cannot react
            // to the account going away, then the account, and only then is the engine drained,
            // when neither can give it new work.
            _world->binder.reset();
            _world->account.destroy();
            outstanding = _world->tunnel.drainEngine();
        }
        _world.reset();
        // Checked after the world is gone, because a failing QCOMPARE returns from the function at
        // once and would leave the world alive for the next test.
        QCOMPARE(outstanding, 0);
    }

    void firstTurnHandsOverTheCachedConfigurationThenFetchesAndListens_data() {
        addAnswerTimingRows();
    }
    // Runs once for each row of answer timings, since the order of cached and fetched
    // configuration must hold however the stores time their answers.
    void firstTurnHandsOverTheCachedConfigurationThenFetchesAndListens() {
        QFETCH(AnswerTiming, timing);
        World& w = world(timing);
        // The cache is written before load() and sign-in, so that the account finds it there. Its
        // server "cached:443" is in neither later answer, which makes the first hand-over
        // distinguishable from the second.
        w.tunnel.settings.setString(QStringLiteral("tavrik.account.config_cache"),
                                    QString::fromUtf8(json_read::toText(configOf({"cached:443"}))));
        w.tunnel.load();
        w.serve(configOf({"n1:443", "n2:443"}, "t2"));
        AccountProvider& account = w.account.signIn();
        // Signing in may itself ask for the configuration, so requests are counted relative to
        // this point rather than from zero.
        const qsizetype fetches = w.account.requestsTo(kConfigPath);
        // A server added by hand, to show that hand-overs replace the managed servers and leave
        // this one in place, ahead of them.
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
        // Only servers that came from a configuration are managed, and it is this mark that
        // decides what a later hand-over may remove.
        QVERIFY(w.tunnel.provider().isManaged(QStringLiteral("n1:443")));
        QVERIFY(!w.tunnel.provider().isManaged(QStringLiteral("own:443")));
        // The key is issue time, expiry and sorted servers: "t2", "t9" and "n1:443,n2:443". The
        // cached configuration had "t1", so its key differed and the fetched one was handed over.
        QCOMPARE(binder.lastAppliedKey(), std::optional<QString>("t2|t9|n1:443,n2:443"));
        // The fixed values and credentials reached the tunnel.
        const TunnelConfig managed = w.tunnel.provider().configs()[1];
        // Index 1 is the first managed server, because the hand-added one holds index 0.
        QCOMPARE(managed.userId(), QStringLiteral("u-1"));
        QCOMPARE(managed.listen(), QStringLiteral("127.0.0.1:10800"));
    }

    // Notifications that arrive while a fetch is running must neither start another fetch nor
    // cause an extra hand-over.
    void aStreamOfNotificationsAsksForOneConfiguration() {
        World& w = world();
        w.tunnel.load();
        AccountProvider& account = w.account.signIn();
        // The 150 ms delay keeps the answer outstanding while the loop below sends its
        // notifications; an immediate answer could end the fetch before them and prove nothing.
        w.account.server.on("GET", kConfigPath,
                            FakeResponse::json(200, configOf({"n1:443"})).after(150ms));
        const qsizetype fetches = w.account.requestsTo(kConfigPath);
        w.bind();
        // Waits until the request has reached the server, so that the notifications fall between
        // the question and its answer.
        QVERIFY(w.account.server.waitForRequests(w.account.server.requestCount() + 1));
        for (int i = 0; i < 20; ++i) {
            // The value alternates between true and false, so each round really changes the
            // setting; together with changed() the tunnel and the account both notify, 20 times
            // each.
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
        // A 304 has no body: the account keeps what it has, and the key stays "t1|t9|a:1,b:1".
        runTask(account.refreshConfig()).get();
        w.serve(configOf({"b:1", "a:1"}), "e2");
        // The nodes are swapped and the ETag is new, but the servers are sorted in the key, so it
        // comes out the same and nothing is handed over.
        runTask(account.refreshConfig()).get();
        // Proves that the account took the second answer, so the missing hand-over is the binder's
        // decision and not a refresh that never arrived.
        QCOMPARE(account.configEtag(), std::optional<QString>("e2"));
        w.tunnel.provider().setDisableIPv6(false);
        // Delivers notifications that are still queued; without this turn a late hand-over would
        // be missed by the count below.
        QCoreApplication::processEvents();
        QCOMPARE(w.handOvers(), 1);

        // A node that changes is handed over and the server list follows.
        w.serve(configOf({"b:1", "c:1"}, "t2"), "e3");
        // The issue time is now "t2" and "c:1" replaces "a:1", so the key becomes "t2|t9|b:1,c:1"
        // and the second hand-over follows.
        runTask(account.refreshConfig()).get();
        QCOMPARE(w.handOvers(), 2);
        QCOMPARE(w.servers(), (QStringList{"b:1", "c:1"}));
    }

    // An unchanged key is not reason enough to stay idle: the tunnel must also still hold the
    // servers, or they would stay lost until the account issued something new.
    void serversLostByTheTunnelAreHandedOverAgain() {
        World& w = world();
        w.tunnel.load();
        w.serve(configOf({"a:1"}));
        w.account.signIn();
        const AccountConfigBinder& binder = w.bind();
        QTRY_COMPARE(w.servers(), QStringList{"a:1"});
        const std::optional<QString> key = binder.lastAppliedKey();

        // The checks follow without turning the event loop, so the servers are already back when
        // this call returns. The second hand-over comes from the configuration at hand, under the
        // same key.
        w.tunnel.provider().resetAccountState();
        QCOMPARE(w.servers(), QStringList{"a:1"});
        QCOMPARE(w.handOvers(), 2);
        QCOMPARE(binder.lastAppliedKey(), key);
    }

    // Two addresses of one node are two servers, each with the node's strategies; a later node
    // with the server of an earlier one takes its place, with its own name and strategies.
    void theTunnelKeepsEveryNodeAndTheLaterOfAServer() {
        World& w = world();
        w.tunnel.load();
        nlohmann::json config = configOf({});
        config["nodes"] = {
            {{"id", "n1"}, {"host", "10.0.0.1:443"}, {"hostname", "first.example"}},
            {{"id", "n1"}, {"host", "[2001:db8::1]:443"}},
            {{"id", "n2"}, {"host", "10.0.0.2:443"}},
            {{"id", "n3"}, {"host", "10.0.0.1:443"}, {"hostname", "second.example"}}};
        config["strategies"] = {{{"node_id", "n1"}, {"name", "of n1"}},
                                {{"node_id", "n3"}, {"name", "of n3"}}};
        w.serve(config);
        w.account.signIn();
        w.bind();
        QTRY_COMPARE(w.servers(),
                     (QStringList{"10.0.0.1:443", "[2001:db8::1]:443", "10.0.0.2:443"}));
        // A reference into the provider's own list, valid here because nothing below changes the
        // servers or turns the event loop.
        const std::vector<TunnelConfig>& configs = w.tunnel.provider().configs();
        QCOMPARE(configs[0].sni(), QStringLiteral("second.example"));
        QCOMPARE(strategyNames(configs[0]), QStringList{"of n3"});
        QCOMPARE(strategyNames(configs[1]), QStringList{"of n1"});
        QVERIFY(configs[2].strategies().empty());
        QVERIFY(w.log.startingWith(kBinderTag).isEmpty());
    }

    void configurationWithoutUsableNodesRemovesTheManagedServersOnce_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addRow("no nodes") << QByteArray(R"({"issued_at":"t2",)" + kTunnel +
                                                R"(,"nodes":[]})");
        QTest::addRow("no credentials")
            << QByteArray(R"({"issued_at":"t2","nodes":[{"host":"a:1"}]})");
    }
    // A configuration that converts to no servers is still an answer: it empties the managed list,
    // unlike one that cannot be converted, which leaves the list alone.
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
        // The second row still lists node "a:1" but has no credentials, so its server goes too.
        // The hand-added server is not managed and stays in both rows.
        QCOMPARE(w.servers(), QStringList{"own:1"});
        QCOMPARE(w.handOvers(), 2);
        // The same answer again, and then a tunnel notification. The empty result must count as
        // applied: if the binder compared only the number of managed servers, it could hand over
        // an empty list over and over.
        runTask(account.refreshConfig()).get();
        w.tunnel.provider().setDisableIPv6(false);
        QCoreApplication::processEvents();
        QCOMPARE(w.handOvers(), 2);
    }

    // The account accepts this answer because its JSON is sound; the failure comes later, when the
    // conversion meets a number as the host. The binder then has to keep both the servers and the
    // key of the last good configuration.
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
        // Shows that the account really holds the unusable configuration, so the unchanged servers
        // below are not due to a refused answer.
        QVERIFY(account.config()->at("nodes").at(0).at("host").is_number());
        QCOMPARE(w.servers(), QStringList{"a:1"});
        QCOMPARE(binder.lastAppliedKey(), key);
        // The failed conversion reaches no auto-connect decision, so the count stays at the one
        // hand-over from the start.
        QCOMPARE(w.handOvers(), 1);
    }

    void handOverStartsAnArmedAutoConnect_data() { addAnswerTimingRows(); }
    void handOverStartsAnArmedAutoConnect() {
        QFETCH(AnswerTiming, timing);
        World& w = world(timing);
        // The setting is stored before load(), while there is no server to connect to. The start
        // can therefore come only after the binder has delivered one, which is what hasConfig=true
        // in the expected line shows.
        w.tunnel.settings.setBool(QStringLiteral("auto_connect"), true);
        w.tunnel.load();
        w.serve(configOf({QStringLiteral("127.0.0.1:9")}));
        w.account.signIn();
        w.bind();
        QTRY_VERIFY(w.log.contains(QStringLiteral("[tunnel_provider] auto-connect: start "
                                                  "(enabled=true, hasConfig=true, "
                                                  "state=disconnected)")));
        QTRY_COMPARE(w.tunnel.provider().state(), TunnelState::connected);
        // Stopped and waited for, so that cleanup() does not find a running tunnel when it drains
        // the engine.
        runTask(w.tunnel.provider().disconnect()).get();
    }

    void lifecycleRefreshesAndPausesTheStream() {
        World& w = world();
        w.tunnel.load();
        AccountProvider& account = w.account.signIn();
        w.bind();
        // Held by QPointer because the fake may delete the stream once it is closed; the check
        // after the pause accepts a deleted stream as well as a closed one.
        QPointer<FakeEventStream> stream = w.account.server.nextStream();
        QVERIFY(stream);
        QTRY_VERIFY(account.configStreamSubscribed());
        // The binder's first fetch may still be on its way; a refresh with the same question
        // joins it, and its waiters resume in the order they came, the binder's first. So the
        // binder has settled its own refresh when this returns, and the resume below asks anew.
        runTask(account.refreshConfig()).get();

        // Inactive is a passing state and keeps the stream; paused gives it up. The difference
        // avoids a reconnect each time the app briefly loses focus.
        w.tunnel.lifecycle.setState(AppLifecycleState::inactive);
        QVERIFY(account.configStreamWanted());
        w.tunnel.lifecycle.setState(AppLifecycleState::paused);
        QVERIFY(!account.configStreamWanted());
        QTRY_VERIFY(!stream || !stream->isOpen());

        // Counted while paused and with no refresh in flight, so the exact "+ 1" below belongs to
        // the resume alone.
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

        // Detached ends the wish for a stream just as paused does, here straight from the resumed
        // state.
        w.tunnel.lifecycle.setState(AppLifecycleState::detached);
        QVERIFY(!account.configStreamWanted());
    }

    void periodicRefreshEndsWithTheBinder() {
        World& w = world();
        w.tunnel.load();
        AccountProvider& account = w.account.signIn();
        const qsizetype fetches = w.account.requestsTo(kConfigPath);
        w.bind(20ms);
        // Three fetches are the one at the start and at least two by the timer. A lower bound is
        // used because the timer goes on while the test waits.
        QTRY_VERIFY(w.account.requestsTo(kConfigPath) >= fetches + 3);
        QVERIFY(w.account.server.nextStream());

        // Destroying the binder must stop its timer and also withdraw its wish for the stream,
        // since the account outlives it.
        w.binder.reset();
        QVERIFY(!account.configStreamWanted());
        // The last timed refresh may still be on its way to the server; a refresh with the same
        // question joins it, so once this returns every request of the binder has arrived.
        runTask(account.refreshConfig()).get();
        const qsizetype after = w.account.requestsTo(kConfigPath);
        // Five periods of 20 ms, long enough for a surviving timer to show itself as a further
        // request.
        QTest::qWait(100);
        QCOMPARE(w.account.requestsTo(kConfigPath), after);
        QCOMPARE(w.account.server.pendingAnswers(), 0);
    }

    // Pins each fixed value that the conversion puts into a server, next to what comes from the
    // node. A change to a default in the binder has to be made here too.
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

        // The conversion is static and takes just the JSON, so no world, sign-in or event loop is
        // needed from here to the end of the test.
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
        // The strategies of "n1" are gathered by node_id, although one of "n2" stands between
        // them, and keep their order in the configuration.
        QCOMPARE(strategyNames(first), (QStringList{"first", "second"}));
        QCOMPARE(first.killSwitch(), false);
        QCOMPARE(first.tlsFingerprintOverride(), QString());
        QCOMPARE(first.discoverUrl(), QString::fromUtf8(build_config::kNodeListUrl));

        const TunnelConfig& second = configs[1];
        // No "hostname": the build's cover host.
        QCOMPARE(second.sni(), QString::fromUtf8(build_config::kDefaultSni));
        QCOMPARE(strategyNames(second), QStringList{"only"});
        QVERIFY(second.bootstrap() == first.bootstrap());
        // dump() without arguments writes compact text, so the comparison also shows that the
        // members and their values are carried over whole.
        QCOMPARE(QByteArray::fromStdString(second.bootstrap().dump()),
                 QByteArray(R"({"seeds":["a","b"],"v":2})"));
    }

    // Fixes the precedence host, address, listen_addr. "Present" means not null: an empty host is
    // present, so it ends the search and costs the node its place instead of falling through to
    // the address.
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
        // A null list counts as no nodes and gives no servers, whereas an object in its place
        // fails the conversion, as a later table shows.
        QTest::addRow("no nodes") << QByteArray("null") << QStringList{};
    }
    void serverComesFromTheFirstPresentMember() {
        QFETCH(QByteArray, nodes);
        QFETCH(QStringList, servers);
        const OrderedJson config = parsed("{" + kTunnel + R"(,"nodes":)" + nodes + "}");
        QCOMPARE(serversOf(AccountConfigBinder::_toTunnelConfigs(config)), servers);
    }

    void withoutTunnelCredentialsTheListIsEmpty_data() {
        // Each non-empty text ends with a comma because it is placed directly before "nodes"; the
        // first row is empty and leaves the member out.
        QTest::addColumn<QByteArray>("tunnel");
        QTest::addRow("no tunnel") << QByteArray();
        QTest::addRow("null tunnel") << QByteArray(R"("tunnel":null,)");
        QTest::addRow("no user_id") << QByteArray(R"("tunnel":{"psk":"k"},)");
        QTest::addRow("no psk") << QByteArray(R"("tunnel":{"user_id":"u"},)");
    }
    // Missing or null credentials are a normal state with an empty result, not an error. A
    // credential of the wrong type, by contrast, throws.
    void withoutTunnelCredentialsTheListIsEmpty() {
        QFETCH(QByteArray, tunnel);
        const OrderedJson config = parsed("{" + tunnel + R"("nodes":[{"host":"h:1"}]})");
        QVERIFY(AccountConfigBinder::_toTunnelConfigs(config).empty());
    }

    // An absent, null or empty node_id matches nothing, not even a node whose own id is absent or
    // empty; otherwise strategies without an owner would end up on "h:2" and "h:3". An entry that
    // is not an object is passed over without failing the rest.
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
        // The node list is empty here and the conversion fails all the same, so the strategies are
        // read and checked even when no node could use them.
        QTest::addRow("node_id not a text")
            << QByteArray("{" + kTunnel + R"(,"nodes":[],"strategies":[{"node_id":3}]})");
        QTest::addRow("nodes not a list") << QByteArray("{" + kTunnel + R"(,"nodes":{}})");
    }
    // TypeError is the failure for a member of the wrong type; a value of the right type that is
    // out of bounds gives FormatError instead.
    void membersOfAnotherTypeFailTheConversion() {
        QFETCH(QByteArray, config);
        QVERIFY_THROWS_EXCEPTION(json_read::TypeError,
                                 AccountConfigBinder::_toTunnelConfigs(parsed(config)));
    }

    // Each row holds the nodes, the servers that remain and the expected log lines. The test
    // appends a good node "ok:1" to each list, which shows that one broken node does not take the
    // others with it.
    void nodesBreakingABoundAreLeftOut_data() {
        QTest::addColumn<QByteArray>("nodes");
        QTest::addColumn<QStringList>("servers");
        QTest::addColumn<QString>("logged");

        const QString ok = QStringLiteral("ok:1");
        // Builds the expected line for exactly one node left out; rows that lose more nodes spell
        // out their own text. The index is the node's position in the configuration, counted from
        // 0.
        const auto leftOut = [](const char* why, int first = 0) {
            return kBinderTag + QStringLiteral("1 of the configuration's nodes left out: %1 (the "
                                               "first at index %2)")
                                    .arg(QString::fromUtf8(why))
                                    .arg(first);
        };
        // The port is not part of the limit: this text has 257 characters, but its host has 253
        // and is accepted.
        const QByteArray host253 = charsOf(253) + ":443";
        QTest::addRow("host of 253 characters")
            << nodeOf(host253) << QStringList{QString::fromUtf8(host253), ok} << QString();
        QTest::addRow("host of 254 characters") << nodeOf(charsOf(254) + ":443") << QStringList{ok}
                                                << leftOut("host longer than 253 characters");
        // 253 characters but 506 bytes, accepted: the host limit counts characters.
        const QByteArray wide253 = charsOf(253, true) + ":443";
        QTest::addRow("host of 253 two-byte characters")
            << nodeOf(wide253) << QStringList{QString::fromUtf8(wide253), ok} << QString();
        QTest::addRow("host alone, of 254 characters")
            << nodeOf(charsOf(254)) << QStringList{ok}
            << leftOut("host longer than 253 characters");
        QTest::addRow("port 0") << nodeOf("h:0") << QStringList{ok}
                                << leftOut("port outside 1 to 65535");
        QTest::addRow("port 1") << nodeOf("h:1") << QStringList{"h:1", ok} << QString();
        QTest::addRow("port 65535") << nodeOf("h:65535") << QStringList{"h:65535", ok} << QString();
        QTest::addRow("port 65536")
            << nodeOf("h:65536") << QStringList{ok} << leftOut("port outside 1 to 65535");
        QTest::addRow("port 99999")
            << nodeOf("h:99999") << QStringList{ok} << leftOut("port outside 1 to 65535");
        QTest::addRow("port that is no number")
            << nodeOf("h:44x") << QStringList{ok} << leftOut("port outside 1 to 65535");
        QTest::addRow("empty port")
            << nodeOf("h:") << QStringList{ok} << leftOut("port outside 1 to 65535");
        QTest::addRow("no port") << nodeOf("h") << QStringList{"h", ok} << QString();
        QTest::addRow("IPv6 with a port")
            << nodeOf("[2001:db8::1]:443") << QStringList{"[2001:db8::1]:443", ok} << QString();
        QTest::addRow("IPv6 with port 0")
            << nodeOf("[2001:db8::1]:0") << QStringList{ok} << leftOut("port outside 1 to 65535");
        QTest::addRow("IPv6 without a port")
            << nodeOf("2001:db8::1") << QStringList{"2001:db8::1", ok} << QString();
        QTest::addRow("hostname of 253 characters")
            << nodeOf("h:1", {}, charsOf(253)) << QStringList{"h:1", ok} << QString();
        QTest::addRow("hostname of 254 characters")
            << nodeOf("h:1", {}, charsOf(254)) << QStringList{ok}
            << leftOut("hostname longer than 253 characters");
        QTest::addRow("id of 256 characters")
            << nodeOf("h:1", charsOf(256)) << QStringList{"h:1", ok} << QString();
        QTest::addRow("id of 257 characters") << nodeOf("h:1", charsOf(257)) << QStringList{ok}
                                              << leftOut("id longer than 256 characters");
        QTest::addRow("an id twice, IPv4 and IPv6: both kept")
            << nodeOf("10.0.0.1:443", "x") + "," + nodeOf("[2001:db8::1]:443", "x")
            << QStringList{"10.0.0.1:443", "[2001:db8::1]:443", ok} << QString();
        // The conversion does not merge equal servers. That happens in the tunnel when the list is
        // handed over, where the later one wins.
        QTest::addRow("a server twice: both kept") << nodeOf("a:1", "x") + "," + nodeOf("a:1", "y")
                                                   << QStringList{"a:1", "a:1", ok} << QString();
        QTest::addRow("no id and an empty id are no ids")
            << nodeOf("a:1") + "," + nodeOf("b:1") +
                   ",{\"host\":\"c:1\",\"id\":\"\"},{\"host\":\"d:1\",\"id\":\"\"}"
            << QStringList{"a:1", "b:1", "c:1", "d:1", ok} << QString();
        // Nodes 1 and 2 fail for the same reason, so one line reports both with the count 2 and
        // the first index, 1. A large broken configuration thus cannot flood the log.
        QTest::addRow("many broken nodes, one line")
            << nodeOf("a:1") + "," + nodeOf("h:0") + "," + nodeOf("h:70000")
            << QStringList{"a:1", ok}
            << kBinderTag + QStringLiteral("2 of the configuration's nodes left out: port outside "
                                           "1 to 65535 (the first at index 1)");
        // Nodes 0 and 2 have the long host and node 1 the bad port. Grouped by reason, that gives
        // two lines, ordered by first index: two nodes from index 0, then one node from index 1.
        QTest::addRow("a long host and a bad port, a line each")
            << nodeOf(charsOf(300) + ":1") + "," + nodeOf("h:0") + "," + nodeOf(charsOf(300) + ":2")
            << QStringList{ok}
            << kBinderTag +
                   QStringLiteral("2 of the configuration's nodes left out: host longer "
                                  "than 253 characters (the first at index 0)") +
                   "\n" + kBinderTag +
                   QStringLiteral("1 of the configuration's nodes left out: port outside 1 to "
                                  "65535 (the first at index 1)");
    }
    void nodesBreakingABoundAreLeftOut() {
        QFETCH(QByteArray, nodes);
        QFETCH(QStringList, servers);
        QFETCH(QString, logged);
        const OrderedJson config = parsed("{" + kTunnel + ",\"nodes\":[" + nodes +
                                          ",{\"host\":\"ok:1\",\"id\":\"ok\"}],\"strategies\":[" +
                                          "{\"node_id\":\"x\",\"name\":\"of x\"}]}");
        // Created just before the conversion, so what it captures comes from this call.
        LogCapture log;
        const std::vector<TunnelConfig> configs = AccountConfigBinder::_toTunnelConfigs(config);
        QCOMPARE(serversOf(configs), servers);
        // One line for each reason, in the order of the first node each left out.
        QCOMPARE(log.startingWith(kBinderTag),
                 logged.isEmpty() ? QStringList() : logged.split(u'\n'));
        // The strategies of an id go to every node of it.
        size_t kept = 0;
        // Walks the given nodes and the kept servers in step: `kept` advances only when the hosts
        // match, so a node left out is skipped. For a:1, h:0, h:70000 it stops at 1, as the next
        // server is the appended "ok:1". The bound guards the index once all servers are matched.
        for (const OrderedJson& node : parsed("[" + nodes + "]")) {
            if (kept < configs.size() &&
                configs[kept].server().toStdString() == node.at("host").get<std::string>()) {
                QCOMPARE(strategyNames(configs[kept]), node.value("id", std::string()) == "x"
                                                           ? QStringList{"of x"}
                                                           : QStringList());
                ++kept;
            }
        }
    }

    // The tunnel credentials and the bootstrap go into every server: one out of its bound refuses
    // the configuration rather than being multiplied into the stored list.
    void membersCopiedIntoEveryServerAreBounded_data() {
        QTest::addColumn<QByteArray>("tunnel");
        QTest::addColumn<QByteArray>("bootstrap");
        QTest::addColumn<QString>("refusal");

        // Values are inserted unescaped, which is enough for the plain letters used in these rows.
        const auto tunnel = [](const QByteArray& userId, const QByteArray& psk) {
            return "{\"user_id\":\"" + userId + "\",\"psk\":\"" + psk + "\"}";
        };
        const QByteArray bootstrap = "{\"r\":[\"9.9.9.9:53\"]}";
        // {"s":"…"}: the text and 8 bytes.
        const auto bootstrapOf = [](int bytes) {
            return "{\"s\":\"" + QByteArray(bytes - 8, 'b') + "\"}";
        };
        QTest::addRow("key of 4096 bytes")
            << tunnel("u", QByteArray(4096, 'k')) << bootstrap << QString();
        QTest::addRow("key of 4097 bytes") << tunnel("u", QByteArray(4097, 'k')) << bootstrap
                                           << "tunnel.psk longer than 4096 bytes";
        // 2,048 two-byte characters are exactly 4,096 bytes and pass; one more makes 4,098. The
        // key is therefore bounded in bytes, while the user id below is bounded in characters: 256
        // of them pass with 512 bytes.
        QTest::addRow("key of 2048 two-byte characters")
            << tunnel("u", charsOf(2048, true)) << bootstrap << QString();
        QTest::addRow("key of 2049 two-byte characters")
            << tunnel("u", charsOf(2049, true)) << bootstrap << "tunnel.psk longer than 4096 bytes";
        QTest::addRow("key of 100,000 characters")
            << tunnel("u", QByteArray(100000, 'k')) << bootstrap
            << "tunnel.psk longer than 4096 bytes";
        QTest::addRow("user of 256 characters")
            << tunnel(charsOf(256, true), "k") << bootstrap << QString();
        QTest::addRow("user of 257 characters") << tunnel(charsOf(257), "k") << bootstrap
                                                << "tunnel.user_id longer than 256 characters";
        // The argument is the size of the whole JSON text: 16,376 letters and 8 bytes around them
        // make 16,384.
        QTest::addRow("bootstrap of 16 KiB") << tunnel("u", "k") << bootstrapOf(16384) << QString();
        QTest::addRow("bootstrap one byte larger")
            << tunnel("u", "k") << bootstrapOf(16385) << "bootstrap larger than 16 KiB";
        // {"n":[0,…]}: twice as many bytes as numbers, and 7.
        const auto numbers = [](int count) {
            QByteArray list = "0";
            for (int i = 1; i < count; ++i) {
                list += ",0";
            }
            return "{\"n\":[" + list + "]}";
        };
        // The size of this form is always odd, 2 * 8188 + 7 = 16383, so it steps over the limit of
        // 16,384 without meeting it. It shows that many small values are bounded by their written
        // size just as one long text is.
        QTest::addRow("bootstrap of 8,188 numbers, 16383 bytes")
            << tunnel("u", "k") << numbers(8188) << QString();
        QTest::addRow("bootstrap of 8,189 numbers, 16385 bytes")
            << tunnel("u", "k") << numbers(8189) << "bootstrap larger than 16 KiB";
    }
    void membersCopiedIntoEveryServerAreBounded() {
        QFETCH(QByteArray, tunnel);
        QFETCH(QByteArray, bootstrap);
        QFETCH(QString, refusal);
        const OrderedJson config = parsed("{\"tunnel\":" + tunnel + ",\"bootstrap\":" + bootstrap +
                                          ",\"nodes\":[{\"host\":\"a:1\"}]}");
        // Asks the bounds check directly first; the conversion below must then agree with it,
        // succeeding where there is no refusal and throwing where there is one.
        QCOMPARE(config_bounds::refusalOf(config),
                 refusal.isEmpty() ? std::nullopt : std::optional(refusal));
        if (refusal.isEmpty()) {
            const std::vector<TunnelConfig> configs = AccountConfigBinder::_toTunnelConfigs(config);
            QCOMPARE(configs.size(), size_t(1));
            // Compared in full, so a key at its bound is shown to arrive uncut.
            QCOMPARE(configs[0].psk().toUtf8(),
                     QByteArray::fromStdString(config["tunnel"]["psk"].get<std::string>()));
        } else {
            QVERIFY_THROWS_EXCEPTION(json_read::FormatError,
                                     AccountConfigBinder::_toTunnelConfigs(config));
        }
    }

    // The stored list's bound is counted as the tunnel writes the list; a configuration past it
    // is refused whole, since a part of its servers would be a list the account never issued.
    void theStoredListEndsAtItsLimit_data() {
        QTest::addColumn<int>("slack");
        QTest::addColumn<bool>("kept");
        QTest::addRow("the whole list at the limit") << 0 << true;
        QTest::addRow("one byte short of it") << -1 << false;
    }
    // Measures the whole list first, then uses that size, or one byte less, as the limit. The test
    // thus holds no fixed byte count and survives a change in how the list is written.
    void theStoredListEndsAtItsLimit() {
        QFETCH(int, slack);
        QFETCH(bool, kept);
        // Two nodes share the id "a" and so its strategy, and the third has its own host name, so
        // the measured list holds shared as well as individual values.
        const OrderedJson config =
            parsed("{" + kTunnel + ",\"nodes\":[" + nodeOf("a:1", "a") + "," + nodeOf("b:1", "a") +
                   "," + nodeOf("c:1", {}, "c.example") + "],\"strategies\":[" +
                   "{\"node_id\":\"a\",\"name\":\"of a\"}],\"bootstrap\":{\"r\":[1]}}");
        // As the settings file holds it: a text, with its quotes escaped.
        const size_t whole =
            storedFileSize(TunnelConfig::listText(AccountConfigBinder::_toTunnelConfigs(config)));
        // Added as signed numbers, so that a slack of -1 is one byte less; the limit parameter
        // itself is unsigned.
        const size_t limit = size_t(qsizetype(whole) + slack);
        LogCapture log;
        if (kept) {
            QCOMPARE(serversOf(AccountConfigBinder::_toTunnelConfigs(config, limit)),
                     (QStringList{"a:1", "b:1", "c:1"}));
            QVERIFY(log.startingWith(kBinderTag).isEmpty());
            return;
        }
        // All three servers are refused for a single byte, and the one line logged names the
        // number of nodes and the limit.
        QVERIFY_THROWS_EXCEPTION(json_read::FormatError,
                                 AccountConfigBinder::_toTunnelConfigs(config, limit));
        QCOMPARE(log.startingWith(kBinderTag),
                 QStringList{kBinderTag + QStringLiteral("the configuration's 3 nodes are not "
                                                         "kept: their servers would take more "
                                                         "than %1 of the settings file")
                                              .arg(body_limits::text(qsizetype(limit)))});
    }

    // 5,000 nodes, a key of 100,000 characters (772 KB of answer): the key copied into every
    // server was half a gigabyte of stored list. Refused, it changes nothing. The same nodes with
    // a key or a bootstrap at its bound are kept whole, and take no more than twice the answer in
    // the settings file: what every server shares is stored once.
    void aConfigurationOf5000ServersStaysWithinTheStoredBound_data() {
        QTest::addColumn<int>("keyBytes");
        // Zero stands for the small default bootstrap and not for an empty one.
        QTest::addColumn<int>("bootstrapBytes");
        QTest::addColumn<bool>("taken");
        QTest::addRow("a key of 100,000 characters") << 100000 << 0 << false;
        // Converted to int because the column is declared as int, and QTest requires a row's
        // values to have the types of its columns.
        QTest::addRow("a key at its bound") << int(config_bounds::kMaxKeyBytes) << 0 << true;
        QTest::addRow("a bootstrap at its bound")
            << 44 << int(config_bounds::kMaxBootstrapBytes) << true;
    }
    void aConfigurationOf5000ServersStaysWithinTheStoredBound() {
        QFETCH(int, keyBytes);
        QFETCH(int, bootstrapBytes);
        QFETCH(bool, taken);
        constexpr int kNodes = 5000;
        World& w = world();
        w.tunnel.load();
        // A small configuration is applied first, so a refusal has something to preserve and a
        // success something to replace.
        w.serve(configOf({"a:1", "b:1"}));
        AccountProvider& account = w.account.signIn();
        w.bind();
        QTRY_COMPARE(w.servers(), (QStringList{"a:1", "b:1"}));
        // Read after the first hand-over, so both entries exist and value() has something to
        // return.
        const QString cache = w.tunnel.settings.getString(kConfigCacheKey).value();
        const QString stored = w.tunnel.settings.getString(kSavedConfigsKey).value();

        // {"s":"…"}: the text and 8 bytes.
        const QByteArray bootstrap = bootstrapBytes > 0
                                         ? "{\"s\":\"" + QByteArray(bootstrapBytes - 8, 'b') + "\"}"
                                         : QByteArray("{\"resolvers\":[\"9.9.9.9:53\"]}");
        const QByteArray answer = largeConfig(kNodes, QByteArray(keyBytes, 'k'), "t2", bootstrap);
        // Guards the size of the test data: above 500,000 bytes, so that the ratio checked below
        // is measured on a large answer.
        QVERIFY(answer.size() > kNodes * 100);
        w.account.server.on(
            "GET", kConfigPath,
            FakeResponse::text(200, answer, "application/json").withHeader("ETag", "e2"));
        runTask(account.refreshConfig()).get();
        // A refusal is made before the account stores the answer, so the cache, the current
        // configuration and the servers all stay those of the first answer.
        if (!taken) {
            // Neither cached nor handed over: the store holds what it held.
            QCOMPARE(w.tunnel.settings.getString(kConfigCacheKey).value(), cache);
            QCOMPARE(account.config()->at("nodes").size(), size_t(2));
            QCOMPARE(w.tunnel.settings.getString(kSavedConfigsKey).value().size(), stored.size());
            QCOMPARE(w.servers(), (QStringList{"a:1", "b:1"}));
            QVERIFY(w.log.contains(
                QStringLiteral("config from server rejected: tunnel.psk longer than 4096 bytes")));
            return;
        }
        // The wait is longer than usual because 5,000 servers have to be converted, stored and
        // taken over. The count is cast to int to match the type of kNodes.
        QTRY_COMPARE_WITH_TIMEOUT(int(w.tunnel.provider().configs().size()), kNodes, 20000);
        const QByteArray saved = w.tunnel.settings.getString(kSavedConfigsKey).value().toUtf8();
        // Fails as soon as shared values are stored per server: 5,000 copies of a key of 4,096
        // bytes alone would be 20,480,000 bytes. The message gives both sizes.
        QVERIFY2(
            storedFileSize(saved) < 2 * size_t(answer.size()),
            qPrintable(u"%1 bytes stored of %2"_s.arg(storedFileSize(saved)).arg(answer.size())));
        QVERIFY(w.log.startingWith(kBinderTag).isEmpty());
        // Read back whole at the next start.
        const std::vector<TunnelConfig> next =
            TunnelConfig::listFromStored(json_read::parse(saved));
        QCOMPARE(int(next.size()), kNodes);
        // The last server is checked because values stored once have to be given back to servers
        // far from where they are written.
        QCOMPARE(next.back().psk().toUtf8(), QByteArray(keyBytes, 'k'));
        QCOMPARE(QByteArray::fromStdString(next.back().bootstrap().dump()), bootstrap);
        QCOMPARE(strategyNames(next.back()), QStringList{"tls"});
    }

    void changeKey_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("key");

        // Missing members are written as "null", and no nodes leave the last part empty, so even
        // an empty configuration has a well-formed key.
        QTest::addRow("nothing") << QByteArray("{}") << QStringLiteral("null|null|");
        // The key reads host, then address. The node that has just listen_addr contributes an
        // empty text, which sorts before the others and causes the comma at the front. A number is
        // written as it stands, a text without its quotes.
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

    // Both texts give "1|2|a:1,b:1", although the second also reorders its members and adds an id:
    // the key is made of the two times and the servers. A new issue time alone changes it, to
    // "3|2|a:1,b:1".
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
        // The world is replaced here and destroyed in cleanup(), so a reference from this function
        // is valid until the test ends, and a second call would invalidate the first.
        _world = std::make_unique<World>(*_network);
        if (timing) {
            // Set before the test touches the world, so the first read or write of either store
            // already follows this timing.
            _world->tunnel.settings.timing = *timing;
            _world->account.setAnswerTiming(*timing);
        }
        return *_world;
    }

    // Owned by this object as its QObject parent and handed to each world by reference, so it
    // outlives them all.
    QNetworkAccessManager* _network = nullptr;
    std::unique_ptr<World> _world;
};

// Runs the tests with a QCoreApplication: the waits and queued notifications need an event loop,
// but no display is required.
QTEST_GUILESS_MAIN(AccountConfigBinderTest)
#include "tst_account_config_binder.moc"
