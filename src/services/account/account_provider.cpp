#include "services/account/account_provider.h"

#include "build_config.h"

#include "core/async/fire_and_forget.h"
#include "core/async/with_timeout.h"
#include "core/client_log.h"
#include "core/failure_text.h"
#include "core/json_read.h"
#include "core/state_error.h"
#include "core/time_text.h"
#include "platform/secret_store.h"
#include "platform/settings_store.h"
#include "platform/storage_error.h"
#include "services/account/account_settings_keys.h"
#include "services/account/device_id_service.h"
#include "services/account/session_file_store.h"
#include "services/engine/tavrik_bridge.h"
#include "services/http/insecure_url_error.h"
#include "services/http/transport_error.h"
#include "services/routing/device_policy_scope.h"

#include <array>
#include <utility>

namespace {

const QString& kServerUrlKey = account_keys::kServerUrl;
const QString& kMeCacheKey = account_keys::kMeCache;
const QString& kConfigCacheKey = account_keys::kConfigCache;
const QString& kConfigEtagKey = account_keys::kConfigEtag;
const QString& kLocationSelectionKey = account_keys::kLocationSelection;

// The session's entries in the secret store; the older plain copies used the same names as
// settings keys.
const QString kAccessTokenKey = QStringLiteral("tavrik.account.access_token");
const QString kRefreshTokenKey = QStringLiteral("tavrik.account.refresh_token");
const QString kExpiresAtKey = QStringLiteral("tavrik.account.access_expires_at");
const std::array<const QString*, 3> kSessionKeys{&kAccessTokenKey, &kRefreshTokenKey,
                                                 &kExpiresAtKey};

const QString kServerUrlMissing = QStringLiteral("server_url_missing");

ApiException notAuthenticated() {
    return ApiException(QStringLiteral("not_authenticated"), 401);
}

// The three texts of a session as they are stored.
std::array<QString, 3> storedTexts(const Session& session) {
    return {session.accessToken, session.refreshToken, formatIsoLocal(session.expiresAt)};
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

// The engine keeps the account's routing policy; its answer is of no use here.
QCoro::Task<> pushPolicyOverlay(bool policyDisabled, QString overlayJson) {
    co_await TavrikBridge::setUserPolicyOverlay(policyDisabled, std::move(overlayJson));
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
    , _secrets(secrets)
    , _network(network)
    , _clock(clock)
    , _deviceIds(deviceIds)
    , _fronts(std::move(fronts))
    , _defaultBaseUrl(std::move(defaultBaseUrl)) {
    _configStreamReconnect.setSingleShot(true);
    connect(&_configStreamReconnect, &QTimer::timeout, this,
            [this] { fireAndForget(_openConfigStream(), QStringLiteral("openConfigStream")); });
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
        _settings.setString(kServerUrlKey, fallback);
        if (stored && !stored->isEmpty() && *stored != fallback) {
            clientLog(QStringLiteral("contour changed to ") + fallback +
                      QStringLiteral(" — wiping prior control-plane session, me-cache and config "
                                     "cache (tavrik-nq9mq)"));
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

    _configEtag = _settings.getString(kConfigEtagKey);
    if (const std::optional<QString> cached = _settings.getString(kConfigCacheKey)) {
        std::optional<nlohmann::ordered_json> decoded;
        try {
            decoded = json_read::parseOrdered(cached->toUtf8());
        } catch (const std::exception&) {
            decoded.reset();
        }
        if (!decoded || !decoded->is_object()) {
            _configEtag.reset();
        } else {
            const std::optional<QString> refusal = co_await TavrikBridge::verifyConfig(*cached);
            if (!self) {
                co_return;
            }
            if (refusal) {
                clientLog(QStringLiteral("config cache rejected: ") + *refusal);
                _configEtag.reset();
                _settings.remove(kConfigCacheKey);
                _settings.remove(kConfigEtagKey);
            } else {
                _config = std::move(decoded);
            }
        }
    }

    _loadLocationPreferences();

    _loaded = true;
    emit changed();
    if (signedIn()) {
        fireAndForget(refreshMe(), QStringLiteral("refreshMe"));
        fireAndForget(_prefetchLocations(), QStringLiteral("ensureLocations"));
    }
}

// Token wrapper and refresh

AuthException AccountProvider::_notLoggedIn() {
    return AuthException(QStringLiteral("not_logged_in"), 401);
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
    const std::shared_ptr<AccountService> service = _service;
    std::optional<AuthException> rejected;
    try {
        co_return co_await service->refresh(refreshToken);
    } catch (const AuthException& error) {
        rejected = error;
    }
    if (!self) {
        throw *rejected;
    }
    // Another instance of the client may have refreshed with the same token and stored the newer
    // one, which made ours obsolete.
    const std::optional<Session> stored = co_await self->_readStoredSession();
    if (stored && stored->refreshToken != refreshToken) {
        co_return co_await service->refresh(stored->refreshToken);
    }
    throw *rejected;
}

// The session in the secret store

QCoro::Task<std::optional<Session>> AccountProvider::_readStoredSession() {
    // Only the stores and the clock are used after a wait; they outlive this object.
    SecretStore& secrets = _secrets;
    SettingsStore& settings = _settings;
    const Clock& clock = _clock;
    QPointer self(this);

    std::array<std::optional<QString>, 3> texts;
    for (size_t i = 0; i < kSessionKeys.size(); ++i) {
        const SecretResult read = co_await secrets.read(*kSessionKeys[i]);
        if (read.failed()) {
            printLine(QStringLiteral("AccountProvider: secure_storage read failed: ") +
                      failureWithTrace(
                          std::make_exception_ptr(SecretStoreError(*kSessionKeys[i], read.error))));
            break;
        }
        if (read.ok() && !read.value.isEmpty()) {
            texts[i] = read.value;
        }
    }
    const auto complete = [&texts] { return texts[0] && texts[1]; };
    bool inSecretStore = complete();

    bool migrated = false;
    if (!complete()) {
        const std::optional<QString> access = settings.getString(kAccessTokenKey);
        const std::optional<QString> refresh = settings.getString(kRefreshTokenKey);
        if (access && refresh) {
            texts = {access, refresh, settings.getString(kExpiresAtKey)};
            migrated = true;
        } else if (const std::optional<SessionFileStore::Contents> file =
                       SessionFileStore::read()) {
            texts = {file->accessToken, file->refreshToken,
                     file->expiresAt ? std::optional(formatIsoLocal(*file->expiresAt))
                                     : std::nullopt};
            migrated = true;
        }
    }
    if (!complete()) {
        co_return std::nullopt;
    }

    Session session;
    session.accessToken = *texts[0];
    session.refreshToken = *texts[1];
    const std::optional<Clock::WallTime> expiry =
        texts[2] ? parseIsoTime(*texts[2]) : std::optional<Clock::WallTime>();
    session.expiresAt = expiry.value_or(clock.wallNow() + Session::kDefaultLifetime);

    if (migrated && self) {
        inSecretStore = co_await self->_tryStoreSession(session);
    }
    // The plain copies go only once the secret store holds the session; after a failed write they
    // stay for the next start to try again.
    if (inSecretStore) {
        settings.remove(kAccessTokenKey);
        settings.remove(kRefreshTokenKey);
        settings.remove(kExpiresAtKey);
        SessionFileStore::remove();
    }
    TavrikBridge::setPolicyAccessToken(session.accessToken);
    co_return session;
}

QCoro::Task<> AccountProvider::_storeSession(Session session) {
    TavrikBridge::setPolicyAccessToken(session.accessToken);
    SecretStore& secrets = _secrets;
    const std::array<QString, 3> texts = storedTexts(session);
    for (size_t i = 0; i < kSessionKeys.size(); ++i) {
        const SecretResult written = co_await secrets.write(*kSessionKeys[i], texts[i]);
        if (!written.ok()) {
            throw SecretStoreError(*kSessionKeys[i], written.error);
        }
    }
}

QCoro::Task<bool> AccountProvider::_tryStoreSession(Session session) {
    std::exception_ptr failure;
    try {
        co_await _storeSession(std::move(session));
        co_return true;
    } catch (const SecretStoreError& error) {
        printLine(QStringLiteral("[account] secure storage write failed: ") + error.key() +
                  QLatin1Char(' ') + error.reason() + QLatin1Char('\n') +
                  QStringLiteral("thrown as ") + failureType(std::current_exception()));
        co_return false;
    } catch (...) {
        failure = std::current_exception();
    }
    printLine(QStringLiteral("[account] secure storage write failed (unexpected): ") +
              failureWithTrace(failure));
    co_return false;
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
            co_await _deleteStoredSession();
        }
        if (!self || self->_sessionGeneration == generation) {
            co_return;
        }
    }
}

QCoro::Task<> AccountProvider::_deleteStoredSession() {
    SecretStore& secrets = _secrets;
    // Every entry is tried, whatever happened to the one before: a refresh token left behind
    // would sign the client in again at the next start.
    for (const QString* key : kSessionKeys) {
        const SecretResult removed = co_await secrets.remove(*key);
        if (removed.failed()) {
            printLine(QStringLiteral("[account] secure storage delete failed: ") + *key +
                      QLatin1Char(' ') + removed.error);
        }
    }
}

void AccountProvider::_mirrorAccessToken() const {
    TavrikBridge::setPolicyAccessToken(_session ? _session->accessToken : QString());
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
        printLine(QStringLiteral("[account] auth rejection re-confirmed on a later cycle — logging "
                                 "out"));
        co_return true;
    }
    if (!_firstRejectionAt) {
        _firstRejectionAt = now;
    }
    printLine(QStringLiteral("[account] auth rejection absorbed, awaiting re-confirmation before "
                             "logout (tavrik-ml99)"));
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
    stopConfigStream();
    // Everything in memory first, before any wait, so that answers in flight see the change.
    ++_sessionGeneration;
    ++_signOuts;
    _session.reset();
    _me.reset();
    _config.reset();
    _configEtag.reset();
    _configAttempted = false;
    TavrikBridge::setPolicyAccessToken(QString());
    _selection = LocationSelection();
    _locations.reset();
    _locationsFetch.forget();

    // The stores are cleared to the end even if this object goes away meanwhile.
    QPointer self(this);
    SettingsStore& settings = _settings;
    co_await _deleteStoredSession();
    SessionFileStore::remove();
    for (const QString* key : {&kAccessTokenKey, &kRefreshTokenKey, &kExpiresAtKey, &kMeCacheKey,
                               &kConfigCacheKey, &kConfigEtagKey, &kLocationSelectionKey}) {
        settings.remove(*key);
    }
    try {
        DevicePolicyScope::clearAll(settings);
    } catch (const StorageError& error) {
        printLine(QStringLiteral("[account] routing data not cleared: ") +
                  QString::fromUtf8(error.what()));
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
    const quint64 generation = ++_sessionGeneration;
    co_await _persistSession(std::move(session), generation);
    if (!self) {
        co_return;
    }
    _resetConfigCache();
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
        clientLog(QStringLiteral("signup challenge unavailable, signing up unproven: ") +
                  failureText(std::current_exception()));
        nonce.clear();
    }
    co_return co_await deviceIds.withSignupProof(nonce);
}

QString AccountProvider::_classifyTransportError(const std::exception_ptr& failure,
                                                 const QString& tag) {
    printLine(QStringLiteral("[account] ") + tag + QStringLiteral(" failed: ") +
              failureWithTrace(failure));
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

QCoro::Task<bool> AccountProvider::approveQrLogin(QString deviceLabel, QString nonce) {
    if (!signedIn()) {
        co_return false;
    }
    const std::shared_ptr<AccountService> service = _service;
    const AccessOperation<void> approve = [service, deviceLabel, nonce](QString token) {
        return service->qrApprove(std::move(token), deviceLabel, nonce);
    };
    try {
        co_await withAccessToken(approve);
        co_return true;
    } catch (...) {
        co_return false;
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
    _settings.setString(kServerUrlKey, trimmed);
    emit changed();
}

QString AccountProvider::webOrigin() const {
    QString origin = _serverUrl.value_or(_defaultBaseUrl);
    if (origin.endsWith(QLatin1String("/api"))) {
        origin.chop(4);
    }
    return origin;
}

// Account record, subscription, configuration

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
        fireAndForget(refreshSubscription(), QStringLiteral("refreshSubscription"));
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
    _settings.setString(kMeCacheKey, QString::fromUtf8(json_read::toText(me.toCacheJson())));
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
        subscription.reset();
    }
    if (!self || self->_sessionGeneration != generation) {
        co_return;
    }
    _subscription = std::move(subscription);
    emit changed();
}

void AccountProvider::_markConfigAttempted() {
    if (!_configAttempted) {
        _configAttempted = true;
        emit changed();
    }
}

void AccountProvider::_resetConfigCache() {
    _config.reset();
    _configEtag.reset();
    _settings.remove(kConfigCacheKey);
    _settings.remove(kConfigEtagKey);
}

QCoro::Task<> AccountProvider::refreshConfig() {
    if (!signedIn()) {
        _markConfigAttempted();
        return []() -> QCoro::Task<> { co_return; }();
    }
    const LocationSelection& chosen = _selection;
    const ConfigLocation location{
        chosen.country().value_or(QString()),   chosen.city().value_or(QString()),
        chosen.server().value_or(QString()),    chosen.entryCountry().value_or(QString()),
        chosen.entryCity().value_or(QString()), chosen.entryServer().value_or(QString())};
    ConfigFetchInputs inputs{_sessionGeneration,
                             {location.country, location.city, location.serverId,
                              location.entryCountry, location.entryCity, location.entryServerId},
                             _configEtag};
    // The same question while its answer is on the way (a forced refresh and the binder's own,
    // a stream event during a timed refresh) is asked once.
    if (!_configFetch.isRunning() || inputs != _configFetchInputs) {
        _configFetch.forget();
        _configFetchInputs = std::move(inputs);
    }
    QPointer self(this);
    return _configFetch.run([self, location] {
        return self ? self->_fetchConfig(location) : []() -> QCoro::Task<> { co_return; }();
    });
}

QCoro::Task<> AccountProvider::_fetchConfig(ConfigLocation location) {
    QPointer self(this);
    const quint64 generation = _sessionGeneration;
    const quint64 fetchNumber = ++_configFetches;
    const std::shared_ptr<AccountService> service = _service;
    const std::optional<QString> etag = _configEtag;
    const AccessOperation<ClientConfigBlob> fetch = [service, location, etag](QString token) {
        return service->getConfig(std::move(token), location, etag);
    };
    // Signed out meanwhile, or overtaken by a newer fetch (a new location among others).
    const auto stale = [&self, generation, fetchNumber] {
        return !self || self->_sessionGeneration != generation ||
               self->_configFetches != fetchNumber;
    };
    bool rejected = false;
    try {
        const ClientConfigBlob blob = co_await withAccessToken(fetch);
        if (stale()) {
            co_return;
        }
        if (!blob.config) {
            _markConfigAttempted();
            co_return;
        }
        const QString text = QString::fromUtf8(json_read::toText(*blob.config));
        const std::optional<QString> refusal = co_await TavrikBridge::verifyConfig(text);
        if (stale()) {
            co_return;
        }
        if (refusal) {
            clientLog(QStringLiteral("config from server rejected: ") + *refusal);
            co_return;
        }
        _config = blob.config;
        _configEtag = blob.etag;

        const auto disabled = blob.config->find("policy_disabled");
        const auto overlay = blob.config->find("policy_overlay");
        const bool policyDisabled =
            disabled != blob.config->end() && disabled->is_boolean() && disabled->get<bool>();
        const QString overlayText = overlay != blob.config->end() && !overlay->is_null()
                                        ? QString::fromUtf8(json_read::toText(*overlay))
                                        : QStringLiteral("[]");
        fireAndForget(pushPolicyOverlay(policyDisabled, overlayText),
                      QStringLiteral("setUserPolicyOverlay"));

        // A configuration without a tag must not sit beside the tag of an older one.
        if (blob.etag) {
            _settings.setString(kConfigEtagKey, *blob.etag);
        } else {
            _settings.remove(kConfigEtagKey);
        }
        _settings.setString(kConfigCacheKey, text);
        _configAttempted = true;
        emit changed();
        co_return;
    } catch (const AuthException&) {
        rejected = true;
    } catch (...) {
        // The previous configuration stays in force.
    }
    if (stale()) {
        co_return;
    }
    if (rejected && co_await _handleRejection(generation)) {
        co_return;
    }
    if (!stale()) {
        _markConfigAttempted();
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
    if (!signedIn()) {
        co_return QList<TunnelDevice>();
    }
    const auto call = [](AccountService& s, QString token) { return s.listDevices(token); };
    const AccessOperation<QList<TunnelDevice>> operation = _bind(_service, call);
    co_return co_await withAccessToken(operation);
}

QCoro::Task<bool> AccountProvider::deleteDevice(QString deviceId) {
    const auto call = [deviceId](AccountService& s, QString token) {
        return trueAfter(s.deleteDevice(token, deviceId));
    };
    co_return co_await _readOr(false, call);
}

QCoro::Task<QList<DeviceSession>> AccountProvider::listSessions() {
    const auto call = [](AccountService& s, QString token) { return s.listSessions(token); };
    co_return co_await _readOr(QList<DeviceSession>(), call);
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
        printLine(QStringLiteral("[account] referral preview skipped: no server URL set"));
        co_return std::nullopt;
    }
    const std::shared_ptr<AccountService> service = _service;
    try {
        co_return co_await service->previewReferral(code);
    } catch (...) {
        printLine(QStringLiteral("[account] referral preview failed for \"") + code +
                  QStringLiteral("\": ") + failureText(std::current_exception()));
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
