#pragma once

#include "core/async/shared_operation.h"
#include "core/clock.h"
#include "services/engine/tunnel_config.h"
#include "services/tunnel/split_tunnel_rules.h"
#include "services/tunnel/tunnel_session.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class ConnectivityMonitor;
class ServerList;
class TunnelStatsFollower;

// What comparing the engine's view of the session with the client's calls for.
enum class PlatformSync { none, adopt, release };

// The connect/disconnect cycle of the connection controller: one connect and one disconnect at a
// time (a connect joins a connect in progress and otherwise waits for a disconnect in progress
// before it starts; a disconnect does the reverse), the start with its time-out, a start that
// comes up after its time-out, the error state with its recovery watch, and the reconciliation
// with the engine's own view, which must not cut into a connect or disconnect.
//
// The server list and the settings stay with the controller; the cycle asks for them through its
// hooks when a connect needs them.
class ConnectionCycle : public QObject {
    Q_OBJECT

public:
    // What one connect asks for: the dial target of the controller's choice, or the server a
    // caller named (none when the named index lay outside the list).
    struct DialRequest {
        std::optional<SplitTunnelRules> splitRules;
        bool named = false;
        std::optional<QString> server;
    };

    struct Hooks {
        // Makes the dial target of the controller's own choice active.
        std::function<void()> resolveDialTarget;
        std::function<void(int index)> selectConfig;
        // Whether the user allows the connection; true when nothing is asked.
        std::function<QCoro::Task<bool>()> confirmConnect;
        // The configuration to start: `target` with the application's settings and the split
        // rules (the caller's, else the controller's) put in.
        std::function<TunnelConfig(const TunnelConfig& target,
                                   std::optional<SplitTunnelRules> splitRules)>
            configToStart;
        // Start as system VPN rather than as a local proxy only.
        std::function<bool()> desktopVpn;
        // Pushed to the engine after every successful start.
        std::function<bool()> killSwitch;
        // A start failed with this message.
        std::function<void(const QString& message)> startFailed;
    };

    // Every reference must outlive this object.
    ConnectionCycle(TunnelSession& session, const ServerList& servers, TunnelStatsFollower& stats,
                    ConnectivityMonitor& monitor, const Clock& clock,
                    std::chrono::milliseconds startTimeout, Hooks hooks, QObject* parent = nullptr);

    // Completes once the attempt has settled: connected, in error, or ignored because a session
    // is up. Passes on a failure of the kill-switch push after a successful start.
    QCoro::Task<> connect(DialRequest request);
    // Completes once the engine has stopped the session. When the stop call itself fails the
    // state still settles at disconnected and the failure is passed on.
    QCoro::Task<> disconnect();
    bool connectPending() const { return _pendingConnect.isRunning(); }
    bool disconnectPending() const { return _pendingDisconnect.isRunning(); }

    // Adopts a session the engine runs that the client does not show, or releases one the engine
    // no longer has. Does nothing while a connect or disconnect is in progress. Never throws.
    QCoro::Task<> reconcileWithPlatform();
    static PlatformSync platformSyncAction(const QString& engineState, TunnelState current);

signals:
    // The session moved.
    void changed();

private:
    QCoro::Task<> _connectWhenStopped(DialRequest request);
    QCoro::Task<> _doConnect(DialRequest request);
    QCoro::Task<std::optional<QString>> _start(TunnelConfig config);
    void _onLateStart(bool succeeded);
    QCoro::Task<> _stopLateStart();
    QCoro::Task<> _disconnectWhenStarted();
    QCoro::Task<> _doDisconnect();
    // With the recovery watch, the statistics and the connectivity monitor run on, so that an
    // engine that comes up late, or a network that comes back, can still end the error.
    void _enterError(const QString& message, bool watchForRecovery = true);

    TunnelSession& _session;
    const ServerList& _servers;
    TunnelStatsFollower& _stats;
    ConnectivityMonitor& _monitor;
    const Clock& _clock;
    const std::chrono::milliseconds _startTimeout;
    const Hooks _hooks;
    SharedOperation<void> _pendingConnect;
    SharedOperation<void> _pendingDisconnect;
};
