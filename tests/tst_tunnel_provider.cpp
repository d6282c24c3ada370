#include "core/json_read.h"
#include "services/engine/tavrik_ffi.h"
#include "services/lock/lock_provider.h"
#include "services/tunnel/latency_store.h"
#include "services/tunnel/split_tunnel_provider.h"
#include "services/tunnel/tunnel_provider.h"
#include "support/answer_timing.h"
#include "support/answer_timing_rows.h"
#include "support/fake_local_auth.h"
#include "support/log_capture.h"
#include "support/memory_secret_store.h"
#include "support/run_task.h"
#include "support/tunnel_fixture.h"

#include <QDeadlineTimer>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using nlohmann::json;

// Lets the enum travel in a QVariant, which is how QTest keeps the cells of its data tables. The
// declarations have to stand outside any namespace and before the first `addColumn` or `QFETCH` of
// the type.
Q_DECLARE_METATYPE(TunnelState)
Q_DECLARE_METATYPE(PlatformSync)
Q_DECLARE_METATYPE(FakeLocalAuth::Answer)

namespace {

// Prefix of the provider's log lines. Most log checks compare the whole line, so it is put in
// front of the expected text; changing the prefix in the provider breaks them together.
const QString kTag = QStringLiteral("[tunnel_provider] ");

QString server(int n) {
    return QStringLiteral("127.0.0.1:%1").arg(9100 + n);
}

// A count of 0 gives an empty list, which the "no server" case relies on.
std::vector<TunnelConfig> servers(int count) {
    std::vector<TunnelConfig> configs;
    for (int n = 0; n < count; ++n) {
        configs.push_back(TunnelFixture::config(server(n)));
    }
    return configs;
}

// The engine JSON of the last start through `exportName`.
json lastStartConfig(StandInEngine& engine, const char* exportName) {
    // The engine receives its configuration as text, so the first recorded argument is itself a
    // JSON string and has to be parsed a second time. `at` and `get` throw when no such call was
    // recorded, which fails the test instead of comparing against nothing.
    return json::parse(engine.lastArguments(exportName).at(0).get<std::string>());
}

// Asks the engine itself, not the provider, so that a test can show both sides agree. The query
// goes through the same export whose calls some tests count, so it must not be used between two
// readings of that count.
QString engineState() {
    return TavrikFFI::getConnectionState();
}

// One reported failed start.
struct ReportedError {
    QString message;
    std::optional<QString> serverAddr;
    std::optional<QString> sni;
};

} // namespace

// QTest runs a slot once for each row that the slot of the same name ending in `_data` adds, with
// `init` before and `cleanup` after the row. No row can therefore lean on the provider or engine
// of an earlier one. Helpers sit in the plain private section because a private slot would be run
// as a test.
class TunnelProviderTest : public QObject {
    Q_OBJECT

private slots:
    // The capture starts before a test builds its fixture, so lines written while the provider
    // loads are caught too.
    void init() { _log = std::make_unique<LogCapture>(); }
    // Releases users before what they were built from: the lock was given the two fakes plus the
    // fixture's settings, lifecycle and clock, and the split tunnel rules were given the fixture's
    // settings. The log goes last so that it still captures what teardown writes.
    void cleanup() {
        _lock.reset();
        _auth.reset();
        _secrets.reset();
        _split.reset();
        // Read before the fixture goes, as the fixture is what can count the engine calls still
        // running. The tests of pure decisions make no fixture and count as 0.
        const int outstanding = _fixture ? _fixture->drainEngine() : 0;
        _fixture.reset();
        _log.reset();
        // Compared last on purpose: a failing QCOMPARE returns from the function at once, and
        // placed earlier it would leave the old fixture standing for the next row.
        QCOMPARE(outstanding, 0);
    }

    // --- Pure decisions ------------------------------------------------------------------------

    void framesGiveTheState_data() {
        // The table crosses five current states with four kinds of frame, giving 20 rows. The
        // current state matters only where the frame says it is not connected.
        QTest::addColumn<TunnelState>("current");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("connState");
        QTest::addColumn<TunnelState>("expected");
        for (const TunnelState current :
             {TunnelState::disconnected, TunnelState::connecting, TunnelState::connected,
              TunnelState::disconnecting, TunnelState::error}) {
            const QString name = tunnelStateName(current);
            // The word says "connected" while the flag says no. The flag wins and the state stays
            // as it was, so such a frame can't by itself end a session.
            QTest::addRow("%s, not connected", qPrintable(name))
                << current << false << QStringLiteral("connected") << current;
            QTest::addRow("%s, connected", qPrintable(name))
                << current << true << QStringLiteral("connected") << TunnelState::connected;
            // A connected frame with the word "reconnecting" means connecting, even when the
            // client was disconnected or in error before.
            QTest::addRow("%s, reconnecting", qPrintable(name))
                << current << true << QStringLiteral("reconnecting") << TunnelState::connecting;
            // Stands for a word the mapping has no rule for. With the flag set it counts as
            // connected, so a new engine word doesn't push the client out of its session.
            QTest::addRow("%s, other word", qPrintable(name))
                << current << true << QStringLiteral("handshaking") << TunnelState::connected;
        }
    }
    void framesGiveTheState() {
        QFETCH(TunnelState, current);
        QFETCH(bool, connected);
        QFETCH(QString, connState);
        QFETCH(TunnelState, expected);
        // Only the two fields the decision depends on are set; the others keep their defaults.
        TunnelStats::Fields fields;
        fields.connected = connected;
        fields.connState = connState;
        QCOMPARE(TunnelProvider::tunnelStateFromStats(current, TunnelStats(fields)), expected);
    }

    void platformSyncCompareBothViews_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<TunnelState>("client");
        QTest::addColumn<PlatformSync>("expected");
        // The row is named after both views, such as "connected vs error", so a failure report
        // shows the pair that was decided wrongly.
        const auto row = [](const char* engine, TunnelState client, PlatformSync expected) {
            QTest::addRow("%s vs %s", engine, qPrintable(tunnelStateName(client)))
                << QString::fromUtf8(engine) << client << expected;
        };
        row("connected", TunnelState::connected, PlatformSync::none);
        // Adopting needs an engine that is up and a client that is at rest, either disconnected or
        // in error.
        row("connected", TunnelState::disconnected, PlatformSync::adopt);
        row("connected", TunnelState::error, PlatformSync::adopt);
        // While the client is itself connecting or disconnecting, an engine that is up is left
        // alone: the operation under way will settle the state, and adopting here would cut across
        // it.
        row("connected", TunnelState::connecting, PlatformSync::none);
        row("connected", TunnelState::disconnecting, PlatformSync::none);
        // Release is the answer for just one pair: the engine is down while the client still
        // believes it is connected.
        row("disconnected", TunnelState::connected, PlatformSync::release);
        row("disconnected", TunnelState::error, PlatformSync::none);
        row("disconnected", TunnelState::disconnected, PlatformSync::none);
        row("disconnected", TunnelState::connecting, PlatformSync::none);
        // An engine that is reconnecting still holds its session, so a connected client keeps it.
        row("reconnecting", TunnelState::connected, PlatformSync::none);
        // An empty answer tells nothing about the engine and must not lead to a change.
        row("", TunnelState::disconnected, PlatformSync::none);
    }
    void platformSyncCompareBothViews() {
        QFETCH(QString, engine);
        QFETCH(TunnelState, client);
        QFETCH(PlatformSync, expected);
        QCOMPARE(TunnelProvider::platformSyncAction(engine, client), expected);
    }

    void foregroundRecoversAStuckConnect_data() {
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("since");
        QTest::addColumn<qint64>("elapsedMicros");
        QTest::addColumn<TunnelState>("state");
        QTest::addColumn<bool>("recover");
        // The limit is 20 s and includes the exact value: 19,999,999 microseconds do not recover,
        // 20,000,000 do. Microseconds are used so that a limit rounded to whole seconds would
        // show.
        QTest::addRow("19 s") << false << true << qint64(19'000'000) << TunnelState::connecting
                              << false;
        QTest::addRow("20 s less 1 us")
            << false << true << qint64(19'999'999) << TunnelState::connecting << false;
        QTest::addRow("20 s") << false << true << qint64(20'000'000) << TunnelState::connecting
                              << true;
        // This row and those after it use 60 s, far past the limit, so that the elapsed time can't
        // be the reason for refusing. Here a connect that is still pending will settle on its own.
        QTest::addRow("connect pending")
            << true << true << qint64(60'000'000) << TunnelState::connecting << false;
        // Without a starting time there is nothing to measure from, and the answer is no.
        QTest::addRow("never connected")
            << false << false << qint64(60'000'000) << TunnelState::connecting << false;
        QTest::addRow("connected")
            << false << true << qint64(60'000'000) << TunnelState::connected << false;
        QTest::addRow("error") << false << true << qint64(60'000'000) << TunnelState::error
                               << false;
    }
    void foregroundRecoversAStuckConnect() {
        QFETCH(bool, pending);
        QFETCH(bool, since);
        QFETCH(qint64, elapsedMicros);
        QFETCH(TunnelState, state);
        QFETCH(bool, recover);
        const FakeClock clock;
        // Only the distance between the two times counts, so the fake clock's present moment
        // serves as the start and the row's microseconds are added to it.
        const Clock::WallTime began = clock.wallNow();
        QCOMPARE(TunnelProvider::foregroundShouldRecover(
                     pending, since ? std::optional(began) : std::nullopt,
                     began + std::chrono::microseconds(elapsedMicros), state),
                 recover);
    }

    // --- Connect -------------------------------------------------------------------------------

    void aConnectCarriesTheApplicationSettings() {
        TunnelConfig::Fields fields = TunnelFixture::config(server(0)).fields();
        // Each inner list of name and value pairs becomes a JSON object. The strategies are stored
        // as A, B, C with nodes P, Q, R, and the latencies recorded below must reverse them.
        fields.strategies = std::vector<json>{{{"name", "A"}, {"node_id", "P"}},
                                              {{"name", "B"}, {"node_id", "Q"}},
                                              {{"name", "C"}, {"node_id", "R"}}};
        TunnelFixture& f = _make();
        f.storeConfigs({TunnelConfig(fields)});
        f.settings.setBool(QStringLiteral("kill_switch"), true);
        f.settings.setString(QStringLiteral("dns_upstream"), QStringLiteral("9.9.9.9:53"));
        f.settings.setBool(QStringLiteral("disable_ipv6"), false);
        f.settings.setBool(QStringLiteral("system_kill_switch"), true);
        f.settings.setString(QStringLiteral("tls_fingerprint_override"), QStringLiteral("firefox"));
        f.load();
        // Q gets 80 and R gets 20, while P is left without a measurement. That covers both the
        // sorting by latency and the place of an unmeasured node.
        LatencyStore::instance().record(QStringLiteral("Q"), 80);
        LatencyStore::instance().record(QStringLiteral("R"), 20);
        // Kept in a member and not in a local, because the provider is handed a bare pointer and
        // connects with it further down.
        _split = std::make_unique<SplitTunnelProvider>(f.settings);
        QVERIFY(
            runTask(_split->syncFromPolicy({"p.test"}, {"10.0.0.0/8"}, "direct_all")).succeeded());
        f.provider().setSplitTunnelProvider(_split.get());

        f.connectOrFail();
        QVERIFY(_log->contains(kTag + QStringLiteral("connected OK, starting stats stream")));
        // The fake clock does not move during the connect, so the start time can be compared
        // exactly.
        QCOMPARE(f.provider().connectedSince(), std::optional(f.clock.wallNow()));
        QVERIFY(!f.provider().error());
        const json sent = lastStartConfig(f.engine(), "TavrikStartDesktopVPN");
        // The start went through the system VPN export; the local proxy export was not touched.
        QCOMPARE(f.engine().callCount("TavrikStartTunnel"), 0);
        QVERIFY(sent.at("server") == server(0).toStdString());
        QVERIFY(sent.at("kill_switch") == true);
        QVERIFY(sent.at("system_kill_switch") == true);
        QVERIFY(sent.at("disable_ipv6") == false);
        QVERIFY(sent.at("dns_upstream") == "9.9.9.9:53");
        QVERIFY(sent.at("tls_fingerprint_override") == "firefox");
        QVERIFY(sent.at("split_tunnel_mode") == "direct_all");
        QVERIFY(sent.at("split_tunnel_cidrs") == json({"10.0.0.0/8"}));
        QVERIFY(sent.at("split_tunnel_domains") == json({"p.test"}));
        QStringList order;
        for (const json& strategy : sent.at("strategies")) {
            order.append(QString::fromStdString(strategy.at("name").get<std::string>()));
        }
        // C uses node R with 20, B uses node Q with 80, and A uses the unmeasured P. Lowest
        // latency comes first and the unmeasured one last.
        QCOMPARE(order, QStringList({"C", "B", "A"}));
        // The kill switch is pushed after the start, then frames follow.
        QVERIFY(f.engine().lastArguments("TavrikSetKillSwitch") == json({1}));
        // Frames come from polling after the connect has returned, hence the wait of up to two
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(f.provider().stats().has_value(), 2000);
        QVERIFY(
            _log->startingWith(kTag + QStringLiteral("stats: connected=true state=connected up="))
                .size() > 0);

        // Rules of the caller's replace the attached provider's.
        QVERIFY(runTask(f.provider().disconnect()).succeeded());
        SplitTunnelRules::Fields own;
        own.excludedDomains = QStringList{"own.test"};
        QVERIFY(runTask(f.provider().connect(SplitTunnelRules(own))).succeeded());
        const json second = lastStartConfig(f.engine(), "TavrikStartDesktopVPN");
        QVERIFY(second.at("split_tunnel_mode") == "tunnel_all");
        QVERIFY(second.at("split_tunnel_domains") == json({"own.test"}));
        QVERIFY(second.at("split_tunnel_cidrs") == json::array());
    }

    void withoutRulesTheConfigurationKeepsItsOwn() {
        TunnelFixture& f = _loaded(1);
        f.connectOrFail();
        const json sent = lastStartConfig(f.engine(), "TavrikStartDesktopVPN");
        // No split tunnel provider is attached and the connect is given no rules, so "exclude" is
        // the configuration's value. The test of joined connects uses the same value to tell whose
        // rules were sent.
        QVERIFY(sent.at("split_tunnel_mode") == "exclude");
        // Nothing measured: the strategies stand as they are (here: none).
        QVERIFY(!sent.contains("strategies"));
    }

    void failedConnectsAndWhatFollows_data() {
        addAnswerTimingColumn();
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<bool>("watched");
        // Each failure is run under the answer timings that the helper supplies, since a lock that
        // answers at once and one that answers later take different paths through the waiting
        // connect.
        addAnswerTimingRows([&](const auto& row) {
            // Only a failure of the engine is passed to the error callback and starts the recovery
            // watch. The other three end before the engine is asked, so there is no start that
            // could still come up.
            row("engine error") << "engine"
                                << "handshake refused" << true << true;
            row("no server") << "no server"
                             << "No server selected" << false << false;
            row("biometric cancelled") << "cancelled"
                                       << "biometric_required_canceled" << false << false;
            // A prompt that fails ends with the same message as one the user cancelled, so the
            // state alone does not tell the two apart.
            row("biometric failure") << "auth error"
                                     << "biometric_required_canceled" << false << false;
        });
    }
    void failedConnectsAndWhatFollows() {
        QFETCH(AnswerTiming, timing);
        QFETCH(QString, cause);
        QFETCH(QString, message);
        QFETCH(bool, reported);
        QFETCH(bool, watched);
        // The missing server is produced by storing an empty list; the other causes have two
        // servers, of which index 0 is dialled.
        TunnelFixture& f = _loaded(cause == QLatin1String("no server") ? 0 : 2);
        std::vector<ReportedError> reports;
        f.provider().setOnConnectError([&](const QString& text,
                                           const std::optional<QString>& serverAddr,
                                           const std::optional<QString>& sni) {
            reports.push_back({text, serverAddr, sni});
        });
        if (cause == QLatin1String("engine")) {
            // A start export answers with an empty text on success, so any other text is the
            // failure message, which the provider passes on unchanged. Queued, it applies to one
            // call.
            f.engine().queueResult("TavrikStartDesktopVPN", "handshake refused");
        } else if (cause != QLatin1String("no server")) {
            _attachLock(f,
                        cause == QLatin1String("cancelled") ? FakeLocalAuth::Answer::cancelled
                                                            : FakeLocalAuth::Answer::error,
                        timing);
        }

        // A refused or failed connect is not thrown to the caller: the task finishes normally and
        // the failure is found in `state()` and `error()`.
        QVERIFY(runTask(f.provider().connect()).succeeded());
        QCOMPARE(f.provider().state(), TunnelState::error);
        QCOMPARE(f.provider().error(), std::optional(message));
        QCOMPARE(reports.size(), size_t(reported ? 1 : 0));
        if (reported) {
            QCOMPARE(reports[0].message, message);
            QCOMPARE(reports[0].serverAddr, std::optional(server(0)));
            QCOMPARE(reports[0].sni, std::optional(QStringLiteral("sni.test")));
            QVERIFY(_log->contains(kTag + QStringLiteral("ERROR: ") + message));
        }
        // The biometric prompt and the check for a server come before the engine is started, so
        // those causes leave the count at 0.
        QCOMPARE(f.engine().callCount("TavrikStartDesktopVPN"),
                 cause == QLatin1String("engine") ? 1 : 0);
        // The recovery watch polls the engine; without it nothing does.
        if (watched) {
            // The watch is what lets a later success of the engine be noticed while the client
            // shows an error. Its polls run on the event loop, so the first one is waited for.
            QTRY_VERIFY_WITH_TIMEOUT(f.engine().callCount("TavrikGetStats") > 0, 5000);
        } else {
            // To show that something does not happen, the event loop is given some time first;
            // checking the count straight away would pass even if polling were about to begin.
            settle();
            QCOMPARE(f.engine().callCount("TavrikGetStats"), 0);
        }
    }

    void aConfirmedBiometricPromptConnects_data() { addAnswerTimingRows(); }
    void aConfirmedBiometricPromptConnects() {
        // With the lock's answers coming back under different timings, the connect has to wait for
        // the confirmation in each of them and then carry on.
        QFETCH(AnswerTiming, timing);
        TunnelFixture& f = _loaded(1);
        _attachLock(f, FakeLocalAuth::Answer::confirmed, timing);
        f.connectOrFail();
        QCOMPARE(_auth->reasons, QStringList({"Authenticate to connect Tavrik VPN"}));
        QVERIFY(runTask(f.provider().disconnect()).succeeded());
        f.provider().setBiometricConnectReason(QStringLiteral("Confirm to connect"));
        // An empty reason is ignored and the earlier one stays, which the next prompt shows.
        // Taking it over would leave the prompt without a text.
        f.provider().setBiometricConnectReason(QString());
        f.connectOrFail();
        QCOMPARE(_auth->reasons.last(), QStringLiteral("Confirm to connect"));
        // Without the setting no prompt is shown.
        QVERIFY(runTask(_lock->setRequireBiometricOnConnect(false)).succeeded());
        QVERIFY(runTask(f.provider().disconnect()).succeeded());
        f.connectOrFail();
        // Three connects, two prompts: the third ran after the setting had been switched off.
        QCOMPARE(_auth->reasons.size(), 2);
    }

    void aConnectWhileConnectedIsIgnored() {
        TunnelFixture& f = _loaded(1);
        f.connectOrFail();
        // The ignored connect counts as a success for its caller; the log line and the unchanged
        // number of starts are the only trace.
        QVERIFY(runTask(f.provider().connect()).succeeded());
        QVERIFY(_log->contains(kTag + "connect ignored — state is TunnelState.connected"));
        QCOMPARE(f.engine().callCount("TavrikStartDesktopVPN"), 1);
        QCOMPARE(f.provider().state(), TunnelState::connected);
    }

    // --- Single flight -------------------------------------------------------------------------

    void aConnectJoinsTheConnectInProgress() {
        TunnelFixture& f = _loaded(1);
        // Keeps the first start running long enough for the second connect to arrive while it is
        // under way.
        f.engine().setDelay("TavrikStartDesktopVPN", 60);
        QCoro::Task<> first = f.provider().connect();
        // The coroutine runs up to its first wait as soon as it is called, so the state has
        // already changed although nobody has awaited the task yet. The tests of overlapping
        // operations depend on this.
        QCOMPARE(f.provider().state(), TunnelState::connecting);
        SplitTunnelRules::Fields rules;
        // Differs from the configuration's "exclude", so the JSON sent shows which of the two
        // connects was carried out. The rules of the joining connect are dropped.
        rules.mode = QStringLiteral("direct_all");
        QCoro::Task<> second = f.provider().connect(SplitTunnelRules(rules));
        // The later task is awaited first: it must itself wait for the start to end, and the state
        // checked next would still be connecting if it returned early.
        QVERIFY(runTask(std::move(second)).succeeded());
        QCOMPARE(f.provider().state(), TunnelState::connected);
        QVERIFY(runTask(std::move(first)).succeeded());
        QCOMPARE(f.engine().callCount("TavrikStartDesktopVPN"), 1);
        QVERIFY(lastStartConfig(f.engine(), "TavrikStartDesktopVPN").at("split_tunnel_mode") ==
                "exclude");
    }

    void aDisconnectDuringAStartStopsOnceTheStartSettled() {
        TunnelFixture& f = _loaded(1);
        f.engine().setDelay("TavrikStartDesktopVPN", 60);
        // The task is kept in a variable so that it can be awaited after the disconnect. The start
        // is still running in the engine when the disconnect is called.
        QCoro::Task<> connecting = f.provider().connect();
        QCOMPARE(f.provider().state(), TunnelState::connecting);
        QVERIFY(runTask(f.provider().disconnect()).succeeded());
        // It returned only after the start had come up and been stopped again.
        QCOMPARE(f.provider().state(), TunnelState::disconnected);
        QCOMPARE(f.engine().callCount("TavrikStartDesktopVPN"), 1);
        // One start and one stop: the disconnect waits for the start to settle and then stops it.
        // A stop sent at once could reach the engine before there was a session, and the start
        // would come up afterwards.
        QCOMPARE(f.engine().callCount("TavrikStopTunnel"), 1);
        QCOMPARE(engineState(), QStringLiteral("disconnected"));
        QVERIFY(runTask(std::move(connecting)).succeeded());
        QVERIFY(!f.provider().connectedSince());
        QVERIFY(!f.provider().stats());
    }

    void pressesDuringAStopStartOneConnectAfterIt() {
        TunnelFixture& f = _loaded(1);
        f.connectOrFail();
        // Slows the stop down so that both presses fall inside it.
        f.engine().setDelay("TavrikStopTunnel", 60);
        QCoro::Task<> stopping = f.provider().disconnect();
        QCOMPARE(f.provider().state(), TunnelState::disconnecting);
        // A press while disconnecting means connect again. It has to wait for the stop, and the
        // second press joins the connect that the first one is waiting to make.
        QCoro::Task<> firstPress = f.provider().toggle();
        QCoro::Task<> secondPress = f.provider().toggle();
        // Still the one start from `connectOrFail`: neither press has reached the engine while the
        // stop is running.
        QCOMPARE(f.engine().callCount("TavrikStartDesktopVPN"), 1);
        // Awaited in the reverse order of the calls, so that no press depends on the test
        // finishing another one first.
        QVERIFY(runTask(std::move(secondPress)).succeeded());
        QVERIFY(runTask(std::move(firstPress)).succeeded());
        QVERIFY(runTask(std::move(stopping)).succeeded());
        // Two starts in all, one before the stop and one shared by both presses. Three would mean
        // that the second press had started its own.
        QCOMPARE(f.engine().callCount("TavrikStartDesktopVPN"), 2);
        QCOMPARE(f.engine().callCount("TavrikStopTunnel"), 1);
        QCOMPARE(f.provider().state(), TunnelState::connected);
        // The start came after the stop: the engine runs the new session.
        QCOMPARE(engineState(), QStringLiteral("connected"));
    }

    void theStopSettlesAtDisconnectedWhateverItAnswers_data() {
        QTest::addColumn<QByteArray>("stopResult");
        QTest::addColumn<bool>("passedOn");
        // A text is an answer like any other: the stop is treated as done and the caller is told
        // of no failure.
        QTest::addRow("error text") << QByteArray("engine busy") << false;
        // These bytes are not valid UTF-8, so the call itself fails. The caller gets that error,
        // but the state must settle at disconnected all the same.
        QTest::addRow("the call fails") << QByteArray("\xff\xfe") << true;
    }
    void theStopSettlesAtDisconnectedWhateverItAnswers() {
        QFETCH(QByteArray, stopResult);
        QFETCH(bool, passedOn);
        TunnelFixture& f = _loaded(1);
        f.connectOrFail();
        // Waits for a first frame, so that the check for cleared statistics below has something to
        // clear.
        QTRY_VERIFY_WITH_TIMEOUT(f.provider().stats().has_value(), 2000);
        f.engine().queueResult("TavrikStopTunnel", stopResult);
        const Outcome<void> outcome = runTask(f.provider().disconnect());
        QCOMPARE(bool(outcome.error), passedOn);
        QCOMPARE(f.provider().state(), TunnelState::disconnected);
        QVERIFY(!f.provider().stats());
        QVERIFY(!f.provider().connectedSince());
        // Nothing is left pending: the next connect is not ignored.
        f.connectOrFail();
        // A disconnect that stayed pending after its error would swallow or hold up this second
        // start.
        QCOMPARE(f.engine().callCount("TavrikStartDesktopVPN"), 2);
    }

    void aFailedKillSwitchPushStillStartsTheStatistics() {
        _fixture.reset();
        // Built by hand because this test needs an engine on which the kill switch call fails;
        // `_make` gives no way to choose the engine.
        _fixture = std::make_unique<TunnelFixture>(TunnelFixture::fastTiming(),
                                                   StandInEngine::withoutKillSwitchPath());
        TunnelFixture& f = *_fixture;
        f.storeConfigs(servers(1));
        f.load();
        const Outcome<void> outcome = runTask(f.provider().connect());
        // The kill switch is pushed after the start, so its failure reaches the caller as an
        // exception while the tunnel is already up. The state therefore stays connected, and
        // statistics have to run or nobody would notice the session ending.
        QVERIFY_THROWS_EXCEPTION(TavrikFfiError, outcome.get());
        QCOMPARE(f.provider().state(), TunnelState::connected);
        QTRY_VERIFY_WITH_TIMEOUT(f.provider().stats().has_value(), 2000);
        // The stream notices a session that the engine drops.
        TavrikFFI::stopTunnel();
        QTRY_COMPARE_WITH_TIMEOUT(f.provider().state(), TunnelState::disconnected, 2000);
        // And the connect is no longer pending: the next one starts again.
        QVERIFY(runTask(f.provider().connect()).error);
        QCOMPARE(f.engine().callCount("TavrikStartDesktopVPN"), 2);
        QCOMPARE(f.provider().state(), TunnelState::connected);
    }

    // --- Time-out --------------------------------------------------------------------------------

    void aStartPastTheTimeOutIsAnErrorUntilTheEngineComesUp_data() {
        QTest::addColumn<bool>("desktopVpn");
        QTest::addColumn<QByteArray>("exportName");
        QTest::addColumn<QString>("message");
        // The two start exports have separate messages, so the row carries the export to slow down
        // together with the text that names it.
        QTest::addRow("system VPN") << true << QByteArray("TavrikStartDesktopVPN")
                                    << "TIMEOUT: startDesktopVPN did not return in 20s";
        QTest::addRow("local proxy") << false << QByteArray("TavrikStartTunnel")
                                     << "TIMEOUT: startTunnel did not return in 20s";
    }
    void aStartPastTheTimeOutIsAnErrorUntilTheEngineComesUp() {
        QFETCH(bool, desktopVpn);
        QFETCH(QByteArray, exportName);
        QFETCH(QString, message);
        TunnelProvider::Timing timing = TunnelFixture::fastTiming();
        // The provider gives up after 40 ms here. The message still says 20s because its text does
        // not follow the timing passed in.
        timing.startTimeout = 40ms;
        TunnelFixture& f = _loaded(1, timing);
        f.provider().setDesktopVpnEnabled(desktopVpn);
        std::vector<ReportedError> reports;
        f.provider().setOnConnectError([&](const QString& text,
                                           const std::optional<QString>& serverAddr,
                                           const std::optional<QString>& sni) {
            reports.push_back({text, serverAddr, sni});
        });
        // Far longer than the time-out, so the provider reports an error while the engine goes on
        // and succeeds later. The difference also leaves time to check the error state first.
        f.engine().setDelay(exportName.constData(), 250);

        QVERIFY(runTask(f.provider().connect()).succeeded());
        QCOMPARE(f.provider().state(), TunnelState::error);
        QCOMPARE(f.provider().error(), std::optional(message));
        QCOMPARE(reports.size(), size_t(1));
        QCOMPARE(reports[0].message, message);
        QCOMPARE(reports[0].serverAddr, std::optional(server(0)));

        // The engine's late success shows up through the recovery watch.
        QTRY_COMPARE_WITH_TIMEOUT(f.provider().state(), TunnelState::connected, 3000);
        QVERIFY(!f.provider().error());
        QVERIFY(f.provider().connectedSince().has_value());
        QVERIFY(_log->contains(kTag + "error cleared — core reports connected"));
        // The late session is kept and not stopped, because the user did not ask to disconnect in
        // the meantime. The count of one start below shows it was adopted and not dialled afresh.
        QCOMPARE(f.engine().callCount("TavrikStopTunnel"), 0);
        QCOMPARE(f.engine().callCount(exportName.constData()), 1);
    }

    void aLateStartAfterTheUserDisconnectedIsStoppedAgain() {
        TunnelProvider::Timing timing = TunnelFixture::fastTiming();
        timing.startTimeout = 40ms;
        TunnelFixture& f = _loaded(1, timing);
        // The start outlasts the 40 ms time-out and is still running in the engine when the user
        // disconnects.
        f.engine().setDelay("TavrikStartDesktopVPN", 200);
        QVERIFY(runTask(f.provider().connect()).succeeded());
        QCOMPARE(f.provider().state(), TunnelState::error);
        QVERIFY(runTask(f.provider().disconnect()).succeeded());
        QCOMPARE(f.provider().state(), TunnelState::disconnected);
        // The first stop is sent for the disconnect itself, at a time when the late start has not
        // come up yet and so can't be ended by it.
        QCOMPARE(f.engine().callCount("TavrikStopTunnel"), 1);

        // The second stop belongs to the start that came up after all. Without it the engine would
        // carry a tunnel while the client shows disconnected.
        QTRY_COMPARE_WITH_TIMEOUT(f.engine().callCount("TavrikStopTunnel"), 2, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(engineState(), QStringLiteral("disconnected"), 2000);
        QVERIFY(_log->contains(
            kTag + "a start that had timed out came up after the disconnect — stopping it"));
        // The late start must not bring the client back to connected, not even for the time until
        // it is stopped.
        QCOMPARE(f.provider().state(), TunnelState::disconnected);
    }

    void hungProbesHoldUpNeitherConnectNorDisconnect() {
        TunnelProvider::Timing timing = TunnelFixture::fastTiming();
        timing.probeTimeout = 10ms;
        // As many servers as it takes for hanging probes to pile up in the engine: with 70 of
        // them, a start or stop that had to queue behind the probes would be held up for minutes.
        TunnelFixture& f = _loaded(70, timing);
        const QByteArray reply(R"({"latency_ms":5})");
        for (int n = 0; n < 70; ++n) {
            // The reply is valid but held back for 60,000 ms, against a time-out of 10 ms in the
            // provider.
            f.engine().setProbeReply(server(n), reply, 60'000);
        }
        // Each probe is given up on after its time-out, while the engine keeps it for a minute.
        QVERIFY(runTask(f.provider().pingAllServers()).succeeded());

        f.connectOrFail();
        QCOMPARE(f.engine().callCount("TavrikStartDesktopVPN"), 1);
        // Started without waiting for it, so that the test can set its own limit of three seconds
        // and report a disconnect that hangs as a failure.
        RunningTask<void> disconnecting(f.provider().disconnect());
        QTRY_VERIFY_WITH_TIMEOUT(disconnecting.isDone(), 3000);
        QCOMPARE(f.engine().callCount("TavrikStopTunnel"), 1);
        QCOMPARE(f.provider().state(), TunnelState::disconnected);

        // The probes still queued answer at once when their turn comes.
        for (int n = 0; n < 70; ++n) {
            // The same reply without the delay. `cleanup` drains the engine and expects nothing
            // outstanding, which would take minutes with the slow replies still in place.
            f.engine().setProbeReply(server(n), reply);
        }
    }

    // --- Dial target ---------------------------------------------------------------------------

    void theDialTargetIsTheLowestMeasuredLatency_data() {
        QTest::addColumn<QList<int>>("probed");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("line");
        // Indices 1 and 2 both measure 80 and the lower one is taken. The active index 0 has 120
        // and loses.
        QTest::addRow("lower index wins a tie")
            << QList<int>{120, 80, 80} << 1
            << "auto-picked node index 1 (127.0.0.1:9101, 80ms) over 0";
        // A latency of 0 is a real measurement and beats 50, while the -1 of a failed probe is no
        // measurement at all. Treating 0 as missing would choose index 2, and treating -1 as a
        // number would choose index 0.
        QTest::addRow("zero counts, failures do not")
            << QList<int>{-1, 0, 50} << 1
            << "auto-picked node index 1 (127.0.0.1:9101, 0ms) over 0";
        // The best server is already active, so nothing is switched and no line is written.
        QTest::addRow("the active one is best") << QList<int>{10, 80, 80} << 0 << QString();
        QTest::addRow("nothing measured")
            << QList<int>{-1, -1, -1} << 0
            << "auto node selection has no measurements — dialling index 0 and probing in "
               "background";
    }
    void theDialTargetIsTheLowestMeasuredLatency() {
        QFETCH(QList<int>, probed);
        QFETCH(int, expected);
        QFETCH(QString, line);
        TunnelFixture& f = _loaded(3);
        _scriptProbes(f, probed);
        QVERIFY(runTask(f.provider().pingAllServers()).succeeded());
        // Taken after the pings, so that a rise in the count can only come from the connect.
        const int probes = f.engine().callCount("TavrikTestConnection");
        f.connectOrFail();
        QCOMPARE(f.provider().activeIndex(), expected);
        // The stored index is checked only where the choice moved away from index 0.
        if (expected != 0) {
            QCOMPARE(f.settings.getInt(QStringLiteral("active_config_index")), qint64(expected));
        }
        QVERIFY(lastStartConfig(f.engine(), "TavrikStartDesktopVPN").at("server") ==
                server(expected).toStdString());
        // Both kinds of line are collected and compared as one list, so a wrong extra line fails
        // the test just as a missing one does.
        const QStringList choices = _log->startingWith(kTag + QStringLiteral("auto-picked")) +
                                    _log->startingWith(kTag + QStringLiteral("auto node"));
        QCOMPARE(choices, line.isEmpty() ? QStringList() : QStringList{kTag + line});
        // With nothing measured a probe of every server began with the start; it reaches the
        // engine on a worker thread, so a busy machine may see it a little later.
        if (line.startsWith(QLatin1String("auto node selection has no measurements"))) {
            QTRY_VERIFY_WITH_TIMEOUT(f.engine().callCount("TavrikTestConnection") > probes, 10000);
        } else {
            QCOMPARE(f.engine().callCount("TavrikTestConnection"), probes);
        }
    }

    void withNoActiveServerTheFirstIsDialled() {
        TunnelFixture& f = _make();
        // Stores two servers with -1 as the active index: there is a list, but nothing is chosen
        // from it.
        f.storeConfigs(servers(2), -1);
        f.load();
        QCOMPARE(f.provider().activeIndex(), -1);
        QVERIFY(!f.provider().activeConfig());
        // No active configuration at all is an error of its own.
        QVERIFY(runTask(f.provider().connect()).succeeded());
        QCOMPARE(f.provider().error(), std::optional(QStringLiteral("No server selected")));

        // Called directly, because the connect above ended with an error and dialled nothing.
        // Without an active index or a measurement it settles on index 0.
        f.provider().resolveDialTarget();
        QCOMPARE(f.provider().activeIndex(), 0);
        QVERIFY(_log->contains(kTag +
                               "auto node selection has no measurements and no active node — "
                               "defaulting to index 0 (127.0.0.1:9100)"));
    }

    void aPinWinsAndAMissingPinFallsBackInTheSameConnect_data() {
        QTest::addColumn<QString>("pin");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("cleared");
        // Server 2 measures 60 while server 1 has 30, so index 2 can only come from the pin.
        QTest::addRow("pinned server") << server(2) << 2 << false;
        // The pin names a server that is not in the list. The same connect then goes by latency
        // and picks index 1 with 30; the user does not have to press again.
        QTest::addRow("pin gone") << "gone.example:443" << 1 << true;
    }
    void aPinWinsAndAMissingPinFallsBackInTheSameConnect() {
        QFETCH(QString, pin);
        QFETCH(int, expected);
        QFETCH(bool, cleared);
        TunnelFixture& f = _make();
        f.storeConfigs(servers(3));
        f.settings.setString(QStringLiteral("pinned_server"), pin);
        f.load();
        _scriptProbes(f, {90, 30, 60});
        QVERIFY(runTask(f.provider().pingAllServers()).succeeded());
        f.connectOrFail();
        QCOMPARE(f.provider().activeIndex(), expected);
        QCOMPARE(f.provider().pinnedServer().has_value(), !cleared);
        // The pin has to go from the settings as well as from the provider, or it would be back at
        // the next load.
        QCOMPARE(f.settings.contains(QStringLiteral("pinned_server")), !cleared);
        QCOMPARE(_log->contains(kTag + "pinned server " + pin +
                                " no longer exists — clearing pin, falling back to auto"),
                 cleared);
    }

    // --- A named server ------------------------------------------------------------------------

    void aNamedServerIsDialledWhateverThePinSays() {
        TunnelFixture& f = _make();
        f.storeConfigs(servers(3));
        f.settings.setString(QStringLiteral("pinned_server"), server(1));
        f.load();
        // Neither the pin nor the lowest latency decides.
        _scriptProbes(f, {90, 30, 60});
        QVERIFY(runTask(f.provider().pingAllServers()).succeeded());
        // Starts with the pinned server and then takes the two others. Index 0 has the worst
        // latency, 90, so neither the pin nor the measurements could lead to it.
        for (const int index : {1, 2, 0}) {
            QVERIFY(runTask(f.provider().connectTo(index)).succeeded());
            QCOMPARE(f.provider().state(), TunnelState::connected);
            QVERIFY(lastStartConfig(f.engine(), "TavrikStartDesktopVPN").at("server") ==
                    server(index).toStdString());
            QCOMPARE(f.provider().activeIndex(), index);
            QCOMPARE(f.settings.getInt(QStringLiteral("active_config_index")), qint64(index));
            // Naming a server is a choice for one connect: it moves the active index but leaves
            // the pin alone, both in the provider and in the settings.
            QCOMPARE(f.provider().pinnedServer(), std::optional(server(1)));
            QCOMPARE(f.settings.getString(QStringLiteral("pinned_server")),
                     std::optional(server(1)));
            // Needed before the next round, as `connectTo` is ignored while the provider is
            // connected.
            QVERIFY(runTask(f.provider().disconnect()).succeeded());
        }
        QCOMPARE(f.engine().callCount("TavrikStartDesktopVPN"), 3);
        // The next ordinary connect dials the pin again.
        QVERIFY(runTask(f.provider().connect()).succeeded());
        QVERIFY(lastStartConfig(f.engine(), "TavrikStartDesktopVPN").at("server") ==
                server(1).toStdString());
    }

    void aNamedIndexMustLieInsideTheList_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("dials");
        // With three servers the valid indices are 0 to 2. The rows take both ends and the first
        // value outside each of them.
        QTest::addRow("one before the first") << -1 << false;
        QTest::addRow("the first") << 0 << true;
        QTest::addRow("the last") << 2 << true;
        QTest::addRow("one past the last") << 3 << false;
    }
    void aNamedIndexMustLieInsideTheList() {
        QFETCH(int, index);
        QFETCH(bool, dials);
        TunnelFixture& f = _loaded(3);
        // Index 1 is in none of the rows, so a named server that is dialled visibly moves the
        // active index, and a refused one visibly leaves it.
        f.provider().selectConfig(1);
        QVERIFY(runTask(f.provider().connectTo(index)).succeeded());
        QCOMPARE(f.engine().callCount("TavrikStartDesktopVPN"), dials ? 1 : 0);
        if (dials) {
            QCOMPARE(f.provider().state(), TunnelState::connected);
            QCOMPARE(f.provider().activeIndex(), index);
        } else {
            QCOMPARE(f.provider().state(), TunnelState::error);
            // An index outside the list gives the same error as having no server; it does not fall
            // back to the active one.
            QCOMPARE(f.provider().error(), std::optional(QStringLiteral("No server selected")));
            QCOMPARE(f.provider().activeIndex(), 1);
        }
    }

    void aNamedServerIsDialledWhereverAReindexMovedIt() {
        TunnelFixture& f = _make();
        f.storeConfigs(servers(3));
        // Marks server 0 as managed by the account, so that the sync with an empty list below
        // removes it and leaves the other two.
        f.settings.setStringList(QStringLiteral("managed_config_keys"), {server(0)});
        f.load();
        f.connectOrFail();
        f.engine().setDelay("TavrikStopTunnel", 60);
        QCoro::Task<> stopping = f.provider().disconnect();
        // Index 2 is server 2 now; it waits for the stop, during which the account drops server
        // 0 and server 2 moves to index 1.
        QCoro::Task<> switching = f.provider().connectTo(2);
        // The list shrinks from servers 0, 1, 2 to servers 1, 2 while the named connect is
        // waiting.
        f.provider().syncManagedConfigs({});
        QVERIFY(runTask(std::move(switching)).succeeded());
        QVERIFY(runTask(std::move(stopping)).succeeded());
        QCOMPARE(f.provider().state(), TunnelState::connected);
        // The server was fixed when `connectTo` was called and is looked up again after the wait.
        // Keeping the bare number would fail here, since index 2 lies outside the shortened list.
        QVERIFY(lastStartConfig(f.engine(), "TavrikStartDesktopVPN").at("server") ==
                server(2).toStdString());
        QCOMPARE(f.provider().activeIndex(), 1);
    }

    void aNamedConnectJoinsTheConnectInProgress() {
        TunnelFixture& f = _loaded(3);
        f.engine().setDelay("TavrikStartDesktopVPN", 60);
        QCoro::Task<> first = f.provider().connect();
        // Arrives while the start for index 0 is running. It joins that start, and the server it
        // names is not dialled.
        QCoro::Task<> named = f.provider().connectTo(2);
        QVERIFY(runTask(std::move(named)).succeeded());
        QVERIFY(runTask(std::move(first)).succeeded());
        QCOMPARE(f.engine().callCount("TavrikStartDesktopVPN"), 1);
        QVERIFY(lastStartConfig(f.engine(), "TavrikStartDesktopVPN").at("server") ==
                server(0).toStdString());
        // While connected it is ignored, as a connect is.
        QVERIFY(runTask(f.provider().connectTo(2)).succeeded());
        QCOMPARE(f.engine().callCount("TavrikStartDesktopVPN"), 1);
        // One line, from the call made while connected. The call that joined the running connect
        // was not logged as ignored.
        QCOMPARE(_log->count(kTag + "connect ignored — state is TunnelState.connected"), 1);
        QCOMPARE(f.provider().activeIndex(), 0);
    }

    // --- Statistics and reconciliation ---------------------------------------------------------

    void emptyFramesReconcileOnlyAtTheThird_data() {
        QTest::addColumn<int>("emptyFrames");
        QTest::addColumn<QByteArray>("engineAnswer");
        QTest::addColumn<TunnelState>("expected");
        QTest::addColumn<int>("reconciles");
        // One or two empty frames may be a hiccup, so the engine is not even asked about its
        // state. The third in a row leads to one query, and the answer decides.
        QTest::addRow("two, engine gone")
            << 2 << QByteArray("disconnected") << TunnelState::connected << 0;
        QTest::addRow("three, engine gone")
            << 3 << QByteArray("disconnected") << TunnelState::disconnected << 1;
        // The frames were empty but the engine says it is up, so the session is kept.
        QTest::addRow("three, engine still up")
            << 3 << QByteArray("connected") << TunnelState::connected << 1;
    }
    void emptyFramesReconcileOnlyAtTheThird() {
        QFETCH(int, emptyFrames);
        QFETCH(QByteArray, engineAnswer);
        QFETCH(TunnelState, expected);
        QFETCH(int, reconciles);
        TunnelFixture& f = _loaded(1);
        f.connectOrFail();
        QTRY_VERIFY_WITH_TIMEOUT(f.provider().stats().has_value(), 2000);
        // Earlier steps such as the load may have queried the state already, so the test works
        // with the difference.
        const int queries = f.engine().callCount("TavrikGetConnectionState");
        // Waits in the queue until the next state query. In the row with two empty frames no query
        // comes and the real state stays unasked.
        f.engine().queueResult("TavrikGetConnectionState", engineAnswer);
        for (int i = 0; i < emptyFrames; ++i) {
            f.engine().queueResult("TavrikGetStats", "");
        }
        const int frames = f.engine().callCount("TavrikGetStats");
        // Two polls beyond the empty ones give the provider time to have handled them all. With
        // two empty frames that is 4 more polls. A release ends the polling, so leaving the
        // connected state also ends the wait.
        QTRY_VERIFY_WITH_TIMEOUT(f.engine().callCount("TavrikGetStats") >=
                                         frames + emptyFrames + 2 ||
                                     f.provider().state() != TunnelState::connected,
                                 2000);
        QCOMPARE(f.provider().state(), expected);
        QCOMPARE(f.engine().callCount("TavrikGetConnectionState") - queries, reconciles);
        const QString released =
            kTag + "releasing a tunnel the platform no longer has — stopped from outside the app "
                   "or gone with the core that carried it";
        QCOMPARE(_log->contains(released), expected == TunnelState::disconnected);
        if (expected == TunnelState::disconnected) {
            QVERIFY(!f.provider().stats());
            QVERIFY(!f.provider().connectedSince());
            // Released means no more polling.
            const int after = f.engine().callCount("TavrikGetStats");
            // Gives a poll loop that had been left running the time to show itself.
            settle();
            QCOMPARE(f.engine().callCount("TavrikGetStats"), after);
        }
    }

    void aSessionStoppedBehindTheClientsBackIsReleased() {
        TunnelFixture& f = _loaded(1);
        f.connectOrFail();
        // Stops the session in the engine without going through the provider, which has to find
        // out from its polling.
        TavrikFFI::stopTunnel();
        QTRY_COMPARE_WITH_TIMEOUT(f.provider().state(), TunnelState::disconnected, 2000);
        QVERIFY(!f.provider().stats());
    }

    void framesDriveTheConnectedState_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("connState");
        QTest::addColumn<TunnelState>("expected");
        QTest::addColumn<bool>("unarmed");
        QTest::addColumn<QString>("line");
        QTest::addRow("reconnecting")
            << QByteArray(
                   R"({"connected":true,"conn_state":"reconnecting","bytes_up":5,"bytes_down":7})")
            << "reconnecting" << TunnelState::connecting << false
            << "stats: connected=true state=reconnecting up=5 down=7";
        // The flag is false, so the state is left alone; whether the session is really gone is for
        // reconciliation to find out. The frame itself is still taken into the statistics. A
        // missing counter is logged as 0.
        QTest::addRow("not connected changes nothing")
            << QByteArray(R"({"connected":false,"conn_state":"disconnected","bytes_up":1})")
            << "disconnected" << TunnelState::connected << false
            << "stats: connected=false state=disconnected up=1 down=0";
        // The kill switch is wanted but not armed. The session still counts as connected, and the
        // unarmed switch is reported separately.
        QTest::addRow("kill switch not armed")
            << QByteArray(
                   R"({"connected":true,"conn_state":"up","kill_switch":true,"kill_switch_armed":false})")
            << "up" << TunnelState::connected << true
            << "stats: connected=true state=up up=0 down=0";
    }
    void framesDriveTheConnectedState() {
        QFETCH(QByteArray, frame);
        QFETCH(QString, connState);
        QFETCH(TunnelState, expected);
        QFETCH(bool, unarmed);
        QFETCH(QString, line);
        TunnelFixture& f = _loaded(1);
        f.connectOrFail();
        QVERIFY(!f.provider().killSwitchUnarmed());
        // `setResult` answers all following polls, unlike `queueResult`, which serves one call.
        // The frame therefore can't be replaced by an ordinary one before it is checked.
        f.engine().setResult("TavrikGetStats", frame);
        // The three words differ from the "connected" of an ordinary frame, so the wait ends at
        // the scripted frame and not at an earlier one.
        QTRY_COMPARE_WITH_TIMEOUT(
            f.provider().stats() ? f.provider().stats()->connState() : QString(), connState, 2000);
        QCOMPARE(f.provider().state(), expected);
        QCOMPARE(f.provider().killSwitchUnarmed(), unarmed);
        QVERIFY(_log->contains(kTag + line));
    }

    // A frame reaches the client log when a figure besides the byte counters differs from the
    // frame before it; traffic alone, a line a second, would fill the log within hours.
    void theLogTakesAFrameWhenMoreThanTheCountersMove_data() {
        QTest::addColumn<QList<QByteArray>>("frames");
        QTest::addColumn<QStringList>("lines");
        const auto frame = [](const char* members) {
            return QByteArray(R"({"connected":true,"conn_state":"connected","transport":"tls",)") +
                   members + "}";
        };
        // Three frames that differ in nothing but the byte counters, so no line is expected.
        QTest::addRow("the counters move")
            << QList<QByteArray>{frame(R"("bytes_up":1)"), frame(R"("bytes_up":9,"bytes_down":4)"),
                                 frame(R"("bytes_up":9,"bytes_down":900)")}
            << QStringList();
        // Four frames give two lines: up=2, where the state changes to reconnecting, and up=4,
        // where it changes back. The frame with up=3 repeats the state before it.
        QTest::addRow("the session reconnects and comes back")
            << QList<
                   QByteArray>{frame(R"("bytes_up":1)"),
                               R"({"connected":true,"conn_state":"reconnecting","transport":"tls","bytes_up":2})",
                               R"({"connected":true,"conn_state":"reconnecting","transport":"tls","bytes_up":3})",
                               frame(R"("bytes_up":4)")}
            << QStringList{"stats: connected=true state=reconnecting up=2 down=0",
                           "stats: connected=true state=connected up=4 down=0"};
        // The word is still "connected" and only the flag has changed, which is enough for a line.
        QTest::addRow("the engine loses the session")
            << QList<
                   QByteArray>{R"({"connected":false,"conn_state":"connected","transport":"tls","bytes_up":5})"}
            << QStringList{"stats: connected=false state=connected up=5 down=0"};
        // The lines mark the switch being wanted (up=1), armed (up=2) and failed (up=4). The frame
        // with up=3 adds only traffic. The text is alike in all three apart from the counter, as
        // the line does not name the kill switch.
        QTest::addRow("the kill switch is armed, then fails")
            << QList<
                   QByteArray>{frame(R"("kill_switch":true,"bytes_up":1)"),
                               frame(R"("kill_switch":true,"kill_switch_armed":true,"bytes_up":2)"),
                               frame(R"("kill_switch":true,"kill_switch_armed":true,"bytes_up":3)"),
                               frame(
                                   R"("kill_switch":true,"kill_switch_error":"wfp","bytes_up":4)")}
            << QStringList{"stats: connected=true state=connected up=1 down=0",
                           "stats: connected=true state=connected up=2 down=0",
                           "stats: connected=true state=connected up=4 down=0"};
        // The transport changes from the "tls" of the starting frame to "h2", which gives one
        // line; the second "h2" frame adds none.
        QTest::addRow("another transport")
            << QList<
                   QByteArray>{R"({"connected":true,"conn_state":"connected","transport":"h2","bytes_up":6})",
                               R"({"connected":true,"conn_state":"connected","transport":"h2","bytes_up":7})"}
            << QStringList{"stats: connected=true state=connected up=6 down=0"};
    }
    void theLogTakesAFrameWhenMoreThanTheCountersMove() {
        QFETCH(QList<QByteArray>, frames);
        QFETCH(QStringList, lines);
        TunnelFixture& f = _loaded(1);
        f.connectOrFail();
        // From a known frame on.
        f.engine().setResult(
            "TavrikGetStats",
            QByteArray(R"({"connected":true,"conn_state":"connected","transport":"tls"})"));
        // The starting frame must have been taken in before the others are queued. Otherwise the
        // first of them would be compared with an ordinary frame and might give a line of its own.
        QTRY_COMPARE_WITH_TIMEOUT(f.provider().stats() ? f.provider().stats()->transport()
                                                       : QString(),
                                  QStringLiteral("tls"), 2000);
        // Connecting has already written lines of this kind, so the number so far is remembered
        // and cut off below.
        const qsizetype before = _log->startingWith(kTag + "stats: ").size();
        const int polls = f.engine().callCount("TavrikGetStats");
        for (const QByteArray& next : frames) {
            f.engine().queueResult("TavrikGetStats", next);
        }
        // The last frame once more, and again: still nothing new to write.
        f.engine().setResult("TavrikGetStats", frames.last());
        // Waits until the queue is used up and the last frame has been repeated, so that a line
        // written for the repetition would be seen.
        QTRY_VERIFY_WITH_TIMEOUT(f.engine().callCount("TavrikGetStats") > polls + frames.size() + 1,
                                 2000);
        // The count rises when the engine is asked, which is before the provider has taken in the
        // answer. Waiting for the last frame's counter closes that gap before the log is read.
        QTRY_COMPARE_WITH_TIMEOUT(
            f.provider().stats()->bytesUp(),
            qint64(nlohmann::json::parse(frames.last().toStdString()).value("bytes_up", 0)), 2000);
        QStringList written = _log->startingWith(kTag + "stats: ").mid(before);
        for (QString& line : written) {
            line.remove(0, kTag.size());
        }
        QCOMPARE(written, lines);
    }

    void aRunningEngineSessionIsAdoptedAtStartUp() {
        TunnelFixture& f = _make();
        f.storeConfigs(servers(1));
        // Starts a session in the engine before the provider loads. An empty text means that the
        // start succeeded.
        QCOMPARE(TavrikFFI::startTunnel(TunnelFixture::config(server(0)).toJson()), QString());
        f.clock.advance(5s);
        f.load();
        QCOMPARE(f.provider().state(), TunnelState::connected);
        // The clock moved 5 s after the engine had started, and the connected time equals the
        // present moment. It counts from the adoption, not from the engine's start.
        QCOMPARE(f.provider().connectedSince(), std::optional(f.clock.wallNow()));
        QVERIFY(_log->contains(kTag + "adopting an already-running tunnel"));
        QTRY_VERIFY_WITH_TIMEOUT(f.provider().stats().has_value(), 2000);
    }

    void aFailedEngineQueryChangesNothing() {
        TunnelFixture& f = _make();
        f.storeConfigs(servers(1));
        // Not valid UTF-8, so the query made during the load fails. The failure is logged and the
        // provider stays disconnected; it does not guess a state.
        f.engine().queueResult("TavrikGetConnectionState", "\xff");
        f.load();
        QCOMPARE(f.provider().state(), TunnelState::disconnected);
        QCOMPARE(_log->startingWith(kTag + "reconcileWithPlatform failed: ").size(), 1);
        // The load went on.
        QVERIFY(_log->startingWith(kTag + "auto-connect: armed=false").size() == 1);
    }

    void resumingReconciles() {
        TunnelFixture& f = _loaded(1);
        // The load has made its own query, so the count is taken after it.
        const int queries = f.engine().callCount("TavrikGetConnectionState");
        QCOMPARE(TavrikFFI::startTunnel(TunnelFixture::config(server(0)).toJson()), QString());
        f.lifecycle.setState(AppLifecycleState::inactive);
        // Leaving the foreground must not query the engine, and the short wait gives a wrong query
        // the chance to happen.
        settle(10ms);
        QCOMPARE(f.engine().callCount("TavrikGetConnectionState"), queries);
        f.lifecycle.setState(AppLifecycleState::resumed);
        QTRY_COMPARE_WITH_TIMEOUT(f.provider().state(), TunnelState::connected, 2000);
        // Coming back costs exactly one query, whose answer is what makes the provider adopt the
        // session.
        QCOMPARE(f.engine().callCount("TavrikGetConnectionState"), queries + 1);
    }

    // --- Connectivity monitor ------------------------------------------------------------------

    void aNetworkThatComesBackReconnects_data() {
        QTest::addColumn<bool>("autoConnect");
        QTest::addColumn<bool>("sleep");
        QTest::addColumn<bool>("reconnects");
        QTest::addRow("auto-connect on") << true << false << true;
        QTest::addRow("auto-connect off") << false << false << false;
        // Auto-connect is on, yet nothing happens: once the system has announced sleep, a
        // returning network must not start a tunnel.
        QTest::addRow("after will-sleep") << true << true << false;
    }
    void aNetworkThatComesBackReconnects() {
        QFETCH(bool, autoConnect);
        QFETCH(bool, sleep);
        QFETCH(bool, reconnects);
        TunnelFixture& f = _make();
        f.storeConfigs(servers(1));
        f.settings.setBool(QStringLiteral("auto_connect"), autoConnect);
        f.load();
        // Fails one start only. The reconnect after the network returns meets an engine that
        // answers normally, so the state can reach connected.
        f.engine().queueResult("TavrikStartDesktopVPN", "no route to host");
        QVERIFY(runTask(f.provider().connect()).succeeded());
        QCOMPARE(f.provider().state(), TunnelState::error);
        if (sleep) {
            f.runnerCall(QStringLiteral("willSleep"));
            settle(10ms);
        }
        // An empty host makes the monitor see the network as gone, and "localhost" brings it back.
        // The wait in between is needed because a reconnect follows a change from lost to found;
        // without it the monitor might see no change.
        f.provider().setConnectivityHost(QString());
        settle();
        f.provider().setConnectivityHost(QStringLiteral("localhost"));
        const QString line = kTag + "Network recovered, reconnecting...";
        if (reconnects) {
            QTRY_COMPARE_WITH_TIMEOUT(f.provider().state(), TunnelState::connected, 2000);
            QCOMPARE(_log->count(line), 1);
        } else {
            settle();
            QCOMPARE(f.provider().state(), TunnelState::error);
            QVERIFY(!_log->contains(line));
        }
    }

    // --- System events -------------------------------------------------------------------------

    void aWakeRecoversAnActiveSession_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("starts");
        QTest::addColumn<int>("stops");
        // Nothing is stopped or started, but the cycle still runs to its end, and the call that
        // repairs the engine's networking is made here as well.
        QTest::addRow("disconnected")
            << "disconnected"
            << QStringList{"system wake — recovering tunnel (state=disconnected, "
                           "autoConnect=false, "
                           "hasConfig=true)",
                           "nothing to recover — state=disconnected is not an active session",
                           "wake cycle finished (wake)"}
            << 0 << 0;
        // Two starts, the test's own and the one after the wake, with the teardown between them.
        QTest::addRow("connected")
            << "connected"
            << QStringList{"system wake — recovering tunnel (state=connected, autoConnect=false, "
                           "hasConfig=true)",
                           "wake: previous session torn down",
                           "wake: reconnect settled as connected", "wake cycle finished (wake)"}
            << 2 << 1;
        // A session in error counts as active: it is torn down and dialled again. The second
        // failure ends the cycle like a success does.
        QTest::addRow("error")
            << "error"
            << QStringList{"system wake — recovering tunnel (state=error, autoConnect=false, "
                           "hasConfig=true)",
                           "wake: previous session torn down",
                           "wake: reconnect settled as error (handshake refused)",
                           "wake cycle finished (wake)"}
            << 2 << 1;
    }
    void aWakeRecoversAnActiveSession() {
        QFETCH(QString, before);
        QFETCH(QStringList, lines);
        QFETCH(int, starts);
        QFETCH(int, stops);
        TunnelFixture& f = _loaded(1);
        if (before == QLatin1String("connected")) {
            f.connectOrFail();
        } else if (before == QLatin1String("error")) {
            // Set for all following starts and not queued for one, so the reconnect after the wake
            // fails too and the state ends where it began.
            f.engine().setResult("TavrikStartDesktopVPN", "handshake refused");
            QVERIFY(runTask(f.provider().connect()).succeeded());
        }
        f.runnerCall(QStringLiteral("wake"));
        QTRY_VERIFY_WITH_TIMEOUT(_log->contains(kTag + "wake cycle finished (wake)"), 2000);
        QCOMPARE(_wakeLines(), lines);
        QCOMPARE(f.engine().callCount("TavrikRecoverNetworking"), 1);
        QCOMPARE(f.engine().callCount("TavrikStartDesktopVPN"), starts);
        QCOMPARE(f.engine().callCount("TavrikStopTunnel"), stops);
        QCOMPARE(tunnelStateName(f.provider().state()), before);
    }

    void aWakeIsIgnoredWhileBusy_data() {
        QTest::addColumn<QByteArray>("slowExport");
        QTest::addColumn<QString>("line");
        QTest::addRow("wake cycle in flight")
            << QByteArray("TavrikRecoverNetworking")
            << "system wake ignored — a wake cycle is still in flight";
        QTest::addRow("connect in flight") << QByteArray("TavrikStartDesktopVPN")
                                           << "system wake ignored — a connect is still in flight";
    }
    void aWakeIsIgnoredWhileBusy() {
        QFETCH(QByteArray, slowExport);
        QFETCH(QString, line);
        TunnelFixture& f = _loaded(1);
        // Holds the chosen call in the engine, so that the second event arrives while it is still
        // running.
        f.engine().setDelay(slowExport.constData(), 80);
        // Filled only in the row with a connect; the checks further down use it to tell the two
        // rows apart.
        std::optional<QCoro::Task<>> connecting;
        if (slowExport == "TavrikStartDesktopVPN") {
            connecting.emplace(f.provider().connect());
        } else {
            f.runnerCall(QStringLiteral("wake"));
            // This line shows that the first cycle is under way while its slow networking call
            // holds it open. A second wake sent earlier would not be certain to meet a running
            // cycle.
            QTRY_VERIFY_WITH_TIMEOUT(_log->contains(kTag +
                                                    "nothing to recover — state=disconnected "
                                                    "is not an active session"),
                                     2000);
        }
        f.runnerCall(QStringLiteral("wake"));
        QTRY_VERIFY_WITH_TIMEOUT(_log->contains(kTag + line), 2000);
        if (connecting) {
            QVERIFY(runTask(std::move(*connecting)).succeeded());
            // The refused wake leaves the engine alone: no networking repair runs beside the
            // connect.
            QCOMPARE(f.engine().callCount("TavrikRecoverNetworking"), 0);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(_log->contains(kTag + "wake cycle finished (wake)"), 2000);
            QCOMPARE(f.engine().callCount("TavrikRecoverNetworking"), 1);
        }
        // In the row with two wakes just one cycle finishes, so the second was dropped and not
        // kept for later.
        QCOMPARE(_log->count(kTag + "wake cycle finished (wake)"), connecting ? 0 : 1);
    }

    void aFailedTeardownEndsTheWakeCycle() {
        TunnelFixture& f = _loaded(1);
        f.connectOrFail();
        // Makes the stop call itself fail, once. The wake cycle then has a teardown that throws in
        // its middle.
        f.engine().queueResult("TavrikStopTunnel", "\xff");
        f.runnerCall(QStringLiteral("wake"));
        QTRY_VERIFY_WITH_TIMEOUT(_log->contains(kTag + "wake cycle finished (wake)"), 2000);
        QCOMPARE(_log->startingWith(kTag + "wake recovery failed: ").size(), 1);
        // The stop settles at disconnected even when it fails, and the cycle does not go on to a
        // new start: the count stays at the one made by `connectOrFail`.
        QCOMPARE(f.provider().state(), TunnelState::disconnected);
        QCOMPARE(f.engine().callCount("TavrikStartDesktopVPN"), 1);
        // The cycle is over: the next wake runs.
        f.runnerCall(QStringLiteral("wake"));
        // A cycle left marked as running after the failure would make this wake be ignored, and
        // the count would stay at 1.
        QTRY_COMPARE_WITH_TIMEOUT(_log->count(kTag + "wake cycle finished (wake)"), 2, 2000);
    }

    void theForegroundRecoversAConnectStuckForTwentySeconds_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("recovers");
        QTest::addRow("19 s") << 19 << false;
        QTest::addRow("20 s") << 20 << true;
    }
    void theForegroundRecoversAConnectStuckForTwentySeconds() {
        QFETCH(int, seconds);
        QFETCH(bool, recovers);
        TunnelFixture& f = _loaded(1);
        f.connectOrFail();
        // Brings a session that was up into the connecting state through its frames. No connect is
        // pending here, which is the condition for the foreground to step in.
        f.engine().setResult("TavrikGetStats", R"({"connected":true,"conn_state":"reconnecting"})");
        QTRY_COMPARE_WITH_TIMEOUT(f.provider().state(), TunnelState::connecting, 2000);
        // Moves the fake clock, so the test spends no real time waiting and the 20 s limit is met
        // exactly.
        f.clock.advance(std::chrono::seconds(seconds));
        f.runnerCall(QStringLiteral("didBecomeActive"));
        const QString line = kTag + "system foreground — recovering tunnel (state=connecting, "
                                    "autoConnect=false, hasConfig=true)";
        if (recovers) {
            QTRY_VERIFY_WITH_TIMEOUT(_log->contains(kTag + "wake cycle finished (foreground)"),
                                     2000);
            QVERIFY(_log->contains(line));
            QCOMPARE(f.engine().callCount("TavrikStopTunnel"), 1);
            // The recovery is a full one: the old session is stopped once and a second start is
            // made.
            QCOMPARE(f.engine().callCount("TavrikStartDesktopVPN"), 2);
        } else {
            settle();
            QVERIFY(_wakeLines().isEmpty());
            QCOMPARE(f.engine().callCount("TavrikStopTunnel"), 0);
        }
    }

    void disposeStopsListening() {
        TunnelFixture& f = _loaded(1);
        f.connectOrFail();
        f.provider().dispose();
        // Lets a poll that was already on its way finish, so that it is not mistaken for one made
        // after the dispose.
        settle(10ms);
        const int frames = f.engine().callCount("TavrikGetStats");
        f.runnerCall(QStringLiteral("wake"));
        f.lifecycle.setState(AppLifecycleState::inactive);
        f.lifecycle.setState(AppLifecycleState::resumed);
        settle();
        QCOMPARE(f.engine().callCount("TavrikGetStats"), frames);
        QVERIFY(_wakeLines().isEmpty());
        // The one query was made by the load. Resuming after the dispose has added none.
        QCOMPARE(f.engine().callCount("TavrikGetConnectionState"), 1);
    }

private:
    // The returned reference holds until the next call or `cleanup`. Settings that the provider
    // should find when it loads are to be written between this call and `load()`; `_loaded` is for
    // tests that need none.
    TunnelFixture& _make(TunnelProvider::Timing timing = TunnelFixture::fastTiming()) {
        // Released first, since the assignment below would build the new fixture while the old one
        // and its engine were still alive.
        _fixture.reset();
        _fixture = std::make_unique<TunnelFixture>(timing);
        return *_fixture;
    }

    TunnelFixture& _loaded(int count, TunnelProvider::Timing timing = TunnelFixture::fastTiming()) {
        TunnelFixture& f = _make(timing);
        // The servers have to be stored before the load, which reads them. With a count of 0 the
        // provider ends up without an active server.
        f.storeConfigs(servers(count));
        f.load();
        return f;
    }

    // A lock that asks for a confirmation before every connect, answered as given.
    void _attachLock(TunnelFixture& f, FakeLocalAuth::Answer answer,
                     AnswerTiming timing = AnswerTiming::laterTurn) {
        // The fakes are created before the lock that is given references to them, and they are
        // members so that they outlive this helper.
        _secrets = std::make_unique<MemorySecretStore>();
        _secrets->timing = timing;
        _auth = std::make_unique<FakeLocalAuth>();
        _auth->timing = timing;
        _auth->answer = answer;
        // Written before the lock loads, which is where it picks the setting up; the second check
        // below confirms that it did.
        f.settings.setBool(QStringLiteral("lock_require_biometric_on_connect"), true);
        _lock = std::make_unique<LockProvider>(f.settings, *_secrets, f.lifecycle, f.clock, *_auth);
        // QVERIFY leaves the function with a plain return, so this helper has to stay void. A
        // failure here is recorded, but the calling test goes on after the call.
        QVERIFY(runTask(_lock->load()).succeeded());
        QVERIFY(_lock->requireBiometricOnConnect());
        f.provider().setLockProvider(_lock.get());
    }

    // Probe replies per server index: a latency, or -1 for a failed probe.
    static void _scriptProbes(TunnelFixture& f, const QList<int>& latencies) {
        for (int n = 0; n < latencies.size(); ++n) {
            // A latency of 80 gives {"latency_ms":80}. A negative one is sent together with an
            // error text, as a refused probe. A 0 counts as a latency and is sent as such.
            const QByteArray reply =
                latencies[n] < 0
                    ? QByteArray(R"({"latency_ms":-1,"error":"refused"})")
                    : QByteArray(R"({"latency_ms":)") + QByteArray::number(latencies[n]) + '}';
            f.engine().setProbeReply(server(n), reply);
        }
    }

    // The lines of the wake cycle, without the tag, in order.
    QStringList _wakeLines() const {
        QStringList lines;
        for (const QString& message : _log->messages()) {
            if (!message.startsWith(kTag)) {
                continue;
            }
            const QString text = message.mid(kTag.size());
            // "system " covers both the wake and the foreground lines, ignored ones included, and
            // "wake" covers the steps as well as the closing line. Other lines of the provider,
            // such as those of the connect inside the cycle, are left out, so the expected lists
            // hold the cycle's own lines.
            if (text.startsWith(QLatin1String("system ")) ||
                text.startsWith(QLatin1String("wake")) ||
                text.startsWith(QLatin1String("nothing to recover"))) {
                lines.append(text);
            }
        }
        return lines;
    }

    // The order of the members matters: they are destroyed from the last to the first, which is
    // the order `cleanup` uses, with the lock going first and the log last.
    std::unique_ptr<LogCapture> _log;
    std::unique_ptr<TunnelFixture> _fixture;
    std::unique_ptr<SplitTunnelProvider> _split;
    std::unique_ptr<MemorySecretStore> _secrets;
    std::unique_ptr<FakeLocalAuth> _auth;
    std::unique_ptr<LockProvider> _lock;
};

// Runs the tests with an event loop but without a GUI; timers, coroutines and the waits above need
// that loop. The moc output has to be included below because the Q_OBJECT class is defined in a
// source file and not in a header.
QTEST_GUILESS_MAIN(TunnelProviderTest)
#include "tst_tunnel_provider.moc"
