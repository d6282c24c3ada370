/*
 * Drives SystemEventService through a MethodChannel and a FakeClock and reads the resulting events
 * from a signal spy. Events come from two sources: calls delivered on the channel, and a heartbeat
 * that finds too large a gap since its last tick. The heartbeat ticks on the real event loop while
 * the gap is measured on the fake clock, so a test can jump hours and wait only milliseconds.
 * Events are delivered on a later turn of the loop, so a test must let the loop run before it
 * counts them.
 */
#include "platform/host_platform.h"
#include "platform/method_channel.h"
#include "services/tunnel/system_event_service.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

// The spy stores signal arguments as QVariant, and value<SystemEvent>() needs the type known to
// the metatype system.
Q_DECLARE_METATYPE(SystemEvent)

class SystemEventServiceTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        _clock = std::make_unique<FakeClock>();
        _channel = std::make_unique<MethodChannel>(QStringLiteral("com.tavrik.tunnel/system"));
        // A tick every 10 ms keeps the waits short; a gap has to exceed 30 s to count as a wake.
        _service = std::make_unique<SystemEventService>(*_channel, *_clock,
                                                        SystemEventService::Timing{10ms, 30s});
        _spy = std::make_unique<QSignalSpy>(_service.get(), &SystemEventService::events);
    }
    void cleanup() {
        // Teardown runs against the order of construction, so the service is gone before the
        // channel it was given. The clock stays until the next init replaces it.
        _spy.reset();
        _service.reset();
        _channel.reset();
    }

    void heartbeatGapFiresWakeOnlyPastTheThreshold_data() {
        QTest::addColumn<qint64>("gapMicros");
        QTest::addColumn<int>("wakes");
        // The comparison is strict: a gap equal to the threshold gives no wake, one millisecond
        // more does.
        QTest::addRow("exactly 30 s") << qint64(30'000'000) << 0;
        QTest::addRow("30.001 s") << qint64(30'001'000) << 1;
        QTest::addRow("a night") << qint64(8LL * 3600 * 1'000'000) << 1;
    }
    void heartbeatGapFiresWakeOnlyPastTheThreshold() {
        QFETCH(qint64, gapMicros);
        QFETCH(int, wakes);
        LogCapture log;
        _clock->advance(std::chrono::microseconds(gapMicros));
        // For the row that expects 0 the compare below passes at once, so the ticks must already
        // have run for it to prove anything.
        _waitTicks();
        // The wake is delivered on a later turn, which a loaded machine may not have reached yet.
        QTRY_COMPARE_WITH_TIMEOUT(_spy->count(), wakes, 5000);
        if (wakes) {
            QCOMPARE(_spy->first().first().value<SystemEvent>(), SystemEvent::wake);
        }
        if (gapMicros == 30'001'000) {
            QVERIFY(log.contains(QStringLiteral(
                "[system_events] heartbeat gap 0:00:30.001000 > 0:00:30.000000 — firing wake")));
        }
        // Later ticks measure from the tick that reported the gap.
        _waitTicks();
        QCOMPARE(_spy->count(), wakes);
    }

    void runnerCallsBecomeEvents_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("event");
        QTest::addRow("wake") << "wake" << int(SystemEvent::wake);
        QTest::addRow("didBecomeActive") << "didBecomeActive" << int(SystemEvent::foreground);
        QTest::addRow("willSleep") << "willSleep" << int(SystemEvent::willSleep);
    }
    void runnerCallsBecomeEvents() {
        QFETCH(QString, method);
        QFETCH(int, event);
        LogCapture log;
        const QVariant answer = _channel->deliver({method, {}});
        QVERIFY(!answer.isValid());
        // Delivered after the step that raised it, never inside it.
        QCOMPARE(_spy->count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(_spy->count(), 1, 1000);
        QCOMPARE(int(_spy->first().first().value<SystemEvent>()), event);
        QVERIFY(log.contains(QStringLiteral("[system_events] native event: ") + method));
    }

    void runnerWakeIsNotReportedAgainByTheHeartbeat() {
        // The machine slept a minute; the runner reports it before the next tick.
        _clock->advance(60s);
        // The fake 60 s is over the 30 s threshold, so the next tick would add a second wake if
        // this call did not restart the measurement.
        _channel->deliver({QStringLiteral("wake"), {}});
        _waitTicks();
        QCOMPARE(_spy->count(), 1);
    }

    void unknownAndExtensionCallsAreOnlyLogged() {
        LogCapture log;
        QVERIFY(!_channel->deliver({QStringLiteral("frobnicate"), {}}).isValid());
        QVERIFY(
            !_channel
                 ->deliver({QStringLiteral("systemExtensionState"), QStringLiteral("activated")})
                 .isValid());
        _waitTicks();
        QCOMPARE(_spy->count(), 0);
        // The whole log is compared, so a heartbeat message or a second line for the unknown call
        // would fail here too.
        QCOMPARE(
            log.messages(),
            (QStringList{QStringLiteral("[system_events] native event: frobnicate"),
                         QStringLiteral("[system_events] native event: systemExtensionState"),
                         QStringLiteral("[system_events] system extension state: activated")}));
    }

    void hostPlatformIsWindows() {
        QCOMPARE(HostPlatform::instance().tag(), QStringLiteral("windows"));
    }

private:
    // Lets a few heartbeat ticks (10 ms apart) run.
    void _waitTicks() { QTest::qWait(50); }

    std::unique_ptr<FakeClock> _clock;
    std::unique_ptr<MethodChannel> _channel;
    std::unique_ptr<SystemEventService> _service;
    std::unique_ptr<QSignalSpy> _spy;
};

QTEST_GUILESS_MAIN(SystemEventServiceTest)
#include "tst_system_event_service.moc"
