/*
 * Runs ConnectivityMonitor with real lookups at a 10 ms period and counts its two signals with
 * spies. A test moves between a working and a lost network by changing the host name, then waits
 * for a count to be reached or lets time pass to show that it stays put. The counts add up over a
 * test, so a second loss is expected as 2.
 */
#include "services/tunnel/connectivity_monitor.h"
#include "support/run_task.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Resolves through the system's hosts file, without a network.
const QString kResolvable = u"localhost"_s;
// The resolver refuses an empty name at once.
const QString kUnresolvable;

} // namespace

class ConnectivityMonitorTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        _monitor = std::make_unique<ConnectivityMonitor>(kResolvable, 10ms);
        // The spies are attached before any test calls start, so no signal can be missed.
        _lost = std::make_unique<QSignalSpy>(_monitor.get(), &ConnectivityMonitor::networkLost);
        _recovered =
            std::make_unique<QSignalSpy>(_monitor.get(), &ConnectivityMonitor::networkRecovered);
    }
    void cleanup() {
        _recovered.reset();
        _lost.reset();
        _monitor.reset();
    }

    void aLossIsReportedOnceAndTheRecoveryOnce() {
        _monitor->setHost(kUnresolvable);
        _monitor->start();
        QTRY_COMPARE_WITH_TIMEOUT(_lost->count(), 1, 2000);
        // Later failures of the same loss say nothing more.
        settle();
        // QTRY_COMPARE stops waiting as soon as the count reaches 1, so a repeated signal would
        // show only in this second look.
        QCOMPARE(_lost->count(), 1);
        QCOMPARE(_recovered->count(), 0);

        _monitor->setHost(kResolvable);
        QTRY_COMPARE_WITH_TIMEOUT(_recovered->count(), 1, 2000);
        settle();
        QCOMPARE(_recovered->count(), 1);

        // A second loss is a new one.
        _monitor->setHost(kUnresolvable);
        QTRY_COMPARE_WITH_TIMEOUT(_lost->count(), 2, 2000);
    }

    void aWorkingNetworkReportsNothing() {
        _monitor->start();
        settle();
        QCOMPARE(_lost->count(), 0);
        QCOMPARE(_recovered->count(), 0);
    }

    void aStartForgetsAnEarlierLoss() {
        _monitor->setHost(kUnresolvable);
        _monitor->start();
        QTRY_COMPARE_WITH_TIMEOUT(_lost->count(), 1, 2000);
        _monitor->setHost(kResolvable);
        // Without this second start the change of host would be reported as a recovery, as in the
        // test of loss and recovery above.
        _monitor->start();
        settle();
        QCOMPARE(_recovered->count(), 0);
    }

    void aStoppedMonitorReportsNothing() {
        _monitor->setHost(kUnresolvable);
        _monitor->start();
        QTRY_COMPARE_WITH_TIMEOUT(_lost->count(), 1, 2000);
        _monitor->stop();
        // The host resolves again, so a monitor that was still running would report a recovery
        // here.
        _monitor->setHost(kResolvable);
        settle();
        QCOMPARE(_recovered->count(), 0);
        // Started again, it looks up from scratch.
        _monitor->setHost(kUnresolvable);
        _monitor->start();
        QTRY_COMPARE_WITH_TIMEOUT(_lost->count(), 2, 2000);
    }

    void theFirstLookupWaitsForAPeriod() {
        // The host cannot be resolved, so a lookup made right at the start would show up as a
        // loss.
        ConnectivityMonitor slow(kUnresolvable, 1h);
        QSignalSpy lost(&slow, &ConnectivityMonitor::networkLost);
        slow.start();
        settle();
        QCOMPARE(lost.count(), 0);
    }

private:
    std::unique_ptr<ConnectivityMonitor> _monitor;
    std::unique_ptr<QSignalSpy> _lost;
    std::unique_ptr<QSignalSpy> _recovered;
};

QTEST_GUILESS_MAIN(ConnectivityMonitorTest)
#include "tst_connectivity_monitor.moc"
