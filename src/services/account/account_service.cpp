/*
 * Turns account operations into HTTP requests to the control plane, and the answers into typed
 * values or exceptions. A method builds path, headers and an ordered JSON body and goes through
 * _send or _sendText to the shared client, which may fail over between fronts. Statuses with a
 * meaning of their own are mapped before _ensureOk rejects the rest outside 2xx, and the body is
 * read after that. Sign-in calls that yield a plain Session share _signIn, and large answers are
 * parsed on a worker. Coroutines copy the members they need before their first wait, because the
 * service may be dropped meanwhile.
 */
#include "services/account/account_service.h"

#include "core/async/off_thread.h"
#include "core/json_read.h"
#include "services/account/account_request.h"
#include "services/account/control_plane_errors.h"
#include "services/account/policy_overlay_digest.h"
#include "services/http/failover_http_client.h"
#include "services/http/transport_error.h"
#include "services/http/url_text.h"
#include "services/http/user_agent_client.h"

using OrderedJson = nlohmann::ordered_json;

namespace {

// nlohmann's JSON holds text as UTF-8 std::string, so a QString is converted here before it goes
// into a body.
std::string utf8(const QString& text) {
    return json_read::encodeUtf8(text);
}

// A sign-in body: the endpoint's own members, "device_label", the members the endpoint puts after
// the label, then every member of the device identity (one of the same name would replace it).
OrderedJson deviceBody(OrderedJson members, const OrderedJson& afterLabel,
                       const OrderedJson& identity) {
    // An ordered object keeps insertion order, so login sends email, password, device_label,
    // language and then the identity. Assigning to a member that exists changes its value but
    // leaves it in its old place.
    members["device_label"] = "Windows";
    for (const OrderedJson* more : {&afterLabel, &identity}) {
        for (const auto& [key, value] : more->items()) {
            members[key] = value;
        }
    }
    return members;
}

// A successful answer's body as a JSON object.
json_read::Json objectOf(const HttpAnswer& answer) {
    // Callers check the status first; otherwise an error page that is not JSON would surface as a
    // parse failure instead of its HTTP status.
    json_read::Json body = json_read::parse(answer.text().toUtf8());
    json_read::requireObject(body, "answer");
    return body;
}

// The same, with the member order of the server kept.
OrderedJson orderedObjectOf(const HttpAnswer& answer) {
    OrderedJson body = json_read::parseOrdered(answer.text().toUtf8());
    // An array, for example, fails with "answer: expected object, got array".
    if (!body.is_object()) {
        throw json_read::TypeError(std::string("answer: expected object, got ") + body.type_name());
    }
    return body;
}

// The countries of a location answer.
QList<LocationCountry> locationTreeOf(const HttpAnswer& answer) {
    return json_read::objectList<LocationCountry>(objectOf(answer), "countries");
}

// From this size on an answer is read on a worker; a smaller one costs less to read than the
// hop, and is read in the turn it arrived in, as before.
bool readsOffThread(const HttpAnswer& answer) {
    // The limit itself counts as large: 65535 bytes are read in place, 65536 on a worker.
    // account_request::readAnswer draws the line at the same size.
    return answer.body.size() >= account_request::kOffThreadBytes;
}

// The config object with its text, as the engine checks it and the cache keeps it, and its
// routing policy as the engine is handed it.
ClientConfigBlob configBlobOf(const HttpAnswer& answer) {
    // The second member, the tag, stays empty here because it comes from a header; getConfig fills
    // it in afterwards.
    ClientConfigBlob read{orderedObjectOf(answer), std::nullopt, {}, {}, {}};
    read.text = json_read::toText(*read.config);
    const auto overlay = read.config->find("policy_overlay");
    // A missing policy_overlay and an explicit null are treated alike: both give the text "[]" and
    // a digest taken of no value. The iterator points into read.config, so that object must not
    // change until the digest is made.
    const bool present = overlay != read.config->end() && !overlay->is_null();
    read.overlayText = present ? json_read::toText(*overlay) : QByteArrayLiteral("[]");
    read.overlayDigest = PolicyOverlayDigest::of(present ? &*overlay : nullptr);
    return read;
}

// Made outside the caller's await, where GCC 12 destroys a capturing temporary twice.
QCoro::Task<QList<LocationCountry>> locationTreeOffThread(HttpAnswer answer) {
    if (!readsOffThread(answer)) {
        co_return locationTreeOf(answer);
    }
    // The lambda takes the answer over, so the worker reads bytes of its own and nothing in this
    // coroutine's frame.
    auto read = [answer = std::move(answer)] { return locationTreeOf(answer); };
    auto reading = offThread(std::move(read));
    co_return co_await std::move(reading);
}

// Being noreturn, it may end a switch case without a break, which redeemReferral and redeemPromo
// rely on. If it could return, control would fall into the next case.
[[noreturn]] void fail(const char* code, int status) {
    throw ApiException(QString::fromLatin1(code), status);
}

// Refused sign-ins are reported as AuthException, while the QR calls and the calls on a signed-in
// account use ApiException through fail. A handler that catches one type must not expect the other
// for the same code.
[[noreturn]] void failAuth(const char* code, int status) {
    throw AuthException(QString::fromLatin1(code), status);
}

} // namespace

// _client is built from the member _baseUrl, since the parameter has been moved from by then; the
// class must therefore declare _baseUrl before _client. The clock is kept as a pointer and is also
// used by running sign-ins, so it must outlive both the service and those tasks.
AccountService::AccountService(QString baseUrl, const QStringList& fronts,
                               QNetworkAccessManager& network, const Clock& clock)
    : _baseUrl(std::move(baseUrl))
    , _client(_buildClient(std::make_shared<UserAgentClient>(network), _baseUrl, fronts))
    , _clock(&clock) {}

// Picks the plain client or the failover one. Blank fronts are dropped first, so a list such as
// {"", "  "} counts as no fronts and gives the plain client. The fronts that stay are passed on
// untrimmed.
std::shared_ptr<HttpClient> AccountService::_buildClient(std::shared_ptr<UserAgentClient> inner,
                                                         const QString& primaryBaseUrl,
                                                         const QStringList& fronts) {
    QStringList kept;
    for (const QString& front : fronts) {
        if (!front.trimmed().isEmpty()) {
            kept.append(front);
        }
    }
    if (kept.isEmpty()) {
        return inner;
    }
    return std::make_shared<FailoverHttpClient>(kept, std::move(inner), primaryBaseUrl);
}

HttpHeaders AccountService::_jsonHeaders() {
    return {{"Content-Type", "application/json"}};
}

HttpHeaders AccountService::_authHeaders(const QString& accessToken) {
    return {{"Content-Type", "application/json"},
            {"Authorization", "Bearer " + accessToken.toUtf8()}};
}

// Accepts 200 to 299 and throws for the rest, with a message such as "HTTP 500: " followed by the
// body. Redirects and 304 fail here too, so a caller that gives a status its own meaning must test
// it before this call.
void AccountService::_ensureOk(const HttpAnswer& answer) {
    if (answer.status < 200 || answer.status > 299) {
        throw ApiException(QStringLiteral("HTTP ") + QString::number(answer.status) +
                               QStringLiteral(": ") + answer.text(),
                           answer.status);
    }
}

// Reads the "code" member of an error body. Broken JSON, a body that is no object, a missing code
// and a code that is no string all give an empty result, so it can be used while another error is
// being reported.
QString AccountService::_errorCode(const HttpAnswer& answer) {
    try {
        const json_read::Json body = json_read::parse(answer.text().toUtf8());
        if (body.is_object()) {
            const auto code = body.find("code");
            if (code != body.end() && code->is_string()) {
                return json_read::asString(*code);
            }
        }
    } catch (const std::exception&) {
        // A body that is no JSON names no code.
    }
    return {};
}

// Picks the error for a 403 on sign-up. Codes that begin with signup_proof_ or captcha_ are passed
// on as the server sent them; any other code, or none, becomes device_limit_reached. The exception
// is returned, not thrown, so callers must write the throw themselves.
AuthException AccountService::_forbidden(const HttpAnswer& answer) {
    const QString code = _errorCode(answer);
    if (code.startsWith(QLatin1String("signup_proof_")) ||
        code.startsWith(QLatin1String("captcha_"))) {
        return AuthException(code, answer.status);
    }
    return AuthException(QStringLiteral("device_limit_reached"), answer.status);
}

// Names a referral conflict: the server's code with the blanks around it removed, or
// referral_conflict when nothing is left.
QString AccountService::_errorCodeOf(const HttpAnswer& answer) {
    const QString code = _errorCode(answer).trimmed();
    return code.isEmpty() ? QStringLiteral("referral_conflict") : code;
}

// Every request goes through here. It reads members only before its first wait, so the request
// completes even when the service is dropped meanwhile; callers follow the same rule.
QCoro::Task<HttpAnswer> AccountService::_send(QByteArray method, QString path, HttpHeaders headers,
                                              std::optional<OrderedJson> body,
                                              qsizetype bodyLimit) const {
    // No body and an empty object differ: std::nullopt sends zero bytes, while
    // OrderedJson::object() sends "{}".
    return _sendText(std::move(method), std::move(path), std::move(headers),
                     body ? json_read::toText(*body) : QByteArray(), bodyLimit);
}

QCoro::Task<HttpAnswer> AccountService::_sendText(QByteArray method, QString path,
                                                  HttpHeaders headers, QByteArray body,
                                                  qsizetype bodyLimit) const {
    // The local shared pointer keeps the client alive while the request runs, even if the service
    // and its own pointer are gone. _baseUrl is likewise read before the wait.
    std::shared_ptr<HttpClient> client = _client;
    HttpRequest request;
    request.method = std::move(method);
    request.url = _baseUrl + path;
    request.headers = std::move(headers);
    // Each call sets its own ceiling for the answer; one that exceeds it arrives below as
    // AnswerTooLargeError.
    request.bodyLimit = bodyLimit;
    request.body = std::move(body);
    try {
        // The await has to stay inside the try. Returning the client's task directly would leave
        // this function before the failure happens, and the error would reach callers
        // untranslated.
        co_return co_await client->fetch(std::move(request));
    } catch (const AnswerTooLargeError& error) {
        throw answerTooLarge(error);
    }
}

// Shared path of the calls that end in a Session. The caller supplies mapStatus, which throws for
// the statuses it knows and returns for the others.
QCoro::Task<Session> AccountService::_signIn(QString path, OrderedJson body,
                                             std::function<void(const HttpAnswer&)> mapStatus) {
    // Copied before the wait because this object may be gone when the answer arrives, and the
    // clock is needed to build the session.
    const Clock* clock = _clock;
    const HttpAnswer answer = co_await _send("POST", std::move(path), _jsonHeaders(), body);
    // Must run before _ensureOk, which would turn a 401 or 403 into a general ApiException and
    // lose the specific code.
    mapStatus(answer);
    _ensureOk(answer);
    co_return Session::fromJson(objectOf(answer), *clock);
}

// Sign-in and session

QCoro::Task<QString> AccountService::challenge() {
    // The body is an empty JSON object, not an absent one, to match the JSON content type.
    const HttpAnswer answer = co_await _send("POST", QStringLiteral("/v1/auth/challenge"),
                                             _jsonHeaders(), OrderedJson::object());
    _ensureOk(answer);
    co_return json_read::string(objectOf(answer), "nonce");
}

QCoro::Task<Session> AccountService::refresh(QString refreshToken) {
    // Sends the token alone, without device label or identity. Just a 401 becomes
    // refresh_rejected; a 500 or a transport failure surfaces differently, so callers can tell a
    // refused token from a server that could not answer.
    return _signIn(QStringLiteral("/v1/auth/refresh"), {{"refresh_token", utf8(refreshToken)}},
                   [](const HttpAnswer& answer) {
                       if (answer.status == 401) {
                           failAuth("refresh_rejected", 401);
                       }
                   });
}

QCoro::Task<Session> AccountService::login(QString email, QString password, QString languageCode,
                                           OrderedJson identity) {
    return _signIn(QStringLiteral("/v1/auth/login"),
                   deviceBody({{"email", utf8(email)}, {"password", utf8(password)}},
                              {{"language", utf8(languageCode)}}, identity),
                   [](const HttpAnswer& answer) {
                       // Both statuses are mapped without looking at the body, unlike
                       // registerAccount, where a 403 may also stand for a sign-up proof or
                       // captcha code.
                       if (answer.status == 401) {
                           failAuth("invalid_credentials", 401);
                       }
                       if (answer.status == 403) {
                           failAuth("device_limit_reached", 403);
                       }
                   });
}

QCoro::Task<Session> AccountService::registerAccount(QString email, QString password,
                                                     QString languageCode, QString referralCode,
                                                     OrderedJson identity) {
    return _signIn(
        QStringLiteral("/v1/auth/register"),
        deviceBody({{"email", utf8(email)}, {"password", utf8(password)}},
                   {{"language", utf8(languageCode)}, {"referral_code", utf8(referralCode)}},
                   identity),
        [](const HttpAnswer& answer) {
            // The order of these tests does not matter, as each status is distinct, but they all
            // have to come before the general check in _signIn.
            if (answer.status == 409) {
                failAuth("email_taken", 409);
            }
            if (answer.status == 400) {
                // A 400 is told apart by its text, whatever the case: "Password too short" gives
                // weak_password, while a body without the word gives invalid_input. A change in
                // the server's wording would change the result.
                failAuth(answer.text().toLower().contains(QLatin1String("password"))
                             ? "weak_password"
                             : "invalid_input",
                         400);
            }
            if (answer.status == 403) {
                throw _forbidden(answer);
            }
        });
}

QCoro::Task<Session> AccountService::oauthGoogle(QString idToken, QString languageCode,
                                                 QString referralCode, OrderedJson identity) {
    return _signIn(
        QStringLiteral("/v1/auth/oauth/google"),
        deviceBody({{"id_token", utf8(idToken)}},
                   {{"language", utf8(languageCode)}, {"referral_code", utf8(referralCode)}},
                   identity),
        [](const HttpAnswer& answer) {
            // Here a 401 means that the Google token was refused. It shares its code with a wrong
            // password in login, so both can be handled in one place.
            if (answer.status == 401) {
                failAuth("invalid_credentials", 401);
            }
            if (answer.status == 403) {
                throw _forbidden(answer);
            }
            // Kept apart from other server failures so that the caller can tell that this way of
            // signing in is unavailable.
            if (answer.status == 503) {
                failAuth("google_signin_unavailable", 503);
            }
        });
}

QCoro::Task<> AccountService::requestLoginCode(QString email) {
    // nlohmann reads a braced list of pairs that start with a string as an object, so this is
    // {"email": ...} and not an array. The inner braces are needed for that.
    const OrderedJson body = OrderedJson{{"email", utf8(email)}};
    const HttpAnswer answer =
        co_await _send("POST", QStringLiteral("/v1/auth/login-code/request"), _jsonHeaders(), body);
    // The code is the same one loginWithCode uses for a 429, so asking for a code and entering it
    // report throttling alike.
    if (answer.status == 429) {
        failAuth("rate_limited", 429);
    }
    _ensureOk(answer);
}

QCoro::Task<Session> AccountService::loginWithCode(QString code, QString email,
                                                   OrderedJson identity) {
    return _signIn(
        QStringLiteral("/v1/auth/login-code/verify"),
        deviceBody({{"email", utf8(email)}, {"code", utf8(code)}}, OrderedJson::object(), identity),
        [](const HttpAnswer& answer) {
            if (answer.status == 429) {
                failAuth("rate_limited", 429);
            }
            if (answer.status == 401) {
                // Two refusals share the 401 and are told apart by the phrase in the body: with it
                // the result is code_exhausted, without it invalid_code. The match is
                // case-sensitive, unlike the one in registerAccount.
                failAuth(answer.text().contains(QLatin1String("request a new one"))
                             ? "code_exhausted"
                             : "invalid_code",
                         401);
            }
            if (answer.status == 403) {
                failAuth("device_limit_reached", 403);
            }
        });
}

QCoro::Task<PassphraseSignupResult>
AccountService::passphraseSignup(QString languageCode, QString referralCode, OrderedJson identity) {
    // Taken before the wait, as in _signIn. That helper does not fit here because the answer is
    // read as a PassphraseSignupResult and not as a Session.
    const Clock* clock = _clock;
    // An empty passphrase asks the server to generate one.
    const OrderedJson body = deviceBody(
        {{"passphrase", ""}},
        {{"language", utf8(languageCode)}, {"referral_code", utf8(referralCode)}}, identity);
    const HttpAnswer answer =
        co_await _send("POST", QStringLiteral("/v1/auth/passphrase/signup"), _jsonHeaders(), body);
    // Tested before _ensureOk so that a captcha or sign-up proof code from the server reaches the
    // caller as an AuthException.
    if (answer.status == 403) {
        throw _forbidden(answer);
    }
    _ensureOk(answer);
    co_return PassphraseSignupResult::fromJson(objectOf(answer), *clock);
}

QCoro::Task<Session> AccountService::passphraseLogin(QString accountNumber, QString passphrase,
                                                     QString languageCode, OrderedJson identity) {
    return _signIn(
        QStringLiteral("/v1/auth/passphrase/login"),
        deviceBody({{"account_number", utf8(accountNumber)}, {"passphrase", utf8(passphrase)}},
                   {{"language", utf8(languageCode)}}, identity),
        [](const HttpAnswer& answer) {
            // A wrong account number and a wrong passphrase give the same code; the answer's text
            // is not consulted.
            if (answer.status == 401) {
                failAuth("invalid_credentials", 401);
            }
            if (answer.status == 403) {
                failAuth("device_limit_reached", 403);
            }
        });
}

QCoro::Task<> AccountService::logout(QString refreshToken) {
    try {
        const OrderedJson body = OrderedJson{{"refresh_token", utf8(refreshToken)}};
        // The answer is dropped unchecked: a 500 ends this call in the same way as a 204. The body
        // is built inside the try as well, so a failure there is swallowed too.
        co_await _send("POST", QStringLiteral("/v1/auth/logout"), _jsonHeaders(), body);
    } catch (...) {
        // Signing out locally never waits on the server's opinion.
    }
}

QCoro::Task<> AccountService::resendVerification(QString email) {
    const OrderedJson body = OrderedJson{{"email", utf8(email)}};
    const HttpAnswer answer = co_await _send("POST", QStringLiteral("/v1/auth/resend-verification"),
                                             _jsonHeaders(), body);
    _ensureOk(answer);
}

QCoro::Task<WebHandoff> AccountService::createWebHandoff(QString accessToken, QString returnPath) {
    // The path is sent as return_to inside the JSON body, so it needs no URL encoding here.
    const OrderedJson body = OrderedJson{{"return_to", utf8(returnPath)}};
    const HttpAnswer answer = co_await _send("POST", QStringLiteral("/v1/auth/web-handoff"),
                                             _authHeaders(accessToken), body);
    _ensureOk(answer);
    co_return WebHandoff::fromJson(objectOf(answer));
}

QCoro::Task<Session> AccountService::exchangeHandoff(QString handoffToken, OrderedJson identity) {
    return _signIn(QStringLiteral("/v1/auth/web-handoff/exchange"),
                   deviceBody({{"token", utf8(handoffToken)}}, OrderedJson::object(), identity),
                   [](const HttpAnswer& answer) {
                       if (answer.status == 403) {
                           failAuth("device_limit_reached", 403);
                       }
                       // Both statuses give handoff_expired, but the exception keeps the real one,
                       // 404 or 410.
                       if (answer.status == 404 || answer.status == 410) {
                           failAuth("handoff_expired", answer.status);
                       }
                   });
}

QCoro::Task<QrLoginStart> AccountService::qrStart(OrderedJson identity) {
    // With no members of its own, the body starts with device_label and continues with the
    // identity.
    const OrderedJson body = deviceBody(OrderedJson::object(), OrderedJson::object(), identity);
    const HttpAnswer answer =
        co_await _send("POST", QStringLiteral("/v1/auth/qr/start"), _jsonHeaders(), body);
    if (answer.status == 429) {
        fail("qr_start_rate_limited", 429);
    }
    if (answer.status == 404) {
        fail("qr_not_supported", 404);
    }
    _ensureOk(answer);
    co_return QrLoginStart::fromJson(objectOf(answer));
}

QCoro::Task<QrLoginPoll> AccountService::qrPoll(QString nonce) {
    const Clock* clock = _clock;
    // The nonce is encoded because a character such as "&" or "+" would otherwise change the
    // query. No access token is sent, as the polling device has no session yet.
    const HttpAnswer answer = co_await _send(
        "GET", QStringLiteral("/v1/auth/qr/poll?nonce=") + encodeQueryComponent(nonce),
        _jsonHeaders(), std::nullopt);
    // The expected outcomes of a poll come back as values, not exceptions, so a polling loop can
    // go on or stop without a catch.
    switch (answer.status) {
    case 200:
        co_return QrLoginPoll::approved(Session::fromJson(objectOf(answer), *clock));
    case 202:
        co_return QrLoginPoll::pending();
    case 401:
        co_return QrLoginPoll::rejected();
    case 410:
        co_return QrLoginPoll::expired();
    default:
        // Throws for a status outside 2xx. Another success status, 204 for instance, passes and
        // counts as pending, so polling continues.
        _ensureOk(answer);
        co_return QrLoginPoll::pending();
    }
}

QCoro::Task<> AccountService::qrApprove(QString accessToken, QString deviceLabel, QString nonce) {
    // The label comes from the caller here, unlike the sign-in bodies, where deviceBody writes a
    // fixed one.
    const OrderedJson body =
        OrderedJson{{"nonce", utf8(nonce)}, {"device_label", utf8(deviceLabel)}};
    const HttpAnswer answer = co_await _send("POST", QStringLiteral("/v1/auth/qr/approve"),
                                             _authHeaders(accessToken), body);
    // A nonce already used (409) and one past its time (410) stay separate codes.
    if (answer.status == 409) {
        fail("qr_nonce_used", 409);
    }
    if (answer.status == 410) {
        fail("qr_nonce_expired", 410);
    }
    if (answer.status == 429) {
        fail("qr_approve_rate_limited", 429);
    }
    _ensureOk(answer);
}

// The signed-in account

QCoro::Task<MeResponse> AccountService::getMe(QString accessToken) {
    const HttpAnswer answer = co_await _getOk(accessToken, QStringLiteral("/v1/me"));
    co_return MeResponse::fromJson(objectOf(answer));
}

QCoro::Task<> AccountService::deleteAccount(QString accessToken) {
    // The request carries an explicit confirmation in its body, which is why this DELETE has one
    // while _deleteById sends none.
    const OrderedJson body = OrderedJson{{"confirm", "DELETE"}};
    const HttpAnswer answer =
        co_await _send("DELETE", QStringLiteral("/v1/me"), _authHeaders(accessToken), body);
    _ensureOk(answer);
}

// Fetches the configuration for a location, conditionally when the caller passes the tag of the
// copy it holds. The result is either a full blob or, after a 304, one without a config, and
// callers must check for that before using it.
QCoro::Task<ClientConfigBlob> AccountService::getConfig(QString accessToken,
                                                        ConfigLocation location,
                                                        std::optional<QString> etag) {
    QStringList query;
    // Empty parts are left out instead of being sent as blank values. With country DE, city Berlin
    // and the rest empty, the path becomes /v1/me/config?country=DE&city=Berlin; with all of them
    // empty it has no question mark.
    const auto add = [&query](const char* key, const QString& value) {
        if (!value.isEmpty()) {
            query.append(QLatin1String(key) + QLatin1Char('=') + encodeQueryComponent(value));
        }
    };
    add("country", location.country);
    add("city", location.city);
    add("server_id", location.serverId);
    add("entry_country", location.entryCountry);
    add("entry_city", location.entryCity);
    add("entry_server_id", location.entryServerId);
    QString path = QStringLiteral("/v1/me/config");
    if (!query.isEmpty()) {
        path += QLatin1Char('?') + query.join(QLatin1Char('&'));
    }
    HttpHeaders headers = _authHeaders(accessToken);
    // An empty tag is treated like none, so the request is unconditional and asks for a full
    // configuration.
    if (etag && !etag->isEmpty()) {
        headers.emplaceBack("If-None-Match", etag->toUtf8());
    }

    const HttpAnswer answer =
        co_await _send("GET", path, headers, std::nullopt, body_limits::kConfiguration);
    // Has to come before _ensureOk, which rejects 304. The caller's own tag is handed back with no
    // config, meaning that its cached copy still holds.
    if (answer.status == 304) {
        co_return ClientConfigBlob{std::nullopt, etag, {}, {}, {}};
    }
    _ensureOk(answer);
    ClientConfigBlob blob;
    if (readsOffThread(answer)) {
        // Thousands of nodes are read and written out again off the window's thread.
        auto readBlob = [answer] { return configBlobOf(answer); };
        // Made outside the await: GCC 12 destroys a capturing temporary there twice.
        auto reading = offThread(std::move(readBlob));
        // The worker reads a copy of the answer, because this coroutine still needs the original
        // for its headers.
        blob = co_await std::move(reading);
    } else {
        blob = configBlobOf(answer);
    }
    // Set last, since both branches above replace the whole blob. Without the header the tag stays
    // empty, and there is nothing to make the next request conditional with.
    if (const auto tag = answer.header("etag")) {
        blob.etag = QString::fromLatin1(*tag);
    }
    co_return blob;
}

// Builds a stream without starting it: the caller connects its signals first and then calls
// listen(), so no early event is missed. The token is fixed in the request, so a stream for a
// newer token has to be created anew.
std::unique_ptr<ConfigEventStream> AccountService::streamConfigEvents(const QString& accessToken,
                                                                      QObject* parent) const {
    HttpRequest request;
    request.url = _baseUrl + QStringLiteral("/v1/me/config/stream");
    request.headers = _authHeaders(accessToken);
    request.headers.emplaceBack("Accept", "text/event-stream");
    request.headers.emplaceBack("Cache-Control", "no-cache");
    return std::make_unique<ConfigEventStream>(_client, std::move(request), parent);
}

QCoro::Task<std::optional<SubscriptionInfo>> AccountService::getSubscription(QString accessToken) {
    const HttpAnswer answer =
        co_await _getOk(accessToken, QStringLiteral("/v1/me/billing/subscription"));
    co_return SubscriptionInfo::bestOf(objectOf(answer));
}

QCoro::Task<QList<PaymentRecord>> AccountService::listPayments(QString accessToken) {
    const HttpAnswer answer = co_await _getOk(
        accessToken, QStringLiteral("/v1/me/billing/payments"), body_limits::kAccountList);
    // objectListOf keeps the bare key pointer and may use it on a worker, so the key should be a
    // string literal, which lives for the whole run.
    co_return co_await account_request::objectListOf<PaymentRecord>(answer, "payments");
}

QCoro::Task<QList<TunnelDevice>> AccountService::listDevices(QString accessToken) {
    const HttpAnswer answer =
        co_await _getOk(accessToken, QStringLiteral("/v1/me/devices"), body_limits::kAccountList);
    co_return co_await account_request::objectListOf<TunnelDevice>(answer, "devices");
}

// Common path of the reading calls: an authorized GET whose answer is returned after the 2xx
// check. A call that gives some status its own meaning, as getConfig does with 304, must use _send
// instead.
QCoro::Task<HttpAnswer> AccountService::_getOk(QString accessToken, QString path,
                                               qsizetype bodyLimit) const {
    const HttpAnswer answer =
        co_await _send("GET", path, _authHeaders(accessToken), std::nullopt, bodyLimit);
    _ensureOk(answer);
    co_return answer;
}

QCoro::Task<> AccountService::_deleteById(QString accessToken, QString collection, QString id) {
    // The collection has to end with a slash, as in "/v1/me/devices/", because the id's segment is
    // appended directly.
    const QString path = collection + idPathSegment(id);
    const HttpAnswer answer =
        co_await _send("DELETE", path, _authHeaders(accessToken), std::nullopt);
    _ensureOk(answer);
}

QCoro::Task<> AccountService::deleteDevice(QString accessToken, QString deviceId) {
    return _deleteById(std::move(accessToken), QStringLiteral("/v1/me/devices/"),
                       std::move(deviceId));
}

QCoro::Task<QList<DeviceSession>> AccountService::listSessions(QString accessToken) {
    const HttpAnswer answer =
        co_await _getOk(accessToken, QStringLiteral("/v1/me/sessions"), body_limits::kAccountList);
    co_return co_await account_request::objectListOf<DeviceSession>(answer, "sessions");
}

QCoro::Task<> AccountService::revokeSession(QString accessToken, QString sessionId) {
    return _deleteById(std::move(accessToken), QStringLiteral("/v1/me/sessions/"),
                       std::move(sessionId));
}

QCoro::Task<QList<LocationCountry>> AccountService::getLocations(QString accessToken) {
    // The tree has a body limit of its own, shared with getMyLocations; both answers have the same
    // shape and go through the same reader.
    const HttpAnswer answer =
        co_await _getOk(accessToken, QStringLiteral("/v1/locations"), body_limits::kLocationTree);
    // Thousands of servers are read off the window's thread.
    co_return co_await locationTreeOffThread(answer);
}

QCoro::Task<QList<LocationCountry>> AccountService::getMyLocations(QString accessToken) {
    const HttpAnswer answer = co_await _getOk(accessToken, QStringLiteral("/v1/me/locations"),
                                              body_limits::kLocationTree);
    co_return co_await locationTreeOffThread(answer);
}

QCoro::Task<UsageReport> AccountService::getUsage(QString accessToken, QString period) {
    const HttpAnswer answer = co_await _getOk(accessToken, QStringLiteral("/v1/me/usage?period=") +
                                                               encodeQueryComponent(period));
    co_return UsageReport::fromJson(objectOf(answer));
}

QCoro::Task<QList<UsageByNode>> AccountService::getUsageByNode(QString accessToken,
                                                               QString period) {
    // Written out with _send and _ensureOk, with the same effect as _getOk.
    const HttpAnswer answer = co_await _send(
        "GET", QStringLiteral("/v1/me/usage/by-node?period=") + encodeQueryComponent(period),
        _authHeaders(accessToken), std::nullopt, body_limits::kAccountList);
    _ensureOk(answer);
    co_return co_await account_request::objectListOf<UsageByNode>(answer, "rows");
}

QCoro::Task<ReferralsInfo> AccountService::getReferrals(QString accessToken) {
    const HttpAnswer answer =
        co_await _getOk(accessToken, QStringLiteral("/v1/me/referrals"), body_limits::kAccountList);
    // Captures nothing, so it can run on either thread. readAnswer is used directly because the
    // result is one object and not the list that objectListOf reads.
    auto read = [](const HttpAnswer& whole) { return ReferralsInfo::fromJson(objectOf(whole)); };
    auto reading = account_request::readAnswer(answer, std::move(read));
    co_return co_await std::move(reading);
}

QCoro::Task<ReferralPreview> AccountService::previewReferral(QString code) {
    // Sent without headers, so a code can be previewed before signing in. The code is encoded
    // because it is part of the path, where a raw slash would address another endpoint.
    const HttpAnswer answer =
        co_await _send("GET", QStringLiteral("/v1/referrals/preview/") + encodeUriComponent(code),
                       {}, std::nullopt);
    _ensureOk(answer);
    co_return ReferralPreview::fromJson(objectOf(answer));
}

QCoro::Task<> AccountService::redeemReferral(QString accessToken, QString code) {
    const OrderedJson body = OrderedJson{{"code", utf8(code)}};
    const HttpAnswer answer =
        co_await _send("POST", QStringLiteral("/v1/me/referral"), _authHeaders(accessToken), body);
    // The cases need no break, as each one throws. The default returns quietly for a 2xx, which is
    // the successful end, and throws for other statuses.
    switch (answer.status) {
    case 400:
        fail("referral_invalid", 400);
    case 404:
        fail("referral_not_found", 404);
    case 409:
        // The one status here whose code comes from the server, since a conflict can have several
        // causes; an answer without a code gives referral_conflict.
        throw ApiException(_errorCodeOf(answer), 409);
    case 503:
        fail("referral_unavailable", 503);
    default:
        _ensureOk(answer);
    }
}

QCoro::Task<PromoRedemption> AccountService::redeemPromo(QString accessToken, QString code) {
    const OrderedJson body = OrderedJson{{"code", utf8(code)}};
    const HttpAnswer answer = co_await _send("POST", QStringLiteral("/v1/me/promo/redeem"),
                                             _authHeaders(accessToken), body);
    // Here a 409 has one fixed code, unlike in redeemReferral. Nothing but a 2xx gets past the
    // switch, so the body read below belongs to a successful redemption.
    switch (answer.status) {
    case 400:
        fail("promo_invalid", 400);
    case 404:
        fail("promo_not_found", 404);
    case 409:
        fail("promo_already_used", 409);
    case 410:
        fail("promo_unavailable", 410);
    default:
        _ensureOk(answer);
    }
    co_return PromoRedemption::fromJson(objectOf(answer));
}

QCoro::Task<TelegramLinkStatus> AccountService::telegramStatus(QString accessToken) {
    const HttpAnswer answer = co_await _getOk(accessToken, QStringLiteral("/v1/me/telegram"));
    co_return TelegramLinkStatus::fromJson(objectOf(answer));
}

QCoro::Task<QUrl> AccountService::createTelegramLink(QString accessToken) {
    const HttpAnswer answer = co_await _send("POST", QStringLiteral("/v1/me/telegram/link"),
                                             _authHeaders(accessToken), std::nullopt);
    _ensureOk(answer);
    const QString text = json_read::requireString(objectOf(answer), "deep_link");
    // Strict mode refuses a malformed address, such as one with a stray percent sign, where Qt's
    // tolerant default would repair it. An empty text is invalid as well, so the caller receives a
    // usable QUrl or a FormatError.
    const QUrl link(text, QUrl::StrictMode);
    if (!link.isValid()) {
        throw json_read::FormatError("deep_link: not a URI: " + text.toStdString());
    }
    co_return link;
}

QCoro::Task<> AccountService::attachEmail(QString accessToken, QString email, QString password) {
    const OrderedJson body = OrderedJson{{"email", utf8(email)}, {"password", utf8(password)}};
    const HttpAnswer answer = co_await _send("POST", QStringLiteral("/v1/me/auth/email"),
                                             _authHeaders(accessToken), body);
    // The code matches registerAccount's for a taken address, but it arrives as an ApiException,
    // because the user is already signed in.
    if (answer.status == 409) {
        fail("email_taken", 409);
    }
    _ensureOk(answer);
}

QCoro::Task<> AccountService::detachEmail(QString accessToken) {
    const HttpAnswer answer = co_await _send("DELETE", QStringLiteral("/v1/me/auth/email"),
                                             _authHeaders(accessToken), std::nullopt);
    // The server refuses to remove the last way to sign in. detachPassphrase maps its 409 to the
    // same code, so one message can serve both.
    if (answer.status == 409) {
        fail("last_auth_method", 409);
    }
    _ensureOk(answer);
}

QCoro::Task<QString> AccountService::attachPassphrase(QString accessToken) {
    // The empty value has the same meaning as in passphraseSignup. The passphrase is returned from
    // the answer, and this class keeps no copy of it.
    const OrderedJson body = OrderedJson{{"passphrase", ""}};
    const HttpAnswer answer = co_await _send("POST", QStringLiteral("/v1/me/auth/passphrase"),
                                             _authHeaders(accessToken), body);
    _ensureOk(answer);
    co_return json_read::string(objectOf(answer), "passphrase");
}

QCoro::Task<> AccountService::detachPassphrase(QString accessToken) {
    const HttpAnswer answer = co_await _send("DELETE", QStringLiteral("/v1/me/auth/passphrase"),
                                             _authHeaders(accessToken), std::nullopt);
    if (answer.status == 409) {
        fail("last_auth_method", 409);
    }
    _ensureOk(answer);
}

QCoro::Task<OrderedJson> AccountService::getPolicy(QString accessToken) {
    const HttpAnswer answer =
        co_await _getOk(accessToken, QStringLiteral("/v1/me/policy"), body_limits::kPolicy);
    // Parsed with the server's member order kept, in place when small and on a worker when large,
    // under the same limit as the location trees.
    if (!readsOffThread(answer)) {
        co_return orderedObjectOf(answer);
    }
    // A heavy account's rules are read off the window's thread.
    auto read = [answer] { return orderedObjectOf(answer); };
    // Made outside the await: GCC 12 destroys a capturing temporary there twice.
    auto reading = offThread(std::move(read));
    co_return co_await std::move(reading);
}

// Reads the same endpoint as getPolicy but returns just the profile and the disabled flag, so a
// large rule list is not handed back to the caller. The whole answer is still downloaded and
// parsed.
QCoro::Task<OrderedJson> AccountService::getPolicySettings(QString accessToken) {
    const HttpAnswer answer =
        co_await _getOk(accessToken, QStringLiteral("/v1/me/policy"), body_limits::kPolicy);
    // The lambda holds its own copy of the answer, so the same code can run here at once or later
    // on a worker.
    auto read = [answer] {
        const OrderedJson policy = orderedObjectOf(answer);
        OrderedJson settings = OrderedJson::object();
        for (const char* member : {"override_profile", "disabled"}) {
            // A member the server left out stays out of the result and is not added as null, so
            // the caller can still tell the two apart.
            if (const auto found = policy.find(member); found != policy.end()) {
                settings[member] = *found;
            }
        }
        return settings;
    };
    if (!readsOffThread(answer)) {
        co_return read();
    }
    // Made outside the await: GCC 12 destroys a capturing temporary there twice.
    auto reading = offThread(std::move(read));
    co_return co_await std::move(reading);
}

QCoro::Task<> AccountService::updatePolicy(QString accessToken, bool disabled, OrderedJson overlay,
                                           QString overrideProfile,
                                           std::optional<QString> routingMode) {
    OrderedJson body{{"override_profile", utf8(overrideProfile)},
                     {"disabled", disabled},
                     {"overlay", std::move(overlay)}};
    // Without a mode the member is left out altogether, not sent as null.
    if (routingMode) {
        body["routing_mode"] = utf8(*routingMode);
    }
    // The answer may carry the policy as stored, rules and all.
    const HttpAnswer answer =
        co_await _send("PUT", QStringLiteral("/v1/me/policy"), _authHeaders(accessToken),
                       std::move(body), body_limits::kPolicy);
    _ensureOk(answer);
}

// Sends the same request as updatePolicy for rules that are already text, which spares parsing
// them and writing them out again. overlayText must be one complete JSON value: it is not checked,
// and a broken or empty text would make the whole body invalid.
QCoro::Task<> AccountService::updatePolicyText(QString accessToken, bool disabled,
                                               QByteArray overlayText, QString overrideProfile,
                                               std::optional<QString> routingMode) {
    // The members in the order updatePolicy writes them, the rules spliced in as they are.
    QByteArray body;
    // The fixed text takes at most 65 bytes with "false" and a routing mode, which leaves 63 for
    // the two quoted values. Longer ones still work and just make the array grow.
    body.reserve(overlayText.size() + 128);
    body.append("{\"override_profile\":");
    // Written through the JSON writer so that the quotes are added and any quote or backslash in
    // the value is escaped. The routing mode below is treated in the same way.
    json_read::appendText(OrderedJson(utf8(overrideProfile)), body);
    body.append(disabled ? ",\"disabled\":true,\"overlay\":" : ",\"disabled\":false,\"overlay\":");
    body.append(overlayText);
    if (routingMode) {
        body.append(",\"routing_mode\":");
        json_read::appendText(OrderedJson(utf8(*routingMode)), body);
    }
    // With profile "p", no rules and mode "m" the body is
    // {"override_profile":"p","disabled":false,"overlay":[],"routing_mode":"m"}. The commas belong
    // to the members that follow, so leaving out the mode leaves none dangling.
    body.append('}');
    // Goes straight to _sendText, because _send would need a JSON value to write out.
    const HttpAnswer answer =
        co_await _sendText("PUT", QStringLiteral("/v1/me/policy"), _authHeaders(accessToken),
                           std::move(body), body_limits::kPolicy);
    _ensureOk(answer);
}
