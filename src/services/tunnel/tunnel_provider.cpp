#include "services/tunnel/tunnel_provider.h"

#include "core/async/fire_and_forget.h"
#include "core/async/with_timeout.h"
#include "core/failure_text.h"
#include "core/tagged_log.h"
#include "platform/app_lifecycle.h"
#include "platform/host_platform.h"
#include "platform/settings_store.h"
#include "services/engine/tavrik_bridge.h"
#include "services/engine/tunnel_stats_stream.h"
#include "services/lock/lock_provider.h"
#include "services/tunnel/latency_store.h"
#include "services/tunnel/split_tunnel_provider.h"
#include "services/tunnel/system_event_service.h"

using namespace Qt::StringLiterals;

namespace {

const TaggedLog tunnelLog(u"[tunnel_provider] "_s);

namespace key {
const QString desktopVpn = u"desktop_vpn"_s;
const QString killSwitch = u"kill_switch"_s;
const QString tlsFingerprintOverride = u"tls_fingerprint_override"_s;
const QString disableIpv6 = u"disable_ipv6"_s;
const QString systemKillSwitch = u"system_kill_switch"_s;
const QString dnsUpstream = u"dns_upstream"_s;
const QString autostart = u"autostart"_s;
const QString autoConnect = u"auto_connect"_s;
} // namespace key

const QString kBiometricCanceled = u"biometric_required_canceled"_s;
const QString kNoServerSelected = u"No server selected"_s;
// The limit the time-out message names.
constexpr auto kNominalStartTimeout = std::chrono::seconds(20);

QString truth(bool value) {
    return value ? u"true"_s : u"false"_s;
}

} // namespace

QString autoConnectDecisionName(AutoConnectDecision decision) {
    switch (decision) {
    case AutoConnectDecision::notArmed:
        return QStringLiteral("notArmed");
    case AutoConnectDecision::disabled:
        return QStringLiteral("disabled");
    case AutoConnectDecision::noConfig:
        return QStringLiteral("noConfig");
    case AutoConnectDecision::busy:
        return QStringLiteral("busy");
    case AutoConnectDecision::start:
        return QStringLiteral("start");
    }
    return {};
}

TunnelProvider::TunnelProvider(SettingsStore& settings, const Clock& clock, AppLifecycle& lifecycle,
                               SystemEventService& systemEvents, Timing timing, QObject* parent)
    : QObject(parent)
    , _settings(settings)
    , _clock(clock)
    , _lifecycle(lifecycle)
    , _systemEvents(systemEvents)
    , _timing(timing)
    , _monitor(kConnectivityHost, timing.monitorPeriod)
    , _servers(settings, tunnelLog) {
    QObject::connect(&_monitor, &ConnectivityMonitor::networkRecovered, this,
                     &TunnelProvider::_onNetworkRecovered);
    _autoConnectWatchdog.setSingleShot(true);
    QObject::connect(&_autoConnectWatchdog, &QTimer::timeout, this, &TunnelProvider::_onWatchdog);
}

TunnelProvider::TunnelProvider(SettingsStore& settings, const Clock& clock, AppLifecycle& lifecycle,
                               SystemEventService& systemEvents, QObject* parent)
    : TunnelProvider(settings, clock, lifecycle, systemEvents, Timing{}, parent) {}

TunnelProvider::~TunnelProvider() {
    dispose();
}

// --- Reading -----------------------------------------------------------------------------------

QString TunnelProvider::configLabel(const TunnelConfig& config) {
    const QString& server = config.server();
    // An IPv6 address carries colons of its own: the host is the bracketed address, and a text
    // that is not "host:port" is shown whole rather than cut inside an address.
    if (server.startsWith(QLatin1Char('['))) {
        const qsizetype close = server.indexOf(QLatin1Char(']'));
        return close > 0 ? server.left(close + 1) : server;
    }
    if (server.count(QLatin1Char(':')) > 1) {
        return server;
    }
    const qsizetype colon = server.indexOf(QLatin1Char(':'));
    return colon < 0 ? server : server.left(colon);
}

bool TunnelProvider::useDesktopVpn() {
    return HostPlatform::instance().isDesktop();
}

bool TunnelProvider::useMobileVpn() {
    return HostPlatform::instance().isMobile();
}

void TunnelProvider::setLockProvider(LockProvider* lockProvider) {
    _lockProvider = lockProvider;
}

LockProvider* TunnelProvider::lockProvider() const {
    return _lockProvider;
}

void TunnelProvider::setSplitTunnelProvider(SplitTunnelProvider* provider) {
    _splitTunnelProvider = provider;
}

SplitTunnelProvider* TunnelProvider::splitTunnelProvider() const {
    return _splitTunnelProvider;
}

void TunnelProvider::setBiometricConnectReason(const QString& reason) {
    if (!reason.isEmpty()) {
        _biometricReason = reason;
    }
}

// --- Pure decisions ----------------------------------------------------------------------------

TunnelState TunnelProvider::tunnelStateFromStats(TunnelState current, const TunnelStats& frame) {
    if (!frame.connected()) {
        return current;
    }
    return frame.connState() == "reconnecting"_L1 ? TunnelState::connecting
                                                  : TunnelState::connected;
}

PlatformSync TunnelProvider::platformSyncAction(const QString& engineState, TunnelState current) {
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

bool TunnelProvider::foregroundShouldRecover(bool connectPending,
                                             std::optional<Clock::WallTime> connectingSince,
                                             Clock::WallTime now, TunnelState state,
                                             Clock::Microseconds after) {
    return !connectPending && state == TunnelState::connecting && connectingSince &&
           now - *connectingSince >= after;
}

// --- Single flight -----------------------------------------------------------------------------

QCoro::Task<> TunnelProvider::connect(std::optional<SplitTunnelRules> splitRules) {
    DialRequest request;
    request.splitRules = std::move(splitRules);
    return _pendingConnect.run([this, request] { return _connectWhenStopped(request); });
}

QCoro::Task<> TunnelProvider::connectTo(int index) {
    DialRequest request;
    request.named = true;
    if (index >= 0 && index < static_cast<int>(configs().size())) {
        request.server = configs()[static_cast<size_t>(index)].server();
    }
    return _pendingConnect.run([this, request] { return _connectWhenStopped(request); });
}

QCoro::Task<> TunnelProvider::_connectWhenStopped(DialRequest request) {
    QPointer self(this);
    co_await _pendingDisconnect.settled();
    if (!self) {
        co_return;
    }
    co_await _doConnect(std::move(request));
}

QCoro::Task<> TunnelProvider::disconnect() {
    return _pendingDisconnect.run([this] { return _disconnectWhenStarted(); });
}

QCoro::Task<> TunnelProvider::_disconnectWhenStarted() {
    QPointer self(this);
    co_await _pendingConnect.settled();
    if (!self) {
        co_return;
    }
    co_await _doDisconnect();
}

QCoro::Task<> TunnelProvider::toggle() {
    if (_state == TunnelState::connected || _state == TunnelState::connecting) {
        return disconnect();
    }
    return connect();
}

// --- Connect -----------------------------------------------------------------------------------

QCoro::Task<> TunnelProvider::_doConnect(DialRequest request) {
    QPointer self(this);
    const int namedIndex = request.server ? _servers.indexOf(*request.server) : -1;
    if (request.named ? namedIndex < 0 : !activeConfig()) {
        _enterError(kNoServerSelected, false);
        co_return;
    }
    if (_state == TunnelState::connecting || _state == TunnelState::connected ||
        _state == TunnelState::disconnecting) {
        tunnelLog.line(u"connect ignored — state is %1"_s, tunnelStateQualifiedName(_state));
        co_return;
    }
    _cancelStats();
    if (!request.named) {
        resolveDialTarget();
    } else if (namedIndex != activeIndex()) {
        selectConfig(namedIndex);
    }
    if (!activeConfig()) {
        _enterError(kNoServerSelected, false);
        co_return;
    }
    _state = TunnelState::connecting;
    _connectingSince = _clock.wallNow();
    _error.reset();
    _connectedSince.reset();
    emit changed();

    if (_lockProvider && _lockProvider->requireBiometricOnConnect()) {
        bool confirmed = false;
        try {
            confirmed = co_await _lockProvider->authenticateForConnect(_biometricReason);
        } catch (...) {
            // Any failure of the prompt counts as a refusal.
        }
        if (!self) {
            co_return;
        }
        if (!confirmed) {
            _enterError(kBiometricCanceled, false);
            co_return;
        }
    }

    // Taken after the prompt: the list may have changed while it was open.
    const std::optional<TunnelConfig> target = activeConfig();
    if (!target) {
        _enterError(kNoServerSelected, false);
        co_return;
    }
    std::optional<SplitTunnelRules> rules = std::move(request.splitRules);
    if (!rules && _splitTunnelProvider) {
        rules = _splitTunnelProvider->rules();
    }
    const LatencyStore& latencies = LatencyStore::instance();
    TunnelConfig::Overrides overrides;
    overrides.dnsUpstream = _dnsUpstream;
    overrides.disableIpv6 = _disableIpv6;
    overrides.killSwitch = _killSwitch;
    overrides.systemKillSwitch = _systemKillSwitch;
    overrides.tlsFingerprintOverride = _tlsFingerprintOverride;
    overrides.strategies = latencies.hasMeasurements() ? latencies.ordered(target->strategies())
                                                       : target->strategies();
    if (rules) {
        overrides.splitTunnelMode = rules->mode();
        overrides.splitTunnelCidrs = rules->excludedIPs();
        overrides.splitTunnelDomains = rules->excludedDomains();
    }

    const std::optional<QString> failure = co_await _start(target->copyWith(overrides));
    if (!self) {
        co_return;
    }
    if (!failure) {
        tunnelLog.line(u"connected OK, starting stats stream"_s);
        _state = TunnelState::connected;
        if (!_connectedSince) {
            _connectedSince = _clock.wallNow();
        }
        emit changed();
        _monitor.start();
        std::exception_ptr pushFailure;
        try {
            co_await TavrikBridge::setKillSwitch(_killSwitch);
        } catch (...) {
            pushFailure = std::current_exception();
        }
        if (!self) {
            co_return;
        }
        // The stream starts whatever the push did: without it an engine that drops the session
        // would go unnoticed.
        _startStats();
        if (pushFailure) {
            std::rethrow_exception(pushFailure);
        }
        co_return;
    }

    tunnelLog.line(u"ERROR: %1"_s, *failure);
    _enterError(*failure);
    if (_onConnectError) {
        const std::optional<TunnelConfig> active = activeConfig();
        _onConnectError(*failure, active ? std::optional(active->server()) : std::nullopt,
                        active ? std::optional(active->sni()) : std::nullopt);
    }
}

QCoro::Task<std::optional<QString>> TunnelProvider::_start(TunnelConfig config) {
    const bool desktop = _desktopVpnEnabled;
    const QString call = desktop ? u"startDesktopVPN"_s : u"startTunnel"_s;
    QPointer self(this);
    std::function<void(Outcome<std::optional<QString>>)> onLate =
        [self](Outcome<std::optional<QString>> outcome) {
            if (self) {
                self->_onLateStart(outcome.succeeded() && !outcome.value->has_value());
            }
        };
    try {
        auto start =
            desktop ? TavrikBridge::startDesktopVPN(config) : TavrikBridge::startTunnel(config);
        co_return co_await withTimeout(std::move(start), _timing.startTimeout, std::move(onLate));
    } catch (const TimeoutError&) {
        co_return u"TIMEOUT: %1 did not return in %2s"_s.arg(
            call, QString::number(kNominalStartTimeout.count()));
    } catch (...) {
        co_return u"EXCEPTION: %1"_s.arg(currentFailureText());
    }
}

void TunnelProvider::_onLateStart(bool succeeded) {
    // A late failure changes nothing, and a late success while the error state watches for
    // recovery shows up through the statistics. Only a user who disconnected meanwhile must not be
    // left with a tunnel that came up after all.
    if (succeeded &&
        (_state == TunnelState::disconnected || _state == TunnelState::disconnecting)) {
        fireAndForget(_stopLateStart(), u"stop of a late start"_s);
    }
}

QCoro::Task<> TunnelProvider::_stopLateStart() {
    QPointer self(this);
    co_await _pendingDisconnect.settled();
    if (!self || _state != TunnelState::disconnected || _pendingConnect.isRunning() ||
        _pendingDisconnect.isRunning()) {
        // A new connect owns the engine now, or a running disconnect stops it anyway.
        co_return;
    }
    // Run as a disconnect, so a connect asked for meanwhile starts after this stop.
    co_await _pendingDisconnect.run([]() -> QCoro::Task<> {
        tunnelLog.line(u"a start that had timed out came up after the disconnect — stopping it"_s);
        co_await TavrikBridge::stopTunnel();
    });
}

void TunnelProvider::_enterError(const QString& message, bool watchForRecovery) {
    _state = TunnelState::error;
    _error = message;
    emit changed();
    if (watchForRecovery) {
        _startStats();
        _monitor.start();
    }
}

// --- Disconnect --------------------------------------------------------------------------------

QCoro::Task<> TunnelProvider::_doDisconnect() {
    if (_state == TunnelState::disconnected) {
        co_return;
    }
    QPointer self(this);
    _state = TunnelState::disconnecting;
    emit changed();
    _cancelStats();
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
    _state = TunnelState::disconnected;
    _stats.reset();
    _connectedSince.reset();
    emit changed();
    if (stopFailure) {
        std::rethrow_exception(stopFailure);
    }
}

// --- Dial target -------------------------------------------------------------------------------

void TunnelProvider::resolveDialTarget() {
    const std::vector<TunnelConfig>& list = configs();
    if (list.empty()) {
        return;
    }
    if (const std::optional<QString>& pin = pinnedServer()) {
        const int pinned = _servers.indexOf(*pin);
        if (pinned >= 0) {
            if (pinned != activeIndex()) {
                selectConfig(pinned);
            }
            return;
        }
        tunnelLog.line(u"pinned server %1 no longer exists — clearing pin, falling back to auto"_s,
                       *pin);
        clearServerPin();
    }
    const int picked = autoPickIndex();
    if (picked == -1) {
        if (!activeConfig()) {
            tunnelLog.line(u"auto node selection has no measurements and no active node — "
                           "defaulting to index 0 (%1)"_s,
                           list.front().server());
            selectConfig(0);
        } else {
            tunnelLog.line(u"auto node selection has no measurements — dialling index %1 and "
                           "probing in background"_s,
                           QString::number(activeIndex()));
        }
        // Started before the state becomes connecting, so the probe is not skipped.
        _probeInBackground();
        return;
    }
    if (picked != activeIndex()) {
        tunnelLog.line(u"auto-picked node index %1 (%2, %3ms) over %4"_s, QString::number(picked),
                       list[static_cast<size_t>(picked)].server(),
                       QString::number(_servers.latencies().value(picked)),
                       QString::number(activeIndex()));
        selectConfig(picked);
    }
}

// --- Statistics --------------------------------------------------------------------------------

void TunnelProvider::_startStats() {
    _cancelStats();
    _emptyFrames = 0;
    _statsStream = TavrikBridge::statsFrames(_timing.statsPeriod).release();
    _statsStream->setParent(this);
    QObject::connect(_statsStream, &TunnelStatsStream::frame, this, &TunnelProvider::_onFrame);
}

void TunnelProvider::_cancelStats() {
    if (!_statsStream) {
        return;
    }
    // Deleted later: this may run inside the stream's own frame signal.
    QObject::disconnect(_statsStream, nullptr, this, nullptr);
    _statsStream->deleteLater();
    _statsStream = nullptr;
}

void TunnelProvider::_onFrame(const std::optional<TunnelStats>& frame) {
    if (!frame) {
        ++_emptyFrames;
        // A session that ended shows only as empty frames; the engine says what became of it.
        if (_state == TunnelState::connected && _emptyFrames > 2) {
            _emptyFrames = 0;
            fireAndForget(reconcileWithPlatform(), u"reconcile after empty frames"_s);
        }
        return;
    }
    _emptyFrames = 0;
    // A line a second would fill the log's 2 MiB in hours and push out what led up to a fault:
    // a frame that only moves the counters is not written.
    if (!_stats || !_stats->sameApartFromCounters(*frame)) {
        tunnelLog.line(u"stats: connected=%1 state=%2 up=%3 down=%4"_s, truth(frame->connected()),
                       frame->connState(), QString::number(frame->bytesUp()),
                       QString::number(frame->bytesDown()));
    }
    _stats = frame;
    const TunnelState previous = _state;
    _state = tunnelStateFromStats(previous, *frame);
    if (_state == TunnelState::connected && !_connectedSince) {
        _connectedSince = _clock.wallNow();
    }
    if (previous == TunnelState::error && _state != TunnelState::error) {
        tunnelLog.line(u"error cleared — core reports %1"_s, frame->connState());
        _error.reset();
    }
    emit changed();
}

// --- Reconciliation ----------------------------------------------------------------------------

QCoro::Task<> TunnelProvider::reconcileWithPlatform() {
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
    if (!self || _pendingConnect.isRunning() || _pendingDisconnect.isRunning()) {
        co_return;
    }
    switch (platformSyncAction(engineState, _state)) {
    case PlatformSync::none:
        break;
    case PlatformSync::adopt:
        tunnelLog.line(u"adopting an already-running tunnel"_s);
        _state = TunnelState::connected;
        if (!_connectedSince) {
            _connectedSince = _clock.wallNow();
        }
        _error.reset();
        emit changed();
        _startStats();
        break;
    case PlatformSync::release:
        tunnelLog.line(u"releasing a tunnel the platform no longer has — stopped from outside the "
                       "app or gone with the core that carried it"_s);
        _cancelStats();
        _stats.reset();
        _connectedSince.reset();
        _state = TunnelState::disconnected;
        _monitor.stop();
        emit changed();
        break;
    }
}

// --- Connectivity monitor ----------------------------------------------------------------------

void TunnelProvider::_onNetworkRecovered() {
    if (_autoConnect && _state != TunnelState::connected && _state != TunnelState::connecting) {
        tunnelLog.line(u"Network recovered, reconnecting..."_s);
        fireAndForget(connect(), u"reconnect after network recovery"_s);
    }
}

// --- System events and lifecycle ---------------------------------------------------------------

void TunnelProvider::bindSystemEvents() {
    QObject::disconnect(_systemEventConnection);
    _systemEventConnection = QObject::connect(&_systemEvents, &SystemEventService::events, this,
                                              &TunnelProvider::_onSystemEvent);
}

void TunnelProvider::_onSystemEvent(SystemEvent event) {
    switch (event) {
    case SystemEvent::wake:
        fireAndForget(_handleWake(u"wake"_s), u"wake cycle"_s);
        break;
    case SystemEvent::foreground:
        if (foregroundShouldRecover(_pendingConnect.isRunning(), _connectingSince, _clock.wallNow(),
                                    _state, _timing.foregroundRecovery)) {
            fireAndForget(_handleWake(u"foreground"_s), u"wake cycle"_s);
        }
        break;
    case SystemEvent::willSleep:
        _monitor.stop();
        break;
    }
}

QCoro::Task<> TunnelProvider::_handleWake(QString reason) {
    if (_wakeInFlight) {
        tunnelLog.line(u"system %1 ignored — a wake cycle is still in flight"_s, reason);
        co_return;
    }
    if (_pendingConnect.isRunning()) {
        tunnelLog.line(u"system %1 ignored — a connect is still in flight"_s, reason);
        co_return;
    }
    QPointer self(this);
    _wakeInFlight = true;
    try {
        tunnelLog.line(u"system %1 — recovering tunnel (state=%2, autoConnect=%3, hasConfig=%4)"_s,
                       reason, tunnelStateName(_state), truth(_autoConnect),
                       truth(activeConfig().has_value()));
        const bool wasActive = _state == TunnelState::connected ||
                               _state == TunnelState::connecting || _state == TunnelState::error;
        if (!wasActive) {
            tunnelLog.line(u"nothing to recover — state=%1 is not an active session"_s,
                           tunnelStateName(_state));
        } else {
            co_await disconnect();
            if (!self) {
                co_return;
            }
            tunnelLog.line(u"wake: previous session torn down"_s);
        }
        co_await TavrikBridge::recoverNetworking();
        if (!self) {
            co_return;
        }
        if (wasActive && activeConfig()) {
            co_await connect();
            if (!self) {
                co_return;
            }
            if (_error) {
                tunnelLog.line(u"wake: reconnect settled as %1 (%2)"_s, tunnelStateName(_state),
                               *_error);
            } else {
                tunnelLog.line(u"wake: reconnect settled as %1"_s, tunnelStateName(_state));
            }
        }
    } catch (...) {
        if (!self) {
            co_return;
        }
        tunnelLog.line(u"wake recovery failed: %1"_s, currentFailureText());
    }
    _wakeInFlight = false;
    tunnelLog.line(u"wake cycle finished (%1)"_s, reason);
}

void TunnelProvider::_onLifecycle(AppLifecycleState state) {
    if (state == AppLifecycleState::resumed) {
        fireAndForget(reconcileWithPlatform(), u"reconcile on resume"_s);
    }
}

void TunnelProvider::dispose() {
    QObject::disconnect(_lifecycleConnection);
    _cancelStats();
    QObject::disconnect(_systemEventConnection);
    _autoConnectWatchdog.stop();
    _monitor.stop();
}

// --- Start-up load -----------------------------------------------------------------------------

QCoro::Task<> TunnelProvider::loadConfig() {
    QPointer self(this);
    _desktopVpnEnabled = _settings.getBool(key::desktopVpn).value_or(true);
    _killSwitch = _settings.getBool(key::killSwitch).value_or(false);
    _tlsFingerprintOverride = _settings.getString(key::tlsFingerprintOverride).value_or(QString());
    _disableIpv6 = _settings.getBool(key::disableIpv6).value_or(true);
    _systemKillSwitch = _settings.getBool(key::systemKillSwitch).value_or(false);
    _dnsUpstream = _settings.getString(key::dnsUpstream).value_or(kDefaultDnsUpstream);
    _autostart = _settings.getBool(key::autostart).value_or(false);
    fireAndForget(_readAutostartInstalled(), u"autostart state"_s);

    _servers.load();
    _autoConnect = _settings.getBool(key::autoConnect).value_or(false);

    if (!_settings.getString(key::dnsUpstream) && !configs().empty()) {
        // Older versions kept the upstream in the configuration only. Looked at in the stored
        // order: with none active it is the first stored configuration's.
        const std::optional<TunnelConfig> active = activeConfig();
        const QString upstream = active ? active->dnsUpstream() : configs().front().dnsUpstream();
        if (!upstream.isEmpty() && upstream != kDefaultDnsUpstream) {
            _dnsUpstream = upstream;
            logFailedWrite(_settings.setString(key::dnsUpstream, upstream), key::dnsUpstream,
                           tunnelLog);
        }
    }

    _servers.sortByFavorites();
    emit changed();

    QObject::disconnect(_lifecycleConnection);
    _lifecycleConnection = QObject::connect(&_lifecycle, &AppLifecycle::stateChanged, this,
                                            &TunnelProvider::_onLifecycle);

    co_await reconcileWithPlatform();
    if (!self) {
        co_return;
    }

    QTimer::singleShot(_timing.firstProbeDelay, this, [this] { _probeInBackground(); });

    _autoConnectArmed = _autoConnect;
    tunnelLog.line(u"auto-connect: armed=%1 (setting=%2, configs=%3, active=%4)"_s,
                   truth(_autoConnectArmed), truth(_autoConnect), QString::number(configs().size()),
                   truth(activeIndex() >= 0));
    if (_autoConnectArmed) {
        _autoConnectWatchdog.start(_timing.autoConnectWatchdog);
    }
}

QCoro::Task<> TunnelProvider::_readAutostartInstalled() {
    QPointer self(this);
    const bool installed = co_await TavrikBridge::isAutostartInstalled();
    if (!self) {
        co_return;
    }
    _autostart = installed;
    emit changed();
}

void TunnelProvider::_onWatchdog() {
    if (_autoConnectArmed) {
        tunnelLog.line(u"auto-connect: armed 30s ago and never answered — no config was applied, "
                       "so no tunnel will be started (state=%1, hasConfig=%2)"_s,
                       tunnelStateName(_state), truth(activeConfig().has_value()));
    }
}

QCoro::Task<AutoConnectDecision> TunnelProvider::tryAutoConnect() {
    AutoConnectDecision decision = AutoConnectDecision::start;
    const bool hasConfig = activeConfig().has_value();
    if (!_autoConnectArmed) {
        decision = AutoConnectDecision::notArmed;
    } else if (!_autoConnect) {
        decision = AutoConnectDecision::disabled;
    } else if (!hasConfig) {
        decision = AutoConnectDecision::noConfig;
    } else if (_state != TunnelState::disconnected) {
        decision = AutoConnectDecision::busy;
    }
    tunnelLog.line(u"auto-connect: %1 (enabled=%2, hasConfig=%3, state=%4)"_s,
                   autoConnectDecisionName(decision), truth(_autoConnect), truth(hasConfig),
                   tunnelStateName(_state));
    if (decision != AutoConnectDecision::notArmed) {
        _autoConnectArmed = false;
        _autoConnectWatchdog.stop();
    }
    if (decision == AutoConnectDecision::start) {
        co_await connect();
    }
    co_return decision;
}

// --- Server list -------------------------------------------------------------------------------

void TunnelProvider::selectConfig(int index) {
    if (_servers.selectConfig(index)) {
        emit changed();
    }
}

void TunnelProvider::addConfig(const TunnelConfig& config) {
    _servers.addConfig(config);
    emit changed();
}

void TunnelProvider::pinServer(const QString& server) {
    if (_servers.pinServer(server)) {
        emit changed();
    }
}

void TunnelProvider::clearServerPin() {
    if (_servers.clearServerPin()) {
        emit changed();
    }
}

void TunnelProvider::syncManagedConfigs(const std::vector<TunnelConfig>& list) {
    _servers.syncManagedConfigs(list);
    emit changed();
    _probeInBackground();
}

void TunnelProvider::resetAccountState() {
    _servers.resetAccountState();
    emit changed();
}

QCoro::Task<> TunnelProvider::pingAllServers() {
    if (_state == TunnelState::connected || _state == TunnelState::connecting) {
        tunnelLog.line(u"skipping latency probe: tunnel is %1, probes would be captured by it"_s,
                       tunnelStateName(_state));
        co_return;
    }
    QPointer self(this);
    for (int next = 0; next < static_cast<int>(configs().size()); ++next) {
        const TunnelConfig config = configs()[static_cast<size_t>(next)];
        std::optional<ConnectionTestResult> result;
        std::optional<QString> failure;
        try {
            auto probe =
                TavrikBridge::testConnection(config.server(), config.sni(), config.fingerprint(),
                                             config.transport(), config.psk());
            result = co_await withTimeout(std::move(probe), _timing.probeTimeout);
        } catch (const TimeoutError&) {
            result = ConnectionTestResult::timeout();
        } catch (...) {
            failure = currentFailureText();
        }
        if (!self) {
            co_return;
        }
        const int index = _servers.indexOfProbed(next, config.server());
        if (index < 0) {
            continue;
        }
        if (failure) {
            tunnelLog.line(u"ping server %1 failed: %2"_s, QString::number(index), *failure);
            _servers.recordFailedProbe(index, *failure);
        } else if (result->error() && !result->error()->isEmpty()) {
            _servers.recordFailedProbe(index, u"unsuccessful: %1"_s.arg(*result->error()));
        } else {
            _servers.setLatency(index, result->latencyMs());
        }
        emit changed();
    }
}

void TunnelProvider::_probeInBackground() {
    fireAndForget(pingAllServers(), u"probe of all servers"_s);
}

// --- Settings ----------------------------------------------------------------------------------

QCoro::Task<> TunnelProvider::setKillSwitch(bool on) {
    _killSwitch = on;
    emit changed();
    logFailedWrite(_settings.setBool(key::killSwitch, on), key::killSwitch, tunnelLog);
    if (_state == TunnelState::connected) {
        co_await TavrikBridge::setKillSwitch(on);
    }
}

void TunnelProvider::setSystemKillSwitch(bool on) {
    _systemKillSwitch = on;
    emit changed();
    logFailedWrite(_settings.setBool(key::systemKillSwitch, on), key::systemKillSwitch, tunnelLog);
}

QCoro::Task<> TunnelProvider::setDnsUpstream(QString hostPort) {
    _dnsUpstream = hostPort;
    emit changed();
    logFailedWrite(_settings.setString(key::dnsUpstream, hostPort), key::dnsUpstream, tunnelLog);
    if (_state == TunnelState::connected) {
        co_await TavrikBridge::setDnsUpstream(hostPort);
    }
}

void TunnelProvider::setDisableIPv6(bool on) {
    _disableIpv6 = on;
    emit changed();
    logFailedWrite(_settings.setBool(key::disableIpv6, on), key::disableIpv6, tunnelLog);
}

void TunnelProvider::setTlsFingerprintOverride(const QString& fingerprint) {
    _tlsFingerprintOverride = fingerprint;
    emit changed();
    if (fingerprint.isEmpty()) {
        logFailedWrite(_settings.remove(key::tlsFingerprintOverride), key::tlsFingerprintOverride,
                       tunnelLog, SettingsOp::remove);
    } else {
        logFailedWrite(_settings.setString(key::tlsFingerprintOverride, fingerprint),
                       key::tlsFingerprintOverride, tunnelLog);
    }
}

void TunnelProvider::setAutoConnect(bool on) {
    _autoConnect = on;
    emit changed();
    logFailedWrite(_settings.setBool(key::autoConnect, on), key::autoConnect, tunnelLog);
}

void TunnelProvider::setDesktopVpnEnabled(bool on) {
    _desktopVpnEnabled = on;
    emit changed();
    logFailedWrite(_settings.setBool(key::desktopVpn, on), key::desktopVpn, tunnelLog);
}

QCoro::Task<> TunnelProvider::setAutostart(bool on) {
    QPointer self(this);
    const bool previous = _autostart;
    _autostart = on;
    emit changed();
    auto call = on ? TavrikBridge::installAutostart() : TavrikBridge::uninstallAutostart();
    const std::optional<QString> failure = co_await std::move(call);
    if (!self) {
        co_return;
    }
    if (!failure) {
        logFailedWrite(_settings.setBool(key::autostart, on), key::autostart, tunnelLog);
        co_return;
    }
    _autostart = previous;
    _error = *failure;
    emit changed();
}
