/*
 * Moves the tunnel session between disconnected, connecting, connected, disconnecting and error.
 * connect and disconnect each run as a shared operation that first waits for the opposite one and
 * then does its work in _doConnect or _doDisconnect. These and the reconciliation write the same
 * TunnelSession and emit changed after a move, so the reconciliation steps back while either
 * operation runs. This object can be destroyed during a co_await, which is why the coroutines hold
 * a QPointer to it and test that before they touch a member again.
 */
#include "services/tunnel/connection_cycle.h"

#include "core/async/fire_and_forget.h"
#include "core/async/with_timeout.h"
#include "core/failure_text.h"
#include "services/engine/tavrik_bridge.h"
#include "services/tunnel/connectivity_monitor.h"
#include "services/tunnel/server_list.h"
#include "services/tunnel/tunnel_stats_follower.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

const QString kBiometricCanceled = u"biometric_required_canceled"_s;
const QString kNoServerSelected = u"No server selected"_s;
// The limit the time-out message names.
constexpr auto kNominalStartTimeout = std::chrono::seconds(20);

} // namespace

ConnectionCycle::ConnectionCycle(TunnelSession& session, const ServerList& servers,
                                 TunnelStatsFollower& stats, ConnectivityMonitor& monitor,
                                 const Clock& clock, std::chrono::milliseconds startTimeout,
                                 Hooks hooks, QObject* parent)
    : QObject(parent)
    , _session(session)
    , _servers(servers)
    , _stats(stats)
    , _monitor(monitor)
    , _clock(clock)
    , _startTimeout(startTimeout)
    , _hooks(std::move(hooks)) {
    // With this as the context object, the connection ends with the cycle although the statistics
    // follower outlives it.
    QObject::connect(&_stats, &TunnelStatsFollower::sessionMayHaveEnded, this, [this] {
        fireAndForget(reconcileWithPlatform(), u"reconcile after empty frames"_s);
    });
}

// A client that is itself changing state is left alone. Otherwise only a clear contradiction leads
// to action: "connected" against a client in error gives adopt, "disconnected" against a connected
// client gives release. "disconnected" against an error gives none, so the error stays visible,
// and an engine state with another name also gives none.
PlatformSync ConnectionCycle::platformSyncAction(const QString& engineState, TunnelState current) {
    if (current == TunnelState::connecting || current == TunnelState::disconnecting) {
        return PlatformSync::none;
    }
    if (engineState == "connected"_L1) {
        return current == TunnelState::connected ? PlatformSync::none : PlatformSync::adopt;
    }
    if (engineState == "disconnected"_L1) {
        return current == TunnelState::connected ? PlatformSync::release : PlatformSync::none;
    }
    return PlatformSync::none;
}

// --- Single flight -----------------------------------------------------------------------------

QCoro::Task<> ConnectionCycle::connect(DialRequest request) {
    // A call that joins a connect in progress leaves its own request unused. The request is handed
    // on by value, so it lives in the coroutine's frame and does not depend on the lambda.
    return _pendingConnect.run(
        [this, request = std::move(request)] { return _connectWhenStopped(request); });
}

QCoro::Task<> ConnectionCycle::_connectWhenStopped(DialRequest request) {
    QPointer self(this);
    // Only the later of the two operations waits. A further call of the earlier kind joins the one
    // that is running, so the two cannot end up waiting for each other.
    co_await _pendingDisconnect.settled();
    if (!self) {
        co_return;
    }
    co_await _doConnect(std::move(request));
}

QCoro::Task<> ConnectionCycle::disconnect() {
    return _pendingDisconnect.run([this] { return _disconnectWhenStarted(); });
}

QCoro::Task<> ConnectionCycle::_disconnectWhenStarted() {
    QPointer self(this);
    co_await _pendingConnect.settled();
    if (!self) {
        co_return;
    }
    co_await _doDisconnect();
}

// --- Connect -----------------------------------------------------------------------------------

QCoro::Task<> ConnectionCycle::_doConnect(DialRequest request) {
    QPointer self(this);
    const int namedIndex = request.server ? _servers.indexOf(*request.server) : -1;
    // A named request needs its server in the list and an unnamed one needs an active
    // configuration. A named server that is gone has index -1 and ends here instead of dialling
    // another server.
    if (request.named ? namedIndex < 0 : !_servers.activeConfig()) {
        _enterError(kNoServerSelected, false);
        co_return;
    }
    const TunnelState state = _session.state;
    // Disconnected and error pass this test, so a connect can be repeated directly after a
    // failure.
    if (state == TunnelState::connecting || state == TunnelState::connected ||
        state == TunnelState::disconnecting) {
        tunnelLog.line(u"connect ignored — state is %1"_s, tunnelStateQualifiedName(state));
        co_return;
    }
    // After a failed start the recovery watch may still be following the statistics; it must not
    // run into the new attempt.
    _stats.cancel();
    if (!request.named) {
        _hooks.resolveDialTarget();
    } else if (namedIndex != _servers.activeIndex()) {
        _hooks.selectConfig(namedIndex);
    }
    // Asked again because the hooks above can change which configuration is active.
    if (!_servers.activeConfig()) {
        _enterError(kNoServerSelected, false);
        co_return;
    }
    // Set before the prompt, so listeners see the attempt while the user is still deciding.
    // connectedSince has to be cleared here because it is filled after the start only when empty;
    // an old value would otherwise count for the new session.
    _session.state = TunnelState::connecting;
    _session.connectingSince = _clock.wallNow();
    _session.error.reset();
    _session.connectedSince.reset();
    emit changed();

    const bool confirmed = co_await _hooks.confirmConnect();
    if (!self) {
        co_return;
    }
    if (!confirmed) {
        _enterError(kBiometricCanceled, false);
        co_return;
    }

    // Taken after the prompt: the list may have changed while it was open.
    const std::optional<TunnelConfig> target = _servers.activeConfig();
    if (!target) {
        _enterError(kNoServerSelected, false);
        co_return;
    }
    // _start reports through its result: no value means success, a text is the reason for the
    // failure.
    const std::optional<QString> failure =
        co_await _start(_hooks.configToStart(*target, std::move(request.splitRules)));
    if (!self) {
        co_return;
    }
    if (!failure) {
        tunnelLog.line(u"connected OK, starting stats stream"_s);
        _session.state = TunnelState::connected;
        if (!_session.connectedSince) {
            _session.connectedSince = _clock.wallNow();
        }
        emit changed();
        _monitor.start();
        // Kept until the statistics run. The session stays connected although the push failed, and
        // the failure is dropped if this object is gone by then.
        std::exception_ptr pushFailure;
        try {
            co_await TavrikBridge::setKillSwitch(_hooks.killSwitch());
        } catch (...) {
            pushFailure = std::current_exception();
        }
        if (!self) {
            co_return;
        }
        // The stream starts whatever the push did: without it an engine that drops the session
        // would go unnoticed.
        _stats.start();
        if (pushFailure) {
            std::rethrow_exception(pushFailure);
        }
        co_return;
    }

    tunnelLog.line(u"ERROR: %1"_s, *failure);
    // The session shows the error before the hook runs, so the hook finds the final state.
    _enterError(*failure);
    _hooks.startFailed(*failure);
}

// Brings each way a start can end into one form: the engine's own error text is passed on, a
// time-out and an exception become texts, and no value stands for success.
QCoro::Task<std::optional<QString>> ConnectionCycle::_start(TunnelConfig config) {
    const bool desktop = _hooks.desktopVpn();
    const QString call = desktop ? u"startDesktopVPN"_s : u"startTunnel"_s;
    QPointer self(this);
    // Can run long after _start has returned, hence the guarded pointer. A late start counts as
    // successful only if it neither threw nor returned an error text.
    std::function<void(Outcome<std::optional<QString>>)> onLate =
        [self](Outcome<std::optional<QString>> outcome) {
            if (self) {
                self->_onLateStart(outcome.succeeded() && !outcome.value->has_value());
            }
        };
    try {
        auto start =
            desktop ? TavrikBridge::startDesktopVPN(config) : TavrikBridge::startTunnel(config);
        co_return co_await withTimeout(std::move(start), _startTimeout, std::move(onLate));
    } catch (const TimeoutError&) {
        // The text names 20 seconds even when _startTimeout was set to something else.
        co_return u"TIMEOUT: %1 did not return in %2s"_s.arg(
            call, QString::number(kNominalStartTimeout.count()));
    } catch (...) {
        co_return u"EXCEPTION: %1"_s.arg(currentFailureText());
    }
}

void ConnectionCycle::_onLateStart(bool succeeded) {
    // A late failure changes nothing, and a late success while the error state watches for
    // recovery shows up through the statistics. Only a user who disconnected meanwhile must not be
    // left with a tunnel that came up after all.
    if (succeeded && (_session.state == TunnelState::disconnected ||
                      _session.state == TunnelState::disconnecting)) {
        fireAndForget(_stopLateStart(), u"stop of a late start"_s);
    }
}

QCoro::Task<> ConnectionCycle::_stopLateStart() {
    QPointer self(this);
    // If the late start came up during a disconnect, that one finishes first, and the state is
    // then judged afresh.
    co_await _pendingDisconnect.settled();
    if (!self || _session.state != TunnelState::disconnected || _pendingConnect.isRunning() ||
        _pendingDisconnect.isRunning()) {
        // A new connect owns the engine now, or a running disconnect stops it anyway.
        co_return;
    }
    // Run as a disconnect, so a connect asked for meanwhile starts after this stop.
    co_await _pendingDisconnect.run([]() -> QCoro::Task<> {
        // The lambda captures nothing, so this coroutine can go on after both the lambda and the
        // cycle are gone. The session already reads disconnected and needs no change.
        tunnelLog.line(u"a start that had timed out came up after the disconnect — stopping it"_s);
        co_await TavrikBridge::stopTunnel();
    });
}

// Callers pass false for watchForRecovery when the engine was not asked to start, since nothing
// can come up late then. A failed start keeps the watch.
void ConnectionCycle::_enterError(const QString& message, bool watchForRecovery) {
    _session.state = TunnelState::error;
    _session.error = message;
    emit changed();
    if (watchForRecovery) {
        _stats.start();
        _monitor.start();
    }
}

// --- Disconnect --------------------------------------------------------------------------------

QCoro::Task<> ConnectionCycle::_doDisconnect() {
    // Only this state skips the engine call. From error the stop is still sent, because a start
    // that timed out may have left something running.
    if (_session.state == TunnelState::disconnected) {
        co_return;
    }
    QPointer self(this);
    _session.state = TunnelState::disconnecting;
    emit changed();
    // Both watchers end before the engine is asked to stop, so that they do not follow a session
    // that is being ended on purpose.
    _stats.cancel();
    _monitor.stop();
    std::exception_ptr stopFailure;
    try {
        // An error text is ignored: the client counts the tunnel as stopped.
        co_await TavrikBridge::stopTunnel();
    } catch (...) {
        stopFailure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // Also when the stop call itself failed: left at disconnecting, every later connect would be
    // ignored.
    _session.state = TunnelState::disconnected;
    _session.stats.reset();
    _session.connectedSince.reset();
    emit changed();
    if (stopFailure) {
        std::rethrow_exception(stopFailure);
    }
}

// --- Reconciliation ----------------------------------------------------------------------------

QCoro::Task<> ConnectionCycle::reconcileWithPlatform() {
    if (_pendingConnect.isRunning() || _pendingDisconnect.isRunning()) {
        co_return;
    }
    QPointer self(this);
    QString engineState;
    try {
        engineState = co_await TavrikBridge::getConnectionState();
    } catch (...) {
        tunnelLog.line(u"reconcileWithPlatform failed: %1"_s, currentFailureText());
        co_return;
    }
    // A connect or disconnect may have begun while the engine was answering; its answer is then
    // out of date and must not overwrite their state.
    if (!self || _pendingConnect.isRunning() || _pendingDisconnect.isRunning()) {
        co_return;
    }
    switch (platformSyncAction(engineState, _session.state)) {
    case PlatformSync::none:
        break;
    case PlatformSync::adopt:
        tunnelLog.line(u"adopting an already-running tunnel"_s);
        _session.state = TunnelState::connected;
        // The time of the real start is not known here, so without an earlier value the session
        // counts from its adoption.
        if (!_session.connectedSince) {
            _session.connectedSince = _clock.wallNow();
        }
        _session.error.reset();
        emit changed();
        _stats.start();
        break;
    case PlatformSync::release:
        tunnelLog.line(u"releasing a tunnel the platform no longer has — stopped from outside the "
                       "app or gone with the core that carried it"_s);
        // No stop call is needed, as the engine has already reported the session gone. The signal
        // comes last, so listeners see the session fully reset.
        _stats.cancel();
        _session.stats.reset();
        _session.connectedSince.reset();
        _session.state = TunnelState::disconnected;
        _monitor.stop();
        emit changed();
        break;
    }
}
