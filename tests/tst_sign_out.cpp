/*
 * Drives sign-out and account deletion from start to finish against a fake account server and an
 * engine fixture, then inspects what is left in the settings, secrets, logs and profile files.
 * World joins tunnel, account and lock over shared stores, while FileClient builds a client on a
 * real settings file so that one start can follow another. Before each test row init() builds a
 * World and afterwards cleanup() drops it. The policy token and LatencyStore are process-wide and
 * outlive both helpers, so they have to be reset explicitly.
 */
#include "core/client_log.h"
#include "core/state_error.h"
#include "platform/settings_store.h"
#include "services/account/account_config_binder.h"
#include "services/account/account_provider.h"
#include "services/account/sign_out.h"
#include "services/engine/engine_log_file.h"
#include "services/engine/tavrik_bridge.h"
#include "services/http/user_agent.h"
#include "services/lock/lock_provider.h"
#include "services/tunnel/latency_store.h"
#include "support/account_world.h"
#include "support/fake_local_auth.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "support/scoped_head_timeout.h"
#include "support/tunnel_fixture.h"

#include <QDirIterator>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Both limits are far below the 3000ms engine delay used to simulate a hanging disconnect. The
// expected log text "timed out after 0:00:00.100000" is this 100ms spelled out, so the two have to
// change together.
const SignOutTiming kFast{100ms, 100ms};

// A signed-in client: the account's servers handed to the tunnel, an application lock on the same
// secret store.
struct World {
    // The order matters: the tunnel loads its saved state first, then the account signs in, and
    // only then are the account's servers synced into the tunnel. The sync is called directly, so
    // a World holds its two servers without any AccountConfigBinder running.
    explicit World(QNetworkAccessManager& network)
        : account(tunnel.settings, tunnel.clock, network)
        , lock(tunnel.settings, account.secrets, tunnel.lifecycle, tunnel.clock, localAuth) {
        tunnel.engine().setListenOverride(QStringLiteral("127.0.0.1:0"));
        tunnel.load();
        account.signIn();
        tunnel.provider().syncManagedConfigs(
            AccountConfigBinder::_toTunnelConfigs(nlohmann::ordered_json(AccountWorld::config())));
        runTask(lock.load()).get();
    }

    // The closing bracket and the space belong to the prefix, so asking for "sign_out" can't pick
    // up a longer tag that merely begins the same way.
    QStringList lines(const char* tag) const {
        return log.startingWith(QLatin1Char('[') + QLatin1String(tag) + QStringLiteral("] "));
    }

    // Members are built top to bottom and destroyed in reverse. The account borrows the tunnel's
    // settings and clock, and the lock borrows from tunnel, account and localAuth, so each
    // borrower has to stay below what it refers to.
    LogCapture log;
    TunnelFixture tunnel;
    AccountWorld account;
    FakeLocalAuth localAuth;
    LockProvider lock;
};

// One start of a client whose settings are the file at `path`; another on the same file is the
// next start.
struct FileClient {
    // Binds the process-wide LatencyStore to this client's settings and clock before the tunnel
    // loads. Two FileClients must therefore not overlap: the second would rebind the store, and
    // the first one's destructor would then unbind it.
    FileClient(const QString& path, FakeClock& clock, AppLifecycle& lifecycle,
               SystemEventService& events, QNetworkAccessManager& network)
        : settings(path)
        , tunnel(std::make_unique<TunnelProvider>(settings, clock, lifecycle, events,
                                                  TunnelFixture::fastTiming()))
        , account(settings, clock, network) {
        LatencyStore::instance().bind(&settings, &clock);
        tunnel->setConnectivityHost(QStringLiteral("localhost"));
        runTask(tunnel->loadConfig()).get();
    }
    // Ends the start in dependency order: account, then tunnel, then the LatencyStore binding. The
    // binding points into settings, which is still alive here because members are destroyed only
    // after this body. The tunnel is a unique_ptr so that it can go before the binding does.
    ~FileClient() {
        account.destroy();
        tunnel.reset();
        LatencyStore::instance().reset();
    }

    JsonFileSettingsStore settings;
    std::unique_ptr<TunnelProvider> tunnel;
    AccountWorld account;
};

// Every key and every text the store holds, as a reader of its file would find them.
QString storedTexts(const SettingsStore& settings) {
    // Each key is read both as a text and as a list because its kind isn't known here; a read that
    // yields nothing adds no content. Joining with a newline keeps the end of one entry and the
    // start of the next from forming a credential that nobody stored.
    QStringList texts;
    for (const QString& key : settings.keys()) {
        texts << key << settings.getString(key).value_or(QString())
              << settings.getStringList(key).value_or(QStringList());
    }
    return texts.join(QLatin1Char('\n'));
}

} // namespace

// The tests share no client, only the network manager. Every row of a data-driven test also gets
// its own World, since Qt Test calls init() and cleanup() once per row.
class SignOutTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        UserAgent::init();
        _network = new QNetworkAccessManager(this);
    }
    void init() { _world = std::make_unique<World>(*_network); }
    // Also runs after a failed test, so a test that stopped between connecting and signing out
    // doesn't hand its policy token to the next one. The token is static and dropping the World
    // isn't relied on to clear it.
    void cleanup() {
        _dropWorld();
        TavrikBridge::setPolicyAccessToken(QString());
    }

    void signOutLeavesNoTraceOfTheAccount() {
        World& w = *_world;
        AccountProvider& account = w.account.account();
        // The two preferences are set to see them part ways: the location selection has to be gone
        // after sign-out, while the auto-routing preference has to survive it together with the
        // server address.
        account.setLocationSelection(LocationSelection({.country = QStringLiteral("de")}));
        account.setAutoRoutingPref(
            AutoRoutingPref().copyWith({.mode = AutoExitFilterMode::blocklist}));
        runTask(account.refreshConfig()).get();
        account.startConfigStream();
        QVERIFY(w.account.server.nextStream());
        w.tunnel.connectOrFail();
        // Checked before the sign-out so that the later comparison with an empty token proves a
        // change and can't pass on a token that was never set.
        QVERIFY(!TavrikBridge::policyAccessToken().isEmpty());

        runTask(performSignOut(account, w.tunnel.provider(), nullptr, kFast)).get();

        QCOMPARE(w.lines("sign_out"),
                 (QStringList{"[sign_out] starting — connected=true state=TunnelState.connected",
                              "[sign_out] done"}));
        QCOMPARE(w.tunnel.provider().state(), TunnelState::disconnected);
        QVERIFY(w.tunnel.provider().configs().empty());
        QVERIFY(!account.signedIn());
        QVERIFY(!account.configStreamWanted());
        QCOMPARE(TavrikBridge::policyAccessToken(), QString());
        for (const char* secret : {"tavrik.account.access_token", "tavrik.account.refresh_token",
                                   "tavrik.account.access_expires_at"}) {
            QVERIFY2(!w.account.secrets.has(secret), secret);
        }
        for (const char* key : {"tavrik.account.me_cache", "tavrik.account.config_cache",
                                "tavrik.account.config_etag", "tavrik.account.location_selection",
                                "saved_configs", "managed_config_keys"}) {
            QVERIFY2(!w.tunnel.settings.contains(key), key);
        }
        QCOMPARE(w.tunnel.settings.getString("tavrik.account.server_url"),
                 std::optional(w.account.server.baseUrl()));
        QVERIFY(w.tunnel.settings.contains("tavrik.account.auto_routing_pref"));
        // Polled because sign-out doesn't wait for the server, so the request may arrive after the
        // task is done. Its body still carries the refresh token, which means the token has to be
        // read before the local secrets are erased.
        QTRY_COMPARE(w.account.requestsTo("/v1/auth/logout"), 1);
        QCOMPARE(w.account.requestsOf("/v1/auth/logout").first().json().value("refresh_token", ""),
                 "ref-1");
    }

    // The tunnel credentials the account issued leave with it, wherever the store kept them: the
    // copy of a list that could not be read at a start, and the one-server keys of an older
    // version beside the list.
    void signOutLeavesNoCredentialInTheStore() {
        World& w = *_world;
        AccountProvider& account = w.account.account();
        runTask(account.refreshConfig()).get();
        SettingsStore& settings = w.tunnel.settings;
        // Plants the one-server keys next to the list. Sign-out has to remove them as well,
        // although the current list is complete without them.
        for (const auto& [key, value] :
             {std::pair{"server", "n1.example.net:443"}, std::pair{"user_id", "u-42"},
              std::pair{"psk", "psk-42"}}) {
            settings.setString(QString::fromLatin1(key), QString::fromLatin1(value));
        }
        const QString list =
            settings.getString(QStringLiteral("saved_configs")).value_or(QString());
        // Proves that the credential really was in the stored list, so its absence at the end is
        // the work of the sign-out.
        QVERIFY(list.contains(QStringLiteral("psk-42")));
        // Half of a JSON list can't be parsed: a text of 400 characters keeps its first 200 and
        // its array is never closed. The next load therefore moves it to "saved_configs.broken", a
        // second place where credentials can stay behind.
        settings.setString(QStringLiteral("saved_configs"), list.left(list.size() / 2));
        w.tunnel.restart();
        w.tunnel.load();
        QVERIFY(settings.contains(QStringLiteral("saved_configs.broken")));

        runTask(performSignOut(account, w.tunnel.provider(), nullptr, kFast)).get();

        const QString stored = storedTexts(settings);
        for (const char* credential : {"u-42", "psk-42"}) {
            QVERIFY2(!stored.contains(QLatin1String(credential)), qPrintable(stored));
        }
        // Signed out for good: the next start finds no server to bring back.
        w.tunnel.restart();
        w.tunnel.load();
        QVERIFY(w.tunnel.provider().configs().empty());
    }

    // Signed in, the store's file cut just after the tunnel key, a start on the cut file (which
    // the store keeps aside), the account signed out or deleted: no file in the profile holds
    // the tunnel credentials the account issued.
    void noFileInTheProfileKeepsTheAccountsKey_data() {
        QTest::addColumn<bool>("deletion");
        QTest::addRow("sign-out") << false;
        QTest::addRow("account deletion") << true;
    }
    void noFileInTheProfileKeepsTheAccountsKey() {
        QFETCH(bool, deletion);
        // init() has already built a World. It goes before this test sets up its own engine
        // fixture and clients, and cleanup() then finds nothing to drop, which _dropWorld()
        // allows.
        _dropWorld();
        EngineFixture engine;
        const QString profile = engine.paths().root();
        const QString path = engine.paths().paths().applicationSupport + u"/settings.json"_s;
        FakeClock clock;
        AppLifecycle lifecycle;
        MethodChannel channel(u"com.tavrik.tunnel/system"_s);
        SystemEventService events(channel, clock, SystemEventService::Timing{1h, 30s});
        // Signs in, fetches the account's config and hands its servers to the tunnel, so the
        // credentials reach the store by way of the account and the tunnel. The returned reference
        // points into the client and is valid only as long as that client lives.
        const auto signedIn = [&](FileClient& client) -> AccountProvider& {
            AccountProvider& account = client.account.signIn();
            runTask(account.refreshConfig()).get();
            client.tunnel->syncManagedConfigs(AccountConfigBinder::_toTunnelConfigs(
                nlohmann::ordered_json(AccountWorld::config())));
            return account;
        };
        {
            // The inner scope ends this first start before the file is touched. Its destructor has
            // to run first, or a live store could still write over the cut made below.
            FileClient client(path, clock, lifecycle, events, *_network);
            signedIn(client);
        }
        QByteArray content;
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            content = file.readAll();
            // Cuts right behind the first occurrence of the key. Found at offset 300, the file
            // keeps 306 bytes: the JSON is broken, yet the whole key is still readable in it. The
            // check for > 0 also rejects the -1 that indexOf returns when nothing is found.
            const qsizetype key = content.indexOf("psk-42");
            QVERIFY(key > 0);
            QVERIFY(file.resize(key + qsizetype(qstrlen("psk-42"))));
        }
        {
            FileClient client(path, clock, lifecycle, events, *_network);
            // Exactly one copy set aside shows that the cut file was noticed and kept. Without it
            // the search at the end would have no leftover copy to judge.
            QCOMPARE(QDir(QFileInfo(path).path()).entryList({u"settings.json.broken-*"_s}).size(),
                     1);
            AccountProvider& account = signedIn(client);
            if (deletion) {
                runTask(performAccountDeletion(account, *client.tunnel, kFast)).get();
            } else {
                runTask(performSignOut(account, *client.tunnel, nullptr, kFast)).get();
            }
            QVERIFY(!account.signedIn());
        }
        // The logs are among the files searched below, so lines still queued have to reach the
        // disk first.
        clientLogDrain();

        QStringList files;
        // Hidden files and subdirectories are included, so a dot file or a copy in a nested folder
        // counts as a leftover too. The names are collected because an emptied profile would pass
        // the credential check as well; the two checks after the loop rule that out.
        QDirIterator each(profile, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (each.hasNext()) {
            const QString name = each.next();
            QFile file(name);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(name));
            const QByteArray bytes = file.readAll();
            for (const char* credential : {"psk-42", "u-42"}) {
                QVERIFY2(!bytes.contains(credential), qPrintable(name + u": "_s + credential));
            }
            files << QDir(profile).relativeFilePath(name);
        }
        // The store itself is still there, and so is the log of what happened.
        QVERIFY2(files.contains(QDir(profile).relativeFilePath(path)), qPrintable(files.join(' ')));
        QVERIFY2(files.contains(u"local/tavrik/tavrik-client.log"_s), qPrintable(files.join(' ')));
    }

    // The logs keep nothing of what the account was issued: the engine's named the server of
    // every session, the client's the servers it probed, even while the teardown ran. After it
    // both hold only its own lines (a deletion's first two among them), and their older copies
    // are gone.
    void theLogsKeepNothingTheAccountWasIssued_data() {
        QTest::addColumn<bool>("deletion");
        QTest::addColumn<bool>("hanging");
        QTest::addRow("sign-out") << false << false;
        QTest::addRow("account deletion") << true << false;
        QTest::addRow("sign-out, a probe's line while the disconnect hangs") << false << true;
    }
    void theLogsKeepNothingTheAccountWasIssued() {
        QFETCH(bool, deletion);
        QFETCH(bool, hanging);
        World& w = *_world;
        w.tunnel.connectOrFail();
        // Writes a probe failure by hand, so the client's log names a server without depending on
        // a real probe failing at the right moment.
        clientLog(u"[tunnel_provider] probe 0 failed (unsuccessful: dial n1.example.net:443: "
                  u"refused); keeping last known 41ms"_s);
        clientLogDrain();
        const QString engineLog = engineLogPath().value();
        const QString clientLogFile = clientLogPath().value();
        // For both logs, first makes sure a server name is present, then plants an older ".1" copy
        // naming the other server. Both the current file and its copy thus hold something the
        // teardown has to remove.
        for (const QString& log : {engineLog, clientLogFile}) {
            QFile file(log);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(file.readAll().contains("n1.example.net"), qPrintable(log));
            QFile older(log + u".1"_s);
            QVERIFY(older.open(QIODevice::WriteOnly));
            older.write("2026-03-01T10:00:00.000 session started: server n2.example.net:443\n");
        }
        if (hanging) {
            // The stop call takes 3000ms while sign-out gives up after 100ms. The timer fires
            // after 20ms, inside that window, so a line naming a server is logged while the
            // teardown is under way. Clearing the log only at the start would leave this line
            // behind.
            w.tunnel.engine().setDelay("TavrikStopTunnel", 3000);
            QTimer::singleShot(20ms, [] {
                clientLog(u"[tunnel_provider] probe 1 failed (unsuccessful: dial "
                          u"n2.example.net:443: refused); keeping last known 55ms"_s);
            });
        }

        if (deletion) {
            runTask(performAccountDeletion(w.account.account(), w.tunnel.provider(), kFast)).get();
        } else {
            runTask(performSignOut(w.account.account(), w.tunnel.provider(), nullptr, kFast)).get();
        }
        // Lets the delayed stop finish, so the engine's late output is part of what gets checked
        // and the tunnel can reach its disconnected state.
        w.tunnel.engine().releaseDelays();
        QTRY_COMPARE(w.tunnel.provider().state(), TunnelState::disconnected);
        clientLogDrain();

        QStringList lines;
        for (const QString& log : {engineLog, clientLogFile}) {
            QVERIFY2(!QFile::exists(log + u".1"_s), qPrintable(log));
            QFile file(log);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray text = file.readAll();
            for (const char* issued : {"n1.example.net", "n2.example.net", "cdn.example.org"}) {
                QVERIFY2(!text.contains(issued), qPrintable(log + u": "_s + issued));
            }
            if (log == clientLogFile) {
                for (const QByteArray& line : text.split('\n')) {
                    // Drops everything up to the first space, which is the time stamp:
                    // "2026-03-01T10:00:00.000 [sign_out] done" becomes "[sign_out] done". A line
                    // without a space stays whole, because indexOf returns -1 and mid then starts
                    // at 0.
                    lines << QString::fromUtf8(line.mid(line.indexOf(' ') + 1));
                }
            }
        }
        const QString tag = deletion ? u"[delete_account] "_s : u"[sign_out] "_s;
        QStringList expected{tag + u"starting — connected=true state=TunnelState.connected"_s};
        if (hanging) {
            expected << tag + u"disconnect failed, continuing: timed out after 0:00:00.100000"_s;
        }
        expected << tag + u"done"_s;
        if (deletion) {
            // The two lines are prepended in reverse, so "asking the server" ends up first,
            // followed by "server confirmed" and then the shared teardown lines.
            expected.prepend(tag + u"server confirmed — tearing down locally"_s);
            expected.prepend(tag + u"asking the server to delete the account"_s);
        }
        // Lines of other components are ignored, but both tags are let through. A deletion that
        // logged part of its teardown under [sign_out] would therefore fail the comparison.
        QCOMPARE(lines.filter(QRegularExpression(u"^\\[(sign_out|delete_account)\\] "_s)),
                 expected);
    }

    void theMainWindowsBinderHandsNothingBack() {
        World& w = *_world;
        AccountProvider& account = w.account.account();
        runTask(account.refreshConfig()).get();
        // The main window is still shown while the sign-out runs.
        AccountConfigBinder binder(account, w.tunnel.provider(), w.tunnel.lifecycle);
        // Waits until the binder has applied the account's servers once. Before that it would have
        // nothing to hand back, and the test would prove little.
        QTRY_VERIFY(binder.lastAppliedKey());
        QCOMPARE(w.tunnel.provider().configs().size(), size_t(2));

        runTask(performSignOut(account, w.tunnel.provider(), nullptr, kFast)).get();
        // Delivers what the sign-out queued for the binder, which is still alive here. A binder
        // that answered the change by syncing the old servers again would refill the list just
        // before the checks.
        QCoreApplication::processEvents();
        QVERIFY(w.tunnel.provider().configs().empty());
        QVERIFY(!w.tunnel.settings.contains("saved_configs"));
        QVERIFY(!w.tunnel.settings.contains("managed_config_keys"));
    }

    // Sign-out reports the timed-out disconnect and carries on: session and servers are gone while
    // the engine is still stopping. Once the delay is released, the late result still has to bring
    // the tunnel to disconnected.
    void hangingDisconnectIsLeftBehind() {
        World& w = *_world;
        w.tunnel.connectOrFail();
        w.tunnel.engine().setDelay("TavrikStopTunnel", 3000);
        runTask(performSignOut(w.account.account(), w.tunnel.provider(), nullptr, kFast)).get();
        QCOMPARE(w.lines("sign_out"),
                 (QStringList{"[sign_out] starting — connected=true state=TunnelState.connected",
                              "[sign_out] disconnect failed, continuing: timed out after "
                              "0:00:00.100000",
                              "[sign_out] done"}));
        QVERIFY(!w.account.account().signedIn());
        QVERIFY(w.tunnel.provider().configs().empty());
        w.tunnel.engine().releaseDelays();
        QTRY_COMPARE(w.tunnel.provider().state(), TunnelState::disconnected);
    }

    void unreachableServerIsNotWaitedFor() {
        World& w = *_world;
        const ScopedHeadTimeout head(300ms);
        w.account.account().setTiming({1s, 30s, 50ms});
        w.account.server.on("POST", "/v1/auth/logout",
                            FakeResponse::fail(FakeResponse::Fault::holdHead));
        RunningTask<void> signOut(
            performSignOut(w.account.account(), w.tunnel.provider(), nullptr, kFast));
        // The server withholds its response head and the head timeout is 300ms, so finishing
        // within 200ms is possible only if sign-out doesn't wait for the logout answer.
        signOut.wait(200ms).get();
        QVERIFY(!w.account.account().signedIn());
        QTRY_COMPARE(w.account.requestsTo("/v1/auth/logout"), 1);
        // Gives the request left behind time to log something late. Two lines, starting and done,
        // mean that the silent server wasn't reported as a failure of the sign-out.
        QTest::qWait(100);
        QCOMPARE(w.lines("sign_out").size(), 2);
        QVERIFY(w.lines("async").isEmpty());
    }

    void lockIsResetOnlyWhenHandedOver_data() {
        QTest::addColumn<bool>("handOver");
        QTest::addRow("with the lock") << true;
        QTest::addRow("without it") << false;
    }
    void lockIsResetOnlyWhenHandedOver() {
        QFETCH(bool, handOver);
        World& w = *_world;
        QVERIFY(runTask(w.lock.setPin(QStringLiteral("4321"))).get());
        runTask(performSignOut(w.account.account(), w.tunnel.provider(),
                               handOver ? &w.lock : nullptr, kFast))
            .get();
        QCOMPARE(w.lock.hasPin(), !handOver);
        // The PIN hash lives in the same secret store as the account's tokens. Sign-out without
        // the lock must therefore remove its own keys one by one; emptying the store would take
        // the PIN along.
        QCOMPARE(w.account.secrets.has("lock_pin_hash"), !handOver);
        QCOMPARE(w.lines("sign_out").last(), QStringLiteral("[sign_out] done"));
    }

    // The server's consent comes before any local step. On a 500 the task fails with ApiException,
    // only the first line is logged, and session, servers and PIN stay as they were.
    void refusedDeletionChangesNothing() {
        World& w = *_world;
        QVERIFY(runTask(w.lock.setPin(QStringLiteral("4321"))).get());
        w.account.server.on("DELETE", "/v1/me", FakeResponse::json(500, {{"error", "nope"}}));
        const Outcome<void> outcome =
            runTask(performAccountDeletion(w.account.account(), w.tunnel.provider(), kFast));
        QVERIFY(failureAs<ApiException>(outcome));
        QCOMPARE(w.lines("delete_account"),
                 QStringList{"[delete_account] asking the server to delete the account"});
        QVERIFY(w.account.account().signedIn());
        QCOMPARE(w.tunnel.provider().configs().size(), size_t(2));
        QVERIFY(w.lock.hasPin());
    }

    void deletionTearsDownUnderItsOwnTag() {
        World& w = *_world;
        QVERIFY(runTask(w.lock.setPin(QStringLiteral("4321"))).get());
        runTask(performAccountDeletion(w.account.account(), w.tunnel.provider(), kFast)).get();
        QCOMPARE(w.lines("delete_account"),
                 (QStringList{"[delete_account] asking the server to delete the account",
                              "[delete_account] server confirmed — tearing down locally",
                              "[delete_account] starting — connected=false "
                              "state=TunnelState.disconnected",
                              "[delete_account] done"}));
        // Signing in may already have read /v1/me, so only the last request to that path is the
        // deletion. Its body has to carry the word DELETE as confirmation.
        const QList<RecordedRequest> deletions = w.account.requestsOf("/v1/me");
        QCOMPARE(deletions.last().method, QByteArray("DELETE"));
        QCOMPARE(deletions.last().json().value("confirm", ""), "DELETE");
        QVERIFY(!w.account.account().signedIn());
        QVERIFY(w.tunnel.provider().configs().empty());
        // The session was gone before the teardown's logout: nothing to tell the server.
        QTest::qWait(20);
        QCOMPARE(w.account.requestsTo("/v1/auth/logout"), 0);
        QVERIFY(w.lock.hasPin());
    }

    // Both refusals happen locally. The first provider was never loaded and so has no server
    // address; the second was loaded and then logged out, so it knows the address but has no
    // session. The loop confirms that no DELETE reached the server.
    void deletionNeedsAServerAddressAndASession() {
        World& w = *_world;
        AccountProvider& bare = w.account.make();
        const Outcome<void> noServer = runTask(bare.deleteAccount());
        QCOMPARE(failureAs<StateError>(noServer)->code(), QStringLiteral("server_url_missing"));

        AccountProvider& signedOut = w.account.make();
        runTask(signedOut.load()).get();
        runTask(signedOut.logout()).get();
        const Outcome<void> noSession = runTask(signedOut.deleteAccount());
        QCOMPARE(failureAs<AuthException>(noSession)->code(), QStringLiteral("not_logged_in"));
        for (const RecordedRequest& request : w.account.requestsOf("/v1/me")) {
            QCOMPARE(request.method, QByteArray("GET"));
        }
    }

private:
    // May be called twice, since a test can drop its World early. Delayed engine calls are
    // released and the account is destroyed first, then pending events run, so that no engine
    // result is outstanding when the World goes.
    void _dropWorld() {
        if (!_world) {
            return;
        }
        _world->tunnel.engine().releaseDelays();
        _world->account.destroy();
        QCoreApplication::processEvents();
        QCOMPARE(_world->tunnel.engine().outstandingResults(), 0);
        _world.reset();
    }

    // Owned by this object as a QObject child. Children are deleted in the base destructor, after
    // the _world member is gone, so a World never outlives the manager it refers to.
    QNetworkAccessManager* _network = nullptr;
    std::unique_ptr<World> _world;
};

QTEST_GUILESS_MAIN(SignOutTest)
#include "tst_sign_out.moc"
