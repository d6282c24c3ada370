#pragma once

#include "services/account/account_endpoints.h"
#include "services/account/config_feed.h"
#include "services/account/location_catalogue.h"
#include "services/account/records/sign_in_records.h"
#include "services/account/session_keeper.h"
#include "services/account/sign_in_flows.h"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <optional>

class DeviceIdService;
class QNetworkAccessManager;
class SecretStore;
class SettingsStore;

// The client's relation with the control plane, the face its callers see: the server address and
// its AccountService, the account record, the subscription, and behind it the session and token
// wrapper (SessionKeeper), the configuration (ConfigFeed), the sign-in methods (SignInFlows), the
// locations (LocationCatalogue) and the account endpoints (AccountEndpoints). Signed in means
// that both a session and a service exist. Everything runs on the UI thread; operations interleave
// only where they wait. A sign-out or a change of server address makes every answer still in
// flight for the previous session stale: it is dropped instead of writing that session or its
// account back. Listeners hear of changes through `changed()`; a refreshed session replaces the
// old one silently. The stores, the network manager, the clock and the device identity service
// must outlive this object.
class AccountProvider : public QObject {
    Q_OBJECT

public:
    // An authenticated request: given the current access token, it sends the request and yields
    // its result. See `withAccessToken`.
    template <typename T> using AccessOperation = SessionKeeper::AccessOperation<T>;

    // `fronts` are handed to every AccountService built here. `defaultBaseUrl` is the build's
    // control-plane address; when it is not empty it replaces a different stored address at `load`.
    AccountProvider(SettingsStore& settings, SecretStore& secrets, QNetworkAccessManager& network,
                    const Clock& clock, DeviceIdService& deviceIds, QStringList fronts,
                    QString defaultBaseUrl = buildDefaultBaseUrl(), QObject* parent = nullptr);

    // The control-plane address of this build (HTTPS, ending in "/api"); may be empty.
    static QString buildDefaultBaseUrl();
    // The address this client falls back to: the one it was built or started with.
    const QString& defaultBaseUrl() const { return _defaultBaseUrl; }

    bool loaded() const { return _loaded; }
    bool signedIn() const { return _keeper.signedIn(); }
    const std::optional<QString>& serverUrl() const { return _serverUrl; }
    // Held by callers for as long as their request runs; none without a server address.
    std::shared_ptr<AccountService> service() const { return _keeper.service(); }
    const std::optional<Session>& session() const { return _keeper.session(); }
    const std::optional<MeResponse>& me() const { return _me; }
    // The signed-in account's subscription; none after a sign-out or a change of server address.
    const std::optional<SubscriptionInfo>& subscription() const { return _subscription; }
    // The last client configuration that the engine accepted, member order as the server wrote it.
    const std::optional<nlohmann::ordered_json>& config() const { return _configFeed.config(); }
    // The same, held by a reader off the window's thread.
    const ConfigFeed::SharedConfig& sharedConfig() const { return _configFeed.sharedConfig(); }
    // Moves on whenever `config` becomes another one (or none).
    quint64 configRevision() const { return _configFeed.revision(); }
    // The PolicyOverlayDigest of the configuration's "policy_overlay"; empty without one.
    const QByteArray& configPolicyDigest() const { return _configFeed.policyOverlayDigest(); }
    const std::optional<QString>& configEtag() const { return _configFeed.etag(); }
    // A configuration fetch has finished for this session.
    bool configAttempted() const { return _configFeed.attempted(); }
    bool busy() const { return _signIns.busy(); } // a sign-in operation runs
    // The code of the last failed sign-in operation, for the sign-in screens to translate.
    const std::optional<QString>& loginError() const { return _signIns.loginError(); }
    const QStringList& fronts() const { return _fronts; }

    // Reads the stored state once at start: the server address (the build's replaces a different
    // stored one, which signs out), the session (moving older plain copies into the secret store),
    // the cached account record and configuration. Then `loaded` is true and listeners hear of it;
    // when signed in, the account record is fetched in the background. Never throws.
    QCoro::Task<> load();

    // Runs one authenticated request with the current access token, refreshing the session when
    // needed; the one way services reach the signed-in account's endpoints (SessionKeeper's
    // withAccessToken shows the use). It never drops the session: refreshMe and refreshConfig ask
    // the debounce after a rejection.
    template <typename T> QCoro::Task<T> withAccessToken(AccessOperation<T> fn) {
        return _keeper.withAccessToken(std::move(fn));
    }

    // Sign-in operations, as SignInFlows runs them: `busy` while one runs, the failure's code in
    // `loginError`; on success the session is stored, the account record and the configuration are
    // fetched once, and then listeners are told. Never throw.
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
    // Approves another device's QR sign-in; not approved, with the reason, when signed out or on
    // any failure. Never throws.
    QCoro::Task<QrApproval> approveQrLogin(QString deviceLabel, QString nonce);
    void clearLoginError() { _signIns.clearLoginError(); }

    // Switches to another control plane (trimmed): signs out locally, builds the new service (none
    // for an empty address), stores the address and notifies. The current address changes nothing.
    QCoro::Task<> setServerUrl(QString address);
    bool hasServerUrl() const { return _serverUrl.has_value() && !_serverUrl->isEmpty(); }
    // The web pages' origin: the server address (else the build's), without a final "/api".
    QString webOrigin() const;

    // The account record, then the subscription, in the background. Transport failures keep the
    // last known record; a rejection confirmed by the debounce (see SessionKeeper) signs out
    // locally and notifies. Never throws.
    QCoro::Task<> refreshMe();
    // Replaces the subscription with the server's answer (none when it names none) and notifies;
    // a failed fetch keeps the one known. Never throws.
    QCoro::Task<> refreshSubscription();
    // The client configuration for the chosen location, with the entity tag of the last one (the
    // rules are ConfigFeed's: only the latest fetch applies, an equal one joins). Never throws.
    QCoro::Task<> refreshConfig();
    // `refreshConfig`, telling how it went (see ConfigFeed::sync); `failed` when signed out.
    QCoro::Task<ConfigSyncOutcome> syncConfig();

    // The account's routing policy as the server keeps it ("overlay": the personal rules in their
    // account form, "routing_mode"), or none when signed out; failures are passed on.
    QCoro::Task<std::optional<nlohmann::ordered_json>> fetchPolicyPref();
    // Stores the personal rules and the routing mode (none keeps the account's) on the account,
    // keeping the policy's other settings, then hands the rules to the engine. StateError
    // "server_url_missing" without a server address; request failures are passed on. A save
    // overtaken by a sign-out or another sign-in is dropped, for the server and the engine.
    QCoro::Task<> savePolicyOverlay(nlohmann::ordered_json overlay,
                                    std::optional<QString> routingMode);
    // The same with the rules' array as compact JSON text and its PolicyOverlayDigest, made
    // beforehand (on a worker for a heavy account): neither the account's answer nor the rules are
    // converted again here. The engine is handed rules it does not hold already.
    QCoro::Task<> savePolicyOverlayText(QByteArray overlayText, QByteArray overlayDigest,
                                        std::optional<QString> routingMode);

    // The chosen location, sent with every configuration request; emptied at sign-out.
    const LocationSelection& selection() const { return _locations.selection(); }
    // The filter of automatic exit choice; kept across restarts and sign-outs.
    const AutoRoutingPref& autoRoutingPref() const { return _locations.autoRoutingPref(); }
    // The location tree, the account's own locations first; none until fetched and after sign-out.
    const std::optional<QList<LocationCountry>>& locations() const {
        return _locations.locations();
    }

    // Drops the cached configuration and fetches it again (no servers to connect to). Never throws.
    QCoro::Task<> forceRefreshConfig();
    // Wants the server's event stream of configuration changes, each fetching the configuration;
    // a stream that fails is reopened after a delay from 1 s doubling to 30 s (see ConfigFeed).
    void startConfigStream() { _configFeed.startStream(); }
    // No stream, no reconnect pending, and none scheduled later.
    void stopConfigStream() { _configFeed.stopStream(); }
    // The location tree, fetched once and shared (see LocationCatalogue::ensure).
    QCoro::Task<QList<LocationCountry>> ensureLocations(bool force = false);
    // The first server of the cached tree whose host is `host` exactly.
    std::optional<LocationPath> lookupLocationPathByHost(const QString& host) const;
    // Stores the selection (or removes it when empty), drops the entity tag so that the next fetch
    // gives a full configuration, notifies, and fetches when signed in.
    void setLocationSelection(LocationSelection selection);
    // Stores the preference (or removes it when it is the default) and notifies.
    void setAutoRoutingPref(AutoRoutingPref pref);

    // Signs out locally, removes the copies the settings store kept aside, and notifies; the
    // server is told without waiting (for at most 4 s), so the local sign-out never depends on
    // it. Never throws.
    QCoro::Task<> logout();
    // Deletes the account on the server, then signs out locally and notifies. Fails with StateError
    // "server_url_missing", the token wrapper's failures (the session stays) or the server's error.
    QCoro::Task<> deleteAccount();

    // The durations of the configuration stream and of the server logout; tests shorten them.
    struct Timing {
        std::chrono::milliseconds streamBackoffStart{std::chrono::seconds(1)};
        std::chrono::milliseconds streamBackoffMax{std::chrono::seconds(30)};
        std::chrono::milliseconds logoutLimit{std::chrono::seconds(4)};
        // How often the stream's events may start a refresh (ConfigFeed::setAnnouncementSpacing).
        std::chrono::milliseconds announcementSpacing{ConfigFeed::kAnnouncementSpacing};
    };
    void setTiming(Timing timing);
    // For tests: the stream is wanted, subscribed, or waiting for its reconnect (with its delay).
    bool configStreamWanted() const { return _configFeed.streamWanted(); }
    bool configStreamSubscribed() const { return _configFeed.streamSubscribed(); }
    std::optional<std::chrono::milliseconds> configStreamReconnectDelay() const;

    // Account endpoints, each one rule of AccountEndpoints; none notifies. "Read" operations answer
    // an empty value when signed out and on failure unless noted; the others fail with ApiException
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
    QCoro::Task<> redeemReferral(QString code);
    QCoro::Task<PromoRedemption> redeemPromo(QString code);
    QCoro::Task<QUrl> createTelegramLink();
    QCoro::Task<WebHandoff> createWebHandoff(QString returnPath = {});
    // These two need only a server address and send no token.
    QCoro::Task<std::optional<ReferralPreview>> previewReferral(QString code);
    QCoro::Task<> resendVerification(QString email);
    // These four refresh the account record after success. Without a server address they fail with
    // StateError "server_url_missing"; without a session with AuthException "not_logged_in".
    QCoro::Task<> attachEmail(QString email, QString password);
    QCoro::Task<> detachEmail();
    QCoro::Task<QString> attachPassphrase(); // the server-generated passphrase
    QCoro::Task<> detachPassphrase();

    static constexpr auto kRefreshMargin = SessionKeeper::kRefreshMargin;
    static constexpr auto kRejectionConfirmation = SessionKeeper::kRejectionConfirmation;

signals:
    void changed();

private:
    void _applyServerUrl(const QString& url);
    // Signs out locally and notifies when the debounce confirms a rejection of the session of
    // `generation` (true); nothing happens when that session is gone already.
    QCoro::Task<bool> _handleRejection(quint64 generation);
    QCoro::Task<> _clearSessionLocal();
    // A new session is stored, then the account record and the configuration are fetched.
    QCoro::Task<> _successTail(Session session);
    void _writeMeCache(const MeResponse& me);
    ConfigFeed::Source _configSource();
    QCoro::Task<std::unique_ptr<ConfigEventStream>> _openConfigStream();

    SettingsStore& _settings;
    QNetworkAccessManager& _network;
    const Clock& _clock;
    const QStringList _fronts;
    const QString _defaultBaseUrl;

    // The collaborators after it call into the keeper: it comes first and goes last.
    SessionKeeper _keeper;
    std::optional<QString> _serverUrl;
    std::optional<MeResponse> _me;
    std::optional<SubscriptionInfo> _subscription;
    bool _loaded = false;
    Timing _timing;
    ConfigFeed _configFeed;
    LocationCatalogue _locations;
    SignInFlows _signIns;
    AccountEndpoints _endpoints;
};
