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
#include "services/account/device_id_service.h"
#include "services/engine/tavrik_bridge.h"
#include "services/http/insecure_url_error.h"
#include "services/http/transport_error.h"
#include "services/routing/device_policy_scope.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace {

const QString& kServerUrlKey = account_keys::kServerUrl;
const QString& kMeCacheKey = account_keys::kMeCache;
const QString& kLocationSelectionKey = account_keys::kLocationSelection;
const QString& kAutoRoutingPrefKey = account_keys::kAutoRoutingPref;

const QString kServerUrlMissing = u"server_url_missing"_s;

// Diagnostic prints; and the client-log lines that carry no tag of their own.
const TaggedLog accountLog{QString()};

ApiException notAuthenticated() {
    return ApiException(u"not_authenticated"_s, 401);
}

const Session& sessionOf(const Session& session) {
    return session;
}

const Session& sessionOf(const PassphraseSignupResult& result) {
    return result.session;
}

// A request whose answer carries nothing but its success.
QCoro::Task<bool> trueAfter(QCoro::Task<> request) {
    co_await request;
    co_return true;
}

template <typename T> QCoro::Task<std::optional<T>> asOptional(QCoro::Task<T> request) {
    co_return co_await request;
}

// A stored record read by `read`, or none when it is missing or unreadable.
template <typename T, typename Read>
std::optional<T> readStored(const SettingsStore& settings, const QString& key, Read read) {
    const std::optional<QString> text = settings.getString(key);
    if (!text) {
        return std::nullopt;
    }
    try {
        return read(json_read::parse(text->toUtf8()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// All locations after the account's own; the own ones are left out when they cannot be had.
QCoro::Task<QList<LocationCountry>> fetchLocationTree(std::shared_ptr<AccountService> service,
                                                      QString accessToken) {
    const QList<LocationCountry> all = co_await service->getLocations(accessToken);
    QList<LocationCountry> tree;
    try {
        tree = co_await service->getMyLocations(accessToken);
    } catch (...) {
        // Without the own locations the tree is still the whole list.
    }
    tree.append(all);
    co_return tree;
}

// The server is told, at most for `limit`; neither its failure nor its silence matters.
QCoro::Task<> tellServerLoggedOut(std::shared_ptr<AccountService> service, QString refreshToken,
                                  std::chrono::milliseconds limit) {
    try {
        co_await withTimeout(service->logout(std::move(refreshToken)), limit);
    } catch (...) {
    }
}

} // namespace

bool authRejectionIsGenuineForState(const QString& engineState) {
    return engineState != QLatin1String("reconnecting");
}

AccountProvider::AccountProvider(SettingsStore& settings, SecretStore& secrets,
                                 QNetworkAccessManager& network, const Clock& clock,
                                 DeviceIdService& deviceIds, QStringList fronts,
                                 QString defaultBaseUrl, QObject* parent)
    : QObject(parent)
    , _settings(settings)
    , _network(network)
    , _clock(clock)
    , _deviceIds(deviceIds)
    , _fronts(std::move(fronts))
    , _defaultBaseUrl(std::move(defaultBaseUrl))
    , _sessions(secrets, settings, clock)
    , _configFeed(settings, _configSource()) {
    connect(&_configFeed, &ConfigFeed::changed, this, &AccountProvider::changed);
    connect(&_configFeed, &ConfigFeed::changeAnnounced, this,
            [this] { fireAndForget(refreshConfig(), u"refreshConfig"_s); });
}

AccountProvider::~AccountProvider() = default;

QString AccountProvider::buildDefaultBaseUrl() {
    return QString::fromUtf8(build_config::kControlPlaneUrl);
}

void AccountProvider::_applyServerUrl(const QString& url) {
    _serverUrl = url;
    _service =
        url.isEmpty() ? nullptr : std::make_shared<AccountService>(url, _fronts, _network, _clock);
}

// Load

QCoro::Task<> AccountProvider::load() {
    QPointer self(this);
    const std::optional<QString> stored = _settings.getString(kServerUrlKey);
    _serverUrl = stored;
    const QString fallback = _defaultBaseUrl.trimmed();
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
    if (_serverUrl && !_serverUrl->isEmpty()) {
        _applyServerUrl(*_serverUrl);
    }

    const quint64 generation = _sessionGeneration;
    const std::optional<Session> found = co_await _readStoredSession();
    if (!self) {
        co_return;
    }
    if (found && generation == _sessionGeneration) {
        _session = found;
    }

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

    _loadLocationPreferences();

    _loaded = true;
    emit changed();
    if (signedIn()) {
        fireAndForget(refreshMe(), u"refreshMe"_s);
        fireAndForget(_prefetchLocations(), u"ensureLocations"_s);
    }
}

void AccountProvider::_loadLocationPreferences() {
    _selection = readStored<LocationSelection>(_settings, kLocationSelectionKey,
                                               &LocationSelection::fromJson)
                     .value_or(LocationSelection());
    _autoRoutingPref =
        readStored<AutoRoutingPref>(_settings, kAutoRoutingPrefKey, &AutoRoutingPref::fromJson)
            .value_or(AutoRoutingPref());
}

// Token wrapper and refresh

AuthException AccountProvider::_notLoggedIn() {
    return AuthException(u"not_logged_in"_s, 401);
}

QCoro::Task<QString> AccountProvider::_accessTokenForRequest() {
    if (!signedIn()) {
        throw _notLoggedIn();
    }
    if (_session->expiresAt < _clock.wallNow() + kRefreshMargin) {
        QPointer self(this);
        try {
            co_await _refreshSession();
        } catch (const AuthException&) {
            throw;
        } catch (...) {
            // Unreachable or answering nonsense: the old token may still be good enough.
        }
        if (!self || !self->signedIn()) {
            throw _notLoggedIn();
        }
    }
    // A copy: QCoro's return_value moves from any non-const lvalue it is given.
    co_return QString(_session->accessToken);
}

QCoro::Task<Session> AccountProvider::_refreshSession() {
    // `run` calls the factory at once, while this object certainly lives.
    const SharedOperation<Session>::Factory start = [this] { return _runRefresh(); };
    return _refreshInFlight.run(start);
}

QCoro::Task<Session> AccountProvider::_runRefresh() {
    if (!signedIn()) {
        throw _notLoggedIn();
    }
    QPointer self(this);
    const quint64 generation = _sessionGeneration;
    const Session renewed = co_await _refreshWithRecovery(_session->refreshToken);
    if (!self || self->_sessionGeneration != generation) {
        // Signed out (or signed in anew) meanwhile: adopting this session would sign a signed-out
        // client in again. Reading the stored session on the way may have set the engine's token.
        if (self) {
            self->_mirrorAccessToken();
        }
        throw _notLoggedIn();
    }
    _session = renewed;
    co_await _persistSession(renewed, generation);
    co_return renewed;
}

QCoro::Task<Session> AccountProvider::_refreshWithRecovery(QString refreshToken) {
    QPointer self(this);
    const quint64 generation = _sessionGeneration;
    const std::shared_ptr<AccountService> service = _service;
    // The session this refresh was started for is gone: what is stored now is the next one's, and
    // spending its refresh token here would sign that one out.
    const auto sessionGone = [&self, generation] {
        return !self || self->_sessionGeneration != generation;
    };
    std::optional<AuthException> rejected;
    try {
        co_return co_await service->refresh(refreshToken);
    } catch (const AuthException& error) {
        rejected = error;
    }
    if (sessionGone()) {
        throw *rejected;
    }
    // Another instance of the client may have refreshed with the same token and stored the newer
    // one, which made ours obsolete.
    const std::optional<Session> stored = co_await self->_readStoredSession();
    if (stored && stored->refreshToken != refreshToken && !sessionGone()) {
        co_return co_await service->refresh(stored->refreshToken);
    }
    throw *rejected;
}

// The session in the secret store

QCoro::Task<std::optional<Session>> AccountProvider::_readStoredSession() {
    const std::optional<Session> found = co_await _sessions.read();
    if (found) {
        TavrikBridge::setPolicyAccessToken(found->accessToken);
    }
    co_return found;
}

QCoro::Task<bool> AccountProvider::_tryStoreSession(Session session) {
    TavrikBridge::setPolicyAccessToken(session.accessToken);
    return _sessions.tryWrite(std::move(session));
}

QCoro::Task<> AccountProvider::_persistSession(Session session, quint64 generation) {
    QPointer self(this);
    co_await _tryStoreSession(std::move(session));
    if (self && self->_sessionGeneration != generation) {
        co_await self->_syncStoredSession();
    }
}

QCoro::Task<> AccountProvider::_syncStoredSession() {
    QPointer self(this);
    for (;;) {
        const quint64 generation = _sessionGeneration;
        if (_session) {
            co_await _tryStoreSession(*_session);
        } else {
            co_await _sessions.remove();
        }
        if (!self || self->_sessionGeneration == generation) {
            co_return;
        }
    }
}

void AccountProvider::_mirrorAccessToken() const {
    TavrikBridge::setPolicyAccessToken(_session ? _session->accessToken : QString());
}

quint64 AccountProvider::_newSessionGeneration() {
    _refreshInFlight.forget();
    _configFeed.sessionChanged();
    return ++_sessionGeneration;
}

// Rejections

QCoro::Task<bool> AccountProvider::_authRejectionIsGenuine() {
    try {
        const QString state = co_await TavrikBridge::getConnectionState();
        co_return authRejectionIsGenuineForState(state);
    } catch (...) {
        co_return true;
    }
}

QCoro::Task<bool> AccountProvider::_authRejectionShouldLogout() {
    QPointer self(this);
    const bool genuine = co_await _authRejectionIsGenuine();
    if (!self || !genuine) {
        co_return false;
    }
    const Clock::MonoTime now = _clock.monotonicNow();
    if (_firstRejectionAt && now - *_firstRejectionAt >= kRejectionConfirmation) {
        _firstRejectionAt.reset();
        accountPrint.line(u"auth rejection re-confirmed on a later cycle — logging out"_s);
        co_return true;
    }
    if (!_firstRejectionAt) {
        _firstRejectionAt = now;
    }
    accountPrint.line(
        u"auth rejection absorbed, awaiting re-confirmation before logout (tavrik-ml99)"_s);
    co_return false;
}

QCoro::Task<bool> AccountProvider::_handleRejection(quint64 generation) {
    QPointer self(this);
    if (generation != _sessionGeneration) {
        co_return false;
    }
    const bool logout = co_await _authRejectionShouldLogout();
    if (!self || !logout || generation != self->_sessionGeneration) {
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
    _newSessionGeneration();
    ++_signOuts;
    _session.reset();
    _me.reset();
    _subscription.reset();
    TavrikBridge::setPolicyAccessToken(QString());
    _selection = LocationSelection();
    _locations.reset();
    _locationsFetch.forget();

    // The stores are cleared to the end even if this object goes away meanwhile.
    QPointer self(this);
    SettingsStore& settings = _settings;
    const SessionStore sessions = _sessions;
    co_await sessions.remove();
    sessions.removePlainCopies();
    logFailedWrite(settings.remove(kMeCacheKey), kMeCacheKey, accountPrint, SettingsOp::remove);
    ConfigFeed::removeStored(settings);
    logFailedWrite(settings.remove(kLocationSelectionKey), kLocationSelectionKey, accountPrint,
                   SettingsOp::remove);
    try {
        co_await DevicePolicyScope::clearAll(settings);
    } catch (const StorageError& error) {
        accountPrint.line(u"routing data not cleared: %1"_s, QString::fromUtf8(error.what()));
    }
    // A sign-in that finished while the entries were deleted has had its session deleted too.
    if (self && self->_session) {
        co_await self->_syncStoredSession();
    }
}

// Sign-in

bool AccountProvider::_beginSignIn() {
    if (!_service) {
        _loginError = kServerUrlMissing;
        emit changed();
        return false;
    }
    _busy = true;
    _loginError.reset();
    emit changed();
    return true;
}

void AccountProvider::_failSignIn(const std::exception_ptr& failure, const QString& tag) {
    try {
        std::rethrow_exception(failure);
    } catch (const AuthException& error) {
        _loginError = error.code();
    } catch (...) {
        _loginError = _classifyTransportError(failure, tag);
    }
    _busy = false;
    emit changed();
}

template <typename R>
QCoro::Task<std::optional<R>> AccountProvider::_signIn(QString tag, IdentityKind identityKind,
                                                       SignInCall<R> call) {
    if (!_beginSignIn()) {
        co_return std::nullopt;
    }
    QPointer self(this);
    const std::shared_ptr<AccountService> service = _service;
    const quint64 signOuts = _signOuts;
    std::optional<R> result;
    std::exception_ptr failure;
    try {
        DeviceIdentity identity;
        if (identityKind == IdentityKind::signup) {
            identity = co_await _signupIdentity();
        } else {
            identity = co_await _deviceIds.get();
        }
        result = co_await call(*service, identity.toJson());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return std::nullopt;
    }
    if (failure) {
        _failSignIn(failure, tag);
        co_return std::nullopt;
    }
    if (signOuts != _signOuts) {
        // Answered by the control plane the user has left, or after a sign-out.
        _busy = false;
        emit changed();
        co_return std::nullopt;
    }
    co_await _successTail(sessionOf(*result));
    if (self) {
        _busy = false;
        emit changed();
    }
    co_return result;
}

QCoro::Task<> AccountProvider::_successTail(Session session) {
    QPointer self(this);
    _session = session;
    const quint64 generation = _newSessionGeneration();
    co_await _persistSession(std::move(session), generation);
    if (!self) {
        co_return;
    }
    _configFeed.resetCache();
    co_await refreshMe();
    if (!self) {
        co_return;
    }
    co_await refreshConfig();
}

QCoro::Task<DeviceIdentity> AccountProvider::_signupIdentity() {
    const std::shared_ptr<AccountService> service = _service;
    DeviceIdService& deviceIds = _deviceIds;
    QString nonce;
    try {
        nonce = co_await service->challenge();
    } catch (...) {
        accountLog.line(u"signup challenge unavailable, signing up unproven: %1"_s,
                        currentFailureText());
        nonce.clear();
    }
    co_return co_await deviceIds.withSignupProof(nonce);
}

QString AccountProvider::_classifyTransportError(const std::exception_ptr& failure,
                                                 const QString& tag) {
    accountPrint.line(u"%1 failed: %2"_s, tag, failureWithTrace(failure));
    const QString serverError = QStringLiteral("server_error");
    const QString networkError = QStringLiteral("network_error");
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException&) {
        return serverError;
    } catch (const TransportError& error) {
        if (error.kind() != TransportErrorKind::other) {
            return networkError;
        }
    } catch (const TimeoutError&) {
        return networkError;
    } catch (const InsecureUrlError&) {
        return InsecureUrlError::code();
    } catch (const json_read::FormatError&) {
        return serverError;
    } catch (...) {
    }
    return QStringLiteral("unexpected_error");
}

QCoro::Task<bool> AccountProvider::login(QString email, QString languageCode, QString password) {
    const SignInCall<Session> call =
        [email, password, languageCode](AccountService& service, nlohmann::ordered_json identity) {
            return service.login(email, password, languageCode, std::move(identity));
        };
    co_return (co_await _signIn(QStringLiteral("login"), IdentityKind::device, call)).has_value();
}

QCoro::Task<bool> AccountProvider::registerAccount(QString email, QString languageCode,
                                                   QString password, QString referralCode) {
    const SignInCall<Session> call = [email, password, languageCode, referralCode](
                                         AccountService& service, nlohmann::ordered_json identity) {
        return service.registerAccount(email, password, languageCode, referralCode,
                                       std::move(identity));
    };
    co_return (co_await _signIn(QStringLiteral("register"), IdentityKind::signup, call))
        .has_value();
}

QCoro::Task<bool> AccountProvider::oauthGoogleLogin(QString idToken, QString languageCode,
                                                    QString referralCode) {
    const SignInCall<Session> call = [idToken, languageCode, referralCode](
                                         AccountService& service, nlohmann::ordered_json identity) {
        return service.oauthGoogle(idToken, languageCode, referralCode, std::move(identity));
    };
    co_return (co_await _signIn(QStringLiteral("oauth_google"), IdentityKind::signup, call))
        .has_value();
}

QCoro::Task<bool> AccountProvider::loginWithHandoff(QString handoffToken) {
    const SignInCall<Session> call = [handoffToken](AccountService& service,
                                                    nlohmann::ordered_json identity) {
        return service.exchangeHandoff(handoffToken, std::move(identity));
    };
    co_return (co_await _signIn(QStringLiteral("handoff"), IdentityKind::device, call)).has_value();
}

QCoro::Task<bool> AccountProvider::requestLoginCode(QString email) {
    if (!_beginSignIn()) {
        co_return false;
    }
    QPointer self(this);
    const std::shared_ptr<AccountService> service = _service;
    std::exception_ptr failure;
    try {
        co_await service->requestLoginCode(email);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return false;
    }
    if (failure) {
        _failSignIn(failure, QStringLiteral("login_code_request"));
        co_return false;
    }
    _busy = false;
    emit changed();
    co_return true;
}

QCoro::Task<bool> AccountProvider::loginWithCode(QString code, QString email) {
    const SignInCall<Session> call = [code, email](AccountService& service,
                                                   nlohmann::ordered_json identity) {
        return service.loginWithCode(code, email, std::move(identity));
    };
    co_return (co_await _signIn(QStringLiteral("login_code_verify"), IdentityKind::device, call))
        .has_value();
}

QCoro::Task<bool> AccountProvider::passphraseLogin(QString accountNumber, QString languageCode,
                                                   QString passphrase) {
    const SignInCall<Session> call = [accountNumber, passphrase, languageCode](
                                         AccountService& service, nlohmann::ordered_json identity) {
        return service.passphraseLogin(accountNumber, passphrase, languageCode,
                                       std::move(identity));
    };
    co_return (co_await _signIn(QStringLiteral("passphrase_login"), IdentityKind::device, call))
        .has_value();
}

QCoro::Task<std::optional<PassphraseSignupResult>>
AccountProvider::passphraseSignup(QString languageCode, QString referralCode) {
    const SignInCall<PassphraseSignupResult> call =
        [languageCode, referralCode](AccountService& service, nlohmann::ordered_json identity) {
            return service.passphraseSignup(languageCode, referralCode, std::move(identity));
        };
    co_return co_await _signIn(QStringLiteral("passphrase_signup"), IdentityKind::signup, call);
}

QCoro::Task<bool> AccountProvider::adoptSession(Session session) {
    QPointer self(this);
    co_await _successTail(std::move(session));
    if (self) {
        emit changed();
    }
    co_return true;
}

QCoro::Task<QrApproval> AccountProvider::approveQrLogin(QString deviceLabel, QString nonce) {
    if (!signedIn()) {
        co_return QrApproval{false, QStringLiteral("not_logged_in")};
    }
    const std::shared_ptr<AccountService> service = _service;
    const AccessOperation<void> approve = [service, deviceLabel, nonce](QString token) {
        return service->qrApprove(std::move(token), deviceLabel, nonce);
    };
    try {
        co_await withAccessToken(approve);
        co_return QrApproval{true, {}};
    } catch (const ApiException& error) {
        const QString code = error.message();
        const bool known = code == u"qr_nonce_used" || code == u"qr_nonce_expired" ||
                           code == u"qr_approve_rate_limited";
        co_return QrApproval{false, known ? code : error.toString()};
    } catch (const AuthException& error) {
        co_return QrApproval{false, error.code()};
    } catch (...) {
        co_return QrApproval{false, currentFailureText()};
    }
}

void AccountProvider::clearLoginError() {
    if (_loginError) {
        _loginError.reset();
        emit changed();
    }
}

// Server address

QCoro::Task<> AccountProvider::setServerUrl(QString address) {
    const QString trimmed = address.trimmed();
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
    const quint64 generation = _sessionGeneration;
    const std::shared_ptr<AccountService> service = _service;
    const AccessOperation<MeResponse> fetch = [service](QString token) {
        return service->getMe(std::move(token));
    };
    bool rejected = false;
    try {
        const MeResponse me = co_await withAccessToken(fetch);
        if (!self || self->_sessionGeneration != generation) {
            co_return;
        }
        _me = me;
        _writeMeCache(me);
        emit changed();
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
    logFailedWrite(
        _settings.setString(kMeCacheKey, QString::fromUtf8(json_read::toText(me.toCacheJson()))),
        kMeCacheKey, accountPrint);
}

QCoro::Task<> AccountProvider::refreshSubscription() {
    if (!signedIn()) {
        co_return;
    }
    QPointer self(this);
    const quint64 generation = _sessionGeneration;
    const std::shared_ptr<AccountService> service = _service;
    const AccessOperation<std::optional<SubscriptionInfo>> fetch = [service](QString token) {
        return service->getSubscription(std::move(token));
    };
    std::optional<SubscriptionInfo> subscription;
    try {
        subscription = co_await withAccessToken(fetch);
    } catch (...) {
        // Unreachable for now: the subscription known is still the account's.
        co_return;
    }
    if (!self || self->_sessionGeneration != generation) {
        co_return;
    }
    _subscription = std::move(subscription);
    emit changed();
}

// Configuration

QCoro::Task<> AccountProvider::refreshConfig() {
    if (!signedIn()) {
        _configFeed.markAttempted();
        co_return;
    }
    co_await _configFeed.refresh(_chosenLocation());
}

QCoro::Task<ConfigSyncOutcome> AccountProvider::syncConfig() {
    if (!signedIn()) {
        _configFeed.markAttempted();
        co_return ConfigSyncOutcome::failed;
    }
    co_return co_await _configFeed.sync(_chosenLocation());
}

QCoro::Task<> AccountProvider::forceRefreshConfig() {
    QPointer self(this);
    _configFeed.restart();
    emit changed();
    if (self) {
        co_await self->refreshConfig();
    }
}

void AccountProvider::startConfigStream() {
    _configFeed.startStream();
}

void AccountProvider::stopConfigStream() {
    _configFeed.stopStream();
}

ConfigFeed::Source AccountProvider::_configSource() {
    // The feed is a member: it calls these only while this object lives.
    return {
        [this](ConfigLocation location, std::optional<QString> etag) {
            return _requestConfig(std::move(location), std::move(etag));
        },
        [this] { return _handleRejection(_sessionGeneration); },
        [this] { return _openConfigStream(); },
    };
}

QCoro::Task<ClientConfigBlob> AccountProvider::_requestConfig(ConfigLocation location,
                                                              std::optional<QString> etag) {
    const std::shared_ptr<AccountService> service = _service;
    const AccessOperation<ClientConfigBlob> fetch = [service, location, etag](QString token) {
        return service->getConfig(std::move(token), location, etag);
    };
    return withAccessToken(fetch);
}

QCoro::Task<std::unique_ptr<ConfigEventStream>> AccountProvider::_openConfigStream() {
    if (!signedIn()) {
        co_return std::unique_ptr<ConfigEventStream>();
    }
    if (_session->expiresAt < _clock.wallNow() + kRefreshMargin) {
        // A failed refresh reaches the feed, which tries again after its delay.
        QPointer self(this);
        co_await _refreshSession();
        if (!self) {
            co_return std::unique_ptr<ConfigEventStream>();
        }
    }
    if (!_session || !_service) {
        co_return std::unique_ptr<ConfigEventStream>();
    }
    co_return _service->streamConfigEvents(_session->accessToken);
}

ConfigLocation AccountProvider::_chosenLocation() const {
    const LocationSelection& chosen = _selection;
    return {chosen.country().value_or(QString()),   chosen.city().value_or(QString()),
            chosen.server().value_or(QString()),    chosen.entryCountry().value_or(QString()),
            chosen.entryCity().value_or(QString()), chosen.entryServer().value_or(QString())};
}

// Locations

QCoro::Task<QList<LocationCountry>> AccountProvider::ensureLocations(bool force) {
    if (!force && _locations) {
        // A copy: QCoro's return_value moves from any non-const lvalue it is given.
        co_return QList<LocationCountry>(*_locations);
    }
    if (!signedIn()) {
        co_return QList<LocationCountry>();
    }
    // `run` calls the factory at once, while this object certainly lives.
    const SharedOperation<QList<LocationCountry>>::Factory start = [this] {
        return _fetchLocations();
    };
    co_return co_await _locationsFetch.run(start);
}

QCoro::Task<QList<LocationCountry>> AccountProvider::_fetchLocations() {
    QPointer self(this);
    const quint64 generation = _sessionGeneration;
    const std::shared_ptr<AccountService> service = _service;
    const AccessOperation<QList<LocationCountry>> fetch = [service](QString token) {
        return fetchLocationTree(service, std::move(token));
    };
    QList<LocationCountry> tree = co_await withAccessToken(fetch);
    if (!self || self->_sessionGeneration != generation) {
        // The tree of an account that is gone.
        co_return QList<LocationCountry>();
    }
    _locations = tree;
    emit changed();
    co_return tree;
}

QCoro::Task<> AccountProvider::_prefetchLocations() {
    try {
        co_await ensureLocations();
    } catch (...) {
        // The locations view asks again when it is shown.
    }
}

std::optional<LocationPath> AccountProvider::lookupLocationPathByHost(const QString& host) const {
    if (!_locations) {
        return std::nullopt;
    }
    for (const LocationCountry& country : *_locations) {
        for (const LocationCity& city : country.cities) {
            for (const LocationServer& server : city.servers) {
                if (server.host == host) {
                    return LocationPath{city, country, server};
                }
            }
        }
    }
    return std::nullopt;
}

// Location and routing preferences

void AccountProvider::setLocationSelection(LocationSelection selection) {
    _selection = std::move(selection);
    if (_selection.isEmpty()) {
        logFailedWrite(_settings.remove(kLocationSelectionKey), kLocationSelectionKey, accountPrint,
                       SettingsOp::remove);
    } else {
        logFailedWrite(
            _settings.setString(kLocationSelectionKey,
                                QString::fromUtf8(json_read::toText(_selection.toJson()))),
            kLocationSelectionKey, accountPrint);
    }
    // The tag belongs to the old location: the next fetch must give a full configuration.
    _configFeed.dropEtag();
    QPointer self(this);
    emit changed();
    if (self && _session) {
        fireAndForget(refreshConfig(), u"refreshConfig"_s);
    }
}

void AccountProvider::setAutoRoutingPref(AutoRoutingPref pref) {
    _autoRoutingPref = std::move(pref);
    if (_autoRoutingPref.isDefault()) {
        logFailedWrite(_settings.remove(kAutoRoutingPrefKey), kAutoRoutingPrefKey, accountPrint,
                       SettingsOp::remove);
    } else {
        logFailedWrite(_settings.setString(kAutoRoutingPrefKey, QString::fromUtf8(json_read::toText(
                                                                    _autoRoutingPref.toJson()))),
                       kAutoRoutingPrefKey, accountPrint);
    }
    emit changed();
}

// The account's routing policy as the control plane keeps it: what the routing policy reads at
// sign-in and writes whenever the user edits the personal rules or the routing mode.

QCoro::Task<std::optional<nlohmann::ordered_json>> AccountProvider::fetchPolicyPref() {
    if (!signedIn()) {
        co_return std::nullopt;
    }
    const std::shared_ptr<AccountService> service = _service;
    const AccessOperation<nlohmann::ordered_json> fetch = [service](QString token) {
        return service->getPolicy(std::move(token));
    };
    co_return co_await withAccessToken(fetch);
}

QCoro::Task<> AccountProvider::savePolicyOverlay(nlohmann::ordered_json overlay,
                                                 std::optional<QString> routingMode) {
    if (!_service) {
        throw StateError(kServerUrlMissing);
    }
    QPointer self(this);
    // Rules sent for one session must never land on another account, nor reach the engine once
    // their session is gone.
    const quint64 generation = _sessionGeneration;
    const auto stale = [&self, generation] {
        return !self || self->_sessionGeneration != generation;
    };
    const std::shared_ptr<AccountService> service = _service;
    const AccessOperation<nlohmann::ordered_json> fetch = [service](QString token) {
        return service->getPolicy(std::move(token));
    };
    const nlohmann::json current(co_await withAccessToken(fetch));
    if (stale()) {
        co_return;
    }
    // The parts of the policy that the user does not edit here go back unchanged.
    json_read::requireObject(current, "policy");
    const QString overrideProfile = json_read::string(current, "override_profile");
    const bool disabled = json_read::boolean(current, "disabled");
    const QString overlayText = QString::fromUtf8(json_read::toText(overlay));
    const AccessOperation<void> update = [service, disabled, overlay = std::move(overlay),
                                          overrideProfile, routingMode](QString token) {
        return service->updatePolicy(std::move(token), disabled, overlay, overrideProfile,
                                     routingMode);
    };
    co_await withAccessToken(update);
    if (stale()) {
        co_return;
    }
    co_await TavrikBridge::setUserPolicyOverlay(disabled, overlayText);
}

// Sign-out and account deletion

QCoro::Task<> AccountProvider::logout() {
    QPointer self(this);
    const std::shared_ptr<AccountService> service = _service;
    const std::optional<QString> refreshToken =
        _session ? std::optional<QString>(_session->refreshToken) : std::nullopt;
    const std::chrono::milliseconds limit = _timing.logoutLimit;
    co_await _clearSessionLocal();
    if (self) {
        emit self->changed();
    }
    if (service && refreshToken) {
        // Runs on by itself: the local sign-out never waits for the server.
        fireAndForget(tellServerLoggedOut(service, *refreshToken, limit), u"logout"_s);
    }
}

QCoro::Task<> AccountProvider::deleteAccount() {
    if (!_service) {
        throw StateError(kServerUrlMissing);
    }
    QPointer self(this);
    const std::shared_ptr<AccountService> service = _service;
    const AccessOperation<void> remove = [service](QString token) {
        return service->deleteAccount(std::move(token));
    };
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

template <typename Call>
auto AccountProvider::_bind(std::shared_ptr<AccountService> service, Call call) {
    using Task = std::invoke_result_t<Call, AccountService&, QString>;
    return std::function<Task(QString)>(
        [service = std::move(service), call = std::move(call)](QString token) {
            return call(*service, std::move(token));
        });
}

// Signed out or failed: `fallback`.
template <typename T, typename Call>
QCoro::Task<T> AccountProvider::_readOr(T fallback, Call call) {
    if (!signedIn()) {
        co_return fallback;
    }
    const AccessOperation<T> operation = _bind(_service, std::move(call));
    try {
        co_return co_await withAccessToken(operation);
    } catch (...) {
        co_return fallback;
    }
}

// Signed out: `signedOut`; failures are passed on.
template <typename T, typename Call>
QCoro::Task<T> AccountProvider::_readPassingOn(T signedOut, Call call) {
    if (!signedIn()) {
        co_return signedOut;
    }
    const AccessOperation<T> operation = _bind(_service, std::move(call));
    co_return co_await withAccessToken(operation);
}

// Signed out: ApiException "not_authenticated" before any request; failures are passed on.
template <typename T, typename Call> QCoro::Task<T> AccountProvider::_authenticated(Call call) {
    if (!signedIn()) {
        throw notAuthenticated();
    }
    const AccessOperation<T> operation = _bind(_service, std::move(call));
    co_return co_await withAccessToken(operation);
}

// A change of the account's sign-in methods, followed by a fresh account record.
template <typename T, typename Call> QCoro::Task<T> AccountProvider::_changeAccount(Call call) {
    if (!_service) {
        throw StateError(kServerUrlMissing);
    }
    QPointer self(this);
    const AccessOperation<T> operation = _bind(_service, std::move(call));
    if constexpr (std::is_void_v<T>) {
        co_await withAccessToken(operation);
        if (self) {
            co_await self->refreshMe();
        }
    } else {
        T result = co_await withAccessToken(operation);
        if (self) {
            co_await self->refreshMe();
        }
        co_return result;
    }
}

QCoro::Task<QList<TunnelDevice>> AccountProvider::listDevices() {
    const auto call = [](AccountService& s, QString token) { return s.listDevices(token); };
    co_return co_await _readPassingOn(QList<TunnelDevice>(), call);
}

QCoro::Task<bool> AccountProvider::deleteDevice(QString deviceId) {
    const auto call = [deviceId](AccountService& s, QString token) {
        return trueAfter(s.deleteDevice(token, deviceId));
    };
    co_return co_await _readOr(false, call);
}

QCoro::Task<QList<DeviceSession>> AccountProvider::listSessions() {
    // A screen must not read a failure as "no sessions".
    const auto call = [](AccountService& s, QString token) { return s.listSessions(token); };
    co_return co_await _readPassingOn(QList<DeviceSession>(), call);
}

QCoro::Task<bool> AccountProvider::revokeSession(QString sessionId) {
    const auto call = [sessionId](AccountService& s, QString token) {
        return trueAfter(s.revokeSession(token, sessionId));
    };
    co_return co_await _readOr(false, call);
}

QCoro::Task<QList<PaymentRecord>> AccountProvider::listPayments() {
    const auto call = [](AccountService& s, QString token) { return s.listPayments(token); };
    co_return co_await _readOr(QList<PaymentRecord>(), call);
}

QCoro::Task<UsageReport> AccountProvider::getUsage(QString period) {
    const auto call = [period](AccountService& s, QString token) {
        return s.getUsage(token, period);
    };
    co_return co_await _readOr(UsageReport::empty(period), call);
}

QCoro::Task<QList<UsageByNode>> AccountProvider::getUsageByNode(QString period) {
    const auto call = [period](AccountService& s, QString token) {
        return s.getUsageByNode(token, period);
    };
    co_return co_await _readOr(QList<UsageByNode>(), call);
}

QCoro::Task<std::optional<ReferralsInfo>> AccountProvider::getReferrals() {
    const auto call = [](AccountService& s, QString token) {
        return asOptional(s.getReferrals(token));
    };
    co_return co_await _readOr(std::optional<ReferralsInfo>(), call);
}

QCoro::Task<std::optional<TelegramLinkStatus>> AccountProvider::telegramStatus() {
    const auto call = [](AccountService& s, QString token) {
        return asOptional(s.telegramStatus(token));
    };
    co_return co_await _readOr(std::optional<TelegramLinkStatus>(), call);
}

QCoro::Task<std::optional<SubscriptionInfo>> AccountProvider::getSubscription() {
    const auto call = [](AccountService& s, QString token) { return s.getSubscription(token); };
    co_return co_await _readOr(std::optional<SubscriptionInfo>(), call);
}

QCoro::Task<std::optional<ReferralPreview>> AccountProvider::previewReferral(QString code) {
    if (!_service) {
        accountPrint.line(u"referral preview skipped: no server URL set"_s);
        co_return std::nullopt;
    }
    const std::shared_ptr<AccountService> service = _service;
    try {
        co_return co_await service->previewReferral(code);
    } catch (...) {
        accountPrint.line(u"referral preview failed for \"%1\": %2"_s, code, currentFailureText());
        co_return std::nullopt;
    }
}

QCoro::Task<> AccountProvider::redeemReferral(QString code) {
    const auto call = [code](AccountService& s, QString token) {
        return s.redeemReferral(token, code);
    };
    co_await _authenticated<void>(call);
}

QCoro::Task<PromoRedemption> AccountProvider::redeemPromo(QString code) {
    const auto call = [code](AccountService& s, QString token) {
        return s.redeemPromo(token, code);
    };
    co_return co_await _authenticated<PromoRedemption>(call);
}

QCoro::Task<QUrl> AccountProvider::createTelegramLink() {
    const auto call = [](AccountService& s, QString token) { return s.createTelegramLink(token); };
    co_return co_await _authenticated<QUrl>(call);
}

QCoro::Task<WebHandoff> AccountProvider::createWebHandoff(QString returnPath) {
    const auto call = [returnPath](AccountService& s, QString token) {
        return s.createWebHandoff(token, returnPath);
    };
    co_return co_await _authenticated<WebHandoff>(call);
}

QCoro::Task<> AccountProvider::resendVerification(QString email) {
    if (!_service) {
        throw notAuthenticated();
    }
    const std::shared_ptr<AccountService> service = _service;
    co_await service->resendVerification(email);
}

QCoro::Task<> AccountProvider::attachEmail(QString email, QString password) {
    const auto call = [email, password](AccountService& s, QString token) {
        return s.attachEmail(token, email, password);
    };
    co_await _changeAccount<void>(call);
}

QCoro::Task<> AccountProvider::detachEmail() {
    const auto call = [](AccountService& s, QString token) { return s.detachEmail(token); };
    co_await _changeAccount<void>(call);
}

QCoro::Task<QString> AccountProvider::attachPassphrase() {
    const auto call = [](AccountService& s, QString token) { return s.attachPassphrase(token); };
    co_return co_await _changeAccount<QString>(call);
}

QCoro::Task<> AccountProvider::detachPassphrase() {
    const auto call = [](AccountService& s, QString token) { return s.detachPassphrase(token); };
    co_await _changeAccount<void>(call);
}
