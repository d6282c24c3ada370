#include "services/engine/tavrik_bridge.h"
#include "services/engine/tavrik_ffi.h"
#include "support/run_task.h"
#include "support/stand_in_engine.h"
#include "support/stdout_capture.h"
#include "support/temp_app_paths.h"

#include <QTcpServer>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <memory>
#include <vector>

using nlohmann::json;

namespace {

// Only the server varies. Port 0 stands for any free port, so no fixed one is claimed, and the
// transport keeps its default, which the bridge prints as tls.
TunnelConfig configFor(const QString& server) {
    TunnelConfig::Fields fields;
    fields.server = server;
    fields.listen = QStringLiteral("127.0.0.1:0");
    return TunnelConfig(fields);
}

// What a call fails with while the library cannot be opened.
QString loadFailureText() {
    try {
        // Asking TavrikFFI directly yields the loader's own wording, so the bridge's texts can be
        // compared with it without a copy in the test.
        TavrikFFI::getConnectionState();
    } catch (const TavrikFfiError& e) {
        return QString::fromUtf8(e.what());
    }
    // Reached only if the call did not throw. The caller checks for an empty text before using it
    // as an expected value.
    return {};
}

} // namespace

class TavrikBridgeTest : public QObject {
    Q_OBJECT

private slots:
    void init() { _fixture = std::make_unique<EngineFixture>(); }

    void cleanup() {
        // The token is static in the bridge, so one left over would appear in the start JSON of a
        // later test.
        TavrikBridge::setPolicyAccessToken(QString());
        // Every result text the engine handed out during the test must have been given back. This
        // has to be read before the reset, which destroys the engine.
        QCOMPARE(_fixture->engine().outstandingResults(), 0);
        _fixture.reset();
    }

    void statsTextsReadAsFrames_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<qint64>("bytesUp");
        QTest::addColumn<QString>("connState");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("unarmed");
        // Adds a row whose text must give no frame. The last four values are fillers, because the
        // test fetches those columns only when a frame was read.
        const auto none = [](const char* name, const char* text) {
            QTest::addRow("%s", name)
                << QString::fromUtf8(text) << false << qint64(0) << QString() << false << false;
        };
        none("empty text", "");
        none("empty object", "{}");
        none("array", "[]");
        none("array of an object", R"([{"bytes_up":1}])");
        none("not JSON", "bytes_up=1");
        none("bytes_up as text", R"({"bytes_up":"12"})");
        // 12.0 is a whole number but a JSON real, and a counter accepts only integers: the frame
        // is refused, not rounded.
        none("bytes_up as a real", R"({"bytes_up":12.0})");
        none("connected as text", R"({"connected":"yes"})");
        // Keys that TunnelStats is not asked for here are still checked for type, so one wrong
        // value in them makes the whole frame unreadable.
        none("dropped counter as text", R"({"active_streams":"2"})");
        none("dropped counter as a real", R"({"uptime_seconds":1.5})");
        none("dropped strategy as a number", R"({"active_strategy":3})");
        // One known key is enough for a frame. The missing ones take defaults, with the state
        // reading as "disconnected".
        QTest::addRow("counters only") << QStringLiteral(R"({"bytes_up":12})") << true << qint64(12)
                                       << QStringLiteral("disconnected") << false << false;
        // A null counts as a missing key, unlike a value of the wrong type, which spoils the
        // frame.
        QTest::addRow("nulls take defaults")
            << QStringLiteral(R"({"bytes_up":null,"conn_state":null,"connected":null})") << true
            << qint64(0) << QStringLiteral("disconnected") << false << false;
        // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the row fails if the
        // counter passes through floating point on its way. The unknown key "extra" must be
        // ignored.
        QTest::addRow("full frame")
            << QStringLiteral(R"({"bytes_up":9007199254740993,"bytes_down":5,"connected":true,
                "conn_state":"reconnecting","kill_switch":true,"kill_switch_armed":true,
                "kill_switch_error":"","transport":"obfs","active_streams":2,"connection_count":3,
                "uptime_seconds":40,"strategy_switches":0,"active_strategy":"obfs","extra":[1]})")
            << true << qint64(9007199254740993LL) << QStringLiteral("reconnecting") << true
            << false;
        // Unarmed needs the switch on and armed false. With both keys missing, as in "counters
        // only", it stays false.
        QTest::addRow("kill switch not armed")
            << QStringLiteral(R"({"kill_switch":true,"kill_switch_armed":false})") << true
            << qint64(0) << QStringLiteral("disconnected") << false << true;
    }
    void statsTextsReadAsFrames() {
        QFETCH(QString, text);
        QFETCH(bool, readable);
        const std::optional<TunnelStats> stats = TavrikBridge::parseStatsJson(text);
        QCOMPARE(stats.has_value(), readable);
        if (stats) {
            QFETCH(qint64, bytesUp);
            QFETCH(QString, connState);
            QFETCH(bool, connected);
            QFETCH(bool, unarmed);
            QCOMPARE(stats->bytesUp(), bytesUp);
            QCOMPARE(stats->connState(), connState);
            QCOMPARE(stats->connected(), connected);
            QCOMPARE(stats->killSwitchUnarmed(), unarmed);
        }
    }

    // Unreadable replies are still emitted, as empty frames, so the position in the vector matches
    // the position in the queue: replies 0 to 3 give nothing and reply 4 gives bytes_up 5.
    void framesFollowTheEngineInTickOrder() {
        StandInEngine& engine = _fixture->engine();
        for (const char* frame :
             {"", "{}", "[]", R"({"bytes_up":"7"})",
              R"({"bytes_up":5,"kill_switch":true,"kill_switch_armed":false})"}) {
            engine.queueResult("TavrikGetStats", frame);
        }
        std::vector<std::optional<TunnelStats>> frames;
        auto stream = TavrikBridge::statsFrames(std::chrono::milliseconds(5));
        connect(stream.get(), &TunnelStatsStream::frame, this,
                [&](const std::optional<TunnelStats>& stats) { frames.push_back(stats); });
        // Creating the stream emits nothing by itself, so a receiver connected right afterwards
        // misses no frame.
        QVERIFY(frames.empty());
        // Six frames are the five queued replies and one tick after the queue has run dry.
        QTRY_VERIFY_WITH_TIMEOUT(frames.size() >= 6, 5000);
        // Destroying the stream is what stops it. The count is compared again after 20 ms, four
        // tick periods, to show that no late frame arrives.
        stream.reset();
        for (int i = 0; i < 4; ++i) {
            QVERIFY2(!frames[i].has_value(), qPrintable(QString::number(i)));
        }
        QVERIFY(frames[4].has_value());
        QCOMPARE(frames[4]->bytesUp(), 5);
        QVERIFY(frames[4]->killSwitchUnarmed());
        // The queue is used up: no session, no frame.
        QVERIFY(!frames[5].has_value());
        const size_t seen = frames.size();
        QTest::qWait(20);
        QCOMPARE(frames.size(), seen);
    }

    void probeRepliesReadAsResults_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("latency");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("hasError");
        // An empty reply is a failure of its own with a fixed text; it is not handed to the JSON
        // reader as unreadable input.
        QTest::addRow("empty reply") << QString() << -1 << QStringLiteral("No response") << true;
        QTest::addRow("error only") << QStringLiteral(R"({"error":"handshake failed"})") << -1
                                    << QStringLiteral("handshake failed") << true;
        QTest::addRow("latency only")
            << QStringLiteral(R"({"latency_ms":42})") << 42 << QString() << false;
        // Neither key is present, so the latency is -1 with no error. A latency of -1 alone
        // therefore does not promise an error text.
        QTest::addRow("empty object") << QStringLiteral("{}") << -1 << QString() << false;
        QTest::addRow("null latency")
            << QStringLiteral(R"({"latency_ms":null})") << -1 << QString() << false;
        QTest::addRow("both") << QStringLiteral(R"({"latency_ms":-1,"error":"refused"})") << -1
                              << QStringLiteral("refused") << true;
        // An error that is not a string is kept as its JSON text, so 7 becomes "7" and the reason
        // is not lost.
        QTest::addRow("error not text") << QStringLiteral(R"({"latency_ms":-1,"error":7})") << -1
                                        << QStringLiteral("7") << true;
    }
    void probeRepliesReadAsResults() {
        QFETCH(QString, reply);
        QFETCH(int, latency);
        QFETCH(QString, error);
        QFETCH(bool, hasError);
        const ConnectionTestResult result = TavrikBridge::parseProbeReply(reply);
        QCOMPARE(result.latencyMs(), latency);
        // Checked apart from the text, since value_or makes a missing error and an empty one look
        // the same.
        QCOMPARE(result.error().has_value(), hasError);
        QCOMPARE(result.error().value_or(QString()), error);
    }

    void unreadableProbeRepliesFailWithTheReason_data() {
        QTest::addColumn<QString>("reply");
        // As with the stats counters, a real is refused even when it is whole: 42.0 gives -1 and
        // an error, not 42.
        QTest::addRow("latency as a real") << QStringLiteral(R"({"latency_ms":42.0})");
        QTest::addRow("latency as text") << QStringLiteral(R"({"latency_ms":"42"})");
        QTest::addRow("array") << QStringLiteral("[42]");
        QTest::addRow("not JSON") << QStringLiteral("42 ms");
    }
    void unreadableProbeRepliesFailWithTheReason() {
        QFETCH(QString, reply);
        const ConnectionTestResult result = TavrikBridge::parseProbeReply(reply);
        QCOMPARE(result.latencyMs(), -1);
        // The wording for unreadable replies is left open; it only has to be present and not
        // empty, so that a user sees some reason.
        QVERIFY(result.error().has_value());
        QVERIFY(!result.error()->isEmpty());
    }

    void theFullProbeIsOnlyForObfsWithAKey_data() {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("psk");
        QTest::addColumn<bool>("full");
        QTest::addRow("obfs with a key") << QStringLiteral("obfs") << QStringLiteral("k") << true;
        // The transport is matched with its case, so "OBFS" goes to the short probe even with a
        // key.
        QTest::addRow("OBFS with a key") << QStringLiteral("OBFS") << QStringLiteral("k") << false;
        QTest::addRow("obfs without a key") << QStringLiteral("obfs") << QString() << false;
        QTest::addRow("tls with a key") << QStringLiteral("tls") << QStringLiteral("k") << false;
        QTest::addRow("defaults") << QString() << QString() << false;
    }
    void theFullProbeIsOnlyForObfsWithAKey() {
        QFETCH(QString, transport);
        QFETCH(QString, psk);
        QFETCH(bool, full);
        StandInEngine& engine = _fixture->engine();
        // The reply is scripted by server, not by export, so the same 42 comes back whichever
        // probe the bridge picks.
        engine.setProbeReply(QStringLiteral("edge:443"), QByteArray(R"({"latency_ms":42})"));
        const auto outcome = runTask(
            TavrikBridge::testConnection(QStringLiteral("edge:443"), QStringLiteral("cdn.example"),
                                         QStringLiteral("chrome"), transport, psk));
        QCOMPARE(outcome.get().latencyMs(), 42);
        // Exactly one of the two exports is called, so the full probe replaces the short one and
        // does not follow it.
        QCOMPARE(engine.callCount("TavrikTestConnectionFull"), full ? 1 : 0);
        QCOMPARE(engine.callCount("TavrikTestConnection"), full ? 0 : 1);
        // The short export gets three arguments. The full one gets the same three, then the
        // transport and the key; for the first row that ends in "obfs", "k".
        const json expected = full ? json::array({"edge:443", "cdn.example", "chrome",
                                                  transport.toStdString(), psk.toStdString()})
                                   : json::array({"edge:443", "cdn.example", "chrome"});
        QVERIFY(engine.lastArguments(full ? "TavrikTestConnectionFull" : "TavrikTestConnection") ==
                expected);
    }

    void aRealProbeTimesATcpConnect() {
        QTcpServer listening;
        // No port is given, so the system picks a free one, and it is read back for the address
        // below.
        QVERIFY(listening.listen(QHostAddress::LocalHost));
        const QString open = QStringLiteral("127.0.0.1:%1").arg(listening.serverPort());
        const ConnectionTestResult reached =
            runTask(TavrikBridge::testConnection(open, QString(), QString())).get();
        // Zero is a valid latency, since a loopback connect can take less than a millisecond.
        QVERIFY(reached.latencyMs() >= 0);
        QVERIFY(!reached.error());

        // With the listener closed the same address refuses the connection. The address text was
        // built earlier because serverPort() no longer gives the port after close().
        listening.close();
        const ConnectionTestResult refused =
            runTask(TavrikBridge::testConnection(open, QString(), QString())).get();
        QCOMPARE(refused.latencyMs(), -1);
        QVERIFY(refused.error() && refused.error()->contains(open));
    }

    // The bridge has no single way to fail. Depending on the operation a load failure comes back
    // as the result text, is printed and swallowed, becomes an empty value or is thrown, and
    // callers depend on which one it is.
    void withoutTheLibraryEachOperationFailsItsOwnWay() {
        TempAppPaths nowhere;
        // With the loaded library forgotten and temporary app paths in place, the next call has to
        // open the library anew and fails.
        TavrikFFI::forgetLibrary();
        const QString failure = loadFailureText();
        // An empty text would mean that the library did open, and the comparisons below would then
        // have nothing to compare with.
        QVERIFY(!failure.isEmpty());

        QCOMPARE(runTask(TavrikBridge::startDesktopVPN(configFor(QStringLiteral("h:1")))).get(),
                 std::optional(failure));
        // Both calls run inside one capture, so the printed list also fixes their order: the line
        // announcing startTunnel comes before its failure.
        StdoutCapture capture;
        const auto started = runTask(TavrikBridge::startTunnel(configFor(QStringLiteral("h:1"))));
        const auto recovered = runTask(TavrikBridge::recoverNetworking());
        const QStringList printed = capture.stop();
        QCOMPARE(started.get(), std::optional(failure));
        // Recovery reports the load failure on stdout only; the task itself ends normally.
        QVERIFY(recovered.succeeded());
        QCOMPARE(printed,
                 (QStringList{
                     QStringLiteral("[tavrik-ffi] startTunnel called with: h:1 transport=tls"),
                     QStringLiteral("[tavrik-ffi] startTunnel EXCEPTION: ") + failure,
                     QStringLiteral("[tavrik-bridge] recoverNetworking failed: ") + failure,
                 }));

        // The listen address and the stats fall back to empty, so here a missing library looks the
        // same to the caller as no running session.
        QCOMPARE(runTask(TavrikBridge::getListenAddr()).get(), QString());
        QVERIFY(!runTask(TavrikBridge::getStats()).get().has_value());
        // The prefix tells a signature that could not be checked from one the engine turned down,
        // whose text is passed on unchanged.
        QCOMPARE(
            runTask(TavrikBridge::verifyConfig(QStringLiteral("{}"))).get(),
            std::optional(QStringLiteral("config signature could not be checked: ") + failure));
        QCOMPARE(runTask(TavrikBridge::setUserPolicyOverlay(false, QStringLiteral("[]"))).get(),
                 std::optional(failure));
        const ConnectionTestResult probe =
            runTask(TavrikBridge::testConnection(QStringLiteral("h:1"), QString(), QString()))
                .get();
        QCOMPARE(probe.latencyMs(), -1);
        QCOMPARE(probe.error(), std::optional(failure));
        // There is no result to inspect. The check is that the call returns and lets no exception
        // out.
        TavrikBridge::updateDesktopSplitTunnel({QStringLiteral("example.com")}, {});
        // This one still succeeds without the library.
        QCOMPARE(runTask(TavrikBridge::removeVpnConfiguration()).get(), std::nullopt);

        // From here on the load error reaches the caller as TavrikFfiError. The result type of
        // several of these operations could carry a text, but they throw all the same.
        QVERIFY_THROWS_EXCEPTION(TavrikFfiError, runTask(TavrikBridge::stopTunnel()).get());
        QVERIFY_THROWS_EXCEPTION(TavrikFfiError, runTask(TavrikBridge::setKillSwitch(true)).get());
        QVERIFY_THROWS_EXCEPTION(
            TavrikFfiError,
            runTask(TavrikBridge::setDnsUpstream(QStringLiteral("1.1.1.1:53"))).get());
        QVERIFY_THROWS_EXCEPTION(TavrikFfiError, runTask(TavrikBridge::installAutostart()).get());
        QVERIFY_THROWS_EXCEPTION(TavrikFfiError, runTask(TavrikBridge::uninstallAutostart()).get());
        QVERIFY_THROWS_EXCEPTION(TavrikFfiError, runTask(TavrikBridge::getConnectionState()).get());
        QVERIFY_THROWS_EXCEPTION(TavrikFfiError, runTask(TavrikBridge::getPolicyStatus()).get());
        QVERIFY_THROWS_EXCEPTION(
            TavrikFfiError,
            runTask(TavrikBridge::setPolicyCategoryEnabled(QStringLiteral("ads"), true)).get());
        QVERIFY_THROWS_EXCEPTION(TavrikFfiError,
                                 runTask(TavrikBridge::isAutostartInstalled()).get());
    }

    // The engine answers these operations with a text: an empty one means success and becomes
    // nullopt, any other is the failure and is returned word for word.
    void engineTextsFollowTheResultConvention() {
        StandInEngine& engine = _fixture->engine();
        // The operations are stored as callables, not as finished outcomes, because each one runs
        // twice, once for each scripted text.
        const std::vector<std::pair<const char*, std::function<Outcome<std::optional<QString>>()>>>
            operations{
                {"TavrikStartDesktopVPN",
                 [] { return runTask(TavrikBridge::startDesktopVPN(configFor("h:1"))); }},
                {"TavrikStartTunnel",
                 [] { return runTask(TavrikBridge::startTunnel(configFor("h:1"))); }},
                {"TavrikStopTunnel", [] { return runTask(TavrikBridge::stopTunnel()); }},
                {"TavrikSetKillSwitch", [] { return runTask(TavrikBridge::setKillSwitch(true)); }},
                {"TavrikSetDNSUpstream",
                 [] { return runTask(TavrikBridge::setDnsUpstream("1.1.1.1:53")); }},
                {"TavrikInstallAutostart",
                 [] { return runTask(TavrikBridge::installAutostart()); }},
                {"TavrikUninstallAutostart",
                 [] { return runTask(TavrikBridge::uninstallAutostart()); }},
                {"TavrikVerifyConfig", [] { return runTask(TavrikBridge::verifyConfig("{}")); }},
                {"TavrikSetUserPolicyOverlay",
                 [] { return runTask(TavrikBridge::setUserPolicyOverlay(true, "[]")); }},
                {"TavrikSetPolicyCategoryEnabled",
                 [] { return runTask(TavrikBridge::setPolicyCategoryEnabled("ads", true)); }},
            };
        for (const auto& [name, operation] : operations) {
            engine.setResult(name, QByteArray(""));
            QVERIFY2(operation().get() == std::nullopt, name);
            engine.setResult(name, QByteArray("engine says no"));
            QVERIFY2(operation().get() == std::optional(QStringLiteral("engine says no")), name);
        }
    }

    void theEngineJsonIsBuiltWithTheCurrentAccessToken() {
        StandInEngine& engine = _fixture->engine();
        engine.setResult("TavrikStartTunnel", QByteArray(""));
        engine.setResult("TavrikStartDesktopVPN", QByteArray(""));
        // The recorded arguments are themselves JSON, and the first of them is a string that holds
        // the config JSON, so it has to be parsed a second time.
        const auto sentJson = [&](const char* exportName) {
            return json::parse(engine.lastArguments(exportName)[0].get<std::string>());
        };

        QVERIFY(!runTask(TavrikBridge::startTunnel(configFor("edge:443"))).get());
        // Without a token the key is left out altogether, not sent as an empty string.
        QVERIFY(!sentJson("TavrikStartTunnel").contains("policy_access_token"));
        QCOMPARE(sentJson("TavrikStartTunnel")["server"].get<std::string>(), "edge:443");

        // The token is not part of TunnelConfig. It is added when the JSON is built, so a start
        // made after this call carries it although the config is the same as before.
        TavrikBridge::setPolicyAccessToken(QStringLiteral("access-1"));
        QVERIFY(!runTask(TavrikBridge::startDesktopVPN(configFor("edge:443"))).get());
        QCOMPARE(sentJson("TavrikStartDesktopVPN")["policy_access_token"].get<std::string>(),
                 "access-1");
    }

    void startTunnelPrintsItsCallAndResult() {
        _fixture->engine().setResult("TavrikStartTunnel", QByteArray("no route"));
        TunnelConfig::Fields fields;
        fields.server = QStringLiteral("edge:443");
        fields.transport = QStringLiteral("obfs");
        StdoutCapture capture;
        const auto outcome = runTask(TavrikBridge::startTunnel(TunnelConfig(fields)));
        const QStringList printed = capture.stop();
        QCOMPARE(outcome.get(), std::optional(QStringLiteral("no route")));
        // The whole output is compared, so any further line fails the test. The result is printed
        // in quotes, while a thrown error prints an EXCEPTION line with no quotes.
        QCOMPARE(printed,
                 (QStringList{QStringLiteral("[tavrik-ffi] startTunnel called with: edge:443 "
                                             "transport=obfs"),
                              QStringLiteral("[tavrik-ffi] startTunnel result: \"no route\"")}));
    }

    void aHungStartDoesNotHoldUpAStop() {
        StandInEngine& engine = _fixture->engine();
        // Keeps the start blocked inside the engine until releaseDelays is called further down.
        engine.setDelay("TavrikStartDesktopVPN", 60'000);
        engine.setResult("TavrikStartDesktopVPN", QByteArray("late"));
        // The outer optional tells whether the coroutine has finished, the inner one is the
        // bridge's result. A plain optional could not tell a pending start from a successful one.
        std::optional<std::optional<QString>> startResult;
        // The target is a parameter and not a capture: the lambda object is gone at the end of
        // this statement, while the suspended coroutine lives on and would be left with dangling
        // captures.
        auto start = [](std::optional<std::optional<QString>>& out) -> QCoro::Task<> {
            out = co_await TavrikBridge::startDesktopVPN(configFor("edge:443"));
        }(startResult);
        // The start must already be inside the engine; otherwise the stop could simply run ahead
        // of it and prove nothing.
        QTRY_COMPARE_WITH_TIMEOUT(engine.callCount("TavrikStartDesktopVPN"), 1, 5000);

        QCOMPARE(runTask(TavrikBridge::stopTunnel()).get(), std::nullopt);
        QCOMPARE(runTask(TavrikBridge::setKillSwitch(false)).get(), std::nullopt);
        // Still empty, so both calls above finished while the start was blocked.
        QVERIFY(!startResult);

        engine.releaseDelays();
        QTRY_VERIFY_WITH_TIMEOUT(startResult.has_value(), 5000);
        QCOMPARE(*startResult, std::optional(QStringLiteral("late")));
    }

    void hungProbesHoldUpNoOtherBlockingCall() {
        StandInEngine& engine = _fixture->engine();
        const QByteArray reply(R"({"latency_ms":5})");
        std::vector<RunningTask<ConnectionTestResult>> probes;
        // 70 has to be more than kProbePoolThreads, so that some probes hold every probe thread
        // and the others queue behind them.
        for (int n = 0; n < 70; ++n) {
            const QString server = QStringLiteral("edge-%1:443").arg(n);
            engine.setProbeReply(server, reply, 60'000);
            probes.emplace_back(TavrikBridge::testConnection(server, QStringLiteral("sni.test"),
                                                             QStringLiteral("chrome")));
        }
        // The other calls may start only once every probe thread is taken, or they could slip
        // through before the pool is full.
        QTRY_VERIFY_WITH_TIMEOUT(
            engine.callCount("TavrikTestConnection") >= TavrikBridge::kProbePoolThreads, 5000);

        // Each call is started and left running, so these six and the repair below overlap one
        // another and the hung probes.
        std::vector<RunningTask<std::optional<QString>>> calls;
        calls.emplace_back(TavrikBridge::startDesktopVPN(configFor("edge:443")));
        calls.emplace_back(TavrikBridge::stopTunnel());
        calls.emplace_back(TavrikBridge::setKillSwitch(true));
        calls.emplace_back(TavrikBridge::setDnsUpstream(QStringLiteral("9.9.9.9:53")));
        calls.emplace_back(TavrikBridge::installAutostart());
        calls.emplace_back(TavrikBridge::uninstallAutostart());
        // Kept apart from the vector because it has no result value and so a different type.
        RunningTask<void> repair(TavrikBridge::recoverNetworking());
        const auto allSettled = [&] {
            return repair.isDone() && std::all_of(calls.begin(), calls.end(),
                                                  [](const auto& call) { return call.isDone(); });
        };
        // The probes are still held at this point, so the calls can settle only if none of them
        // needs a probe thread.
        QTRY_VERIFY_WITH_TIMEOUT(allSettled(), 3000);
        for (const char* exportName :
             {"TavrikStartDesktopVPN", "TavrikStopTunnel", "TavrikSetKillSwitch",
              "TavrikSetDNSUpstream", "TavrikInstallAutostart", "TavrikUninstallAutostart",
              "TavrikRecoverNetworking"}) {
            QVERIFY2(engine.callCount(exportName) == 1, exportName);
        }
        // The probes beyond the probe threads are still waiting for one.
        QCOMPARE(engine.callCount("TavrikTestConnection"), TavrikBridge::kProbePoolThreads);

        // Replies without a delay must be in place before the release. Otherwise a queued probe
        // that gets a thread would pick up the old delay and hang again.
        for (int n = 0; n < 70; ++n) {
            engine.setProbeReply(QStringLiteral("edge-%1:443").arg(n), reply);
        }
        engine.releaseDelays();
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(probes.begin(), probes.end(),
                                             [](const auto& probe) { return probe.isDone(); }),
                                 5000);
        // Every probe reached the engine once: the queued ones were neither dropped nor sent
        // twice.
        QCOMPARE(engine.callCount("TavrikTestConnection"), 70);
        QCOMPARE(probes.back().wait().get().latencyMs(), 5);
    }

    // Probes still waiting for a thread when the engine closes never reach it: those in the
    // engine are let go by its reset, those queued behind them complete without a reply, and the
    // next engine's probes run as usual.
    void queuedProbesGiveUpWhenTheEngineCloses() {
        StandInEngine& engine = _fixture->engine();
        const QByteArray reply(R"({"latency_ms":5})");
        constexpr int kQueued = 10;
        std::vector<RunningTask<ConnectionTestResult>> probes;
        // Fills every probe thread and leaves exactly kQueued probes waiting, a number the count
        // at the end relies on.
        for (int n = 0; n < TavrikBridge::kProbePoolThreads + kQueued; ++n) {
            const QString server = QStringLiteral("edge-%1:443").arg(n);
            engine.setProbeReply(server, reply, 60'000);
            probes.emplace_back(TavrikBridge::testConnection(server, QStringLiteral("sni.test"),
                                                             QStringLiteral("chrome")));
        }
        QTRY_COMPARE_WITH_TIMEOUT(engine.callCount("TavrikTestConnection"),
                                  TavrikBridge::kProbePoolThreads, 5000);
        // Closes the engine while its probes are held. The engine reference above is dead from
        // here on, so later lines go through _fixture again.
        _fixture.reset();
        // Compared without a wait: when the reset returns, no probe thread may still be running a
        // call.
        QCOMPARE(TavrikBridge::probePool().activeThreadCount(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(probes.begin(), probes.end(),
                                             [](const auto& probe) { return probe.isDone(); }),
                                 5000);
        int withoutReply = 0;
        for (auto& probe : probes) {
            const ConnectionTestResult result = probe.wait().get();
            QCOMPARE(result.latencyMs(), -1);
            // Both groups end with -1, so only the error tells them apart. The comparison adds 1
            // for each probe with "No response", and the total must be the 10 queued ones.
            withoutReply += result.error() == std::optional(QStringLiteral("No response"));
        }
        QCOMPARE(withoutReply, kQueued);

        // Shows that closing one engine does not shut the probe pool for the next. Cleanup also
        // reads _fixture, so it must not be left null.
        _fixture = std::make_unique<EngineFixture>();
        _fixture->engine().setProbeReply(QStringLiteral("edge-0:443"), reply);
        QCOMPARE(runTask(TavrikBridge::testConnection(QStringLiteral("edge-0:443"),
                                                      QStringLiteral("sni.test"),
                                                      QStringLiteral("chrome")))
                     .get()
                     .latencyMs(),
                 5);
    }

    void splitTunnelListsGoAddressesFirst() {
        // The bridge takes domains first and addresses second, while the engine export takes them
        // the other way round; swapping either side would send domains as addresses.
        TavrikBridge::updateDesktopSplitTunnel(
            {QStringLiteral("example.com"), QStringLiteral("пример.рф")},
            {QStringLiteral("10.0.0.0/8")});
        QVERIFY(_fixture->engine().lastArguments("TavrikUpdateSplitTunnel") ==
                json::array({R"(["10.0.0.0/8"])", "[\"example.com\",\"пример.рф\"]"}));
        // The caller gets no result, so this text is dropped, yet it must still be released for
        // the count in cleanup to be zero.
        _fixture->engine().setResult("TavrikUpdateSplitTunnel", QByteArray("ignored"));
        // Empty lists are sent as well, since that is how earlier entries are replaced by none.
        TavrikBridge::updateDesktopSplitTunnel({}, {});
        QCOMPARE(_fixture->engine().callCount("TavrikUpdateSplitTunnel"), 2);
    }

    void recoverNetworkingIgnoresTheEngineText() {
        _fixture->engine().setResult("TavrikRecoverNetworking", QByteArray("nothing to do"));
        StdoutCapture capture;
        const auto outcome = runTask(TavrikBridge::recoverNetworking());
        const QStringList printed = capture.stop();
        // The text the engine returns here is neither a failure nor printed. Only an exception, as
        // with the missing library, produces a line.
        QVERIFY(outcome.succeeded());
        QVERIFY(printed.isEmpty());
        QCOMPARE(_fixture->engine().callCount("TavrikRecoverNetworking"), 1);
    }

private:
    std::unique_ptr<EngineFixture> _fixture;
};

QTEST_GUILESS_MAIN(TavrikBridgeTest)
#include "tst_tavrik_bridge.moc"
