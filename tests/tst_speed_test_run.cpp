// The speed test's run without a window: on the connected server and on every server in turn,
// through the stand-in engine's measurement service and the real tunnel controller, and what a
// stop or the run's end does to the measurement under way and to a switch that has begun.

#include "core/async/fire_and_forget.h"
#include "services/speed_test/speed_test_run.h"
#include "services/tunnel/tunnel_provider.h"
#include "support/speed_test_fixture.h"
#include "support/tunnel_fixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(SpeedTestRun::Refusal)

namespace {

using speed_test_fixture::labels;

const QString kA = u"10.0.0.1:443"_s;
const QString kB = u"10.0.0.2:443"_s;
const QString kC = u"10.0.0.3:443"_s;

SpeedTestRun::Timing shortTiming() {
    return {.switchCheck = 10ms, .switchLimit = 300ms};
}

// A loaded tunnel on the stand-in engine, a service on its settings and a run over both.
class RunWorld {
public:
    explicit RunWorld(SpeedTestRun::Timing timing = shortTiming())
        : service(fixture.settings, speed_test_fixture::shortSettings())
        , run(std::make_unique<SpeedTestRun>(service, tunnel(), timing))
        , dials(tunnel(), engine()) {
        fixture.load();
        engine().setMeasurementDuration(speed_test_fixture::kEnginePhaseMs);
    }

    void addServers(const QStringList& servers) {
        for (const QString& server : servers) {
            tunnel().addConfig(TunnelFixture::config(server));
        }
    }
    bool connect() {
        fireAndForget(tunnel().connect(), u"test connect"_s);
        return QTest::qWaitFor([this] { return tunnel().state() == TunnelState::connected; }, 3000);
    }
    bool waitForPhase(SpeedTestPhase phase, int position) {
        return QTest::qWaitFor([&] { return run->phase() == phase && run->position() == position; },
                               15000);
    }
    // The run has gone through its list: no longer running, and done.
    bool waitForEnd() {
        return QTest::qWaitFor(
            [&] { return !run->isRunning() && run->phase() == SpeedTestPhase::done; }, 15000);
    }
    QList<SpeedTestResult> stored() { return service.loadHistory(); }

    TunnelProvider& tunnel() { return fixture.provider(); }
    StandInEngine& engine() { return fixture.engine(); }

    TunnelFixture fixture;
    SpeedTestService service;
    std::unique_ptr<SpeedTestRun> run;
    speed_test_fixture::DialLog dials;
};

} // namespace

class SpeedTestRunTest : public QObject {
    Q_OBJECT

private slots:
    void globalProgressSpreadsThePhasesOverTheServers_data() {
        QTest::addColumn<SpeedTestPhase>("phase");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("total");
        QTest::addColumn<double>("expected");
        using P = SpeedTestPhase;
        QTest::addRow("one server, latency") << P::latency << 0.0 << 1 << 1 << 0.0;
        QTest::addRow("one server, download starts") << P::download << 0.0 << 1 << 1 << 0.2;
        QTest::addRow("one server, download ends") << P::download << 1.0 << 1 << 1 << 0.6;
        QTest::addRow("one server, upload half") << P::upload << 0.5 << 1 << 1 << 0.8;
        QTest::addRow("one server, upload ends") << P::upload << 1.0 << 1 << 1 << 1.0;
        QTest::addRow("one server, done") << P::done << 0.0 << 1 << 1 << 1.0;
        QTest::addRow("one server, error") << P::error << 0.7 << 1 << 1 << 0.0;
        QTest::addRow("4 servers, second at upload 0.5") << P::upload << 0.5 << 2 << 4 << 0.45;
        QTest::addRow("4 servers, first at latency") << P::latency << 0.0 << 1 << 4 << 0.0;
        QTest::addRow("2 servers, first at download 0.5") << P::download << 0.5 << 1 << 2 << 0.2;
        QTest::addRow("2 servers, position 0") << P::download << 0.5 << 0 << 2 << 0.2;
        QTest::addRow("4 servers, last done") << P::done << 0.0 << 4 << 4 << 1.0;
    }
    void globalProgressSpreadsThePhasesOverTheServers() {
        QFETCH(SpeedTestPhase, phase);
        QFETCH(double, fraction);
        QFETCH(int, position);
        QFETCH(int, total);
        QFETCH(double, expected);
        QCOMPARE(SpeedTestRun::globalProgress(phase, fraction, position, total), expected);
    }

    // A start that has nothing to measure says why and touches neither the tunnel nor the run.
    void aStartWithNothingToMeasureIsRefused_data() {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<SpeedTestRun::Refusal>("refusal");
        QTest::addRow("not connected") << false << SpeedTestRun::Refusal::notConnected;
        QTest::addRow("connected, no server") << true << SpeedTestRun::Refusal::noServer;
    }
    void aStartWithNothingToMeasureIsRefused() {
        QFETCH(bool, connected);
        QFETCH(SpeedTestRun::Refusal, refusal);
        RunWorld w;
        w.tunnel().syncManagedConfigs({TunnelFixture::config(kA)});
        if (connected) {
            QVERIFY(w.connect());
            // The account took its servers away; the session stays up.
            w.tunnel().syncManagedConfigs({});
            QVERIFY(w.tunnel().configs().empty());
            QCOMPARE(w.tunnel().state(), TunnelState::connected);
        }
        QSignalSpy refused(w.run.get(), &SpeedTestRun::refused);
        w.run->start(SpeedTestRun::Scope::activeServer);
        QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 1, 2000);
        QCOMPARE(refused.at(0).at(0).value<SpeedTestRun::Refusal>(), refusal);
        QVERIFY(!w.run->isRunning());
        QVERIFY(!w.run->isMeasuring());
        QCOMPARE(w.run->position(), 0);
        QCOMPARE(w.run->total(), 0);
        QCOMPARE(w.engine().callCount("TavrikStopTunnel"), 0);
    }

    // Every server of a run over all is measured on a session to that very server, also while the
    // user has pinned another one; the pin stays, and so does the last switch.
    void runAllWithAPinDialsEveryServer() {
        RunWorld w;
        w.addServers({kA, kB, kC});
        w.tunnel().pinServer(kB);
        QVERIFY(w.connect());
        QCOMPARE(w.dials.dialed(), QStringList{kB});
        QSignalSpy finished(w.run.get(), &SpeedTestRun::finished);
        QVERIFY(w.run->canRunAll());
        w.run->start(SpeedTestRun::Scope::allServers);
        QVERIFY(w.waitForEnd());
        QCOMPARE(finished.size(), 1);
        QCOMPARE(w.dials.dialed(), (QStringList{kB, kA, kB, kC}));
        QCOMPARE(w.tunnel().pinnedServer(), std::optional(kB));
        QCOMPARE(labels(w.run->results()),
                 (QStringList{u"10.0.0.1"_s, u"10.0.0.2"_s, u"10.0.0.3"_s}));
        QCOMPARE(w.run->results()[2].serverAddress(), kC);
        for (const SpeedTestResult& r : w.run->results()) {
            QVERIFY2(!r.sample().error(), qPrintable(r.sample().error().value_or(QString())));
        }
        QCOMPARE(w.run->serverLabel(), u"10.0.0.3"_s);
        QCOMPARE(w.run->progress(), 0.0);
        QCOMPARE(w.tunnel().state(), TunnelState::connected);
        QCOMPARE(w.tunnel().activeConfig()->server(), kC);
        QCOMPARE(w.stored().size(), 3);
    }

    void aServerThatNeverConnectsIsSkipped() {
        RunWorld w;
        w.addServers({kA, kB, kC});
        QVERIFY(w.connect());
        QSignalSpy refused(w.run.get(), &SpeedTestRun::refused);
        // The switch to the second server fails to start and never reaches connected.
        w.engine().queueResult(w.dials.startExport(), "handshake refused");
        w.run->start(SpeedTestRun::Scope::allServers);
        QVERIFY(w.waitForEnd());
        QCOMPARE(labels(w.run->results()), (QStringList{u"10.0.0.1"_s, u"10.0.0.3"_s}));
        QCOMPARE(w.dials.dialed(), (QStringList{kA, kC}));
        QCOMPARE(refused.size(), 0);
    }

    // Stop during the first of three: nothing else is switched to or measured, and the first
    // measurement's late result belongs to this run alone. Until that measurement has ended
    // nothing new starts: two measurements at once would share the tunnel and skew each other.
    void stopDuringTheFirstOfThree_data() {
        QTest::addColumn<bool>("startAgain");
        QTest::addRow("waiting") << false;
        QTest::addRow("started again once it ended") << true;
    }
    void stopDuringTheFirstOfThree() {
        QFETCH(bool, startAgain);
        RunWorld w;
        w.addServers({kA, kB, kC});
        QVERIFY(w.connect());
        QSignalSpy finished(w.run.get(), &SpeedTestRun::finished);
        w.run->start(SpeedTestRun::Scope::allServers);
        QVERIFY(w.waitForPhase(SpeedTestPhase::download, 1));
        w.run->stop();
        QVERIFY(!w.run->isRunning());
        QCOMPARE(w.run->phase(), SpeedTestPhase::idle);
        QCOMPARE(w.run->position(), 0);
        QCOMPARE(w.run->total(), 0);
        QCOMPARE(w.run->progress(), 0.0);
        QVERIFY(w.run->isMeasuring());
        QVERIFY(!w.run->canStart());
        QVERIFY(!w.run->canRunAll());
        // A start while the measurement goes on does nothing.
        w.run->start(SpeedTestRun::Scope::activeServer);
        QTest::qWait(50);
        QVERIFY(!w.run->isRunning());
        QVERIFY(QTest::qWaitFor([&] { return !w.run->results().isEmpty(); }, 15000));
        QVERIFY(!w.run->isMeasuring());
        QVERIFY(w.run->canStart());
        QVERIFY(w.run->canRunAll());
        if (!startAgain) {
            QTest::qWait(100);
            QCOMPARE(labels(w.run->results()), QStringList{u"10.0.0.1"_s});
            QCOMPARE(w.run->phase(), SpeedTestPhase::idle);
            QCOMPARE(finished.size(), 0);
        } else {
            w.run->start(SpeedTestRun::Scope::activeServer);
            QVERIFY(QTest::qWaitFor([&] { return w.run->isRunning(); }, 2000));
            QVERIFY(w.waitForEnd());
            QTRY_COMPARE_WITH_TIMEOUT(w.stored().size(), 2, 15000);
            QCOMPARE(w.run->results().size(), 1);
            QCOMPARE(finished.size(), 1);
        }
        QCOMPARE(w.dials.dialed(), QStringList{kA});
        QCOMPARE(w.dials.starts(), 1);
        QCOMPARE(w.tunnel().activeConfig()->server(), kA);
    }

    // A switch to the next server that has begun goes on to its connect when the run is stopped
    // or goes away meanwhile, whichever engine call the switch is waiting for: the tunnel is left
    // on that server, nothing is measured on it, and no further server is tried.
    void stopOrDeleteDuringASwitchLeavesTheTunnelOnItsServer_data() {
        QTest::addColumn<bool>("duringDisconnect");
        QTest::addColumn<bool>("remove");
        QTest::addRow("stop during the disconnect") << true << false;
        QTest::addRow("stop during the connect") << false << false;
        QTest::addRow("delete during the disconnect") << true << true;
        QTest::addRow("delete during the connect") << false << true;
    }
    void stopOrDeleteDuringASwitchLeavesTheTunnelOnItsServer() {
        QFETCH(bool, duringDisconnect);
        QFETCH(bool, remove);
        // The held engine call must not run into the wait for the connected state.
        SpeedTestRun::Timing timing = shortTiming();
        timing.switchLimit = std::chrono::minutes(1);
        RunWorld w(timing);
        w.addServers({kA, kB, kC});
        QVERIFY(w.connect());
        const char* held = duringDisconnect ? "TavrikStopTunnel" : w.dials.startExport();
        w.engine().setDelay(held, 60000);
        w.run->start(SpeedTestRun::Scope::allServers);
        const TunnelState switching =
            duringDisconnect ? TunnelState::disconnecting : TunnelState::connecting;
        QVERIFY(QTest::qWaitFor([&] { return w.tunnel().state() == switching; }, 15000));
        QCOMPARE(labels(w.run->results()), QStringList{u"10.0.0.1"_s});
        if (remove) {
            w.run.reset();
        } else {
            w.run->stop();
            QVERIFY(!w.run->isRunning());
        }
        w.engine().setDelay(held, 0);
        w.engine().releaseDelays();
        QTRY_COMPARE_WITH_TIMEOUT(w.tunnel().state(), TunnelState::connected, 5000);
        QCOMPARE(w.tunnel().activeConfig()->server(), kB);
        QTest::qWait(200);
        QCOMPARE(w.dials.dialed(), (QStringList{kA, kB}));
        QCOMPARE(w.dials.starts(), 2);
        QCOMPARE(w.tunnel().state(), TunnelState::connected);
        QCOMPARE(labels(w.stored()), QStringList{u"10.0.0.1"_s});
        if (!remove) {
            QCOMPARE(labels(w.run->results()), QStringList{u"10.0.0.1"_s});
            QVERIFY(w.run->canStart());
        }
    }
};

QTEST_MAIN(SpeedTestRunTest)
#include "tst_speed_test_run.moc"
