#pragma once

#include "core/async/shared_operation.h"
#include "core/clock.h"
#include "services/account/account_service.h"
#include "services/account/config_feed.h"
#include "services/account/control_plane_errors.h"
#include "services/account/device_identity.h"
#include "services/account/records/location_records.h"
#include "services/account/records/session.h"
#include "services/account/session_store.h"
#include "services/routing/auto_routing_pref.h"
#include "services/routing/location_selection.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class DeviceIdService;
class QNetworkAccessManager;
class SecretStore;
class SettingsStore;

// Whether a rejected session counts towards dropping it, given the engine's connection state: a
// tunnel that is reconnecting cannot reach the control plane reliably, so its rejections do not.
bool authRejectionIsGenuineForState(const QString& engineState);

// The client's relation with the control plane: the server address and the AccountService built
// from it, the session (kept in the secret store only, see SessionStore), the account record, the
// subscription and the client configuration (see ConfigFeed), every sign-in method, and the token
// wrapper through which every authenticated request of every service passes.
//
// Signed in means that both a session and a service exist. Everything runs on the UI thread;
// operations interleave only where they wait. A sign-out or a change of server address makes every
// answer still in flight for the previous session stale: it is dropped instead of writing that
// session or its account back. Listeners hear of changes through `changed()`; a refreshed session
// replaces the old one silently.
//
// The stores, the network access manager, the clock and the device identity service must outlive
// this object.
class AccountProvider : public QObject {
    Q_OBJECT

public:
    // An authenticated request: given the current access token, it sends the request and yields
    // its result. See `withAccessToken`.
    template <typename T>
    using AccessOperation = std::function<QCoro::Task<T>(QString accessToken)>;

    // `fronts` are handed to every AccountService built here. `defaultBaseUrl` is the build's
    // control-plane address; when it is not empty it replaces a different stored address at `load`.
    AccountProvider(SettingsStore& settings, SecretStore& secrets, QNetworkAccessManager& network,
                    const Clock& clock, DeviceIdService& deviceIds, QStringList fronts,
                    QString defaultBaseUrl = buildDefaultBaseUrl(), QObject* parent = nullptr);
    ~AccountProvider() override;

    // The control-plane address of this build (HTTPS, ending in "/api"); may be empty.
    static QString buildDefaultBaseUrl();
    // The address this client falls back to: the one it was built or started with.
    const QString& defaultBaseUrl() const { return _defaultBaseUrl; }

    bool loaded() const { return _loaded; }
    bool signedIn() const { return _session.has_value() && _service != nullptr; }
    const std::optional<QString>& serverUrl() const { return _serverUrl; }
    // Held by callers for as long as their request runs; none without a server address.
    std::shared_ptr<AccountService> service() const { return _service; }
    const std::optional<Session>& session() const { return _session; }
    const std::optional<MeResponse>& me() const { return _me; }
    // The signed-in account's subscription; none after a sign-out or a change of server address.
    const std::optional<SubscriptionInfo>& subscription() const { return _subscription; }
    // The last client configuration that the engine accepted, member order as the server wrote it.
    const std::optional<nlohmann::ordered_json>& config() const { return _configFeed.config(); }
    // Moves on whenever `config` becomes another one (or none).
    quint64 configRevision() const { return _configFeed.revision(); }
    const std::optional<QString>& configEtag() const { return _configFeed.etag(); }
    // A configuration fetch has finished for this session.
    bool configAttempted() const { return _configFeed.attempted(); }
    // A sign-in operation runs.
    bool busy() const { return _busy; }
    // The code of the last failed sign-in operation, for the sign-in screens to translate.
    const std::optional<QString>& loginError() const { return _loginError; }
    const QStringList& fronts() const { return _fronts; }

    // Reads the stored state once at start: the server address (the build's replaces a different
    // stored one, which signs out), the session (moving older plain copies into the secret store),
    // the cached account record and configuration. Then `loaded` is true and listeners hear of it;
    // when signed in, the account record is fetched in the background. Never throws.
    QCoro::Task<> load();

    // Runs one authenticated request with the current access token, refreshing the session when
    // needed. This is the one way services reach the signed-in account's endpoints:
    //
    //     const std::shared_ptr<AccountService> service = account.service();
    //     const AccountProvider::AccessOperation<QList<TunnelDevice>> fetch =
    //         [service](QString token) { return service->listDevices(std::move(token)); };
    //     const QList<TunnelDevice> devices = co_await account.withAccessToken(fetch);
    //
    // Keep the operation in a named local (never a lambda temporary as the argument) and let it
    // capture what the request needs by value: it may be run twice, after this provider has
    // changed, and it must not touch a screen or a provider that may be gone. It must fail with
    // ApiException of status 401 when the server rejects the token; that is what triggers the
    // retry.
    //
    // - Not signed in: fails at once with AuthException "not_logged_in" (401).
    // - A token that expires within 60 s is refreshed first. A rejected refresh fails the request
    //   with its AuthException; any other refresh failure is ignored and the old token is tried.
    // - A 401 answer refreshes the session once (waiting for a refresh already running) and runs
    //   the operation once more with the new token; a second failure, or a failed refresh, reaches
    //   the caller.
    // - Every other failure of the operation reaches the caller unchanged.
    // - Any success clears an absorbed rejection, so the count towards dropping the session (see
    //   refreshMe) starts over.
    //
    // The session is never dropped here: callers that treat a rejection as a sign-out ask the
    // debounce, as refreshMe and refreshConfig do.
    template <typename T> QCoro::Task<T> withAccessToken(AccessOperation<T> fn);

    // Sign-in operations. Each reports "server_url_missing" in `loginError` without a server
    // address. Otherwise `busy` is set and `loginError` cleared while it runs; a failure leaves the
    // endpoint's code (or "server_error", "network_error", "insecure_server_url",
    // "unexpected_error") in `loginError` and answers false (none). On success the session is
    // stored, the account record and the configuration are fetched once, and then listeners are
    // told; the authentication gate takes it from there. An answer that arrives after a sign-out
    // or a change of server address is dropped (false, no error). Never throw.
    QCoro::Task<bool> login(QString email, QString languageCode, QString password);
    QCoro::Task<bool> registerAccount(QString email, QString languageCode, QString password,
                                      QString referralCode = {});
    QCoro::Task<bool> oauthGoogleLogin(QString idToken, QString languageCode,
                                       QString referralCode = {});
    // `handoffToken`: the nonce of a scanned hand-off link.
    QCoro::Task<bool> loginWithHandoff(QString handoffToken);
    // Sends the code; creates no session.
    QCoro::Task<bool> requestLoginCode(QString email);
    QCoro::Task<bool> loginWithCode(QString code, QString email);
    QCoro::Task<bool> passphraseLogin(QString accountNumber, QString languageCode,
                                      QString passphrase);
    // The new account with its server-generated passphrase, or none.
    QCoro::Task<std::optional<PassphraseSignupResult>> passphraseSignup(QString languageCode,
                                                                        QString referralCode = {});

    // Takes the session of an approved QR sign-in: stores it, fetches the account record and the
    // configuration, notifies. Leaves `busy` and `loginError` alone.
    QCoro::Task<bool> adoptSession(Session session);
    // Approves another device's QR sign-in; false when signed out or on any failure.
    QCoro::Task<bool> approveQrLogin(QString deviceLabel, QString nonce);
    void clearLoginError();

    // Switches to another control plane (trimmed): signs out locally, builds the new service (none
    // for an empty address), stores the address and notifies. The current address changes nothing.
    QCoro::Task<> setServerUrl(QString address);
    bool hasServerUrl() const { return _serverUrl.has_value() && !_serverUrl->isEmpty(); }
    // The web pages' origin: the server address (else the build's), without a final "/api".
    QString webOrigin() const;

    // The account record, and after it the subscription, in the background. Transport failures
    // keep the last known record; a rejected session goes through the debounce, and a rejection
    // confirmed 90 s after the first absorbed one (never while the engine is reconnecting) signs
    // out locally and notifies. Never throws.
    QCoro::Task<> refreshMe();
    // Replaces the subscription with the server's answer (none when it names none) and notifies;
    // a failed fetch keeps the one known. Never throws.
    QCoro::Task<> refreshSubscription();
    // The client configuration for the chosen location, with the entity tag of the last one. A
    // configuration that the engine refuses is never used or stored; an accepted one hands its
    // routing policy to the engine. Only the latest fetch started applies: an answer that lands
    // after a newer fetch began, or after a sign-out, is dropped. A call while a fetch with the
    // same session, location and tag is on its way joins it. Never throws.
    QCoro::Task<> refreshConfig();
    // `refreshConfig` for a caller that tells the user how it went: `failed` when signed out or
    // when no configuration came; a fetch whose answer a newer one overtook tells how the newest
    // ends. Never throws.
    QCoro::Task<ConfigSyncOutcome> syncConfig();

    // The account's routing policy.
    // The policy object as the server keeps it ("overlay": the personal rules in their account
    // form, "routing_mode"), or none when signed out; failures are passed on.
    QCoro::Task<std::optional<nlohmann::ordered_json>> fetchPolicyPref();
    // Stores the personal rules (account form) and the routing mode (none keeps the account's) on
    // the account, keeping the policy's other settings, then hands the rules to the engine.
    // StateError "server_url_missing" without a server address; request failures are passed on.
    // A save overtaken by a sign-out or another account's sign-in is dropped: nothing of it is
    // sent for the new session, and the engine is not told.
    QCoro::Task<> savePolicyOverlay(nlohmann::ordered_json overlay,
                                    std::optional<QString> routingMode);

    // Configuration, event stream, locations and routing preferences.

    // The chosen location, sent with every configuration request; kept across restarts, emptied at
    // sign-out.
    const LocationSelection& selection() const { return _selection; }
    // The filter of automatic exit choice; kept across restarts and sign-outs.
    const AutoRoutingPref& autoRoutingPref() const { return _autoRoutingPref; }
    // The location tree, the account's own locations first; none until fetched and after sign-out.
    const std::optional<QList<LocationCountry>>& locations() const { return _locations; }

    // Drops the cached configuration and fetches it again: the server list is empty and the user
    // wants to connect. Never throws.
    QCoro::Task<> forceRefreshConfig();
    // Wants the server's event stream of configuration changes: every event fetches the
    // configuration. A stream that cannot be opened, or breaks, is reopened after a delay that
    // doubles from 1 s to at most 30 s and only an event brings back to 1 s.
    void startConfigStream();
    // No stream, no reconnect pending, and none scheduled later.
    void stopConfigStream();
    // The location tree, fetched once and shared by every caller while the fetch runs (a forced
    // call included); `force` fetches it again. Signed out: an empty list. A failure of the list
    // of all locations is passed on; the account's own locations are left out when they fail.
    QCoro::Task<QList<LocationCountry>> ensureLocations(bool force = false);
    // The first server of the cached tree whose host is `host` exactly, with its city and country.
    std::optional<LocationPath> lookupLocationPathByHost(const QString& host) const;
    // Stores the selection (or removes it when empty), drops the entity tag so that the next fetch
    // gives a full configuration, notifies, and fetches when signed in.
    void setLocationSelection(LocationSelection selection);
    // Stores the preference (or removes it when it is the default) and notifies.
    void setAutoRoutingPref(AutoRoutingPref pref);

    // Sign-out and account deletion.

    // Signs out locally and notifies; the server is told without waiting (for at most 4 s), so the
    // local sign-out never depends on it. Never throws.
    QCoro::Task<> logout();
    // Deletes the account on the server, then signs out locally and notifies. Fails with StateError
    // "server_url_missing" without a server address, with the token wrapper's failures (the
    // session then stays), or with the server's error.
    QCoro::Task<> deleteAccount();

    // The durations of the configuration stream and of the server logout; tests shorten them.
    struct Timing {
        std::chrono::milliseconds streamBackoffStart{std::chrono::seconds(1)};
        std::chrono::milliseconds streamBackoffMax{std::chrono::seconds(30)};
        std::chrono::milliseconds logoutLimit{std::chrono::seconds(4)};
    };
    void setTiming(Timing timing) {
        _timing = timing;
        _configFeed.setBackoff({timing.streamBackoffStart, timing.streamBackoffMax});
    }
    // For tests: the stream is wanted, subscribed, or waiting for its reconnect (with its delay).
    bool configStreamWanted() const { return _configFeed.streamWanted(); }
    bool configStreamSubscribed() const { return _configFeed.streamSubscribed(); }
    std::optional<std::chrono::milliseconds> configStreamReconnectDelay() const {
        return _configFeed.reconnectDelay();
    }

    // Account endpoints. None of them notifies. "Read" operations answer an empty value when
    // signed out and on failure unless noted; the others fail with ApiException
    // "not_authenticated" (401) when signed out, before any request, and pass failures on.
    QCoro::Task<QList<TunnelDevice>> listDevices(); // failures are passed on
    QCoro::Task<bool> deleteDevice(QString deviceId);
    QCoro::Task<QList<DeviceSession>> listSessions(); // failures are passed on
    QCoro::Task<bool> revokeSession(QString sessionId);
    QCoro::Task<QList<PaymentRecord>> listPayments();
    QCoro::Task<UsageReport> getUsage(QString period);
    QCoro::Task<QList<UsageByNode>> getUsageByNode(QString period);
    QCoro::Task<std::optional<ReferralsInfo>> getReferrals();
    QCoro::Task<std::optional<TelegramLinkStatus>> telegramStatus();
    QCoro::Task<std::optional<SubscriptionInfo>> getSubscription();
    // Needs only a server address; sends no token.
    QCoro::Task<std::optional<ReferralPreview>> previewReferral(QString code);
    QCoro::Task<> redeemReferral(QString code);
    QCoro::Task<PromoRedemption> redeemPromo(QString code);
    QCoro::Task<QUrl> createTelegramLink();
    QCoro::Task<WebHandoff> createWebHandoff(QString returnPath = {});
    // Needs only a server address; sends no token.
    QCoro::Task<> resendVerification(QString email);
    // These four refresh the account record after success. Without a server address they fail with
    // StateError "server_url_missing"; without a session with AuthException "not_logged_in".
    QCoro::Task<> attachEmail(QString email, QString password);
    QCoro::Task<> detachEmail();
    // The server-generated passphrase.
    QCoro::Task<QString> attachPassphrase();
    QCoro::Task<> detachPassphrase();

    // A token expiring sooner than this is refreshed before a request.
    static constexpr std::chrono::seconds kRefreshMargin{60};
    // A rejection confirmed this long after the first absorbed one drops the session.
    static constexpr std::chrono::seconds kRejectionConfirmation{90};

signals:
    void changed();

private:
    // How a sign-in tells the server which device it comes from.
    enum class IdentityKind { device, signup };
    template <typename R>
    using SignInCall = std::function<QCoro::Task<R>(AccountService&, nlohmann::ordered_json)>;

    void _applyServerUrl(const QString& url);

    // The token for a request about to be sent: refreshed first when it expires soon.
    QCoro::Task<QString> _accessTokenForRequest();
    void _accessSucceeded() { _firstRejectionAt.reset(); }
    static AuthException _notLoggedIn();

    QCoro::Task<Session> _refreshSession();
    QCoro::Task<Session> _runRefresh();
    QCoro::Task<Session> _refreshWithRecovery(QString refreshToken);

    QCoro::Task<std::optional<Session>> _readStoredSession();
    QCoro::Task<bool> _tryStoreSession(Session session);
    // Stores the session of `generation`; when the session changed meanwhile, the store is brought
    // in line with the one held now, so a late write never outlives a sign-out.
    QCoro::Task<> _persistSession(Session session, quint64 generation);
    QCoro::Task<> _syncStoredSession();
    void _mirrorAccessToken() const;
    // A sign-in or a sign-out: what is still on its way for the session before (a token refresh,
    // a configuration fetch) never lands on the next one. Yields the new generation.
    quint64 _newSessionGeneration();

    QCoro::Task<bool> _authRejectionShouldLogout();
    QCoro::Task<bool> _authRejectionIsGenuine();
    // Runs the debounce for a rejection of the session of `generation`, and signs out locally and
    // notifies when it confirms the rejection (true). Nothing happens when that session is gone
    // already.
    QCoro::Task<bool> _handleRejection(quint64 generation);
    QCoro::Task<> _clearSessionLocal();

    bool _beginSignIn();
    void _failSignIn(const std::exception_ptr& failure, const QString& tag);
    template <typename R>
    QCoro::Task<std::optional<R>> _signIn(QString tag, IdentityKind identityKind,
                                          SignInCall<R> call);
    QCoro::Task<> _successTail(Session session);
    QCoro::Task<DeviceIdentity> _signupIdentity();
    static QString _classifyTransportError(const std::exception_ptr& failure, const QString& tag);

    void _writeMeCache(const MeResponse& me);
    // The stored selection and preference, read at load.
    void _loadLocationPreferences();
    // What the configuration feed asks the account for: the configuration through the token
    // wrapper, the debounce of a rejection, and the event stream of the session of the moment.
    ConfigFeed::Source _configSource();
    QCoro::Task<ClientConfigBlob> _requestConfig(ConfigLocation location,
                                                 std::optional<QString> etag);
    QCoro::Task<std::unique_ptr<ConfigEventStream>> _openConfigStream();
    ConfigLocation _chosenLocation() const;
    QCoro::Task<QList<LocationCountry>> _fetchLocations();
    // ensureLocations with its failure ignored.
    QCoro::Task<> _prefetchLocations();

    template <typename T, typename Call> QCoro::Task<T> _readOr(T fallback, Call call);
    template <typename T, typename Call> QCoro::Task<T> _readPassingOn(T signedOut, Call call);
    template <typename T, typename Call> QCoro::Task<T> _authenticated(Call call);
    template <typename T, typename Call> QCoro::Task<T> _changeAccount(Call call);
    template <typename Call> static auto _bind(std::shared_ptr<AccountService> service, Call call);

    SettingsStore& _settings;
    QNetworkAccessManager& _network;
    const Clock& _clock;
    DeviceIdService& _deviceIds;
    const QStringList _fronts;
    const QString _defaultBaseUrl;
    const SessionStore _sessions;

    std::optional<QString> _serverUrl;
    std::shared_ptr<AccountService> _service;
    std::optional<Session> _session;
    std::optional<MeResponse> _me;
    std::optional<SubscriptionInfo> _subscription;
    bool _loaded = false;
    bool _busy = false;
    std::optional<QString> _loginError;

    SharedOperation<Session> _refreshInFlight;
    std::optional<Clock::MonoTime> _firstRejectionAt;
    // Moves on whenever the session is replaced other than by a refresh, or dropped: an answer for
    // an older generation belongs to a session that is gone.
    quint64 _sessionGeneration = 0;
    // Moves on with every local sign-out (a change of server address included): a sign-in that was
    // sent before it must not sign the client in afterwards.
    quint64 _signOuts = 0;

    LocationSelection _selection;
    AutoRoutingPref _autoRoutingPref;
    std::optional<QList<LocationCountry>> _locations;
    SharedOperation<QList<LocationCountry>> _locationsFetch;
    Timing _timing;
    ConfigFeed _configFeed;
};

template <typename T> QCoro::Task<T> AccountProvider::withAccessToken(AccessOperation<T> fn) {
    QPointer<AccountProvider> self(this);
    const QString token = co_await _accessTokenForRequest();
    try {
        if constexpr (std::is_void_v<T>) {
            co_await fn(token);
            if (self) {
                self->_accessSucceeded();
            }
            co_return;
        } else {
            T result = co_await fn(token);
            if (self) {
                self->_accessSucceeded();
            }
            co_return result;
        }
    } catch (const ApiException& error) {
        if (error.statusCode() != 401) {
            throw;
        }
    }
    // Rejected: one refresh (shared with every other request that needs one) and one more try.
    if (!self) {
        throw _notLoggedIn();
    }
    const Session renewed = co_await self->_refreshSession();
    if constexpr (std::is_void_v<T>) {
        co_await fn(renewed.accessToken);
        if (self) {
            self->_accessSucceeded();
        }
    } else {
        T result = co_await fn(renewed.accessToken);
        if (self) {
            self->_accessSucceeded();
        }
        co_return result;
    }
}
