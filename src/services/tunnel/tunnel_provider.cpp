#include "services/tunnel/tunnel_provider.h"

#include "core/async/fire_and_forget.h"
#include "core/async/with_timeout.h"
#include "core/client_log.h"
#include "core/failure_text.h"
#include "core/json_read.h"
#include "platform/app_lifecycle.h"
#include "platform/host_platform.h"
#include "platform/settings_store.h"
#include "services/engine/tavrik_bridge.h"
#include "services/engine/tunnel_stats_stream.h"
#include "services/lock/lock_provider.h"
#include "services/tunnel/latency_store.h"
#include "services/tunnel/split_tunnel_provider.h"
#include "services/tunnel/system_event_service.h"

#include <QHash>
#include <QHostInfo>
#include <QSet>

#include <algorithm>
#include <limits>

namespace {

using json_read::Json;

const QString kTag = QStringLiteral("[tunnel_provider] ");

namespace key {
const QString desktopVpn = QStringLiteral("desktop_vpn");
const QString killSwitch = QStringLiteral("kill_switch");
const QString tlsFingerprintOverride = QStringLiteral("tls_fingerprint_override");
const QString disableIpv6 = QStringLiteral("disable_ipv6");
const QString systemKillSwitch = QStringLiteral("system_kill_switch");
const QString dnsUpstream = QStringLiteral("dns_upstream");
const QString autostart = QStringLiteral("autostart");
const QString savedConfigs = QStringLiteral("saved_configs");
const QString favoriteConfigs = QStringLiteral("favorite_configs");
const QString managedConfigKeys = QStringLiteral("managed_config_keys");
const QString activeConfigIndex = QStringLiteral("active_config_index");
const QString autoConnect = QStringLiteral("auto_connect");
const QString pinnedServer = QStringLiteral("pinned_server");
} // namespace key

// The one-server settings of older versions, read only by the migration.
namespace older {
const QString server = QStringLiteral("server");
const QString sni = QStringLiteral("sni");
const QString fingerprint = QStringLiteral("fingerprint");
const QString userId = QStringLiteral("user_id");
const QString psk = QStringLiteral("psk");
const QString listen = QStringLiteral("listen");
const QString trafficProfile = QStringLiteral("traffic_profile");
const QString rotationThresholdKb = QStringLiteral("rotation_threshold_kb");
// Older versions listened here; their users' browsers may still point at it.
const QString defaultListen = QStringLiteral("127.0.0.1:1080");
} // namespace older

const QString kBiometricCanceled = QStringLiteral("biometric_required_canceled");
const QString kNoServerSelected = QStringLiteral("No server selected");
// The limit the time-out message names.
constexpr auto kNominalStartTimeout = std::chrono::seconds(20);

void log(const QString& message) {
    clientLog(kTag + message);
}

QString truth(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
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
    , _timing(timing) {
    QObject::connect(&_monitor, &QTimer::timeout, this, &TunnelProvider::_monitorTick);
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

std::optional<TunnelConfig> TunnelProvider::activeConfig() const {
    if (_activeIndex < 0 || _activeIndex >= static_cast<int>(_configs.size())) {
        return std::nullopt;
    }
    return _configs[static_cast<size_t>(_activeIndex)];
}

QString TunnelProvider::configLabel(const TunnelConfig& config) {
    const QString& server = config.server();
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
    return frame.connState() == QLatin1String("reconnecting") ? TunnelState::connecting
                                                              : TunnelState::connected;
}

PlatformSync TunnelProvider::platformSyncAction(const QString& engineState, TunnelState current) {
    if (current == TunnelState::connecting || current == TunnelState::disconnecting) {
        return PlatformSync::none;
    }
    if (engineState == QLatin1String("connected")) {
        return current == TunnelState::connected ? PlatformSync::none : PlatformSync::adopt;
    }
    if (engineState == QLatin1String("disconnected")) {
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
    return _pendingConnect.run(
        [this, splitRules = std::move(splitRules)] { return _connectWhenStopped(splitRules); });
}

QCoro::Task<> TunnelProvider::_connectWhenStopped(std::optional<SplitTunnelRules> splitRules) {
    QPointer self(this);
    co_await _pendingDisconnect.settled();
    if (!self) {
        co_return;
    }
    co_await _doConnect(std::move(splitRules));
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

QCoro::Task<> TunnelProvider::_doConnect(std::optional<SplitTunnelRules> splitRules) {
    QPointer self(this);
    if (!activeConfig()) {
        _enterError(kNoServerSelected, false);
        co_return;
    }
    if (_state == TunnelState::connecting || _state == TunnelState::connected ||
        _state == TunnelState::disconnecting) {
        log(QStringLiteral("connect ignored — state is ") + tunnelStateQualifiedName(_state));
        co_return;
    }
    _cancelStats();
    resolveDialTarget();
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
    std::optional<SplitTunnelRules> rules = std::move(splitRules);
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
        log(QStringLiteral("connected OK, starting stats stream"));
        _state = TunnelState::connected;
        if (!_connectedSince) {
            _connectedSince = _clock.wallNow();
        }
        emit changed();
        _startMonitor();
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

    log(QStringLiteral("ERROR: ") + *failure);
    _enterError(*failure);
    if (_onConnectError) {
        const std::optional<TunnelConfig> active = activeConfig();
        _onConnectError(*failure, active ? std::optional(active->server()) : std::nullopt,
                        active ? std::optional(active->sni()) : std::nullopt);
    }
}

QCoro::Task<std::optional<QString>> TunnelProvider::_start(TunnelConfig config) {
    const bool desktop = _desktopVpnEnabled;
    const QString call =
        desktop ? QStringLiteral("startDesktopVPN") : QStringLiteral("startTunnel");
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
        co_return QStringLiteral("TIMEOUT: ") + call + QStringLiteral(" did not return in ") +
            QString::number(kNominalStartTimeout.count()) + QLatin1Char('s');
    } catch (...) {
        co_return QStringLiteral("EXCEPTION: ") + currentFailureText();
    }
}

void TunnelProvider::_onLateStart(bool succeeded) {
    // A late failure changes nothing, and a late success while the error state watches for
    // recovery shows up through the statistics. Only a user who disconnected meanwhile must not be
    // left with a tunnel that came up after all.
    if (succeeded &&
        (_state == TunnelState::disconnected || _state == TunnelState::disconnecting)) {
        fireAndForget(_stopLateStart(), QStringLiteral("stop of a late start"));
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
        log(QStringLiteral("a start that had timed out came up after the disconnect — stopping "
                           "it"));
        co_await TavrikBridge::stopTunnel();
    });
}

void TunnelProvider::_enterError(const QString& message, bool watchForRecovery) {
    _state = TunnelState::error;
    _error = message;
    emit changed();
    if (watchForRecovery) {
        _startStats();
        _startMonitor();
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
    _stopMonitor();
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
    if (_configs.empty()) {
        return;
    }
    if (_pinnedServer) {
        const int pinned = _indexOfServer(*_pinnedServer);
        if (pinned >= 0) {
            if (pinned != _activeIndex) {
                selectConfig(pinned);
            }
            return;
        }
        log(QStringLiteral("pinned server ") + *_pinnedServer +
            QStringLiteral(" no longer exists — clearing pin, falling back to auto"));
        clearServerPin();
    }
    const int picked = autoPickIndex();
    if (picked == -1) {
        if (!activeConfig()) {
            log(QStringLiteral("auto node selection has no measurements and no active node — "
                               "defaulting to index 0 (") +
                _configs.front().server() + QLatin1Char(')'));
            selectConfig(0);
        } else {
            log(QStringLiteral("auto node selection has no measurements — dialling index ") +
                QString::number(_activeIndex) + QStringLiteral(" and probing in background"));
        }
        // Started before the state becomes connecting, so the probe is not skipped.
        _probeInBackground();
        return;
    }
    if (picked != _activeIndex) {
        log(QStringLiteral("auto-picked node index ") + QString::number(picked) +
            QStringLiteral(" (") + _configs[static_cast<size_t>(picked)].server() +
            QStringLiteral(", ") + QString::number(_latencies.value(picked)) +
            QStringLiteral("ms) over ") + QString::number(_activeIndex));
        selectConfig(picked);
    }
}

int TunnelProvider::autoPickIndex() const {
    int best = -1;
    int bestLatency = std::numeric_limits<int>::max();
    for (int index = 0; index < static_cast<int>(_configs.size()); ++index) {
        const auto latency = _latencies.constFind(index);
        if (latency == _latencies.constEnd() || *latency < 0) {
            continue;
        }
        if (best == -1 || *latency < bestLatency) {
            best = index;
            bestLatency = *latency;
        }
    }
    return best;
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
            fireAndForget(reconcileWithPlatform(), QStringLiteral("reconcile after empty frames"));
        }
        return;
    }
    _emptyFrames = 0;
    _stats = frame;
    log(QStringLiteral("stats: connected=") + truth(frame->connected()) +
        QStringLiteral(" state=") + frame->connState() + QStringLiteral(" up=") +
        QString::number(frame->bytesUp()) + QStringLiteral(" down=") +
        QString::number(frame->bytesDown()));
    const TunnelState previous = _state;
    _state = tunnelStateFromStats(previous, *frame);
    if (_state == TunnelState::connected && !_connectedSince) {
        _connectedSince = _clock.wallNow();
    }
    if (previous == TunnelState::error && _state != TunnelState::error) {
        log(QStringLiteral("error cleared — core reports ") + frame->connState());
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
        log(QStringLiteral("reconcileWithPlatform failed: ") + currentFailureText());
        co_return;
    }
    if (!self || _pendingConnect.isRunning() || _pendingDisconnect.isRunning()) {
        co_return;
    }
    switch (platformSyncAction(engineState, _state)) {
    case PlatformSync::none:
        break;
    case PlatformSync::adopt:
        log(QStringLiteral("adopting an already-running tunnel"));
        _state = TunnelState::connected;
        if (!_connectedSince) {
            _connectedSince = _clock.wallNow();
        }
        _error.reset();
        emit changed();
        _startStats();
        break;
    case PlatformSync::release:
        log(QStringLiteral("releasing a tunnel the platform no longer has — stopped from outside "
                           "the app or gone with the core that carried it"));
        _cancelStats();
        _stats.reset();
        _connectedSince.reset();
        _state = TunnelState::disconnected;
        _stopMonitor();
        emit changed();
        break;
    }
}

// --- Connectivity monitor ----------------------------------------------------------------------

void TunnelProvider::_startMonitor() {
    _stopMonitor();
    _networkLost = false;
    _monitor.start(_timing.monitorPeriod);
}

void TunnelProvider::_stopMonitor() {
    _monitor.stop();
    for (const int id : std::as_const(_lookups)) {
        QHostInfo::abortHostLookup(id);
    }
    _lookups.clear();
}

void TunnelProvider::_monitorTick() {
    _lookups.insert(
        QHostInfo::lookupHost(_connectivityHost, this, SLOT(_onLookupResult(QHostInfo))));
}

void TunnelProvider::_onLookupResult(const QHostInfo& info) {
    if (_lookups.remove(info.lookupId())) {
        _onLookup(info.error() == QHostInfo::NoError);
    }
}

void TunnelProvider::_onLookup(bool resolved) {
    if (!resolved) {
        _networkLost = true;
        return;
    }
    if (!_networkLost) {
        return;
    }
    _networkLost = false;
    if (_autoConnect && _state != TunnelState::connected && _state != TunnelState::connecting) {
        log(QStringLiteral("Network recovered, reconnecting..."));
        fireAndForget(connect(), QStringLiteral("reconnect after network recovery"));
    }
}

// --- System events and lifecycle ---------------------------------------------------------------

void TunnelProvider::bindSystemEvents() {
    QObject::disconnect(_systemEventConnection);
    _systemEventConnection = QObject::connect(&_systemEvents, &SystemEventService::event, this,
                                              &TunnelProvider::_onSystemEvent);
}

void TunnelProvider::_onSystemEvent(SystemEvent event) {
    switch (event) {
    case SystemEvent::wake:
        fireAndForget(_handleWake(QStringLiteral("wake")), QStringLiteral("wake cycle"));
        break;
    case SystemEvent::foreground:
        if (foregroundShouldRecover(_pendingConnect.isRunning(), _connectingSince, _clock.wallNow(),
                                    _state, _timing.foregroundRecovery)) {
            fireAndForget(_handleWake(QStringLiteral("foreground")), QStringLiteral("wake cycle"));
        }
        break;
    case SystemEvent::willSleep:
        _stopMonitor();
        break;
    }
}

QCoro::Task<> TunnelProvider::_handleWake(QString reason) {
    if (_wakeInFlight) {
        log(QStringLiteral("system ") + reason +
            QStringLiteral(" ignored — a wake cycle is still in flight"));
        co_return;
    }
    if (_pendingConnect.isRunning()) {
        log(QStringLiteral("system ") + reason +
            QStringLiteral(" ignored — a connect is still in flight"));
        co_return;
    }
    QPointer self(this);
    _wakeInFlight = true;
    try {
        log(QStringLiteral("system ") + reason + QStringLiteral(" — recovering tunnel (state=") +
            tunnelStateName(_state) + QStringLiteral(", autoConnect=") + truth(_autoConnect) +
            QStringLiteral(", hasConfig=") + truth(activeConfig().has_value()) + QLatin1Char(')'));
        const bool wasActive = _state == TunnelState::connected ||
                               _state == TunnelState::connecting || _state == TunnelState::error;
        if (!wasActive) {
            log(QStringLiteral("nothing to recover — state=") + tunnelStateName(_state) +
                QStringLiteral(" is not an active session"));
        } else {
            co_await disconnect();
            if (!self) {
                co_return;
            }
            log(QStringLiteral("wake: previous session torn down"));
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
            QString settled =
                QStringLiteral("wake: reconnect settled as ") + tunnelStateName(_state);
            if (_error) {
                settled += QStringLiteral(" (") + *_error + QLatin1Char(')');
            }
            log(settled);
        }
    } catch (...) {
        if (!self) {
            co_return;
        }
        log(QStringLiteral("wake recovery failed: ") + currentFailureText());
    }
    _wakeInFlight = false;
    log(QStringLiteral("wake cycle finished (") + reason + QLatin1Char(')'));
}

void TunnelProvider::_onLifecycle(AppLifecycleState state) {
    if (state == AppLifecycleState::resumed) {
        fireAndForget(reconcileWithPlatform(), QStringLiteral("reconcile on resume"));
    }
}

void TunnelProvider::dispose() {
    QObject::disconnect(_lifecycleConnection);
    _cancelStats();
    QObject::disconnect(_systemEventConnection);
    _autoConnectWatchdog.stop();
    _stopMonitor();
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
    fireAndForget(_readAutostartInstalled(), QStringLiteral("autostart state"));

    _configs = _readSavedConfigs();
    _favorites = _settings.getStringList(key::favoriteConfigs).value_or(QStringList());
    _managed = _settings.getStringList(key::managedConfigKeys).value_or(QStringList());
    _managed.removeDuplicates();

    if (_configs.empty()) {
        if (std::optional<TunnelConfig> migrated = _migrateOlderSettings()) {
            _configs.push_back(std::move(*migrated));
            _activeIndex = 0;
            _persist();
        }
    }

    const int count = static_cast<int>(_configs.size());
    const std::optional<qint64> storedIndex = _settings.getInt(key::activeConfigIndex);
    if (!storedIndex || *storedIndex >= count) {
        _activeIndex = count > 0 ? 0 : -1;
    } else {
        _activeIndex = *storedIndex < 0 ? -1 : static_cast<int>(*storedIndex);
    }

    _autoConnect = _settings.getBool(key::autoConnect).value_or(false);
    _pinnedServer = _settings.getString(key::pinnedServer);

    if (!_settings.getString(key::dnsUpstream) && !_configs.empty()) {
        // Older versions kept the upstream in the configuration only.
        const std::optional<TunnelConfig> active = activeConfig();
        const QString upstream = active ? active->dnsUpstream() : _configs.front().dnsUpstream();
        if (!upstream.isEmpty() && upstream != kDefaultDnsUpstream) {
            _dnsUpstream = upstream;
            _stored(_settings.setString(key::dnsUpstream, upstream), key::dnsUpstream);
        }
    }

    _sortByFavorites();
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
    log(QStringLiteral("auto-connect: armed=") + truth(_autoConnectArmed) +
        QStringLiteral(" (setting=") + truth(_autoConnect) + QStringLiteral(", configs=") +
        QString::number(_configs.size()) + QStringLiteral(", active=") + truth(_activeIndex >= 0) +
        QLatin1Char(')'));
    if (_autoConnectArmed) {
        _autoConnectWatchdog.start(_timing.autoConnectWatchdog);
    }
}

std::vector<TunnelConfig> TunnelProvider::_readSavedConfigs() const {
    const std::optional<QString> saved = _settings.getString(key::savedConfigs);
    if (!saved) {
        return {};
    }
    std::vector<TunnelConfig> configs;
    try {
        const Json list = json_read::parse(saved->toUtf8());
        if (!list.is_array()) {
            throw json_read::TypeError("saved_configs is not a list");
        }
        for (const Json& element : list) {
            configs.push_back(TunnelConfig::fromMap(element));
        }
    } catch (...) {
        // The rest of the load still runs: without it there would be no reconciliation and no
        // auto-connect for this run.
        log(QStringLiteral("saved_configs could not be read, starting with no servers: ") +
            currentFailureText());
        return {};
    }
    return configs;
}

std::optional<TunnelConfig> TunnelProvider::_migrateOlderSettings() const {
    const std::optional<QString> server = _settings.getString(older::server);
    if (!server || server->isEmpty()) {
        return std::nullopt;
    }
    TunnelConfig::Fields fields;
    fields.server = *server;
    fields.transport = QStringLiteral("tls");
    fields.sni = _settings.getString(older::sni).value_or(fields.sni);
    fields.fingerprint = _settings.getString(older::fingerprint).value_or(fields.fingerprint);
    fields.userId = _settings.getString(older::userId).value_or(fields.userId);
    fields.psk = _settings.getString(older::psk).value_or(fields.psk);
    fields.trafficProfile =
        _settings.getString(older::trafficProfile).value_or(fields.trafficProfile);
    fields.rotationThresholdKb =
        _settings.getInt(older::rotationThresholdKb).value_or(fields.rotationThresholdKb);
    fields.listen = _settings.getString(older::listen).value_or(older::defaultListen);
    return TunnelConfig(std::move(fields));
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
        log(QStringLiteral("auto-connect: armed 30s ago and never answered — no config was "
                           "applied, so no tunnel will be started (state=") +
            tunnelStateName(_state) + QStringLiteral(", hasConfig=") +
            truth(activeConfig().has_value()) + QLatin1Char(')'));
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
    log(QStringLiteral("auto-connect: ") + autoConnectDecisionName(decision) +
        QStringLiteral(" (enabled=") + truth(_autoConnect) + QStringLiteral(", hasConfig=") +
        truth(hasConfig) + QStringLiteral(", state=") + tunnelStateName(_state) + QLatin1Char(')'));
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
    if (index < 0 || index >= static_cast<int>(_configs.size())) {
        return;
    }
    _activeIndex = index;
    _stored(_settings.setInt(key::activeConfigIndex, _activeIndex), key::activeConfigIndex);
    emit changed();
}

void TunnelProvider::addConfig(const TunnelConfig& config) {
    _configs.push_back(config);
    if (_activeIndex < 0) {
        _activeIndex = 0;
    }
    _persist();
    emit changed();
}

void TunnelProvider::pinServer(const QString& server) {
    if (_pinnedServer == server) {
        return;
    }
    _pinnedServer = server;
    _stored(_settings.setString(key::pinnedServer, server), key::pinnedServer);
    emit changed();
}

void TunnelProvider::clearServerPin() {
    if (!_pinnedServer) {
        return;
    }
    _pinnedServer.reset();
    _stored(_settings.remove(key::pinnedServer), key::pinnedServer);
    emit changed();
}

void TunnelProvider::syncManagedConfigs(const std::vector<TunnelConfig>& list) {
    // The account may issue thousands of servers: every lookup below goes through a hash.
    QStringList incoming;
    QSet<QString> incomingSet;
    for (const TunnelConfig& config : list) {
        if (!incomingSet.contains(config.server())) {
            incomingSet.insert(config.server());
            incoming.append(config.server());
        }
    }
    QHash<QString, int> latencyByServer;
    for (auto it = _latencies.constBegin(); it != _latencies.constEnd(); ++it) {
        if (it.key() >= 0 && it.key() < static_cast<int>(_configs.size())) {
            latencyByServer.insert(_configs[static_cast<size_t>(it.key())].server(), it.value());
        }
    }
    const std::optional<TunnelConfig> active = activeConfig();
    const std::optional<QString> activeServer =
        active ? std::optional(active->server()) : std::nullopt;

    const QSet<QString> previouslyManaged(_managed.begin(), _managed.end());
    std::erase_if(_configs, [&](const TunnelConfig& config) {
        return previouslyManaged.contains(config.server()) &&
               !incomingSet.contains(config.server());
    });
    // The first configuration of each server, as _indexOfServer finds it.
    QHash<QString, int> indexByServer;
    indexByServer.reserve(static_cast<qsizetype>(_configs.size() + list.size()));
    for (int index = 0; index < static_cast<int>(_configs.size()); ++index) {
        const QString& server = _configs[static_cast<size_t>(index)].server();
        if (!indexByServer.contains(server)) {
            indexByServer.insert(server, index);
        }
    }
    for (const TunnelConfig& config : list) {
        const auto existing = indexByServer.constFind(config.server());
        if (existing != indexByServer.constEnd()) {
            _configs[static_cast<size_t>(*existing)] = config;
        } else {
            indexByServer.insert(config.server(), static_cast<int>(_configs.size()));
            _configs.push_back(config);
        }
    }
    _managed = incoming;

    if (_configs.empty()) {
        _activeIndex = -1;
    } else if (activeServer) {
        _activeIndex = std::max(_indexOfServer(*activeServer), 0);
    } else if (_activeIndex < 0) {
        _activeIndex = 0;
    }

    _latencies.clear();
    for (int index = 0; index < static_cast<int>(_configs.size()); ++index) {
        const auto latency =
            latencyByServer.constFind(_configs[static_cast<size_t>(index)].server());
        if (latency != latencyByServer.constEnd()) {
            _latencies.insert(index, *latency);
        }
    }

    _sortByFavorites();
    _stored(_settings.setStringList(key::managedConfigKeys, _managed), key::managedConfigKeys);
    _persist();
    emit changed();
    _probeInBackground();
}

QCoro::Task<> TunnelProvider::pingAllServers() {
    if (_state == TunnelState::connected || _state == TunnelState::connecting) {
        log(QStringLiteral("skipping latency probe: tunnel is ") + tunnelStateName(_state) +
            QStringLiteral(", probes would be captured by it"));
        co_return;
    }
    QPointer self(this);
    for (int next = 0; next < static_cast<int>(_configs.size()); ++next) {
        const TunnelConfig config = _configs[static_cast<size_t>(next)];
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
        // The list may have been re-indexed while the probe ran: the result belongs to the server
        // that was measured, and to nothing when that server is gone.
        const bool unmoved = next < static_cast<int>(_configs.size()) &&
                             _configs[static_cast<size_t>(next)].server() == config.server();
        const int index = unmoved ? next : _indexOfServer(config.server());
        if (index < 0) {
            continue;
        }
        if (failure) {
            log(QStringLiteral("ping server ") + QString::number(index) +
                QStringLiteral(" failed: ") + *failure);
            _failedProbe(index, *failure);
        } else if (result->error() && !result->error()->isEmpty()) {
            _failedProbe(index, QStringLiteral("unsuccessful: ") + *result->error());
        } else {
            _latencies.insert(index, result->latencyMs());
        }
        emit changed();
    }
}

void TunnelProvider::_probeInBackground() {
    fireAndForget(pingAllServers(), QStringLiteral("probe of all servers"));
}

void TunnelProvider::_failedProbe(int index, const QString& reason) {
    const auto previous = _latencies.constFind(index);
    if (previous != _latencies.constEnd() && (*previous >= 1 || *previous == -1)) {
        log(QStringLiteral("probe ") + QString::number(index) + QStringLiteral(" failed (") +
            reason + QStringLiteral("); keeping last known ") + QString::number(*previous) +
            QStringLiteral("ms"));
        return;
    }
    _latencies.insert(index, -1);
}

void TunnelProvider::resetAccountState() {
    _configs.clear();
    _favorites.clear();
    _managed.clear();
    _latencies.clear();
    _activeIndex = -1;
    for (const QString& stored : {key::savedConfigs, key::activeConfigIndex, key::favoriteConfigs,
                                  key::managedConfigKeys}) {
        _stored(_settings.remove(stored), stored);
    }
    emit changed();
}

int TunnelProvider::_indexOfServer(const QString& server) const {
    const auto it = std::find_if(_configs.begin(), _configs.end(), [&](const TunnelConfig& config) {
        return config.server() == server;
    });
    return it == _configs.end() ? -1 : static_cast<int>(it - _configs.begin());
}

void TunnelProvider::_sortByFavorites() {
    if (_configs.empty()) {
        return;
    }
    const QSet<QString> favorites(_favorites.begin(), _favorites.end());
    std::vector<int> order;
    order.reserve(_configs.size());
    for (const bool favourite : {true, false}) {
        for (int index = 0; index < static_cast<int>(_configs.size()); ++index) {
            if (favorites.contains(_configs[static_cast<size_t>(index)].server()) == favourite) {
                order.push_back(index);
            }
        }
    }
    std::vector<TunnelConfig> sorted;
    sorted.reserve(_configs.size());
    QMap<int, int> latencies;
    int active = _activeIndex;
    for (int position = 0; position < static_cast<int>(order.size()); ++position) {
        const int from = order[static_cast<size_t>(position)];
        sorted.push_back(_configs[static_cast<size_t>(from)]);
        if (const auto latency = _latencies.constFind(from); latency != _latencies.constEnd()) {
            latencies.insert(position, *latency);
        }
        if (from == _activeIndex) {
            active = position;
        }
    }
    _configs = std::move(sorted);
    _latencies = std::move(latencies);
    _activeIndex = active;
}

void TunnelProvider::_persist() {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const TunnelConfig& config : _configs) {
        list.push_back(config.toMap());
    }
    _stored(_settings.setString(key::savedConfigs, QString::fromUtf8(json_read::toText(list))),
            key::savedConfigs);
    _stored(_settings.setInt(key::activeConfigIndex, _activeIndex), key::activeConfigIndex);
}

void TunnelProvider::_stored(bool written, const QString& key) {
    // The value stays in memory for this run; the next change stores it again.
    if (!written) {
        log(QStringLiteral("settings write failed for ") + key);
    }
}

// --- Settings ----------------------------------------------------------------------------------

QCoro::Task<> TunnelProvider::setKillSwitch(bool on) {
    _killSwitch = on;
    emit changed();
    _stored(_settings.setBool(key::killSwitch, on), key::killSwitch);
    if (_state == TunnelState::connected) {
        co_await TavrikBridge::setKillSwitch(on);
    }
}

void TunnelProvider::setSystemKillSwitch(bool on) {
    _systemKillSwitch = on;
    emit changed();
    _stored(_settings.setBool(key::systemKillSwitch, on), key::systemKillSwitch);
}

QCoro::Task<> TunnelProvider::setDnsUpstream(QString hostPort) {
    _dnsUpstream = hostPort;
    emit changed();
    _stored(_settings.setString(key::dnsUpstream, hostPort), key::dnsUpstream);
    if (_state == TunnelState::connected) {
        co_await TavrikBridge::setDnsUpstream(hostPort);
    }
}

void TunnelProvider::setDisableIPv6(bool on) {
    _disableIpv6 = on;
    emit changed();
    _stored(_settings.setBool(key::disableIpv6, on), key::disableIpv6);
}

void TunnelProvider::setTlsFingerprintOverride(const QString& fingerprint) {
    _tlsFingerprintOverride = fingerprint;
    emit changed();
    _stored(fingerprint.isEmpty() ? _settings.remove(key::tlsFingerprintOverride)
                                  : _settings.setString(key::tlsFingerprintOverride, fingerprint),
            key::tlsFingerprintOverride);
}

void TunnelProvider::setAutoConnect(bool on) {
    _autoConnect = on;
    emit changed();
    _stored(_settings.setBool(key::autoConnect, on), key::autoConnect);
}

void TunnelProvider::setDesktopVpnEnabled(bool on) {
    _desktopVpnEnabled = on;
    emit changed();
    _stored(_settings.setBool(key::desktopVpn, on), key::desktopVpn);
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
        _stored(_settings.setBool(key::autostart, on), key::autostart);
        co_return;
    }
    _autostart = previous;
    _error = *failure;
    emit changed();
}
