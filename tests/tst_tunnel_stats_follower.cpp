#include "services/tunnel/tunnel_stats_follower.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/stand_in_engine.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

// Makes the enum known to Qt's metatype system, through which addColumn and QFETCH store and read
// a column.
Q_DECLARE_METATYPE(TunnelState)

namespace {

// Frames by the engine's answer: "-" nothing readable, "up" a connected session, "rc" the engine
// reconnecting, "down" no session.
QByteArray frameFor(const QString& token) {
    if (token == QLatin1String("up")) {
        return R"({"connected":true,"conn_state":"up","bytes_up":1,"bytes_down":2})";
    }
    if (token == QLatin1String("rc")) {
        return R"({"connected":true,"conn_state":"reconnecting"})";
    }
    if (token == QLatin1String("down")) {
        return R"({"connected":false,"conn_state":"disconnected"})";
    }
    // Reached by "-" and by any token not listed above, so a misspelt token in a row acts as an
    // empty frame.
    return {};
}

} // namespace

class TunnelStatsFollowerTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        _log = std::make_unique<LogCapture>();
        _engine = std::make_unique<EngineFixture>();
        // Reset before the follower is built on it; the tests later read the outcome from this
        // same member.
        _session = TunnelSession{};
        _follower = std::make_unique<TunnelStatsFollower>(_session, _clock, 5ms);
    }
    void cleanup() {
        // Reverse order of init(): the follower goes while the engine it polls and the log still
        // exist.
        _follower.reset();
        _engine.reset();
        _log.reset();
    }

    // Empty frames count only in a row and only while connected; after each report the count
    // starts again. Frames that carry a session move the state as the engine reports it.
    void framesInARow_data() {
        QTest::addColumn<TunnelState>("initial");
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<int>("reports");
        QTest::addColumn<TunnelState>("expected");
        QTest::addColumn<bool>("errorKept");
        const auto row = [](const char* name, TunnelState initial, const QString& frames,
                            int reports, TunnelState expected, bool errorKept = false) {
            QTest::addRow("%s", name)
                << initial << frames.split(QLatin1Char(' ')) << reports << expected << errorKept;
        };
        row("two empty while connected", TunnelState::connected, "- -", 0, TunnelState::connected);
        row("the third empty while connected", TunnelState::connected, "- - -", 1,
            TunnelState::connected);
        // Two empty frames, a reset by "up", then two more: the run never reaches three, so
        // nothing is reported.
        row("a frame between starts the count again", TunnelState::connected, "- - up - -", 0,
            TunnelState::connected);
        row("six empty report twice", TunnelState::connected, "- - - - - -", 2,
            TunnelState::connected);
        row("empty while connecting", TunnelState::connecting, "- - -", 0, TunnelState::connecting);
        row("empty in error", TunnelState::error, "- - -", 0, TunnelState::error, true);
        // "up" turns error into connected and drops the error text; only then do the three empty
        // frames count, giving one report.
        row("a connected frame ends the error, then empty ones count", TunnelState::error,
            "up - - -", 1, TunnelState::connected);
        row("reconnecting", TunnelState::connected, "rc", 0, TunnelState::connecting);
        row("no session keeps the error", TunnelState::error, "down down", 0, TunnelState::error,
            true);
    }
    void framesInARow() {
        QFETCH(TunnelState, initial);
        QFETCH(QStringList, frames);
        QFETCH(int, reports);
        QFETCH(TunnelState, expected);
        QFETCH(bool, errorKept);
        _session.state = initial;
        if (initial == TunnelState::error) {
            // Gives the error rows a text to lose, so that errorKept tells a kept error from a
            // cleared one.
            _session.error = QStringLiteral("refused");
        }
        StandInEngine& engine = _engine->engine();
        for (const QString& token : frames) {
            engine.queueResult("TavrikGetStats", frameFor(token));
        }
        // After the script, frames that change nothing and break any run of empty ones.
        engine.setResult("TavrikGetStats", frameFor(QStringLiteral("down")));
        QSignalSpy ended(_follower.get(), &TunnelStatsFollower::sessionMayHaveEnded);
        const int before = engine.callCount("TavrikGetStats");
        _follower->start();
        QVERIFY(_follower->isRunning());
        // Waits for one call beyond the script: with five frames, for the sixth call. By then the
        // last scripted frame has been taken, and the fallback answers add no reports.
        QTRY_VERIFY_WITH_TIMEOUT(
            engine.callCount("TavrikGetStats") > before + static_cast<int>(frames.size()), 5000);
        _follower->cancel();
        QVERIFY(!_follower->isRunning());
        QCOMPARE(ended.count(), reports);
        QCOMPARE(_session.state, expected);
        QCOMPARE(_session.error.has_value(), errorKept);
        // Any frame that leaves the session connected starts the uptime when none runs.
        QCOMPARE(_session.connectedSince.has_value(), expected == TunnelState::connected);
    }

    // The uptime counts from the first connected frame and is not moved by the next ones.
    void theUptimeCountsFromTheFirstConnectedFrame() {
        _session.state = TunnelState::error;
        StandInEngine& engine = _engine->engine();
        engine.queueResult("TavrikGetStats", frameFor(QStringLiteral("up")));
        engine.setResult("TavrikGetStats", frameFor(QStringLiteral("up")));
        const Clock::WallTime first = _clock.wallNow();
        _follower->start();
        QTRY_VERIFY_WITH_TIMEOUT(_session.connectedSince.has_value(), 5000);
        _clock.advance(10s);
        const int seen = engine.callCount("TavrikGetStats");
        // Waits for two further calls, since the first could belong to a poll already under way
        // when the clock moved. A start time wrongly renewed would then show as 10 s late.
        QTRY_VERIFY_WITH_TIMEOUT(engine.callCount("TavrikGetStats") > seen + 1, 5000);
        _follower->cancel();
        QCOMPARE(*_session.connectedSince, first);
        QVERIFY(
            _log->contains(QStringLiteral("[tunnel_provider] error cleared — core reports up")));
    }

private:
    std::unique_ptr<LogCapture> _log;
    std::unique_ptr<EngineFixture> _engine;
    // Not rebuilt by init(), so an advance carries over into later tests; compare only with a
    // wallNow() read in the same test.
    FakeClock _clock;
    TunnelSession _session;
    std::unique_ptr<TunnelStatsFollower> _follower;
};

QTEST_GUILESS_MAIN(TunnelStatsFollowerTest)
#include "tst_tunnel_stats_follower.moc"
