/*
 * Ties the connection cycle, server list, statistics, wake recovery and connectivity monitor into
 * one object and keeps the tunnel settings they need. Connecting builds a request for _cycle,
 * which calls back here to pick the server, confirm the connect and merge the current settings
 * into the configuration. The parts share _session, whose state decides whether probes, automatic
 * starts and live setting changes go ahead. loadConfig() has to run before tryAutoConnect(),
 * because only it arms the one automatic start. Coroutines that touch the object after a wait hold
 * a QPointer to it, since it may be destroyed meanwhile.
 */
#include "services/tunnel/tunnel_provider.h"

#include "core/async/fire_and_forget.h"
#include "core/async/with_timeout.h"
#include "core/failure_text.h"
#include "platform/app_lifecycle.h"
#include "platform/host_platform.h"
#include "platform/settings_store.h"
#include "services/engine/tavrik_bridge.h"
#include "services/lock/lock_provider.h"
#include "services/tunnel/latency_store.h"
#include "services/tunnel/split_tunnel_provider.h"

using namespace Qt::StringLiterals;

namespace {

namespace key {
// These are the names the values are stored under. Changing one makes an existing value read as
// missing, and loadConfig() then falls back to the default.
const QString desktopVpn = u"desktop_vpn"_s;
const QString killSwitch = u"kill_switch"_s;
const QString tlsFingerprintOverride = u"tls_fingerprint_override"_s;
const QString disableIpv6 = u"disable_ipv6"_s;
const QString systemKillSwitch = u"system_kill_switch"_s;
const QString dnsUpstream = u"dns_upstream"_s;
const QString autostart = u"autostart"_s;
const QString autoConnect = u"auto_connect"_s;
} // namespace key

} // namespace

// The callbacks given to _cycle and _wake read _prefs when they are called, so a setting changed
// later counts without rebuilding either part. Both parts also take references to other members,
// which therefore have to be declared ahead of them in the class.
TunnelProvider::TunnelProvider(SettingsStore& settings, const Clock& clock, AppLifecycle& lifecycle,
                               SystemEventService& systemEvents, Timing timing, QObject* parent)
    : QObject(parent)
    , _settings(settings)
    , _lifecycle(lifecycle)
    , _timing(timing)
    , _servers(settings, tunnelLog)
    , _monitor(kConnectivityHost, timing.monitorPeriod)
    , _statsFollower(_session, clock, timing.statsPeriod)
    , _cycle(_session, _servers, _statsFollower, _monitor, clock, timing.startTimeout,
             {
                 .resolveDialTarget = [this] { resolveDialTarget(); },
                 .selectConfig = [this](int index) { selectConfig(index); },
                 .confirmConnect = [this] { return _confirmConnect(); },
                 .configToStart =
                     [this](const TunnelConfig& target, std::optional<SplitTunnelRules> rules) {
                         return _configToStart(target, std::move(rules));
                     },
                 .desktopVpn = [this] { return _prefs.desktopVpnEnabled; },
                 .killSwitch = [this] { return _prefs.killSwitch; },
                 .startFailed = [this](const QString& message) { _connectFailed(message); },
             })
    , _wake(systemEvents, _cycle, _session, _servers, _monitor, clock, timing.foregroundRecovery,
            [this] { return _prefs.autoConnect; }) {
    // Changes in the statistics and in the cycle are passed on as this object's own changed(), so
    // a listener needs only one connection.
    QObject::connect(&_statsFollower, &TunnelStatsFollower::changed, this,
                     &TunnelProvider::changed);
    QObject::connect(&_cycle, &ConnectionCycle::changed, this, &TunnelProvider::changed);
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
        // "[::1]:443" gives "[::1]"; with no closing bracket the text is returned whole.
        const qsizetype close = server.indexOf(QLatin1Char(']'));
        return close > 0 ? server.left(close + 1) : server;
    }
    if (server.count(QLatin1Char(':')) > 1) {
        return server;
    }
    // A single colon at most is left here: "host.example:443" gives "host.example", and a text
    // without a port stays as it is.
    const qsizetype colon = server.indexOf(QLatin1Char(':'));
    return colon < 0 ? server : server.left(colon);
}

bool TunnelProvider::useDesktopVpn() {
    return HostPlatform::instance().isDesktop();
}

bool TunnelProvider::useMobileVpn() {
    return HostPlatform::instance().isMobile();
}

// While no lock provider is set, _confirmConnect() approves each connect without a prompt.
void TunnelProvider::setLockProvider(LockProvider* lockProvider) {
    _lockProvider = lockProvider;
}

LockProvider* TunnelProvider::lockProvider() const {
    return _lockProvider;
}

// While none is set, a connect without rules of its own leaves the split-tunnel overrides unset in
// _configToStart().
void TunnelProvider::setSplitTunnelProvider(SplitTunnelProvider* provider) {
    _splitTunnelProvider = provider;
}

SplitTunnelProvider* TunnelProvider::splitTunnelProvider() const {
    return _splitTunnelProvider;
}

void TunnelProvider::setVpnNotificationTexts(const QMap<QString, QString>& texts) {
    _vpnNotificationTexts = texts;
}

void TunnelProvider::setBiometricConnectReason(const QString& reason) {
    // An empty text is ignored, so the prompt keeps the reason it had before.
    if (!reason.isEmpty()) {
        _biometricReason = reason;
    }
}

// --- Pure decisions ----------------------------------------------------------------------------

TunnelState TunnelProvider::tunnelStateFromStats(TunnelState current, const TunnelStats& frame) {
    // Holds no rule of its own; a change to how a frame moves the state belongs in
    // TunnelStatsFollower.
    return TunnelStatsFollower::stateFromFrame(current, frame);
}

PlatformSync TunnelProvider::platformSyncAction(const QString& engineState, TunnelState current) {
    return ConnectionCycle::platformSyncAction(engineState, current);
}

bool TunnelProvider::foregroundShouldRecover(bool connectPending,
                                             std::optional<Clock::WallTime> connectingSince,
                                             Clock::WallTime now, TunnelState state,
                                             Clock::Microseconds after) {
    return WakeRecovery::foregroundShouldRecover(connectPending, connectingSince, now, state,
                                                 after);
}

// --- Session -----------------------------------------------------------------------------------

QCoro::Task<> TunnelProvider::connect(std::optional<SplitTunnelRules> splitRules) {
    ConnectionCycle::DialRequest request;
    request.splitRules = std::move(splitRules);
    return _cycle.connect(std::move(request));
}

QCoro::Task<> TunnelProvider::connectTo(int index) {
    ConnectionCycle::DialRequest request;
    request.named = true;
    // An index outside the list leaves the server unset while named stays true, so the request
    // still differs from one made by connect(). The server is passed by its text, not its index,
    // because the list can be reordered before the dial.
    if (index >= 0 && index < static_cast<int>(configs().size())) {
        request.server = configs()[static_cast<size_t>(index)].server();
    }
    return _cycle.connect(std::move(request));
}

QCoro::Task<> TunnelProvider::disconnect() {
    return _cycle.disconnect();
}

QCoro::Task<> TunnelProvider::toggle() {
    // Connecting counts as on: a second toggle during a dial asks for a disconnect instead of
    // another dial.
    if (_session.state == TunnelState::connected || _session.state == TunnelState::connecting) {
        return disconnect();
    }
    return connect();
}

QCoro::Task<> TunnelProvider::reconcileWithPlatform() {
    return _cycle.reconcileWithPlatform();
}

QCoro::Task<bool> TunnelProvider::_confirmConnect() {
    // The prompt appears only when a lock provider is set and asks for it; otherwise the connect
    // goes ahead at once.
    if (!_lockProvider || !_lockProvider->requireBiometricOnConnect()) {
        co_return true;
    }
    try {
        // The co_await stays inside the try, so that an exception thrown while the prompt is open
        // is caught here too and does not reach the cycle.
        co_return co_await _lockProvider->authenticateForConnect(_biometricReason);
    } catch (...) {
        // Any failure of the prompt counts as a refusal.
        co_return false;
    }
}

// Builds a copy of the target with the settings as they are at this moment; the stored
// configuration is not touched. This is how settings without a live push, such as the IPv6 one,
// reach the engine: a change to them counts from the next start.
TunnelConfig TunnelProvider::_configToStart(const TunnelConfig& target,
                                            std::optional<SplitTunnelRules> splitRules) const {
    std::optional<SplitTunnelRules> rules = std::move(splitRules);
    // Rules given by the caller win over the provider's. With neither, the three split-tunnel
    // overrides below stay unset.
    if (!rules && _splitTunnelProvider) {
        rules = _splitTunnelProvider->rules();
    }
    const LatencyStore& latencies = LatencyStore::instance();
    TunnelConfig::Overrides overrides;
    overrides.dnsUpstream = _prefs.dnsUpstream;
    overrides.disableIpv6 = _prefs.disableIpv6;
    overrides.killSwitch = _prefs.killSwitch;
    overrides.systemKillSwitch = _prefs.systemKillSwitch;
    overrides.tlsFingerprintOverride = _prefs.tlsFingerprintOverride;
    // Strategies are put in measured order only once there are measurements; until then the
    // configuration's own order is kept.
    overrides.strategies =
        latencies.hasMeasurements() ? latencies.ordered(target.strategies()) : target.strategies();
    if (rules) {
        overrides.splitTunnelMode = rules->mode();
        overrides.splitTunnelCidrs = rules->excludedIPs();
        overrides.splitTunnelDomains = rules->excludedDomains();
    }
    return target.copyWith(overrides);
}

void TunnelProvider::_connectFailed(const QString& message) {
    if (_onConnectError) {
        // The error is reported with the configuration active now. With none active, the server
        // and SNI are passed as empty optionals, and the message still goes out.
        const std::optional<TunnelConfig> active = activeConfig();
        _onConnectError(message, active ? std::optional(active->server()) : std::nullopt,
                        active ? std::optional(active->sni()) : std::nullopt);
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
            // Selecting only on a difference avoids a needless selection when the pinned server is
            // already active.
            if (pinned != activeIndex()) {
                selectConfig(pinned);
            }
            return;
        }
        tunnelLog.line(u"pinned server %1 no longer exists — clearing pin, falling back to auto"_s,
                       *pin);
        // Once the pin is cleared, control goes on to the automatic pick below, so this same dial
        // still gets a target.
        clearServerPin();
    }
    // -1 means that there is nothing measured to choose by. The dial then does not wait for a
    // probe round; it uses what is at hand, and the round's results serve later dials.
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
    // For example, with index 2 active and 5 picked, 5 is selected and logged with its latency; if
    // 2 is picked again, nothing happens.
    if (picked != activeIndex()) {
        tunnelLog.line(u"auto-picked node index %1 (%2, %3ms) over %4"_s, QString::number(picked),
                       list[static_cast<size_t>(picked)].server(),
                       QString::number(_servers.latencies().value(picked)),
                       QString::number(activeIndex()));
        selectConfig(picked);
    }
}

// --- Connectivity monitor ----------------------------------------------------------------------

void TunnelProvider::_onNetworkRecovered() {
    // The connecting state is excluded as well as connected, so a recovery reported in the middle
    // of a dial does not start a second one.
    if (_prefs.autoConnect && _session.state != TunnelState::connected &&
        _session.state != TunnelState::connecting) {
        tunnelLog.line(u"Network recovered, reconnecting..."_s);
        fireAndForget(connect(), u"reconnect after network recovery"_s);
    }
}

// --- System events and lifecycle ---------------------------------------------------------------

void TunnelProvider::bindSystemEvents() {
    _wake.bind();
}

void TunnelProvider::_onLifecycle(AppLifecycleState state) {
    // The engine may have changed state while the app was in the background, so a resume compares
    // the two again. Other lifecycle states are ignored.
    if (state == AppLifecycleState::resumed) {
        fireAndForget(reconcileWithPlatform(), u"reconcile on resume"_s);
    }
}

// Stops the timers and subscriptions that would otherwise call back into this object. The
// destructor runs it too, so each step here has to bear being repeated after an explicit call.
void TunnelProvider::dispose() {
    QObject::disconnect(_lifecycleConnection);
    _statsFollower.cancel();
    _wake.unbind();
    _autoConnectWatchdog.stop();
    _monitor.stop();
}

// --- Start-up load -----------------------------------------------------------------------------

QCoro::Task<> TunnelProvider::loadConfig() {
    QPointer self(this);
    _prefs.desktopVpnEnabled = _settings.getBool(key::desktopVpn).value_or(true);
    _prefs.killSwitch = _settings.getBool(key::killSwitch).value_or(false);
    _prefs.tlsFingerprintOverride =
        _settings.getString(key::tlsFingerprintOverride).value_or(QString());
    _prefs.disableIpv6 = _settings.getBool(key::disableIpv6).value_or(true);
    _prefs.systemKillSwitch = _settings.getBool(key::systemKillSwitch).value_or(false);
    _prefs.dnsUpstream = _settings.getString(key::dnsUpstream).value_or(kDefaultDnsUpstream);
    _prefs.autostart = _settings.getBool(key::autostart).value_or(false);
    // Not awaited, so a slow answer from the engine does not hold up the load. The stored value
    // read just above is shown until then.
    fireAndForget(_readAutostartInstalled(), u"autostart state"_s);

    // Has to come before the upstream fallback below, which reads the configurations.
    _servers.load();
    _prefs.autoConnect = _settings.getBool(key::autoConnect).value_or(false);

    // Only a missing key leads here; a stored value, even an empty one, is left alone. Writing the
    // upstream found makes the key present, so the next load skips this step.
    if (!_settings.getString(key::dnsUpstream) && !configs().empty()) {
        // Older versions kept the upstream in the configuration only. Looked at in the stored
        // order: with none active it is the first stored configuration's.
        const std::optional<TunnelConfig> active = activeConfig();
        const QString upstream = active ? active->dnsUpstream() : configs().front().dnsUpstream();
        if (!upstream.isEmpty() && upstream != kDefaultDnsUpstream) {
            _prefs.dnsUpstream = upstream;
            logFailedWrite(_settings.setString(key::dnsUpstream, upstream), key::dnsUpstream,
                           tunnelLog);
        }
    }

    _servers.sortByFavorites();
    // Listeners get the loaded settings and list now, before the wait for the platform below.
    emit changed();

    // Dropping the earlier connection first keeps a second loadConfig() from leaving two, which
    // would reconcile twice on each resume.
    QObject::disconnect(_lifecycleConnection);
    _lifecycleConnection = QObject::connect(&_lifecycle, &AppLifecycle::stateChanged, this,
                                            &TunnelProvider::_onLifecycle);

    // Awaited before arming, so that the automatic start is judged by the state found on the
    // platform. On a first load, a tryAutoConnect() that comes during this wait gets notArmed.
    co_await reconcileWithPlatform();
    if (!self) {
        co_return;
    }

    // With this as its context, the timer's call is dropped if the object is destroyed first. If
    // the tunnel is up when the delay ends, pingAllServers() skips the round.
    QTimer::singleShot(_timing.firstProbeDelay, this, [this] { _probeInBackground(); });

    // Armed is kept apart from the setting: it stands for one start still owed after this load,
    // and the first tryAutoConnect() that finds it set uses it up.
    _autoConnectArmed = _prefs.autoConnect;
    tunnelLog.line(u"auto-connect: armed=%1 (setting=%2, configs=%3, active=%4)"_s,
                   tunnelTruth(_autoConnectArmed), tunnelTruth(_prefs.autoConnect),
                   QString::number(configs().size()), tunnelTruth(activeIndex() >= 0));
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
    // The engine's answer replaces the stored value in memory only; the settings key is not
    // rewritten.
    _prefs.autostart = installed;
    emit changed();
}

void TunnelProvider::_onWatchdog() {
    // Only writes a log line. The start stays armed, so a later tryAutoConnect() can still
    // connect.
    if (_autoConnectArmed) {
        tunnelLog.line(u"auto-connect: armed 30s ago and never answered — no config was applied, "
                       "so no tunnel will be started (state=%1, hasConfig=%2)"_s,
                       tunnelStateName(_session.state), tunnelTruth(activeConfig().has_value()));
    }
}

// Decides once per load whether to connect by itself. The checks run in order and the first that
// applies names the decision: with the setting on but no active configuration and a busy session,
// the answer is noConfig, not busy.
QCoro::Task<AutoConnectDecision> TunnelProvider::tryAutoConnect() {
    AutoConnectDecision decision = AutoConnectDecision::start;
    const bool hasConfig = activeConfig().has_value();
    if (!_autoConnectArmed) {
        decision = AutoConnectDecision::notArmed;
    } else if (!_prefs.autoConnect) {
        // The setting is read again here because it can be switched off between the load and this
        // call.
        decision = AutoConnectDecision::disabled;
    } else if (!hasConfig) {
        decision = AutoConnectDecision::noConfig;
    } else if (_session.state != TunnelState::disconnected) {
        decision = AutoConnectDecision::busy;
    }
    tunnelLog.line(u"auto-connect: %1 (enabled=%2, hasConfig=%3, state=%4)"_s,
                   autoConnectDecisionName(decision), tunnelTruth(_prefs.autoConnect),
                   tunnelTruth(hasConfig), tunnelStateName(_session.state));
    // Any answer but notArmed uses up the attempt, so after noConfig or busy a later call does not
    // connect. It is disarmed before the wait below, so a call arriving during the dial gets
    // notArmed.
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
    // changed() goes out only when the list reports a change, so repeating a selection does not
    // wake the listeners.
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
    // New servers may have no latency yet, so a round starts at once for the automatic pick to
    // use. It is skipped while the tunnel is up or connecting.
    _probeInBackground();
}

void TunnelProvider::resetAccountState() {
    // Tells a running probe round to stop: pingAllServers() compares this counter after each wait
    // and gives up when it has moved.
    ++_accountResets;
    _servers.resetAccountState();
    emit changed();
}

// Tests the servers one after another and stores each latency as it arrives, so a round can last
// up to the number of servers times the probe timeout.
QCoro::Task<> TunnelProvider::pingAllServers() {
    // Looked at once, before the first wait. resolveDialTarget() relies on this: the round it
    // starts just before the dial goes on after the state becomes connecting.
    if (_session.state == TunnelState::connected || _session.state == TunnelState::connecting) {
        tunnelLog.line(u"skipping latency probe: tunnel is %1, probes would be captured by it"_s,
                       tunnelStateName(_session.state));
        co_return;
    }
    QPointer self(this);
    const quint64 resets = _accountResets;
    // One line for the round, not one a server: an account of thousands of servers that cannot
    // be reached would push everything else out of the log within two rounds.
    int probed = 0;
    int answered = 0;
    int kept = 0;
    QString firstFailure;
    // Keeps only the first reason for the closing line. The kept count covers the servers for
    // which recordFailedProbe() returns true.
    const auto failed = [&](int index, const QString& reason) {
        if (firstFailure.isEmpty()) {
            firstFailure = u"server %1 (%2)"_s.arg(QString::number(index), reason);
        }
        if (_servers.recordFailedProbe(index)) {
            ++kept;
        }
    };
    // The size is read again on each turn, because the list can grow or shrink during the waits.
    for (int next = 0; next < static_cast<int>(configs().size()); ++next) {
        // A copy, because a reference into the list could dangle if the list changes while the
        // probe is awaited.
        const TunnelConfig config = configs()[static_cast<size_t>(next)];
        std::optional<ConnectionTestResult> result;
        std::optional<QString> failure;
        try {
            auto probe =
                TavrikBridge::testConnection(config.server(), config.sni(), config.fingerprint(),
                                             config.transport(), config.psk());
            result = co_await withTimeout(std::move(probe), _timing.probeTimeout);
        } catch (const TimeoutError&) {
            // A timeout is turned into a result, so it goes through the same checks below as an
            // answer from the engine.
            result = ConnectionTestResult::timeout();
        } catch (...) {
            failure = currentFailureText();
        }
        // After a sign-out the round's line would name the servers the account was issued, in
        // a log the sign-out has just emptied of them.
        if (!self || _accountResets != resets) {
            // The pointer is tested before the counter, since the counter belongs to the object
            // that may be gone.
            co_return;
        }
        // The list may have been reordered during the wait, so the server is looked up again and
        // the result goes to its present index. A server no longer listed is left out of the
        // counts.
        const int index = _servers.indexOfProbed(next, config.server());
        if (index < 0) {
            continue;
        }
        ++probed;
        if (failure) {
            failed(index, *failure);
        } else if (result->error() && !result->error()->isEmpty()) {
            failed(index, u"unsuccessful: %1"_s.arg(*result->error()));
        } else {
            _servers.setLatency(index, result->latencyMs());
            // A latency below zero is stored but not counted as an answer; zero counts as one.
            answered += result->latencyMs() >= 0 ? 1 : 0;
        }
        // Sent after each server, so latencies appear during the round and not only at its end.
        emit changed();
    }
    // With an empty list, or when each probed server has left it, there is nothing to report.
    if (probed == 0) {
        co_return;
    }
    // For example, 5 probed and 3 answered gives 2 failed; the kept servers are among those 2, not
    // added to them.
    const int failures = probed - answered;
    tunnelLog.line(u"probe round: %1 servers, %2 answered, %3 failed (%4 kept their last "
                   "latency)%5"_s,
                   QString::number(probed), QString::number(answered), QString::number(failures),
                   QString::number(kept),
                   firstFailure.isEmpty() ? QString() : u"; first failure: "_s + firstFailure);
}

void TunnelProvider::_probeInBackground() {
    fireAndForget(pingAllServers(), u"probe of all servers"_s);
}

// --- Settings ----------------------------------------------------------------------------------

QCoro::Task<> TunnelProvider::setKillSwitch(bool on) {
    _prefs.killSwitch = on;
    emit changed();
    logFailedWrite(_settings.setBool(key::killSwitch, on), key::killSwitch, tunnelLog);
    if (_session.state == TunnelState::connected) {
        co_await TavrikBridge::setKillSwitch(on);
    }
}

// Not pushed to a running tunnel; the value is applied when the next configuration is built.
void TunnelProvider::setSystemKillSwitch(bool on) {
    _prefs.systemKillSwitch = on;
    emit changed();
    logFailedWrite(_settings.setBool(key::systemKillSwitch, on), key::systemKillSwitch, tunnelLog);
}

// The text is taken by value because a coroutine's reference parameter could dangle once it
// suspends. As with the kill switch, only a connected tunnel is told at once.
QCoro::Task<> TunnelProvider::setDnsUpstream(QString hostPort) {
    _prefs.dnsUpstream = hostPort;
    emit changed();
    logFailedWrite(_settings.setString(key::dnsUpstream, hostPort), key::dnsUpstream, tunnelLog);
    if (_session.state == TunnelState::connected) {
        co_await TavrikBridge::setDnsUpstream(hostPort);
    }
}

void TunnelProvider::setDisableIPv6(bool on) {
    _prefs.disableIpv6 = on;
    emit changed();
    logFailedWrite(_settings.setBool(key::disableIpv6, on), key::disableIpv6, tunnelLog);
}

void TunnelProvider::setTlsFingerprintOverride(const QString& fingerprint) {
    _prefs.tlsFingerprintOverride = fingerprint;
    emit changed();
    // An empty text means no override. Its key is removed instead of stored empty, and
    // loadConfig() reads the missing key back as an empty text.
    if (fingerprint.isEmpty()) {
        logFailedWrite(_settings.remove(key::tlsFingerprintOverride), key::tlsFingerprintOverride,
                       tunnelLog, SettingsOp::remove);
    } else {
        logFailedWrite(_settings.setString(key::tlsFingerprintOverride, fingerprint),
                       key::tlsFingerprintOverride, tunnelLog);
    }
}

// Switching this on does not arm a start; only loadConfig() does. It does take effect at once for
// the reconnect after a network recovery.
void TunnelProvider::setAutoConnect(bool on) {
    _prefs.autoConnect = on;
    emit changed();
    logFailedWrite(_settings.setBool(key::autoConnect, on), key::autoConnect, tunnelLog);
}

void TunnelProvider::setDesktopVpnEnabled(bool on) {
    // _cycle reads this through its callback, so the change needs no push from here.
    _prefs.desktopVpnEnabled = on;
    emit changed();
    logFailedWrite(_settings.setBool(key::desktopVpn, on), key::desktopVpn, tunnelLog);
}

// Shows the new value at once, then asks the engine to install or remove the autostart entry. The
// setting is stored only after that succeeds, so a refused change leaves the stored value as it
// was.
QCoro::Task<> TunnelProvider::setAutostart(bool on) {
    QPointer self(this);
    const bool previous = _prefs.autostart;
    _prefs.autostart = on;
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
    // A returned text means failure: the switch goes back to its earlier value and the text is
    // shown as the session's error.
    _prefs.autostart = previous;
    _session.error = *failure;
    emit changed();
}
