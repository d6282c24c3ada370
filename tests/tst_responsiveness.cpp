// The window never stops answering: a watchdog on the UI thread records every turn of the event
// loop that came more than 50 ms late while the client does what users do most, and the run fails
// on any such stall that is not listed with its reason.

#include "app/auth_gate.h"
#include "screens/connect/banners/announcement_banner.h"
#include "screens/connect/connect_screen.h"
#include "screens/connect/power_button.h"
#include "services/tunnel/tunnel_provider.h"
#include "support/app_world.h"
#include "support/run_task.h"
#include "support/sanitized_build.h"
#include "support/stall_watchdog.h"
#include "toolkit/motion.h"

#include <QAbstractButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The limits hold for the ordinary build; a sanitized build runs several times slower.
constexpr bool kSanitized = kSanitizedBuild;

ConnectScreen* startSignedIn(AppWorld& world) {
    world.storeSession();
    TavrikApp& app = world.start(QSize(1280, 800));
    const auto screen = [&] { return app.window().findChild<ConnectScreen*>(); };
    if (!world.waitLoaded() ||
        !QTest::qWaitFor([&] { return app.gate().shown() == AuthGate::Shown::signedIn; }, 10000) ||
        !QTest::qWaitFor([&] { return screen() && screen()->isVisible(); }, 10000) ||
        !QTest::qWaitFor([&] { return !app.tunnel().configs().empty(); }, 10000)) {
        return nullptr;
    }
    // The answers of the start come in any order: the banners they bring (an announcement, the
    // update) are shown and painted once before a watch begins, as on every start.
    const auto bannersShown = [&] {
        auto* update = app.window().findChild<QWidget*>(u"dismissible-banner-update"_s);
        auto* announcement = app.window().findChild<AnnouncementBanner*>();
        return update && update->isVisible() && announcement && announcement->isVisible();
    };
    if (!QTest::qWaitFor(bannersShown, 10000)) {
        return nullptr;
    }
    QTest::qWait(100);
    return screen();
}

void press(ConnectScreen* screen) {
    QAbstractButton* button = screen->findChild<PowerButton*>()->button();
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

// Every core the test may run on kept busy for as long as the object lives.
class CpuHog {
public:
    CpuHog() {
        for (int n = 0; n < QThread::idealThreadCount(); ++n) {
            _threads.emplace_back([this] {
                while (!_stop.load(std::memory_order_relaxed)) {
                }
            });
        }
    }
    ~CpuHog() {
        _stop = true;
        for (std::thread& thread : _threads) {
            thread.join();
        }
    }
    CpuHog(const CpuHog&) = delete;
    CpuHog& operator=(const CpuHog&) = delete;

private:
    std::atomic<bool> _stop{false};
    std::vector<std::thread> _threads;
};

} // namespace

class ResponsivenessTest : public QObject {
    Q_OBJECT

private slots:
    void init() { Motion::setEnabled(true); }
    void cleanup() { Motion::setEnabled(false); }

    // The watchdog itself: a slot that works the thread for 120 ms is recorded and named; one
    // whose cause is allowed, or that runs inside an allowance, is listed but does not count. A
    // stall before the allowance began still counts. Beside a program that keeps every core busy
    // the verdicts are the same, and a thread that does nothing has no stall.
    void watchdogRecordsAndNamesAStall_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("counts");
        QTest::addColumn<bool>("busyMachine");
        QTest::addRow("counts") << u"slot"_s << true << false;
        QTest::addRow("allowed by its cause") << u"allowed slot"_s << false << false;
        QTest::addRow("over its cause's bound") << u"bounded slot"_s << true << false;
        QTest::addRow("inside an allowance") << u"allowance"_s << false << false;
        QTest::addRow("before an allowance") << u"before allowance"_s << true << false;
        QTest::addRow("over an allowance's limit") << u"over allowance"_s << true << false;
        QTest::addRow("inside a span allowed ahead") << u"allowed span"_s << false << false;
        QTest::addRow("counts, every core busy") << u"slot"_s << true << true;
        QTest::addRow("over an allowance's limit, every core busy")
            << u"over allowance"_s << true << true;
        QTest::addRow("inside an allowance, every core busy") << u"allowance"_s << false << true;
        QTest::addRow("nothing to do, every core busy") << u"idle"_s << false << true;
    }
    void watchdogRecordsAndNamesAStall() {
        QFETCH(QString, how);
        QFETCH(bool, counts);
        QFETCH(bool, busyMachine);
        std::optional<CpuHog> hog;
        if (busyMachine) {
            hog.emplace();
        }
        StallWatchdog watchdog;
        if (how == u"allowed slot"_s) {
            watchdog.allow(u"slow-slot"_s, u"a test of the list"_s);
        } else if (how == u"bounded slot"_s) {
            watchdog.allow(u"slow-slot"_s, u"a test of the list"_s, std::chrono::milliseconds(60));
        }
        QObject busy;
        busy.setObjectName(u"slow-slot"_s);
        // 120 ms of the thread's own work, however long the machine takes to give it.
        const auto spin = [] {
            const auto until = StallWatchdog::threadCpuTime() + std::chrono::milliseconds(120);
            while (StallWatchdog::threadCpuTime() < until) {
            }
        };
        watchdog.start();
        settle(std::chrono::milliseconds(50));
        if (how == u"idle"_s) {
            settle(std::chrono::milliseconds(300));
            watchdog.stop();
            QVERIFY2(watchdog.stalls().isEmpty(), qPrintable(watchdog.report()));
            return;
        }
        if (how.endsWith(u"slot"_s) || how == u"allowed span"_s) {
            if (how == u"allowed span"_s) {
                watchdog.allowFor(std::chrono::milliseconds(300), u"a page is pushed"_s,
                                  std::chrono::milliseconds(500));
            }
            QTimer::singleShot(0, &busy, spin);
            QTRY_COMPARE(watchdog.stalls().size(), 1);
        } else {
            if (how == u"before allowance"_s) {
                spin();
            }
            {
                const StallWatchdog::Allowance step(watchdog, u"a step that rebuilds"_s,
                                                    how == u"over allowance"_s
                                                        ? std::chrono::milliseconds(60)
                                                        : std::chrono::milliseconds::max());
                if (how != u"before allowance"_s) {
                    spin();
                }
            }
            QCOMPARE(watchdog.stalls().size(), 1);
        }
        watchdog.stop();
        const StallWatchdog::Stall& stall = watchdog.stalls().first();
        QVERIFY(stall.late >= std::chrono::milliseconds(60));
        if (how.endsWith(u"slot"_s)) {
            QVERIFY2(stall.what.contains(u"slow-slot"_s), qPrintable(stall.what));
        }
        QCOMPARE(watchdog.unlisted().size(), counts ? 1 : 0);
        QCOMPARE(watchdog.worst(), stall.late);
        QCOMPARE(watchdog.worstOutsideAllowances() >= stall.late,
                 how.endsWith(u"slot"_s) || how == u"before allowance"_s);
    }

    // Fifty connects and disconnects through the power button, with its animations.
    void fiftyConnectsAndDisconnectsNeverStall() {
        if (kSanitized) {
            QSKIP("the stall limit holds for the ordinary build");
        }
        AppWorld world;
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        TunnelProvider& tunnel = world.app().tunnel();
        StallWatchdog watchdog;
        watchdog.start();
        for (int cycle = 0; cycle < 50; ++cycle) {
            press(screen);
            QTRY_COMPARE_WITH_TIMEOUT(tunnel.state(), TunnelState::connected, 20000);
            settle(std::chrono::milliseconds(20));
            press(screen);
            QTRY_COMPARE_WITH_TIMEOUT(tunnel.state(), TunnelState::disconnected, 20000);
            settle(std::chrono::milliseconds(20));
        }
        watchdog.stop();
        qInfo("worst stall over 50 cycles: %lld ms\n%s", qint64(watchdog.worst().count()),
              qPrintable(watchdog.report()));
        QVERIFY2(watchdog.unlisted().isEmpty(), qPrintable(watchdog.report()));
    }

    // The engine loses the network while it starts: the start fails late, the window answers
    // all along, and the next press starts again.
    void networkLossDuringAConnectNeverStalls() {
        if (kSanitized) {
            QSKIP("the stall limit holds for the ordinary build");
        }
        AppWorld world;
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        TunnelProvider& tunnel = world.app().tunnel();
        StandInEngine& engine = world.engine.engine();
        StallWatchdog watchdog;
        watchdog.start();
        engine.setDelay("TavrikStartDesktopVPN", 600);
        engine.queueResult("TavrikStartDesktopVPN", "network is unreachable");
        press(screen);
        QTRY_COMPARE(tunnel.state(), TunnelState::connecting);
        QTRY_COMPARE_WITH_TIMEOUT(tunnel.state(), TunnelState::error, 20000);
        engine.setDelay("TavrikStartDesktopVPN", 0);
        press(screen);
        QTRY_COMPARE_WITH_TIMEOUT(tunnel.state(), TunnelState::connected, 20000);
        watchdog.stop();
        qInfo("worst stall: %lld ms\n%s", qint64(watchdog.worst().count()),
              qPrintable(watchdog.report()));
        QVERIFY2(watchdog.unlisted().isEmpty(), qPrintable(watchdog.report()));
    }
};

QTEST_MAIN(ResponsivenessTest)
#include "tst_responsiveness.moc"
