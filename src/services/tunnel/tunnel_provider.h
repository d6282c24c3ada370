#pragma once

#include "services/engine/tunnel_config.h"
#include "services/tunnel/connection_cycle.h"
#include "services/tunnel/connectivity_monitor.h"
#include "services/tunnel/server_list.h"
#include "services/tunnel/split_tunnel_rules.h"
#include "services/tunnel/tunnel_session.h"
#include "services/tunnel/tunnel_settings.h"
#include "services/tunnel/tunnel_stats_follower.h"
#include "services/tunnel/wake_recovery.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class AppLifecycle;
class LockProvider;
class SettingsStore;
class SplitTunnelProvider;
class SystemEventService;
enum class AppLifecycleState;

// The connection controller: one instance for the whole client, read by every screen. It holds
// the session it shows and the choice of the server to dial, the servers' probes, the tunnel
// settings with their keys, the start-up load, auto-connect, start with Windows and the reset at
// sign-out; behind it work the server list (ServerList), the connect/disconnect cycle with the
// reconciliation (ConnectionCycle), the statistics (TunnelStatsFollower), the system events
// (WakeRecovery) and the connectivity monitor, all on its one TunnelSession.
//
// Everything runs on the UI thread; blocking engine calls run on the bridge's workers. Listeners
// hear every change through `changed()`. Failures that an operation passes on are exceptions;
// callers that do not await an operation run it through fireAndForget. The members `connect` and
// `disconnect` hide QObject's: connect to `changed()` through QObject::connect.
class TunnelProvider : public QObject {
    Q_OBJECT

public:
    static constexpr Clock::Microseconds kForegroundRecovery = TunnelTiming::kForegroundRecovery;
    using Timing = TunnelTiming;

    // Told about every failed start, with the active server's "server" and "sni" (none when no
    // configuration is active by then).
    using ConnectErrorCallback =
        std::function<void(const QString& message, const std::optional<QString>& serverAddr,
                           const std::optional<QString>& sni)>;

    // The name the connectivity monitor resolves; its only role is to tell whether name
    // resolution works.
    static inline const QString kConnectivityHost = QStringLiteral("www.msftconnecttest.com");
    static inline const QString kDefaultDnsUpstream = TunnelSettings::kDefaultDnsUpstream;

    // Nothing is read or started until `loadConfig` and `bindSystemEvents`. Every reference must
    // outlive this object.
    TunnelProvider(SettingsStore& settings, const Clock& clock, AppLifecycle& lifecycle,
                   SystemEventService& systemEvents, Timing timing, QObject* parent = nullptr);
    // With the product's timing.
    TunnelProvider(SettingsStore& settings, const Clock& clock, AppLifecycle& lifecycle,
                   SystemEventService& systemEvents, QObject* parent = nullptr);
    ~TunnelProvider() override;

    // --- What the screens read -------------------------------------------------------------

    TunnelState state() const { return _session.state; }
    // The last statistics frame.
    const std::optional<TunnelStats>& stats() const { return _session.stats; }
    // When the current session became connected; the uptime counts from it.
    std::optional<Clock::WallTime> connectedSince() const { return _session.connectedSince; }
    // The message of the last failed start or autostart switch. Screens localize the code
    // "biometric_required_canceled".
    const std::optional<QString>& error() const { return _session.error; }
    // The last frame reports the kill switch on but not armed by the system.
    bool killSwitchUnarmed() const { return stats() && stats()->killSwitchUnarmed(); }

    const std::vector<TunnelConfig>& configs() const { return _servers.configs(); }
    // Moves on whenever `configs` or the managed set change.
    quint64 configsRevision() const { return _servers.revision(); }
    // −1, or any index outside the list, means none.
    int activeIndex() const { return _servers.activeIndex(); }
    std::optional<TunnelConfig> activeConfig() const { return _servers.activeConfig(); }
    // The last probe result per index in milliseconds, −1 for a failure.
    QMap<int, int> latencies() const { return _servers.latencies(); }
    const std::optional<QString>& pinnedServer() const { return _servers.pinnedServer(); }
    bool killSwitch() const { return _prefs.killSwitch; }
    bool systemKillSwitch() const { return _prefs.systemKillSwitch; }
    const QString& dnsUpstream() const { return _prefs.dnsUpstream; }
    bool disableIpv6() const { return _prefs.disableIpv6; }
    // Empty means the server's own fingerprint.
    const QString& tlsFingerprintOverride() const { return _prefs.tlsFingerprintOverride; }
    bool autoConnect() const { return _prefs.autoConnect; }
    bool autostart() const { return _prefs.autostart; }
    // Start as system VPN rather than as a local proxy only; false until loaded.
    bool desktopVpnEnabled() const { return _prefs.desktopVpnEnabled; }
    // Whether the server is one the account issued.
    bool isManaged(const QString& server) const { return _servers.isManaged(server); }
    // The configuration's "server" without its port: "[2001:db8::1]" of "[2001:db8::1]:443".
    static QString configLabel(const TunnelConfig& config);
    // Screens hide the rows of the other kind of VPN by these.
    static bool useDesktopVpn();
    static bool useMobileVpn();

    // --- Attached by the application root ----------------------------------------------------

    // Asked for the biometric confirmation before each connection while it requires one.
    void setLockProvider(LockProvider* lockProvider);
    LockProvider* lockProvider() const;
    // Supplies the split-tunnel rules of every connection.
    void setSplitTunnelProvider(SplitTunnelProvider* provider);
    SplitTunnelProvider* splitTunnelProvider() const;
    void setOnConnectError(ConnectErrorCallback callback) { _onConnectError = std::move(callback); }
    // The prompt of the biometric confirmation; an empty text is ignored.
    void setBiometricConnectReason(const QString& reason);
    const QString& biometricConnectReason() const { return _biometricReason; }
    // Follows the system events (wake, foreground, will-sleep), replacing an earlier subscription.
    void bindSystemEvents();

    // --- Session -------------------------------------------------------------------------------

    // Connects to the dial target; completes once the attempt has settled: connected, in error,
    // or ignored because a session is up. `splitRules` replace the attached provider's rules; a
    // call that joins a connect in progress has its own ignored. Passes on a failure of the
    // kill-switch push after a successful start (the session stays connected).
    QCoro::Task<> connect(std::optional<SplitTunnelRules> splitRules = std::nullopt);
    // Connects to the configuration at `index` (made active; the pin stays), taken at the call, so
    // a list re-indexed meanwhile still dials it. Single flight as `connect`. An index outside the
    // list, or a server gone by the time of the dial, is the error "No server selected".
    QCoro::Task<> connectTo(int index);
    // Completes once the engine has stopped the session; during a start, waits for it to settle.
    // A failed stop call still settles at disconnected and is passed on.
    QCoro::Task<> disconnect();
    // Disconnects while connected or connecting, connects otherwise: the power button.
    QCoro::Task<> toggle();

    // Makes the server to dial active: the pinned one, else the lowest measured latency, else the
    // active one (the first when none is). Starts a probe of all servers when nothing is measured.
    void resolveDialTarget();
    // The index of the lowest latency that is not negative, the lower index winning a tie; −1.
    int autoPickIndex() const { return _servers.autoPickIndex(); }
    // Adopts a session the engine runs that the client does not show, or releases one the engine
    // no longer has. Does nothing while a connect or disconnect is in progress. Never throws.
    QCoro::Task<> reconcileWithPlatform();

    // Stops following the lifecycle and the system events, the statistics, the connectivity
    // monitor and the auto-connect watchdog.
    void dispose();

    // --- Servers and settings ------------------------------------------------------------------

    // The start-up load: settings, stored servers (or the older one-server settings, migrated
    // once), the engine's view, auto-connect arming. The application root starts it right after
    // construction. Never throws.
    QCoro::Task<> loadConfig();

    void selectConfig(int index);
    // Appends a configuration (a server link import); the first one becomes active.
    void addConfig(const TunnelConfig& config);
    // The next connect dials this server; the text is not checked against the list.
    void pinServer(const QString& server);
    void clearServerPin();
    // Replaces the configurations issued by the account with `list`, matched by "server"; the
    // user's own stay. The active server and every latency follow their configuration; then all
    // servers are probed again.
    void syncManagedConfigs(const std::vector<TunnelConfig>& list);
    // Probes every server in turn, each for at most Timing::probeTimeout; skipped while a session
    // is up or starting (the tunnel would carry the probes). A result is recorded against the
    // server it measured, wherever that server stands in the list by then; a round that outlives
    // the account's servers (a sign-out meanwhile) ends there, recording and logging nothing
    // more. Never throws.
    QCoro::Task<> pingAllServers();
    // Auto-connect fires at most once per run: at the first call after the load, and only when
    // the setting was on at start-up and still is. Completes when the connect it started settles.
    QCoro::Task<AutoConnectDecision> tryAutoConnect();
    // Forgets the account's servers at sign-out; the pin and the settings stay.
    void resetAccountState();

    // Setters assign, notify, then store. The two that reach a running engine wait for it and
    // ignore its error text; a failure of the engine call itself is passed on.
    QCoro::Task<> setKillSwitch(bool on);
    void setSystemKillSwitch(bool on);
    QCoro::Task<> setDnsUpstream(QString hostPort);
    void setDisableIPv6(bool on);
    // An empty text removes the stored override.
    void setTlsFingerprintOverride(const QString& fingerprint);
    void setAutoConnect(bool on);
    void setDesktopVpnEnabled(bool on);
    // Installs or removes the start-with-Windows entry. An engine error text puts the switch back
    // and becomes `error` (the connection state is untouched); a failure of the engine call itself
    // is passed on, with the switch left as set and nothing stored.
    QCoro::Task<> setAutostart(bool on);
    // The texts of a mobile VPN notification ("text_connecting", "text_connected",
    // "text_killswitch_off", "text_killswitch_on", "text_disconnect"): the desktop client shows
    // none and only keeps the last ones given.
    void setVpnNotificationTexts(const QMap<QString, QString>& texts);
    const QMap<QString, QString>& vpnNotificationTexts() const { return _vpnNotificationTexts; }

    // For tests: the name the connectivity monitor resolves from the next tick on.
    void setConnectivityHost(const QString& host) { _monitor.setHost(host); }

    // --- Pure decisions, kept by the parts that use them -----------------------------------------

    static TunnelState tunnelStateFromStats(TunnelState current, const TunnelStats& frame);
    static PlatformSync platformSyncAction(const QString& engineState, TunnelState current);
    static bool foregroundShouldRecover(bool connectPending,
                                        std::optional<Clock::WallTime> connectingSince,
                                        Clock::WallTime now, TunnelState state,
                                        Clock::Microseconds after = kForegroundRecovery);

signals:
    void changed();

private:
    void _connectFailed(const QString& message);
    QCoro::Task<bool> _confirmConnect();
    TunnelConfig _configToStart(const TunnelConfig& target,
                                std::optional<SplitTunnelRules> splitRules) const;
    void _onNetworkRecovered();
    void _onLifecycle(AppLifecycleState state);
    QCoro::Task<> _readAutostartInstalled();
    void _onWatchdog();
    void _probeInBackground();

    SettingsStore& _settings;
    AppLifecycle& _lifecycle;
    const Timing _timing;

    // Session. Declared in the order the parts depend on each other.
    TunnelSession _session;
    ServerList _servers;
    // Counts the sign-outs, so that work begun on the account's servers knows they are gone.
    quint64 _accountResets = 0;
    ConnectivityMonitor _monitor;
    TunnelStatsFollower _statsFollower;
    ConnectionCycle _cycle;
    WakeRecovery _wake;
    QMetaObject::Connection _lifecycleConnection;
    ConnectErrorCallback _onConnectError;
    QPointer<LockProvider> _lockProvider;
    QPointer<SplitTunnelProvider> _splitTunnelProvider;
    QString _biometricReason = QStringLiteral("Authenticate to connect Tavrik VPN");
    QMap<QString, QString> _vpnNotificationTexts;

    TunnelSettings _prefs;
    bool _autoConnectArmed = false;
    QTimer _autoConnectWatchdog;
};
