#pragma once

#include "core/clock.h"
#include "services/account/config_event_stream.h"
#include "services/account/control_plane_errors.h"
#include "services/account/records/account_link_records.h"
#include "services/account/records/billing_records.h"
#include "services/account/records/client_config_blob.h"
#include "services/account/records/device_records.h"
#include "services/account/records/location_records.h"
#include "services/account/records/me_response.h"
#include "services/account/records/referral_records.h"
#include "services/account/records/session.h"
#include "services/account/records/sign_in_records.h"
#include "services/account/records/usage_records.h"
#include "services/http/http_client.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class UserAgentClient;

// The location chosen for the configuration request; empty members are left out of the query.
struct ConfigLocation {
    QString country;
    QString city;
    QString serverId;
    QString entryCountry;
    QString entryCity;
    QString entryServerId;

    bool operator==(const ConfigLocation&) const = default;
};

// The client of the control plane's REST API under "/v1/": one method per endpoint, no state
// beyond the base address and the HTTP client (which adds the user agent, bounds the wait for
// each answer head and fails over between the fronts).
//
// Every method is asynchronous. Answers outside 2xx become the failure that the endpoint names
// for their status (AuthException for sign-in and session statuses, ApiException for the others),
// and any other status an ApiException "HTTP <status>: <body>". Transport failures arrive as
// TransportError, a plain http address of another host than this computer as InsecureUrlError
// (before anything is sent); unreadable bodies as json_read::FormatError (not JSON) or
// json_read::TypeError (a member missing or of another type).
//
// Sign-in bodies end with "device_label" and the members of the device identity's JSON object, in
// its order. Requests carry the JSON header set, or the bearer set (with the access token) for the
// account's endpoints; the referral preview carries no header of its own.
//
// A method may outlive the service: a request in flight completes even when the service is
// dropped meanwhile.
class AccountService {
public:
    // `baseUrl` is kept unchanged (HTTPS, ending in "/api"). The network access manager belongs
    // to the caller and must outlive every request.
    AccountService(QString baseUrl, const QStringList& fronts, QNetworkAccessManager& network,
                   const Clock& clock = Clock::system());

    const QString& baseUrl() const { return _baseUrl; }

    // Sign-in and session (under "/v1/auth/").

    // The signup challenge's nonce, "" when the answer has none.
    QCoro::Task<QString> challenge();
    // 401: AuthException "refresh_rejected".
    QCoro::Task<Session> refresh(QString refreshToken);
    // 401 "invalid_credentials", 403 "device_limit_reached".
    QCoro::Task<Session> login(QString email, QString password, QString languageCode,
                               nlohmann::ordered_json identity);
    // 409 "email_taken"; 400 "weak_password" when the body names the password (any letter
    // case), else "invalid_input"; 403 see `_forbidden`.
    QCoro::Task<Session> registerAccount(QString email, QString password, QString languageCode,
                                         QString referralCode, nlohmann::ordered_json identity);
    // 401 "invalid_credentials"; 403 see `_forbidden`; 503 "google_signin_unavailable".
    QCoro::Task<Session> oauthGoogle(QString idToken, QString languageCode, QString referralCode,
                                     nlohmann::ordered_json identity);
    // 429 "rate_limited".
    QCoro::Task<> requestLoginCode(QString email);
    // 429 "rate_limited"; 401 "code_exhausted" when the body says "request a new one" (letter
    // case as written), else "invalid_code"; 403 "device_limit_reached".
    QCoro::Task<Session> loginWithCode(QString code, QString email,
                                       nlohmann::ordered_json identity);
    // The server generates the passphrase. 403 see `_forbidden`.
    QCoro::Task<PassphraseSignupResult> passphraseSignup(QString languageCode, QString referralCode,
                                                         nlohmann::ordered_json identity);
    // 401 "invalid_credentials", 403 "device_limit_reached".
    QCoro::Task<Session> passphraseLogin(QString accountNumber, QString passphrase,
                                         QString languageCode, nlohmann::ordered_json identity);
    // Never fails: every status and every failure is ignored.
    QCoro::Task<> logout(QString refreshToken);
    QCoro::Task<> resendVerification(QString email);
    QCoro::Task<WebHandoff> createWebHandoff(QString accessToken, QString returnPath);
    // 403 "device_limit_reached"; 404 and 410 "handoff_expired".
    QCoro::Task<Session> exchangeHandoff(QString handoffToken, nlohmann::ordered_json identity);
    // ApiException: 429 "qr_start_rate_limited", 404 "qr_not_supported".
    QCoro::Task<QrLoginStart> qrStart(nlohmann::ordered_json identity);
    // 200 approved (with the session), 202 pending, 401 rejected, 410 expired, other 2xx pending.
    // Carries no token: the nonce names the sign-in.
    QCoro::Task<QrLoginPoll> qrPoll(QString nonce);
    // ApiException: 409 "qr_nonce_used", 410 "qr_nonce_expired", 429 "qr_approve_rate_limited".
    QCoro::Task<> qrApprove(QString accessToken, QString deviceLabel, QString nonce);

    // The signed-in account. Every method takes the access token and sends the bearer set.

    QCoro::Task<MeResponse> getMe(QString accessToken);
    QCoro::Task<> deleteAccount(QString accessToken);
    // "If-None-Match" with the entity tag when one is given; 304 gives a blob without
    // configuration that carries the tag that was sent.
    QCoro::Task<ClientConfigBlob> getConfig(QString accessToken, ConfigLocation location,
                                            std::optional<QString> etag);
    // Built at once, sent on `listen`; see ConfigEventStream.
    std::unique_ptr<ConfigEventStream> streamConfigEvents(const QString& accessToken,
                                                          QObject* parent = nullptr) const;
    // The best subscription of the answer, or none.
    QCoro::Task<std::optional<SubscriptionInfo>> getSubscription(QString accessToken);
    QCoro::Task<QList<PaymentRecord>> listPayments(QString accessToken);
    QCoro::Task<QList<TunnelDevice>> listDevices(QString accessToken);
    // The id goes into the path as one percent-encoded segment; "", "." and ".." are refused
    // (std::invalid_argument) before any request.
    QCoro::Task<> deleteDevice(QString accessToken, QString deviceId);
    QCoro::Task<QList<DeviceSession>> listSessions(QString accessToken);
    // As `deleteDevice`.
    QCoro::Task<> revokeSession(QString accessToken, QString sessionId);
    QCoro::Task<QList<LocationCountry>> getLocations(QString accessToken);
    QCoro::Task<QList<LocationCountry>> getMyLocations(QString accessToken);
    QCoro::Task<UsageReport> getUsage(QString accessToken, QString period);
    QCoro::Task<QList<UsageByNode>> getUsageByNode(QString accessToken, QString period);
    QCoro::Task<ReferralsInfo> getReferrals(QString accessToken);
    // Needs no account and sends no header of its own.
    QCoro::Task<ReferralPreview> previewReferral(QString code);
    // ApiException: 400 "referral_invalid", 404 "referral_not_found", 409 the server's code (see
    // `_errorCodeOf`), 503 "referral_unavailable".
    QCoro::Task<> redeemReferral(QString accessToken, QString code);
    // ApiException: 400 "promo_invalid", 404 "promo_not_found", 409 "promo_already_used",
    // 410 "promo_unavailable".
    QCoro::Task<PromoRedemption> redeemPromo(QString accessToken, QString code);
    QCoro::Task<TelegramLinkStatus> telegramStatus(QString accessToken);
    // The deep link of the answer; a malformed one is a json_read::FormatError.
    QCoro::Task<QUrl> createTelegramLink(QString accessToken);
    // ApiException 409 "email_taken".
    QCoro::Task<> attachEmail(QString accessToken, QString email, QString password);
    // ApiException 409 "last_auth_method".
    QCoro::Task<> detachEmail(QString accessToken);
    // The server-generated passphrase, "" when the answer has none.
    QCoro::Task<QString> attachPassphrase(QString accessToken);
    // ApiException 409 "last_auth_method".
    QCoro::Task<> detachPassphrase(QString accessToken);
    // The account's routing policy object as the server wrote it.
    QCoro::Task<nlohmann::ordered_json> getPolicy(QString accessToken);
    // Of the same object only "override_profile" and "disabled", those of them it has: the rules
    // beside them, a hundred thousand for a heavy account, are read and let go where the answer
    // is read (off the window's thread when it is large).
    QCoro::Task<nlohmann::ordered_json> getPolicySettings(QString accessToken);
    // `overlay` is the JSON array of personal rules in their account form; "routing_mode" is sent
    // only when a mode is given.
    QCoro::Task<> updatePolicy(QString accessToken, bool disabled, nlohmann::ordered_json overlay,
                               QString overrideProfile, std::optional<QString> routingMode);
    // The same with the rules' array as JSON text already (compact, as json_read::toText makes
    // it): a hundred thousand rules are not serialised again on the window's thread.
    QCoro::Task<> updatePolicyText(QString accessToken, bool disabled, QByteArray overlayText,
                                   QString overrideProfile, std::optional<QString> routingMode);

    // Shared parts, public for the services built on this one and for tests.

    // The inner client itself when no front is left after trimming, else a FailoverHttpClient
    // over the kept fronts.
    static std::shared_ptr<HttpClient> _buildClient(std::shared_ptr<UserAgentClient> inner,
                                                    const QString& primaryBaseUrl,
                                                    const QStringList& fronts);
    static HttpHeaders _jsonHeaders();
    static HttpHeaders _authHeaders(const QString& accessToken);
    // Any status from 200 to 299 passes; any other is ApiException "HTTP <status>: <body>".
    static void _ensureOk(const HttpAnswer& answer);
    // The 403 of a sign-up: the server's code when it begins "signup_proof_" or "captcha_", else
    // "device_limit_reached".
    static AuthException _forbidden(const HttpAnswer& answer);
    // The answer's "code" when the body is an object whose "code" is a text, else "".
    static QString _errorCode(const HttpAnswer& answer);
    // The trimmed "code" of a 409 referral answer, "referral_conflict" when there is none.
    static QString _errorCodeOf(const HttpAnswer& answer);

private:
    // An answer larger than `bodyLimit` fails as ApiException "answer_too_large" (control plane
    // errors) with its status.
    QCoro::Task<HttpAnswer> _send(QByteArray method, QString path, HttpHeaders headers,
                                  std::optional<nlohmann::ordered_json> body,
                                  qsizetype bodyLimit = body_limits::kSmall) const;
    // The same with the body as text.
    QCoro::Task<HttpAnswer> _sendText(QByteArray method, QString path, HttpHeaders headers,
                                      QByteArray body, qsizetype bodyLimit) const;
    // A GET with the bearer header set whose answer must be 2xx (ApiException otherwise).
    QCoro::Task<HttpAnswer> _getOk(QString accessToken, QString path,
                                   qsizetype bodyLimit = body_limits::kSmall) const;
    QCoro::Task<Session> _signIn(QString path, nlohmann::ordered_json body,
                                 std::function<void(const HttpAnswer&)> mapStatus);
    QCoro::Task<> _deleteById(QString accessToken, QString collection, QString id);

    QString _baseUrl;
    std::shared_ptr<HttpClient> _client;
    const Clock* _clock;
};
