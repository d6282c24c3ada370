/*
 * Keeps the client's side of the account in step with the control plane, changing session, record,
 * subscription, configuration and locations together. Sign-ins end in `_successTail`, which
 * replaces the session, stores it, then fetches the record and the configuration; sign-outs,
 * address changes and confirmed rejections go through `_clearSessionLocal`. The account fetches
 * and the policy save note the keeper's generation before they wait and compare it afterwards,
 * which drops answers for a session that is gone. This object may be destroyed during a wait, so
 * code that touches members after a `co_await` checks a QPointer first.
 */
#include "services/account/account_provider.h"

#include "build_config.h"

#include "core/async/fire_and_forget.h"
#include "core/async/with_timeout.h"
#include "core/failure_text.h"
#include "core/json_read.h"
#include "core/state_error.h"
#include "core/tagged_log.h"
#include "platform/settings_store.h"
#include "platform/storage_error.h"
#include "services/account/account_print.h"
#include "services/account/account_settings_keys.h"
#include "services/account/policy_overlay_digest.h"
#include "services/engine/tavrik_bridge.h"
#include "services/http/transport_error.h"
#include "services/routing/device_policy_scope.h"

#include <QPointer>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

const QString& kServerUrlKey = account_keys::kServerUrl;
const QString& kMeCacheKey = account_keys::kMeCache;

const QString kServerUrlMissing = u"server_url_missing"_s;

// Diagnostic prints; and the client-log lines that carry no tag of their own.
const TaggedLog accountLog{QString()};

// The server is told, at most for `limit`; neither its failure nor its silence matters.
QCoro::Task<> tellServerLoggedOut(std::shared_ptr<AccountService> service, QString refreshToken,
                                  std::chrono::milliseconds limit) {
    // The arguments are held by value because this runs on after `logout()` has returned and its
    // provider may be gone; the shared pointer keeps the service alive while the request is
    // awaited. A timeout ends in the same empty handler as a refusal.
    try {
        co_await withTimeout(service->logout(std::move(refreshToken)), limit);
    } catch (...) {
    }
}

} // namespace

AccountProvider::AccountProvider(SettingsStore& settings, SecretStore& secrets,
                                 QNetworkAccessManager& network, const Clock& clock,
                                 DeviceIdService& deviceIds, QStringList fronts,
                                 QString defaultBaseUrl, QObject* parent)
    : QObject(parent)
    , _settings(settings)
    , _network(network)
    , _clock(clock)
    , _fronts(std::move(fronts))
    , _defaultBaseUrl(std::move(defaultBaseUrl))
    , _keeper(secrets, settings, clock)
    , _configFeed(settings, _configSource())
    , _locations(settings, _keeper)
    , _signIns(_keeper, deviceIds,
               [this](Session session) { return _successTail(std::move(session)); })
    , _endpoints(_keeper, [this] { return refreshMe(); }) {
    // The collaborators' changes are passed on as this object's one signal. An announced
    // configuration change is different: it only starts a fetch in the background, and listeners
    // hear of it once the feed itself emits `changed`.
    connect(&_configFeed, &ConfigFeed::changed, this, &AccountProvider::changed);
    connect(&_configFeed, &ConfigFeed::changeAnnounced, this,
            [this] { fireAndForget(refreshConfig(), u"refreshConfig"_s); });
    connect(&_locations, &LocationCatalogue::changed, this, &AccountProvider::changed);
    connect(&_signIns, &SignInFlows::changed, this, &AccountProvider::changed);
}

QString AccountProvider::buildDefaultBaseUrl() {
    return QString::fromUtf8(build_config::kControlPlaneUrl);
}

// An empty address sets a null service, and as being signed in needs both a session and a service,
// that alone makes `signedIn()` false. The session is not cleared here: a caller that replaces one
// address by another runs `_clearSessionLocal` first, so that the old tokens do not go to the new
// server.
void AccountProvider::_applyServerUrl(const QString& url) {
    _serverUrl = url;
    _keeper.setService(
        url.isEmpty() ? nullptr : std::make_shared<AccountService>(url, _fronts, _network, _clock));
}

void AccountProvider::setTiming(Timing timing) {
    // Only the logout limit is read from this copy later, at each `logout()`; the stream's
    // durations are handed to the feed at once.
    _timing = timing;
    _configFeed.setBackoff({timing.streamBackoffStart, timing.streamBackoffMax});
    _configFeed.setAnnouncementSpacing(timing.announcementSpacing);
}

std::optional<std::chrono::milliseconds> AccountProvider::configStreamReconnectDelay() const {
    return _configFeed.reconnectDelay();
}

// Load

QCoro::Task<> AccountProvider::load() {
    QPointer self(this);
    const std::optional<QString> stored = _settings.getString(kServerUrlKey);
    _serverUrl = stored;
    const QString fallback = _defaultBaseUrl.trimmed();
    // The build's address wins over the stored one. With A stored and B built in, the session of A
    // is wiped before B is applied; with nothing stored, B is taken without a wipe; with an empty
    // build address, the stored one stays in force.
    if (!fallback.isEmpty() && fallback != _serverUrl) {
        _serverUrl = fallback;
        logFailedWrite(_settings.setString(kServerUrlKey, fallback), kServerUrlKey, accountPrint);
        if (stored && !stored->isEmpty() && *stored != fallback) {
            accountLog.line(u"contour changed to %1 — wiping prior control-plane session, me-cache "
                            u"and config cache (tavrik-nq9mq)"_s,
                            fallback);
            co_await _clearSessionLocal();
            if (!self) {
                co_return;
            }
        }
    }
    // Runs after the wipe, so the former address's session has left memory and store before a
    // service for the new address exists.
    if (_serverUrl && !_serverUrl->isEmpty()) {
        _applyServerUrl(*_serverUrl);
    }

    co_await _keeper.loadStored();
    if (!self) {
        co_return;
    }

    // The cached record gives listeners an account to show before the server answers. Text that
    // parses to something other than an object leaves `_me` empty, and a parse or conversion error
    // resets it, so a damaged cache does not stop the start.
    if (const std::optional<QString> cached = _settings.getString(kMeCacheKey)) {
        try {
            const json_read::Json json = json_read::parse(cached->toUtf8());
            if (json.is_object()) {
                _me = MeResponse::fromJson(json);
            }
        } catch (const std::exception&) {
            _me.reset();
        }
    }

    co_await _configFeed.load();
    if (!self) {
        co_return;
    }

    _locations.loadPreferences();

    // Set before the signal, so that a listener reading `loaded()` in its slot sees true. The two
    // fetches below run on by themselves and `load()` does not wait for them; the record's arrival
    // emits `changed` again.
    _loaded = true;
    emit changed();
    if (signedIn()) {
        fireAndForget(refreshMe(), u"refreshMe"_s);
        fireAndForget(_locations.prefetch(), u"ensureLocations"_s);
    }
}

// Rejections and local sign-out

QCoro::Task<bool> AccountProvider::_handleRejection(quint64 generation) {
    QPointer self(this);
    // The generation is checked twice. This check spares a session already replaced the debounce;
    // the one after the wait covers a sign-out or sign-in that happened meanwhile. If the rejected
    // request was sent at generation 4 and the keeper is at 5 by then, the newer session is left
    // alone and the answer is false.
    if (generation != _keeper.generation()) {
        co_return false;
    }
    const bool logout = co_await _keeper.rejectionConfirmed();
    if (!self || !logout || generation != self->_keeper.generation()) {
        co_return false;
    }
    co_await self->_clearSessionLocal();
    if (self) {
        emit self->changed();
    }
    co_return true;
}

QCoro::Task<> AccountProvider::_clearSessionLocal() {
    // Everything in memory first, before any wait, so that answers in flight see the change.
    _configFeed.clear();
    _configFeed.sessionChanged();
    _keeper.drop();
    _me.reset();
    _subscription.reset();
    _locations.clear();

    // The stores are cleared to the end even if this object goes away meanwhile.
    QPointer self(this);
    // Taken before the first wait, since members cannot be reached once this object is gone. A
    // reference is enough for the settings store, which must outlive the provider; the session
    // store is held as a local copy.
    SettingsStore& settings = _settings;
    const SessionStore sessions = _keeper.store();
    co_await sessions.remove();
    sessions.removePlainCopies();
    logFailedWrite(settings.remove(kMeCacheKey), kMeCacheKey, accountPrint, SettingsOp::remove);
    ConfigFeed::removeStored(settings);
    LocationCatalogue::removeStoredSelection(settings);
    // A storage failure is only logged, so that the callers still go on to apply the new address
    // or to notify.
    try {
        co_await DevicePolicyScope::clearAll(settings);
    } catch (const StorageError& error) {
        accountPrint.line(u"routing data not cleared: %1"_s, QString::fromUtf8(error.what()));
    }
    // A sign-in that finished while the entries were deleted has had its session deleted too.
    if (self && self->_keeper.session()) {
        co_await self->_keeper.syncStored();
    }
}

// Sign-in

QCoro::Task<> AccountProvider::_successTail(Session session) {
    QPointer self(this);
    // The session changes in memory before the first wait, so whatever interleaves with the
    // storing already sees the new one, and answers for the former session fail their generation
    // check. `replace` gets a copy because `persist` still needs the value.
    const quint64 generation = _keeper.replace(session);
    _configFeed.sessionChanged();
    co_await _keeper.persist(std::move(session), generation);
    if (!self) {
        co_return;
    }
    _configFeed.resetCache();
    // The record comes before the configuration: if this fetch ends in a confirmed rejection, the
    // session is cleared and `refreshConfig()` below finds nobody signed in and sends no request.
    co_await refreshMe();
    if (!self) {
        co_return;
    }
    co_await refreshConfig();
}

// The sign-in methods from here on hand over to SignInFlows, which brings a new session back to
// `_successTail` through the callback given in the constructor. They return its coroutine without
// awaiting it, so nothing of this object runs after it here.
QCoro::Task<bool> AccountProvider::login(QString email, QString languageCode, QString password) {
    return _signIns.login(std::move(email), std::move(languageCode), std::move(password));
}

QCoro::Task<bool> AccountProvider::registerAccount(QString email, QString languageCode,
                                                   QString password, QString referralCode) {
    return _signIns.registerAccount(std::move(email), std::move(languageCode), std::move(password),
                                    std::move(referralCode));
}

QCoro::Task<bool> AccountProvider::oauthGoogleLogin(QString idToken, QString languageCode,
                                                    QString referralCode) {
    return _signIns.oauthGoogleLogin(std::move(idToken), std::move(languageCode),
                                     std::move(referralCode));
}

QCoro::Task<bool> AccountProvider::loginWithHandoff(QString handoffToken) {
    return _signIns.loginWithHandoff(std::move(handoffToken));
}

QCoro::Task<bool> AccountProvider::requestLoginCode(QString email) {
    return _signIns.requestLoginCode(std::move(email));
}

QCoro::Task<bool> AccountProvider::loginWithCode(QString code, QString email) {
    return _signIns.loginWithCode(std::move(code), std::move(email));
}

QCoro::Task<bool> AccountProvider::passphraseLogin(QString accountNumber, QString languageCode,
                                                   QString passphrase) {
    return _signIns.passphraseLogin(std::move(accountNumber), std::move(languageCode),
                                    std::move(passphrase));
}

QCoro::Task<std::optional<PassphraseSignupResult>>
AccountProvider::passphraseSignup(QString languageCode, QString referralCode) {
    return _signIns.passphraseSignup(std::move(languageCode), std::move(referralCode));
}

QCoro::Task<bool> AccountProvider::adoptSession(Session session) {
    QPointer self(this);
    // Bypassing SignInFlows is what leaves `busy` and `loginError` alone, and also why `changed`
    // has to be emitted here. The result says that the session was taken over, not that the
    // fetches behind it succeeded.
    co_await _successTail(std::move(session));
    if (self) {
        emit changed();
    }
    co_return true;
}

namespace {

// An approval that got no answer. The transport's text names the request's address: it goes to
// the log, and the screen words the code itself. Called inside a handler.
QrApproval unansweredApproval() {
    accountPrint.line(u"qr approval failed: %1"_s, currentFailureText());
    return QrApproval{false, QStringLiteral("network_error")};
}

} // namespace

QCoro::Task<QrApproval> AccountProvider::approveQrLogin(QString deviceLabel, QString nonce) {
    if (!signedIn()) {
        co_return QrApproval{false, QStringLiteral("not_logged_in")};
    }
    const std::shared_ptr<AccountService> service = _keeper.service();
    // The operation holds the service and both texts by value, so the request needs nothing from
    // this object while it runs, and a change of server address meanwhile does not take the
    // service away. The other operations in this class are built the same way.
    const AccessOperation<void> approve = [service, deviceLabel, nonce](QString token) {
        return service->qrApprove(std::move(token), deviceLabel, nonce);
    };
    try {
        co_await withAccessToken(approve);
        co_return QrApproval{true, {}};
    } catch (const ApiException& error) {
        // The server's message is compared as a code. One of the three known codes is returned
        // bare, such as "qr_nonce_used"; with another message the reason is the error's whole
        // text.
        const QString code = error.message();
        const bool known = code == u"qr_nonce_used" || code == u"qr_nonce_expired" ||
                           code == u"qr_approve_rate_limited";
        co_return QrApproval{false, known ? code : error.toString()};
    } catch (const AuthException& error) {
        co_return QrApproval{false, error.code()};
    } catch (const TransportError&) {
        // This handler and the next must stand ahead of the catch-all, which would return the
        // transport's own text as the reason.
        co_return unansweredApproval();
    } catch (const TimeoutError&) {
        co_return unansweredApproval();
    } catch (...) {
        co_return QrApproval{false, currentFailureText()};
    }
}

// Server address

QCoro::Task<> AccountProvider::setServerUrl(QString address) {
    const QString trimmed = address.trimmed();
    // Outer spaces alone do not count as a new address and sign nobody out. With no address set
    // yet, an empty one does count as a change, so it is stored and announced.
    if (_serverUrl == trimmed) {
        co_return;
    }
    QPointer self(this);
    co_await _clearSessionLocal();
    if (!self) {
        co_return;
    }
    _applyServerUrl(trimmed);
    logFailedWrite(_settings.setString(kServerUrlKey, trimmed), kServerUrlKey, accountPrint);
    emit changed();
}

QString AccountProvider::webOrigin() const {
    // An address that is set, even an empty one, goes before the build's. The 4 characters cut
    // below are the length of "/api": "host/api" becomes "host", and "host" stays as it is.
    QString origin = _serverUrl.value_or(_defaultBaseUrl);
    if (origin.endsWith(QLatin1String("/api"))) {
        origin.chop(4);
    }
    return origin;
}

// Account record and subscription

QCoro::Task<> AccountProvider::refreshMe() {
    if (!signedIn()) {
        co_return;
    }
    QPointer self(this);
    const quint64 generation = _keeper.generation();
    const std::shared_ptr<AccountService> service = _keeper.service();
    const AccessOperation<MeResponse> fetch = [service](QString token) {
        return service->getMe(std::move(token));
    };
    // A handler cannot contain `co_await`, so it only notes the rejection and the debounce is
    // asked after it. The generation passed on is the request's own, which keeps a late rejection
    // of an old session from signing out a newer one.
    bool rejected = false;
    try {
        const MeResponse me = co_await withAccessToken(fetch);
        if (!self || self->_keeper.generation() != generation) {
            co_return;
        }
        _me = me;
        _writeMeCache(me);
        emit changed();
        // Not awaited, so that a caller such as `_successTail` can go on to the configuration
        // without waiting for the subscription.
        fireAndForget(refreshSubscription(), u"refreshSubscription"_s);
        co_return;
    } catch (const AuthException&) {
        rejected = true;
    } catch (...) {
        // The last known record stays.
    }
    if (rejected && self) {
        co_await self->_handleRejection(generation);
    }
}

void AccountProvider::_writeMeCache(const MeResponse& me) {
    // A failed write is only logged: the record in memory stays in force for this run.
    logFailedWrite(
        _settings.setString(kMeCacheKey, QString::fromUtf8(json_read::toText(me.toCacheJson()))),
        kMeCacheKey, accountPrint);
}

QCoro::Task<> AccountProvider::refreshSubscription() {
    if (!signedIn()) {
        co_return;
    }
    QPointer self(this);
    const quint64 generation = _keeper.generation();
    const std::shared_ptr<AccountService> service = _keeper.service();
    const AccessOperation<std::optional<SubscriptionInfo>> fetch = [service](QString token) {
        return service->getSubscription(std::move(token));
    };
    std::optional<SubscriptionInfo> subscription;
    // A rejected token ends in the same handler as a lost connection. This fetch does not ask the
    // debounce; the record's fetch does that.
    try {
        subscription = co_await withAccessToken(fetch);
    } catch (...) {
        // Unreachable for now: the subscription known is still the account's.
        co_return;
    }
    if (!self || self->_keeper.generation() != generation) {
        co_return;
    }
    _subscription = std::move(subscription);
    emit changed();
}

// Configuration

QCoro::Task<> AccountProvider::refreshConfig() {
    if (!signedIn()) {
        // Marked without a request too, so that the state does not stay unattempted merely because
        // nobody is signed in.
        _configFeed.markAttempted();
        co_return;
    }
    co_await _configFeed.refresh(_locations.chosenLocation());
}

QCoro::Task<ConfigSyncOutcome> AccountProvider::syncConfig() {
    if (!signedIn()) {
        _configFeed.markAttempted();
        co_return ConfigSyncOutcome::failed;
    }
    co_return co_await _configFeed.sync(_locations.chosenLocation());
}

QCoro::Task<> AccountProvider::forceRefreshConfig() {
    QPointer self(this);
    _configFeed.restart();
    // Listeners hear that the old configuration is gone before the new one is asked for. A slot
    // may destroy this object, hence the check although nothing has waited yet.
    emit changed();
    if (self) {
        co_await self->refreshConfig();
    }
}

ConfigFeed::Source AccountProvider::_configSource() {
    // The feed is a member: it calls these only while this object lives.
    return {
        [this](ConfigLocation location, std::optional<QString> etag) {
            // The service is looked up at each fetch and not bound once: the feed is built before
            // a service exists, and a change of server address replaces it.
            const std::shared_ptr<AccountService> service = _keeper.service();
            const AccessOperation<ClientConfigBlob> fetch = [service, location,
                                                             etag](QString token) {
                return service->getConfig(std::move(token), location, etag);
            };
            return _keeper.withAccessToken(fetch);
        },
        [this] { return _handleRejection(_keeper.generation()); },
        [this] { return _openConfigStream(); },
    };
}

QCoro::Task<std::unique_ptr<ConfigEventStream>> AccountProvider::_openConfigStream() {
    if (!signedIn()) {
        co_return std::unique_ptr<ConfigEventStream>();
    }
    // The stream is opened with the token itself and not through `withAccessToken`, so a token
    // about to expire has to be renewed beforehand.
    if (_keeper.expiresSoon()) {
        // A failed refresh reaches the feed, which tries again after its delay.
        QPointer self(this);
        co_await _keeper.refresh();
        if (!self) {
            co_return std::unique_ptr<ConfigEventStream>();
        }
    }
    // Asked again because a sign-out may have happened during the refresh; without this check the
    // null service or the empty session would be dereferenced below.
    if (!signedIn()) {
        co_return std::unique_ptr<ConfigEventStream>();
    }
    co_return service()->streamConfigEvents(session()->accessToken);
}

// Locations and routing preferences

QCoro::Task<QList<LocationCountry>> AccountProvider::ensureLocations(bool force) {
    return _locations.ensure(force);
}

std::optional<LocationPath> AccountProvider::lookupLocationPathByHost(const QString& host) const {
    return _locations.lookupByHost(host);
}

void AccountProvider::setLocationSelection(LocationSelection selection) {
    // The selection must be in place before the fetch below starts, because `refreshConfig()`
    // reads the chosen location when it runs.
    _locations.setSelection(std::move(selection));
    // The tag belongs to the old location: the next fetch must give a full configuration.
    _configFeed.dropEtag();
    QPointer self(this);
    emit changed();
    if (self && session()) {
        fireAndForget(refreshConfig(), u"refreshConfig"_s);
    }
}

void AccountProvider::setAutoRoutingPref(AutoRoutingPref pref) {
    // Unlike a new location selection, this keeps the entity tag and starts no fetch.
    _locations.setAutoRoutingPref(std::move(pref));
    emit changed();
}

// The account's routing policy as the control plane keeps it: what the routing policy reads at
// sign-in and writes whenever the user edits the personal rules or the routing mode.

QCoro::Task<std::optional<nlohmann::ordered_json>> AccountProvider::fetchPolicyPref() {
    // The `std::nullopt` is the answer when signed out. Failures are passed on by this rule, so a
    // caller does not mistake a failed request for an account without a policy.
    return _endpoints.call<std::optional<nlohmann::ordered_json>>(
        endpoint_rules::readPassingOn, std::nullopt, &AccountService::getPolicy);
}

QCoro::Task<> AccountProvider::savePolicyOverlay(nlohmann::ordered_json overlay,
                                                 std::optional<QString> routingMode) {
    // Digest and text must come from the same rules, as they travel together to the engine.
    QByteArray digest = PolicyOverlayDigest::of(&overlay);
    return savePolicyOverlayText(json_read::toText(overlay), std::move(digest),
                                 std::move(routingMode));
}

QCoro::Task<> AccountProvider::savePolicyOverlayText(QByteArray overlayText,
                                                     QByteArray overlayDigest,
                                                     std::optional<QString> routingMode) {
    if (!_keeper.service()) {
        // Thrown inside a coroutine, so the caller meets it when it awaits the task and not at the
        // call itself.
        throw StateError(kServerUrlMissing);
    }
    QPointer self(this);
    // Rules sent for one session must never land on another account, nor reach the engine once
    // their session is gone.
    const quint64 generation = _keeper.generation();
    // The QPointer is tested first because the keeper goes away with this object. Capturing it by
    // reference works since both live in this coroutine's frame.
    const auto stale = [&self, generation] {
        return !self || self->_keeper.generation() != generation;
    };
    const std::shared_ptr<AccountService> service = _keeper.service();
    // The parts of the policy that the user does not edit here go back unchanged. Only they are
    // taken: the answer holds the account's rules too, a hundred thousand of them for some.
    const AccessOperation<nlohmann::ordered_json> fetch = [service](QString token) {
        return service->getPolicySettings(std::move(token));
    };
    // The save reads first and then writes: `disabled` and the override profile come from this
    // answer and go back with the new rules. A sign-out during the read ends the save before
    // anything is written.
    const nlohmann::ordered_json settings = co_await withAccessToken(fetch);
    if (stale()) {
        co_return;
    }
    const nlohmann::json current(settings);
    const QString overrideProfile = json_read::string(current, "override_profile");
    const bool disabled = json_read::boolean(current, "disabled");
    // The text is copied into the operation and not moved, since the engine still needs it below.
    // QByteArray shares its data, so the copy does not duplicate a long list of rules.
    const AccessOperation<void> update = [service, disabled, overlayText, overrideProfile,
                                          routingMode](QString token) {
        return service->updatePolicyText(std::move(token), disabled, overlayText, overrideProfile,
                                         routingMode);
    };
    co_await withAccessToken(update);
    if (stale()) {
        co_return;
    }
    // Reached only after the server took the update. A failed request leaves the function above by
    // its exception, and the engine keeps the rules it had.
    _configFeed.enginePolicy().handNow(
        {disabled, std::move(overlayText), std::move(overlayDigest)});
}

// Sign-out and account deletion

QCoro::Task<> AccountProvider::logout() {
    QPointer self(this);
    // Service, refresh token and limit are taken before the clearing, which drops the session;
    // read afterwards, there would be no token left to send.
    const std::shared_ptr<AccountService> service = _keeper.service();
    const std::optional<QString> refreshToken =
        session() ? std::optional<QString>(session()->refreshToken) : std::nullopt;
    const std::chrono::milliseconds limit = _timing.logoutLimit;
    SettingsStore& settings = _settings;
    co_await _clearSessionLocal();
    // Copies of the store kept aside at an unreadable start still hold what the account issued.
    settings.removeKeptCopies();
    if (self) {
        emit self->changed();
    }
    // Only locals are used from here on, so the server is told even if this object went away
    // during the clearing or in a listener. Without a service or a session there is nothing to
    // tell.
    if (service && refreshToken) {
        // Runs on by itself: the local sign-out never waits for the server.
        fireAndForget(tellServerLoggedOut(service, *refreshToken, limit), u"logout"_s);
    }
}

QCoro::Task<> AccountProvider::deleteAccount() {
    if (!_keeper.service()) {
        throw StateError(kServerUrlMissing);
    }
    QPointer self(this);
    const std::shared_ptr<AccountService> service = _keeper.service();
    const AccessOperation<void> remove = [service](QString token) {
        return service->deleteAccount(std::move(token));
    };
    // The reverse order of `logout()`: the server has to delete the account first. If it fails,
    // the exception leaves here with the session and the stored data still in place, and the user
    // can try again.
    co_await withAccessToken(remove);
    if (!self) {
        co_return;
    }
    co_await _clearSessionLocal();
    if (self) {
        emit self->changed();
    }
}

// Account endpoints

QCoro::Task<QList<TunnelDevice>> AccountProvider::listDevices() {
    // The endpoints from here on differ in their rule and in the value given for the signed-out
    // case. With `readPassingOn` that value stands for signed out only; with `read` it also covers
    // a failure.
    return _endpoints.call<QList<TunnelDevice>>(endpoint_rules::readPassingOn, {},
                                                &AccountService::listDevices);
}

QCoro::Task<bool> AccountProvider::deleteDevice(QString deviceId) {
    // The `read` rule makes false the answer when signed out and after a failure alike, so the
    // caller cannot tell the two apart.
    return _endpoints.call<bool>(endpoint_rules::read, false, &AccountService::deleteDevice,
                                 std::move(deviceId));
}

QCoro::Task<QList<DeviceSession>> AccountProvider::listSessions() {
    // A screen must not read a failure as "no sessions".
    return _endpoints.call<QList<DeviceSession>>(endpoint_rules::readPassingOn, {},
                                                 &AccountService::listSessions);
}

QCoro::Task<bool> AccountProvider::revokeSession(QString sessionId) {
    return _endpoints.call<bool>(endpoint_rules::read, false, &AccountService::revokeSession,
                                 std::move(sessionId));
}

QCoro::Task<QList<PaymentRecord>> AccountProvider::listPayments() {
    return _endpoints.call<QList<PaymentRecord>>(endpoint_rules::read, {},
                                                 &AccountService::listPayments);
}

QCoro::Task<UsageReport> AccountProvider::getUsage(QString period) {
    // `period` is needed twice, for the empty report and for the request, and the order in which
    // arguments are evaluated is not fixed. Moving it in one place could leave the other with an
    // emptied string.
    return _endpoints.call<UsageReport>(endpoint_rules::read, UsageReport::empty(period),
                                        &AccountService::getUsage, period);
}

QCoro::Task<QList<UsageByNode>> AccountProvider::getUsageByNode(QString period) {
    return _endpoints.call<QList<UsageByNode>>(endpoint_rules::read, {},
                                               &AccountService::getUsageByNode, std::move(period));
}

QCoro::Task<std::optional<ReferralsInfo>> AccountProvider::getReferrals() {
    return _endpoints.call<std::optional<ReferralsInfo>>(endpoint_rules::read, std::nullopt,
                                                         &AccountService::getReferrals);
}

QCoro::Task<std::optional<TelegramLinkStatus>> AccountProvider::telegramStatus() {
    return _endpoints.call<std::optional<TelegramLinkStatus>>(endpoint_rules::read, std::nullopt,
                                                              &AccountService::telegramStatus);
}

QCoro::Task<std::optional<SubscriptionInfo>> AccountProvider::getSubscription() {
    // The answer goes to the caller alone; the subscription held here and its listeners are served
    // by `refreshSubscription()`.
    return _endpoints.call<std::optional<SubscriptionInfo>>(endpoint_rules::read, std::nullopt,
                                                            &AccountService::getSubscription);
}

QCoro::Task<std::optional<ReferralPreview>> AccountProvider::previewReferral(QString code) {
    if (!_keeper.service()) {
        accountPrint.line(u"referral preview skipped: no server URL set"_s);
        co_return std::nullopt;
    }
    // The local pointer keeps the service alive across the wait even if the address changes. No
    // generation is compared, since the request carries no token and its answer is not written to
    // the account's state.
    const std::shared_ptr<AccountService> service = _keeper.service();
    try {
        co_return co_await service->previewReferral(code);
    } catch (...) {
        accountPrint.line(u"referral preview failed for \"%1\": %2"_s, code, currentFailureText());
        co_return std::nullopt;
    }
}

QCoro::Task<> AccountProvider::redeemReferral(QString code) {
    return _endpoints.call<void>(endpoint_rules::action, {}, &AccountService::redeemReferral,
                                 std::move(code));
}

QCoro::Task<PromoRedemption> AccountProvider::redeemPromo(QString code) {
    return _endpoints.call<PromoRedemption>(endpoint_rules::action, {},
                                            &AccountService::redeemPromo, std::move(code));
}

QCoro::Task<QUrl> AccountProvider::createTelegramLink() {
    return _endpoints.call<QUrl>(endpoint_rules::action, {}, &AccountService::createTelegramLink);
}

QCoro::Task<WebHandoff> AccountProvider::createWebHandoff(QString returnPath) {
    return _endpoints.call<WebHandoff>(endpoint_rules::action, {},
                                       &AccountService::createWebHandoff, std::move(returnPath));
}

QCoro::Task<> AccountProvider::resendVerification(QString email) {
    if (!_keeper.service()) {
        // A missing address takes the form that the action endpoints give a signed-out caller, an
        // ApiException with 401, and not the StateError of `deleteAccount()`.
        throw ApiException(u"not_authenticated"_s, 401);
    }
    const std::shared_ptr<AccountService> service = _keeper.service();
    co_await service->resendVerification(email);
}

QCoro::Task<> AccountProvider::attachEmail(QString email, QString password) {
    // After a success the `accountChange` rule refreshes the account record, through the callback
    // to `refreshMe()` that the constructor gave to the endpoints.
    return _endpoints.call<void>(endpoint_rules::accountChange, {}, &AccountService::attachEmail,
                                 std::move(email), std::move(password));
}

QCoro::Task<> AccountProvider::detachEmail() {
    return _endpoints.call<void>(endpoint_rules::accountChange, {}, &AccountService::detachEmail);
}

QCoro::Task<QString> AccountProvider::attachPassphrase() {
    // The passphrase goes to the caller alone; this class keeps no copy that could be shown again.
    return _endpoints.call<QString>(endpoint_rules::accountChange, {},
                                    &AccountService::attachPassphrase);
}

QCoro::Task<> AccountProvider::detachPassphrase() {
    return _endpoints.call<void>(endpoint_rules::accountChange, {},
                                 &AccountService::detachPassphrase);
}
