// The tunnel and account services wired as the application root wires them, on the stand-in engine
// and the fake control plane: sign-in, the configuration checked and handed over as the account's
// servers, a connection that relays bytes, a configuration change announced on the event stream,
// and the sign-out.

#include "services/account/account_config_binder.h"
#include "services/account/account_provider.h"
#include "services/account/sign_out.h"
#include "services/engine/tavrik_bridge.h"
#include "services/http/user_agent.h"
#include "services/lock/lock_provider.h"
#include "services/tunnel/split_tunnel_provider.h"
#include "support/account_world.h"
#include "support/echo_server.h"
#include "support/fake_local_auth.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "support/socket_client.h"
#include "support/tunnel_fixture.h"

#include <QNetworkAccessManager>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

// The identifier is the part of the host before the first dot: "fra.example.net:443" gives "fra",
// the name the strategies refer to. The host keeps its port, and every node shares one hostname.
Json nodes(const QStringList& hosts) {
    Json list = Json::array();
    for (const QString& host : hosts) {
        list.push_back({{"id", host.section('.', 0, 0).toStdString()},
                        {"host", host.toStdString()},
                        {"hostname", "cdn.example.org"}});
    }
    return list;
}

Json configuration(const QStringList& hosts, const char* issued) {
    // In nlohmann's brace lists, a list whose elements are all pairs starting with a string
    // becomes an object, and any other list an array. The extra braces around the strategies are
    // what makes them an array of objects. Only "fra" and "ams" have a strategy; other nodes get
    // none.
    return {
        {"issued_at", issued},
        {"expires_at", "2026-04-01T00:00:00Z"},
        {"tunnel", {{"user_id", "u-77"}, {"psk", "psk-77"}}},
        {"nodes", nodes(hosts)},
        {"strategies",
         {{{"node_id", "fra"}, {"transport", "tls"}}, {{"node_id", "ams"}, {"transport", "h2"}}}},
        {"bootstrap", {{"resolvers", {"9.9.9.9"}}}},
        {"policy_overlay", Json::array()}};
}

// Keeps the order of the list, so comparisons with the expected nodes check the order too.
QStringList serversOf(const std::vector<TunnelConfig>& configs) {
    QStringList servers;
    for (const TunnelConfig& config : configs) {
        servers.append(config.server());
    }
    return servers;
}

} // namespace

class EndToEndAccountTunnelTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before any of the objects that send requests exist.
    void initTestCase() { UserAgent::init(); }

    // One long function, because each stage starts from the state the previous one left behind:
    // sign-in needs the stored server address, the connection needs the managed servers, and
    // sign-out needs something to remove.
    void signInConnectFollowTheConfigurationAndSignOut() {
        // Created first so that it also catches the messages of the sign-out, whose last line is
        // checked near the end.
        LogCapture log;
        // The root's objects, in the order the root creates them.
        TunnelFixture tunnelSide;
        // Port 0 lets the system choose a free port, so parallel runs do not collide. The real
        // address has to be asked for after connecting.
        tunnelSide.engine().setListenOverride(QStringLiteral("127.0.0.1:0"));
        TunnelProvider& tunnel = tunnelSide.provider();
        SplitTunnelProvider split(tunnelSide.settings);
        // Both sides share one settings store and one clock, as in the application. That is why
        // the account's caches and the tunnel's saved servers can be checked in the same store
        // after sign-out.
        AccountWorld accountSide(tunnelSide.settings, tunnelSide.clock, network);
        FakeLocalAuth localAuth;
        LockProvider lock(tunnelSide.settings, accountSide.secrets, tunnelSide.lifecycle,
                          tunnelSide.clock, localAuth);
        tunnel.setSplitTunnelProvider(&split);
        tunnel.setLockProvider(&lock);
        tunnelSide.load();
        runTask(split.loadRules()).get();
        runTask(lock.load()).get();

        FakeControlPlane& server = accountSide.server;
        // The order matters: the list is compared as a whole, and its first entry is the server to
        // connect to.
        const QStringList firstNodes{"fra.example.net:443", "ams.example.net:443",
                                     "waw.example.net:443"};
        // The quotation marks are part of the ETag. The value is kept with them and sent back
        // unchanged in If-None-Match.
        server.on("GET", "/v1/me/config",
                  FakeResponse::json(200, configuration(firstNodes, "2026-03-01T00:00:00Z"))
                      .withHeader("ETag", "\"v1\""));
        // Hosts stand here without a port, unlike in the configuration, and there is no entry for
        // the Warsaw node.
        server.on(
            "GET", "/v1/locations",
            FakeResponse::json(
                200, {{"countries",
                       {{{"code", "de"},
                         {"cities",
                          {{{"name", "Frankfurt"},
                            {"servers", {{{"id", "fra-1"}, {"host", "fra.example.net"}}}}}}}},
                        {{"code", "nl"},
                         {"cities",
                          {{{"name", "Amsterdam"},
                            {"servers", {{{"id", "ams-1"}, {"host", "ams.example.net"}}}}}}}}}}}));
        server.on("GET", "/v1/me/locations",
                  FakeResponse::json(200, {{"countries", Json::array()}}));
        // Set before the account provider is made and loaded, so that its requests go to the fake
        // server.
        tunnelSide.settings.setString(QStringLiteral("tavrik.account.server_url"),
                                      server.baseUrl());

        // Start-up signed out, then sign-in by e-mail and password.
        AccountProvider& account = accountSide.make();
        runTask(account.load()).get();
        QVERIFY(!account.signedIn());
        QVERIFY(runTask(account.login(QStringLiteral("user@example.com"), QStringLiteral("en"),
                                      QStringLiteral("correct horse")))
                    .get());
        QVERIFY(account.signedIn());
        const RecordedRequest login = accountSide.requestsOf("/v1/auth/login").first();
        QCOMPARE(login.json().value("email", ""), "user@example.com");
        QCOMPARE(login.json().value("password", ""), "correct horse");
        QCOMPARE(accountSide.secrets.value("tavrik.account.access_token"), QStringLiteral("acc-1"));
        // The bridge must hold the same token as the secret store, since it is handed to the
        // engine with the connection's configuration.
        QCOMPARE(TavrikBridge::policyAccessToken(), QStringLiteral("acc-1"));
        // The configuration was checked by the engine before it was kept.
        QVERIFY(tunnelSide.engine().callCount("TavrikVerifyConfig") >= 1);
        QVERIFY(account.config());
        QCOMPARE(account.configEtag(), std::optional<QString>("\"v1\""));

        // The gate shows the main window with its binder: the account's servers are handed over.
        auto binder = std::make_unique<AccountConfigBinder>(account, tunnel, tunnelSide.lifecycle);
        // The handover may need turns of the event loop, so the check is repeated until it holds
        // or times out.
        QTRY_COMPARE(serversOf(tunnel.configs()), firstNodes);
        for (const QString& node : firstNodes) {
            QVERIFY(tunnel.isManaged(node));
        }
        QCOMPARE(tunnel.configs()[0].psk(), QStringLiteral("psk-77"));
        // The configuration carries two strategies, and only the one whose node_id is "fra" may
        // end up with this server.
        QCOMPARE(tunnel.configs()[0].strategies().size(), size_t(1));
        // A QPointer becomes null when the stream object is deleted, which lets the check after
        // sign-out accept a stream that is either gone or closed.
        QPointer<FakeEventStream> stream = server.nextStream();
        QVERIFY(stream);
        QTRY_VERIFY(account.configStreamSubscribed());
        // Looks at the most recent request, so it has to stay ahead of the steps that send others.
        QCOMPARE(server.lastRequest().header("Authorization"), QByteArray("Bearer acc-1"));

        // Connect to the first server and relay bytes through the engine's SOCKS5 listener.
        tunnel.pinServer(firstNodes[0]);
        runTask(tunnel.connect()).get();
        QCOMPARE(tunnel.state(), TunnelState::connected);
        QCOMPARE(tunnel.activeConfig()->server(), firstNodes[0]);
        const nlohmann::json started = tunnelSide.engine().lastArguments("TavrikStartDesktopVPN");
        // The engine takes its configuration as JSON text inside the first argument, hence the
        // second parse.
        const nlohmann::json engineConfig = nlohmann::json::parse(started.at(0).get<std::string>());
        QCOMPARE(engineConfig.value("user_id", ""), "u-77");
        // The hostname given to each node arrives as the SNI, separate from the host that is
        // connected to.
        QCOMPARE(engineConfig.value("sni", ""), "cdn.example.org");
        QCOMPARE(engineConfig.value("policy_access_token", ""), "acc-1");

        EchoServer echo;
        SocketClient client;
        const QString listen = runTask(TavrikBridge::getListenAddr()).get();
        // A SOCKS5 reply starts with version 05 and reply code 00 for success. The bound address
        // after them varies and is ignored.
        QCOMPARE(client.socksConnect(listen, QHostAddress::LocalHost, echo.serverPort()).left(2),
                 QByteArray::fromHex("0500"));
        const QByteArray payload(4096, 'x');
        client.send(payload);
        QCOMPARE(client.read(payload.size()), payload);
        // There may be no statistics yet, so the pointer is tested before it is used. The counters
        // are compared with >= because more than the 4096 payload bytes may have passed.
        QTRY_VERIFY(tunnel.stats() && tunnel.stats()->bytesUp() >= payload.size() &&
                    tunnel.stats()->bytesDown() >= payload.size());
        // The connect screen shows where the connected server lies.
        QCOMPARE(runTask(account.ensureLocations()).get().size(), 2);
        const std::optional<LocationPath> where =
            account.lookupLocationPathByHost(QStringLiteral("fra.example.net"));
        QVERIFY(where);
        QCOMPARE(where->city.name, QStringLiteral("Frankfurt"));

        // The server announces a new configuration: one node replaced, the list follows.
        const QStringList secondNodes{"fra.example.net:443", "ams.example.net:443",
                                      "vie.example.net:443"};
        // The new answer is in place before the event goes out. In the other order the fetch it
        // triggers could still get the first configuration.
        server.on("GET", "/v1/me/config",
                  FakeResponse::json(200, configuration(secondNodes, "2026-03-02T00:00:00Z"))
                      .withHeader("ETag", "\"v2\""));
        stream->sendEvent("config", R"({"version":2})");
        QTRY_COMPARE(serversOf(tunnel.configs()), secondNodes);
        QCOMPARE(account.configEtag(), std::optional<QString>("\"v2\""));
        QVERIFY(!tunnel.isManaged(QStringLiteral("waw.example.net:443")));
        // The fetch names the version held so far, "v1", and since the server answers 200 with a
        // body, the new list and its ETag replace the old ones.
        QCOMPARE(accountSide.requestsOf("/v1/me/config").last().header("If-None-Match"),
                 QByteArray("\"v1\""));
        // The session carries on undisturbed.
        QCOMPARE(tunnel.state(), TunnelState::connected);

        // Sign-out: the tunnel goes down, secrets and caches go, the server address stays.
        runTask(performSignOut(account, tunnel, &lock)).get();
        // Dropped while the account and the tunnel it was built on still exist, ahead of
        // accountSide.destroy() below.
        binder.reset();
        QCOMPARE(tunnel.state(), TunnelState::disconnected);
        QVERIFY(tunnel.configs().empty());
        QVERIFY(!account.signedIn());
        QVERIFY(!account.config());
        QVERIFY(!account.locations());
        QVERIFY(!account.configStreamWanted());
        // The pointer is tested first, since isOpen() may only be called on a stream that still
        // exists.
        QTRY_VERIFY(!stream || !stream->isOpen());
        QCOMPARE(TavrikBridge::policyAccessToken(), QString());
        for (const char* secret : {"tavrik.account.access_token", "tavrik.account.refresh_token",
                                   "tavrik.account.access_expires_at"}) {
            QVERIFY2(!accountSide.secrets.has(secret), secret);
        }
        // The first three keys are the account's caches, the last two the tunnel's record of
        // servers. Leaving either set behind would show the old account's data at the next start.
        for (const char* key :
             {"tavrik.account.me_cache", "tavrik.account.config_cache",
              "tavrik.account.config_etag", "saved_configs", "managed_config_keys"}) {
            QVERIFY2(!tunnelSide.settings.contains(key), key);
        }
        QCOMPARE(tunnelSide.settings.getString("tavrik.account.server_url"),
                 std::optional(server.baseUrl()));
        // Waited for, because the request may reach the server after the sign-out task has
        // finished. Exactly one is expected.
        QTRY_COMPARE(accountSide.requestsTo("/v1/auth/logout"), 1);
        QCOMPARE(log.startingWith("[sign_out] ").last(), QStringLiteral("[sign_out] done"));
        // Nothing of the engine's results is left unreleased.
        accountSide.destroy();
        // Lets events queued during the teardown run before the results are counted, so that a
        // release still waiting in the queue is not taken for a leak.
        QCoreApplication::processEvents();
        QCOMPARE(tunnelSide.engine().outstandingResults(), 0);
    }

private:
    // Outlives the test: replies still in flight when it ends belong to it.
    QNetworkAccessManager network;
};

// Needs no GUI: network, timers and tasks run on the event loop of a QCoreApplication.
QTEST_GUILESS_MAIN(EndToEndAccountTunnelTest)
#include "tst_end_to_end_account_tunnel.moc"
