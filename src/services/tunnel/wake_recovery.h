#pragma once

#include "core/clock.h"
#include "services/tunnel/tunnel_session.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ConnectionCycle;
class ConnectivityMonitor;
class ServerList;
class SystemEventService;
enum class SystemEvent;

// The connection controller's answer to the system's events: after a wake, or a return to the
// foreground that finds a connect stuck, an active session is torn down, the host's networking
// recovered and the session started again; before sleep the connectivity monitor stops. One wake
// cycle at a time, and none while a connect is in flight.
class WakeRecovery : public QObject {
    Q_OBJECT

public:
    // Every reference must outlive this object. `autoConnect` is only printed: the reconnect does
    // not depend on it.
    WakeRecovery(SystemEventService& events, ConnectionCycle& cycle, const TunnelSession& session,
                 const ServerList& servers, ConnectivityMonitor& monitor, const Clock& clock,
                 Clock::Microseconds foregroundRecovery, std::function<bool()> autoConnect,
                 QObject* parent = nullptr);

    // Follows the events, replacing an earlier subscription.
    void bind();
    void unbind();

    // A return to the foreground recovers a connection stuck in `connecting` for `after` or more
    // that no connect is working on.
    static bool foregroundShouldRecover(bool connectPending,
                                        std::optional<Clock::WallTime> connectingSince,
                                        Clock::WallTime now, TunnelState state,
                                        Clock::Microseconds after);

private:
    void _onSystemEvent(SystemEvent event);
    QCoro::Task<> _handleWake(QString reason);

    SystemEventService& _events;
    ConnectionCycle& _cycle;
    const TunnelSession& _session;
    const ServerList& _servers;
    ConnectivityMonitor& _monitor;
    const Clock& _clock;
    const Clock::Microseconds _foregroundRecovery;
    const std::function<bool()> _autoConnect;
    QMetaObject::Connection _connection;
    bool _inFlight = false;
};
