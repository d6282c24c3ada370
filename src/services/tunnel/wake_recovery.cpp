/*
 * Turns system events into one recovery sequence: disconnect, recover the host's networking,
 * connect again. A wake starts it unconditionally, a return to the foreground only when a
 * connection has been stuck long enough, and a coming sleep just stops the monitor. The session is
 * only read here; the connection cycle does the dialling. The sequence suspends at each engine
 * step, so a flag keeps a second one out and a guarded pointer detects this object's deletion in
 * between.
 */
#include "services/tunnel/wake_recovery.h"

#include "core/async/fire_and_forget.h"
#include "core/failure_text.h"
#include "services/engine/tavrik_bridge.h"
#include "services/tunnel/connection_cycle.h"
#include "services/tunnel/connectivity_monitor.h"
#include "services/tunnel/server_list.h"
#include "services/tunnel/system_event_service.h"

#include <QPointer>

using namespace Qt::StringLiterals;

WakeRecovery::WakeRecovery(SystemEventService& events, ConnectionCycle& cycle,
                           const TunnelSession& session, const ServerList& servers,
                           ConnectivityMonitor& monitor, const Clock& clock,
                           Clock::Microseconds foregroundRecovery,
                           std::function<bool()> autoConnect, QObject* parent)
    : QObject(parent)
    , _events(events)
    , _cycle(cycle)
    , _session(session)
    , _servers(servers)
    , _monitor(monitor)
    , _clock(clock)
    , _foregroundRecovery(foregroundRecovery)
    , _autoConnect(std::move(autoConnect)) {}

// With `after` at 20 seconds and an attempt begun at 12:00:00, a return at 12:00:19 is left alone
// and one at 12:00:20 recovers. Without a recorded start the answer is no. The times are
// wall-clock times, so a clock set back makes the age negative and postpones recovery.
bool WakeRecovery::foregroundShouldRecover(bool connectPending,
                                           std::optional<Clock::WallTime> connectingSince,
                                           Clock::WallTime now, TunnelState state,
                                           Clock::Microseconds after) {
    return !connectPending && state == TunnelState::connecting && connectingSince &&
           now - *connectingSince >= after;
}

void WakeRecovery::bind() {
    // Without this a second bind would deliver each event twice. On the first call the handle is
    // empty and disconnecting it does nothing.
    unbind();
    _connection = QObject::connect(&_events, &SystemEventService::events, this,
                                   &WakeRecovery::_onSystemEvent);
}

void WakeRecovery::unbind() {
    QObject::disconnect(_connection);
}

void WakeRecovery::_onSystemEvent(SystemEvent event) {
    switch (event) {
    case SystemEvent::wake:
        fireAndForget(_handleWake(u"wake"_s), u"wake cycle"_s);
        break;
    case SystemEvent::foreground:
        if (foregroundShouldRecover(_cycle.connectPending(), _session.connectingSince,
                                    _clock.wallNow(), _session.state, _foregroundRecovery)) {
            fireAndForget(_handleWake(u"foreground"_s), u"wake cycle"_s);
        }
        break;
    case SystemEvent::willSleep:
        _monitor.stop();
        break;
    }
}

QCoro::Task<> WakeRecovery::_handleWake(QString reason) {
    if (_inFlight) {
        tunnelLog.line(u"system %1 ignored — a wake cycle is still in flight"_s, reason);
        co_return;
    }
    if (_cycle.connectPending()) {
        tunnelLog.line(u"system %1 ignored — a connect is still in flight"_s, reason);
        co_return;
    }
    // Each co_await below may resume after this object was deleted, so `self` is checked before
    // any member is touched again.
    QPointer self(this);
    _inFlight = true;
    try {
        tunnelLog.line(u"system %1 — recovering tunnel (state=%2, autoConnect=%3, hasConfig=%4)"_s,
                       reason, tunnelStateName(_session.state), tunnelTruth(_autoConnect()),
                       tunnelTruth(_servers.activeConfig().has_value()));
        // Taken before the teardown, which moves the state; read afterwards, it would no longer
        // show that there was a session to restore. An error counts as active, so a failed session
        // is dialled again too.
        const bool wasActive = _session.state == TunnelState::connected ||
                               _session.state == TunnelState::connecting ||
                               _session.state == TunnelState::error;
        if (!wasActive) {
            tunnelLog.line(u"nothing to recover — state=%1 is not an active session"_s,
                           tunnelStateName(_session.state));
        } else {
            co_await _cycle.disconnect();
            if (!self) {
                co_return;
            }
            tunnelLog.line(u"wake: previous session torn down"_s);
        }
        // Runs even when no session was active, so a plain wake still recovers the networking.
        co_await TavrikBridge::recoverNetworking();
        if (!self) {
            co_return;
        }
        if (wasActive && _servers.activeConfig()) {
            ConnectionCycle::DialRequest ownChoice;
            co_await _cycle.connect(std::move(ownChoice));
            if (!self) {
                co_return;
            }
            // A failed start ends up in the session's error rather than as an exception, so the
            // outcome is read from there.
            if (_session.error) {
                tunnelLog.line(u"wake: reconnect settled as %1 (%2)"_s,
                               tunnelStateName(_session.state), *_session.error);
            } else {
                tunnelLog.line(u"wake: reconnect settled as %1"_s, tunnelStateName(_session.state));
            }
        }
    } catch (...) {
        if (!self) {
            co_return;
        }
        tunnelLog.line(u"wake recovery failed: %1"_s, currentFailureText());
    }
    // Reached after success and after a caught failure alike; if the flag stayed set, every later
    // wake would be ignored.
    _inFlight = false;
    tunnelLog.line(u"wake cycle finished (%1)"_s, reason);
}
