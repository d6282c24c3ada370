#pragma once

#include "core/clock.h"

#include <QObject>
#include <QTimer>

#include <chrono>

class MethodChannel;
struct MethodCall;

// The system events that matter to the tunnel.
enum class SystemEvent { wake, foreground, willSleep };

// Turns the host runner's calls into system events and keeps a heartbeat of its own, so a sleep the
// runner did not report still reaches the tunnel as a wake. Events are delivered after the step
// that raised them has finished.
class SystemEventService : public QObject {
    Q_OBJECT

public:
    struct Timing {
        std::chrono::milliseconds heartbeatPeriod{std::chrono::seconds(10)};
        Clock::Microseconds gapThreshold{std::chrono::seconds(30)};
    };

    // Installs itself as the channel's handler and starts the heartbeat.
    SystemEventService(MethodChannel& channel, const Clock& clock, Timing timing,
                       QObject* parent = nullptr);
    ~SystemEventService() override;

    // The process's service, created at first use on the runner's system channel.
    static SystemEventService& instance();

signals:
    void events(SystemEvent event);

private:
    QVariant _onCall(const MethodCall& call);
    void _tick();
    void _emit(SystemEvent event);

    MethodChannel& _channel;
    const Clock& _clock;
    const Timing _timing;
    QTimer _heartbeat;
    Clock::WallTime _lastTick;
};
