/*
 * Drives AccountService against a local fake control plane and checks both directions: what a call
 * puts on the wire, and which value or exception comes out of the answer. A table of named
 * endpoints holds the method, path and a ready-made call for each, and the data-driven status and
 * request-shape tests look their rows up there by name. A typical test registers an answer on the
 * fake server, runs the coroutine to its end with runTask, then examines the outcome and the
 * recorded request. The answer has to be registered before the call runs. The server, network
 * manager, clock and service are rebuilt around every test and every data row, so request counts
 * and registered answers don't leak from one to the next.
 */
#include "core/json_read.h"
#include "services/account/account_service.h"
#include "services/account/control_plane_errors.h"
#include "services/http/failover_http_client.h"
#include "services/http/transport_error.h"
#include "services/http/user_agent.h"
#include "services/http/user_agent_client.h"
#include "support/fake_clock.h"
#include "support/fake_control_plane.h"
#include "support/run_task.h"

#include <QNetworkAccessManager>
#include <QTest>

#include <functional>
#include <map>

using namespace std::chrono_literals;
using OrderedJson = nlohmann::ordered_json;

// Declared before the test data: moc cannot read the JSON raw strings further down.
class AccountServiceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test runs init() before and cleanup() after each test function, and once per row for
    // those with data, so a row starts with a request count of zero.
    void init();
    void cleanup();

    // Qt Test pairs a slot with the one named the same plus "_data" and runs it once per row added
    // there. Renaming one of the two without the other breaks the pair.
    void statusMapping_data();
    void statusMapping();
    void requestShapes_data();
    void requestShapes();
    void signInAnswerBecomesASession();
    void challengeNonce();
    void qrPoll_data();
    void qrPoll();
    void qrPollEncodesTheNonce();
    void configQuery_data();
    void configQuery();
    void configEntityTag();
    void configMustBeAnObject();
    void idsInPathsAreOneSegment_data();
    void idsInPathsAreOneSegment();
    void unusableIdsAreRefusedWithoutARequest();
    void queryAndPathEncoding();
    void listsAndRecords();
    void unreadableAnswers();
    void thePolicyAsTextIsSentAsItsJsonWouldBe_data();
    void thePolicyAsTextIsSentAsItsJsonWouldBe();
    void telegramLink();
    void logoutNeverFails();
    void frontsFailOver();
    void buildClientKeepsOnlyRealFronts();

private:
    std::unique_ptr<FakeControlPlane> _server;
    std::unique_ptr<QNetworkAccessManager> _network;
    std::unique_ptr<FakeClock> _clock;
    // Built on the three objects above and declared after them, so it is also destroyed before
    // them.
    std::unique_ptr<AccountService> _service;
};

namespace {

// Insertion order matters: ordered_json keeps these members as written, and the bodies in
// requestShapes_data expect device_id, platform, hw_id_kind in that order.
OrderedJson identity() {
    return OrderedJson{{"device_id", "dev-1"}, {"platform", "windows"}, {"hw_id_kind", "cookie"}};
}

// A complete sign-in answer, used for login and for an approved QR poll. The 60 comes back in
// signInAnswerBecomesASession as an expiry 60 seconds after the fake clock's time.
const char* kSession = R"({"access_token":"acc","refresh_token":"ref","expires_in":60})";

// One row of the endpoint table. Method and path serve twice: to register the fake answer and to
// check the request that arrived.
struct Endpoint {
    QByteArray method;
    // Without the "/api" prefix, which belongs to the base URL and which requestShapes adds before
    // comparing, and without a query.
    QByteArray path;
    // The headers it must send besides "User-Agent".
    enum class Headers { json, bearer, none } headers;
    // Throws away the call's result, so that endpoints returning different types fit one
    // signature; an exception still travels through the task. The lambdas capture nothing and take
    // the service by reference, so the service must outlive the task.
    std::function<QCoro::Task<>(AccountService&)> call;
};

// Every endpoint, by name, called with fixed arguments.
const std::map<QString, Endpoint>& endpoints() {
    using H = Endpoint::Headers;
    using S = AccountService;
    // Built on first use and kept for the whole run, so references obtained with at() stay valid.
    // The keys are the endpoint names the data rows use, and at() throws std::out_of_range for a
    // name that isn't here. The arguments are fixed because requestShapes_data spells out the
    // exact bodies they produce: changing one here means changing the body there.
    static const std::map<QString, Endpoint> all{
        {"challenge",
         {"POST", "/v1/auth/challenge", H::json,
          [](S& s) -> QCoro::Task<> { co_await s.challenge(); }}},
        {"refresh",
         {"POST", "/v1/auth/refresh", H::json,
          [](S& s) -> QCoro::Task<> { co_await s.refresh("ref-1"); }}},
        {"login",
         {"POST", "/v1/auth/login", H::json,
          [](S& s) -> QCoro::Task<> { co_await s.login("a@b.c", "pw", "en", identity()); }}},
        {"register",
         {"POST", "/v1/auth/register", H::json,
          [](S& s) -> QCoro::Task<> {
              // "fa" must arrive as "language" and "FRIEND" as "referral_code"; swapping the two
              // arguments would compile, and only the body comparison would show it.
              co_await s.registerAccount("a@b.c", "pw", "fa", "FRIEND", identity());
          }}},
        {"oauthGoogle",
         {"POST", "/v1/auth/oauth/google", H::json,
          [](S& s) -> QCoro::Task<> { co_await s.oauthGoogle("idt", "ru", "", identity()); }}},
        {"requestLoginCode",
         {"POST", "/v1/auth/login-code/request", H::json,
          [](S& s) -> QCoro::Task<> { co_await s.requestLoginCode("a@b.c"); }}},
        {"loginWithCode",
         {"POST", "/v1/auth/login-code/verify", H::json,
          [](S& s) -> QCoro::Task<> { co_await s.loginWithCode("123456", "a@b.c", identity()); }}},
        {"passphraseSignup",
         {"POST", "/v1/auth/passphrase/signup", H::json,
          [](S& s) -> QCoro::Task<> { co_await s.passphraseSignup("kk", "R1", identity()); }}},
        {"passphraseLogin",
         {"POST", "/v1/auth/passphrase/login", H::json,
          [](S& s) -> QCoro::Task<> {
              // The space inside the account number is deliberate input: the expected body has
              // "1234 5678" unchanged, so the client must not tidy it.
              co_await s.passphraseLogin("1234 5678", "apple river", "zh", identity());
          }}},
        {"logout",
         {"POST", "/v1/auth/logout", H::json,
          [](S& s) -> QCoro::Task<> { co_await s.logout("ref-1"); }}},
        {"resendVerification",
         {"POST", "/v1/auth/resend-verification", H::json,
          [](S& s) -> QCoro::Task<> { co_await s.resendVerification("a@b.c"); }}},
        {"createWebHandoff",
         {"POST", "/v1/auth/web-handoff", H::bearer,
          [](S& s) -> QCoro::Task<> { co_await s.createWebHandoff("tok", "/app/billing"); }}},
        {"exchangeHandoff",
         {"POST", "/v1/auth/web-handoff/exchange", H::json,
          [](S& s) -> QCoro::Task<> { co_await s.exchangeHandoff("hand", identity()); }}},
        {"qrStart",
         {"POST", "/v1/auth/qr/start", H::json,
          [](S& s) -> QCoro::Task<> { co_await s.qrStart(identity()); }}},
        {"qrApprove",
         {"POST", "/v1/auth/qr/approve", H::bearer,
          [](S& s) -> QCoro::Task<> {
              // The label is an argument here, whereas the sign-in calls send "Windows" without
              // being given one.
              co_await s.qrApprove("tok", "Windows (via QR)", "nonce-1");
          }}},
        {"getMe",
         {"GET", "/v1/me", H::bearer, [](S& s) -> QCoro::Task<> { co_await s.getMe("tok"); }}},
        {"deleteAccount",
         {"DELETE", "/v1/me", H::bearer,
          [](S& s) -> QCoro::Task<> { co_await s.deleteAccount("tok"); }}},
        {"getConfig",
         {"GET", "/v1/me/config", H::bearer,
          [](S& s) -> QCoro::Task<> {
              // A location with nothing chosen, and no entity tag, gives the plain request with
              // neither a query nor "If-None-Match".
              ConfigLocation anywhere;
              co_await s.getConfig("tok", std::move(anywhere), std::nullopt);
          }}},
        {"getSubscription",
         {"GET", "/v1/me/billing/subscription", H::bearer,
          [](S& s) -> QCoro::Task<> { co_await s.getSubscription("tok"); }}},
        {"listPayments",
         {"GET", "/v1/me/billing/payments", H::bearer,
          [](S& s) -> QCoro::Task<> { co_await s.listPayments("tok"); }}},
        {"listDevices",
         {"GET", "/v1/me/devices", H::bearer,
          [](S& s) -> QCoro::Task<> { co_await s.listDevices("tok"); }}},
        {"deleteDevice",
         {"DELETE", "/v1/me/devices/d-1", H::bearer,
          [](S& s) -> QCoro::Task<> { co_await s.deleteDevice("tok", "d-1"); }}},
        {"listSessions",
         {"GET", "/v1/me/sessions", H::bearer,
          [](S& s) -> QCoro::Task<> { co_await s.listSessions("tok"); }}},
        {"revokeSession",
         {"DELETE", "/v1/me/sessions/s-1", H::bearer,
          [](S& s) -> QCoro::Task<> { co_await s.revokeSession("tok", "s-1"); }}},
        {"getLocations",
         {"GET", "/v1/locations", H::bearer,
          [](S& s) -> QCoro::Task<> { co_await s.getLocations("tok"); }}},
        {"getMyLocations",
         {"GET", "/v1/me/locations", H::bearer,
          [](S& s) -> QCoro::Task<> { co_await s.getMyLocations("tok"); }}},
        {"getUsage",
         {"GET", "/v1/me/usage", H::bearer,
          [](S& s) -> QCoro::Task<> { co_await s.getUsage("tok", "7d"); }}},
        {"getUsageByNode",
         {"GET", "/v1/me/usage/by-node", H::bearer,
          [](S& s) -> QCoro::Task<> { co_await s.getUsageByNode("tok", "30d"); }}},
        {"getReferrals",
         {"GET", "/v1/me/referrals", H::bearer,
          [](S& s) -> QCoro::Task<> { co_await s.getReferrals("tok"); }}},
        {"previewReferral",
         {"GET", "/v1/referrals/preview/FRIEND", H::none,
          [](S& s) -> QCoro::Task<> { co_await s.previewReferral("FRIEND"); }}},
        {"redeemReferral",
         {"POST", "/v1/me/referral", H::bearer,
          [](S& s) -> QCoro::Task<> { co_await s.redeemReferral("tok", "FRIEND"); }}},
        {"redeemPromo",
         {"POST", "/v1/me/promo/redeem", H::bearer,
          [](S& s) -> QCoro::Task<> { co_await s.redeemPromo("tok", "SPRING"); }}},
        {"telegramStatus",
         {"GET", "/v1/me/telegram", H::bearer,
          [](S& s) -> QCoro::Task<> { co_await s.telegramStatus("tok"); }}},
        {"createTelegramLink",
         {"POST", "/v1/me/telegram/link", H::bearer,
          [](S& s) -> QCoro::Task<> { co_await s.createTelegramLink("tok"); }}},
        {"attachEmail",
         {"POST", "/v1/me/auth/email", H::bearer,
          [](S& s) -> QCoro::Task<> { co_await s.attachEmail("tok", "a@b.c", "pw"); }}},
        {"detachEmail",
         {"DELETE", "/v1/me/auth/email", H::bearer,
          [](S& s) -> QCoro::Task<> { co_await s.detachEmail("tok"); }}},
        {"attachPassphrase",
         {"POST", "/v1/me/auth/passphrase", H::bearer,
          [](S& s) -> QCoro::Task<> { co_await s.attachPassphrase("tok"); }}},
        {"detachPassphrase",
         {"DELETE", "/v1/me/auth/passphrase", H::bearer,
          [](S& s) -> QCoro::Task<> { co_await s.detachPassphrase("tok"); }}},
        {"getPolicy",
         {"GET", "/v1/me/policy", H::bearer,
          [](S& s) -> QCoro::Task<> { co_await s.getPolicy("tok"); }}},
        {"updatePolicy",
         {"PUT", "/v1/me/policy", H::bearer,
          [](S& s) -> QCoro::Task<> {
              // The same single rule as the text in updatePolicyText below; both rows in
              // requestShapes_data expect the same body, so the two must change together. As a
              // local of the coroutine, the overlay lives until the awaited call has finished.
              const OrderedJson overlay = OrderedJson::parse(
                  R"([{"type":"domain_suffix","value":"example.com","action":"bypass"}])");
              co_await s.updatePolicy("tok", true, overlay, "strict", QStringLiteral("split"));
          }}},
        {"updatePolicyText",
         {"PUT", "/v1/me/policy", H::bearer,
          [](S& s) -> QCoro::Task<> {
              // The rules go in as JSON text, but must come out as an array inside the body, not
              // as a quoted string.
              co_await s.updatePolicyText(
                  "tok", true,
                  R"([{"type":"domain_suffix","value":"example.com","action":"bypass"}])", "strict",
                  QStringLiteral("split"));
          }}},
    };
    return all;
}

// What a call must end with.
struct Expected {
    // Picks the check in statusMapping: ok relies on get(), auth wants an AuthException whose
    // code() matches, api wants an ApiException whose message() matches.
    enum class Kind { ok, auth, api } kind = Kind::ok;
    QString code; // for ApiException, its message
};
// The member defaults give Kind::ok and an empty code.
Expected ok() {
    return {};
}
Expected auth(const char* code) {
    return {Expected::Kind::auth, QString::fromLatin1(code)};
}
// The message is either a short code such as "promo_invalid" or, for a status the call has no
// special meaning for, "HTTP <status>: <body>".
Expected api(const char* message) {
    return {Expected::Kind::api, QString::fromUtf8(message)};
}

} // namespace

// Lets both types be used as QTest columns, which travel through QVariant. The macro has to stand
// at global scope, after the full type is known, hence its place outside the anonymous namespace.
Q_DECLARE_METATYPE(Expected)
Q_DECLARE_METATYPE(ConfigLocation)

void AccountServiceTest::initTestCase() {
    // Runs once, before the first test, so the text exists by the time a request carries it;
    // requestShapes compares the header with UserAgent::text().
    UserAgent::init();
}

void AccountServiceTest::init() {
    _server = std::make_unique<FakeControlPlane>();
    _network = std::make_unique<QNetworkAccessManager>();
    _clock = std::make_unique<FakeClock>();
    // No fronts are given, so requests have only the fake server to go to; frontsFailOver builds
    // its own service for the other case.
    _service =
        std::make_unique<AccountService>(_server->baseUrl(), QStringList{}, *_network, *_clock);
}

// The service goes first because it works through the network manager and the clock. The clock is
// left standing and is replaced by the next init(), when no service uses it any more.
void AccountServiceTest::cleanup() {
    _service.reset();
    _network.reset();
    _server.reset();
}

// Each row gives one endpoint a status and body and names the outcome. The same status can mean
// different things: 409 is an AuthException "email_taken" for register but an ApiException with
// that message for attachEmail. Sign-in calls report their known refusals as AuthException, calls
// made with a token as ApiException. A status without a meaning of its own becomes an ApiException
// reading "HTTP <status>: <body>".
void AccountServiceTest::statusMapping_data() {
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<Expected>("expected");
    // QTest checks each streamed value against its column's type, so the literals are converted to
    // QString and QByteArray here instead of in every row.
    const auto row = [](const char* name, const char* endpoint, int status, const char* body,
                        Expected expected) {
        QTest::newRow(name) << QString::fromLatin1(endpoint) << status << QByteArray(body)
                            << expected;
    };
    row("refresh 401", "refresh", 401, "", auth("refresh_rejected"));
    row("refresh 500", "refresh", 500, "down", api("HTTP 500: down"));
    row("login 401", "login", 401, "", auth("invalid_credentials"));
    row("login 403", "login", 403, "", auth("device_limit_reached"));
    // Login gives 429 no code of its own, unlike requestLoginCode and loginWithCode, where it
    // becomes "rate_limited".
    row("login 429 unmapped", "login", 429, "slow down", api("HTTP 429: slow down"));
    row("register 409", "register", 409, "", auth("email_taken"));
    // For register, a 400 is told apart by its body: a mention of the password in either case
    // gives "weak_password", as this row and the one in capitals show, and "email malformed" gives
    // "invalid_input".
    row("register 400 names the password", "register", 400, "Password too short",
        auth("weak_password"));
    row("register 400 in capitals", "register", 400, "{\"error\":\"WEAK PASSWORD\"}",
        auth("weak_password"));
    row("register 400 other", "register", 400, "email malformed", auth("invalid_input"));
    // For a 403 the JSON member "code" is looked at, and the signup proof and captcha codes are
    // passed on as they are. An unknown code, a number in its place or a body that isn't JSON must
    // all fall back to "device_limit_reached" and not raise a parse error.
    row("register 403 proof", "register", 403, "{\"code\":\"signup_proof_failed\"}",
        auth("signup_proof_failed"));
    row("register 403 captcha", "register", 403, "{\"code\":\"captcha_required\"}",
        auth("captcha_required"));
    row("register 403 other code", "register", 403, "{\"code\":\"banned\"}",
        auth("device_limit_reached"));
    row("register 403 code not text", "register", 403, "{\"code\":5}",
        auth("device_limit_reached"));
    row("register 403 no JSON", "register", 403, "forbidden", auth("device_limit_reached"));
    row("oauthGoogle 401", "oauthGoogle", 401, "", auth("invalid_credentials"));
    row("oauthGoogle 403 proof", "oauthGoogle", 403, "{\"code\":\"signup_proof_required\"}",
        auth("signup_proof_required"));
    row("oauthGoogle 503", "oauthGoogle", 503, "", auth("google_signin_unavailable"));
    row("requestLoginCode 429", "requestLoginCode", 429, "", auth("rate_limited"));
    row("requestLoginCode 204", "requestLoginCode", 204, "", ok());
    row("loginWithCode 429", "loginWithCode", 429, "", auth("rate_limited"));
    // The wording of the body decides between the two codes for a 401. Here capitals count:
    // "Request a new one" in the next row gives "invalid_code", unlike the password match in
    // register.
    row("loginWithCode 401 exhausted", "loginWithCode", 401, "too many attempts, request a new one",
        auth("code_exhausted"));
    row("loginWithCode 401 capital phrase", "loginWithCode", 401, "Request a new one",
        auth("invalid_code"));
    row("loginWithCode 401", "loginWithCode", 401, "wrong code", auth("invalid_code"));
    row("loginWithCode 403", "loginWithCode", 403, "", auth("device_limit_reached"));
    row("passphraseSignup 403", "passphraseSignup", 403, "", auth("device_limit_reached"));
    row("passphraseSignup 403 captcha", "passphraseSignup", 403, "{\"code\":\"captcha_failed\"}",
        auth("captcha_failed"));
    row("passphraseLogin 401", "passphraseLogin", 401, "", auth("invalid_credentials"));
    row("passphraseLogin 403", "passphraseLogin", 403, "", auth("device_limit_reached"));
    row("resendVerification 500", "resendVerification", 500, "x", api("HTTP 500: x"));
    row("resendVerification 200", "resendVerification", 200, "", ok());
    row("createWebHandoff 401", "createWebHandoff", 401, "expired", api("HTTP 401: expired"));
    row("exchangeHandoff 403", "exchangeHandoff", 403, "", auth("device_limit_reached"));
    // 404 and 410 are deliberately one outcome: a token that is unknown and one that is gone both
    // read as "handoff_expired".
    row("exchangeHandoff 404", "exchangeHandoff", 404, "", auth("handoff_expired"));
    row("exchangeHandoff 410", "exchangeHandoff", 410, "", auth("handoff_expired"));
    row("qrStart 429", "qrStart", 429, "", api("qr_start_rate_limited"));
    // The status alone decides here. A "code" in the body is ignored, in contrast to register and
    // redeemReferral.
    row("qrStart 404 whatever the body", "qrStart", 404, "{\"code\":\"x\"}",
        api("qr_not_supported"));
    row("qrApprove 409", "qrApprove", 409, "", api("qr_nonce_used"));
    row("qrApprove 410", "qrApprove", 410, "", api("qr_nonce_expired"));
    row("qrApprove 429", "qrApprove", 429, "", api("qr_approve_rate_limited"));
    row("qrApprove 200", "qrApprove", 200, "{}", ok());
    // A 401 on a call with a token stays an ApiException with its status. With an empty body the
    // message still ends in a colon and a space, and the comparison is exact.
    row("getMe 401 reaches the token wrapper", "getMe", 401, "", api("HTTP 401: "));
    row("deleteAccount 500", "deleteAccount", 500, "no", api("HTTP 500: no"));
    // 304 counts as success; configEntityTag checks what the caller gets back.
    row("getConfig 304", "getConfig", 304, "", ok());
    row("getConfig 404", "getConfig", 404, "none", api("HTTP 404: none"));
    row("deleteDevice 404", "deleteDevice", 404, "gone", api("HTTP 404: gone"));
    row("revokeSession 204", "revokeSession", 204, "", ok());
    row("previewReferral 404", "previewReferral", 404, "?", api("HTTP 404: ?"));
    row("redeemReferral 400", "redeemReferral", 400, "", api("referral_invalid"));
    row("redeemReferral 404", "redeemReferral", 404, "", api("referral_not_found"));
    // For a 409 the server's own code becomes the message after trimming, so "  referral_self  "
    // gives "referral_self". The next three rows cover codes that can't be used: only blanks, no
    // JSON at all, and null. Each falls back to "referral_conflict".
    row("redeemReferral 409 server code trimmed", "redeemReferral", 409,
        "{\"code\":\"  referral_self  \"}", api("referral_self"));
    row("redeemReferral 409 blank code", "redeemReferral", 409, "{\"code\":\"   \"}",
        api("referral_conflict"));
    row("redeemReferral 409 no JSON", "redeemReferral", 409, "conflict", api("referral_conflict"));
    row("redeemReferral 409 null code", "redeemReferral", 409, "{\"code\":null}",
        api("referral_conflict"));
    row("redeemReferral 503", "redeemReferral", 503, "", api("referral_unavailable"));
    row("redeemReferral 204", "redeemReferral", 204, "", ok());
    row("redeemPromo 400", "redeemPromo", 400, "", api("promo_invalid"));
    row("redeemPromo 404", "redeemPromo", 404, "", api("promo_not_found"));
    row("redeemPromo 409", "redeemPromo", 409, "", api("promo_already_used"));
    row("redeemPromo 410", "redeemPromo", 410, "", api("promo_unavailable"));
    // With 400, 404, 409 and 410 taken, a 500 shows the general form of the message.
    row("redeemPromo 500", "redeemPromo", 500, "", api("HTTP 500: "));
    row("attachEmail 409", "attachEmail", 409, "", api("email_taken"));
    // Removing the only way to sign in is refused by the server; both detach calls turn that 409
    // into the same message.
    row("detachEmail 409", "detachEmail", 409, "", api("last_auth_method"));
    row("detachPassphrase 409", "detachPassphrase", 409, "", api("last_auth_method"));
    row("updatePolicy 400", "updatePolicy", 400, "bad", api("HTTP 400: bad"));
    // An empty body on success is enough: the call must not try to parse it.
    row("updatePolicy 200", "updatePolicy", 200, "", ok());
    row("updatePolicyText 400", "updatePolicyText", 400, "bad", api("HTTP 400: bad"));
    row("updatePolicyText 200", "updatePolicyText", 200, "", ok());
}

void AccountServiceTest::statusMapping() {
    QFETCH(QString, endpoint);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(Expected, expected);
    // A misspelt endpoint name in a row throws here instead of passing unnoticed.
    const Endpoint& target = endpoints().at(endpoint);
    _server->on(target.method, target.path, FakeResponse::text(status, body));

    // A failure of the call is kept in the outcome, so the checks below can ask for its type.
    const Outcome<void> outcome = runTask(target.call(*_service));
    // One request exactly, even for a 500: an error status must not lead to a second attempt.
    QCOMPARE(_server->requestCount(), 1);
    switch (expected.kind) {
    case Expected::Kind::ok:
        // The only check for success, so it depends on get() bringing out a stored failure.
        outcome.get();
        break;
    case Expected::Kind::auth: {
        // Ruling out the other exception type matters as much as finding the right one, since
        // callers that catch one of them would handle the failure differently.
        QVERIFY(!failureAs<ApiException>(outcome));
        const auto failure = failureAs<AuthException>(outcome);
        QVERIFY(failure);
        QCOMPARE(failure->code(), expected.code);
        // The status must survive the mapping: "handoff_expired" can come from 404 or 410, and
        // only statusCode() tells which.
        QCOMPARE(failure->statusCode(), status);
        break;
    }
    case Expected::Kind::api: {
        QVERIFY(!failureAs<AuthException>(outcome));
        const auto failure = failureAs<ApiException>(outcome);
        QVERIFY(failure);
        QCOMPARE(failure->message(), expected.code);
        QCOMPARE(failure->statusCode(), status);
        break;
    }
    }
}

// The bodies are compared byte for byte, so member order, the absence of spaces and members sent
// empty are all part of what is expected. The endpoint name doubles as the row name, so an
// endpoint can have one row here.
void AccountServiceTest::requestShapes_data() {
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QByteArray>("body");
    // Shared by the bodies in which nothing stands between the label and the identity. Login,
    // register and others put "language" or more in between, so they are written out in full.
    const QByteArray device = R"("device_label":"Windows","device_id":"dev-1",)"
                              R"("platform":"windows","hw_id_kind":"cookie")";
    const auto row = [](const char* endpoint, const QByteArray& body) {
        QTest::newRow(endpoint) << QString::fromLatin1(endpoint) << body;
    };
    row("challenge", "{}");
    row("refresh", R"({"refresh_token":"ref-1"})");
    row("login", R"({"email":"a@b.c","password":"pw","device_label":"Windows","language":"en",)"
                 R"("device_id":"dev-1","platform":"windows","hw_id_kind":"cookie"})");
    // Compared with login, "referral_code" is added after the language and before the identity
    // members.
    row("register",
        R"({"email":"a@b.c","password":"pw","device_label":"Windows","language":"fa",)"
        R"("referral_code":"FRIEND","device_id":"dev-1","platform":"windows","hw_id_kind":"cookie"})");
    // An empty referral code is still sent as "" and not left out, unlike a missing routing mode
    // in a policy update.
    row("oauthGoogle",
        R"({"id_token":"idt","device_label":"Windows","language":"ru","referral_code":"",)"
        R"("device_id":"dev-1","platform":"windows","hw_id_kind":"cookie"})");
    row("requestLoginCode", R"({"email":"a@b.c"})");
    row("loginWithCode", R"({"email":"a@b.c","code":"123456",)" + device + "}");
    // The passphrase goes out empty; the one to use arrives in the answer, as
    // signInAnswerBecomesASession shows.
    row("passphraseSignup",
        R"({"passphrase":"","device_label":"Windows","language":"kk","referral_code":"R1",)"
        R"("device_id":"dev-1","platform":"windows","hw_id_kind":"cookie"})");
    row("passphraseLogin",
        R"({"account_number":"1234 5678","passphrase":"apple river","device_label":"Windows",)"
        R"("language":"zh","device_id":"dev-1","platform":"windows","hw_id_kind":"cookie"})");
    row("logout", R"({"refresh_token":"ref-1"})");
    row("resendVerification", R"({"email":"a@b.c"})");
    row("createWebHandoff", R"({"return_to":"/app/billing"})");
    row("exchangeHandoff", R"({"token":"hand",)" + device + "}");
    row("qrStart", "{" + device + "}");
    // The raw string needs its own delimiter "j" because the label ends in a parenthesis followed
    // by a quote, which would close a plain raw string early.
    row("qrApprove", R"j({"nonce":"nonce-1","device_label":"Windows (via QR)"})j");
    row("getMe", "");
    // This DELETE carries a body, whereas deleteDevice and detachEmail send none.
    row("deleteAccount", R"({"confirm":"DELETE"})");
    row("deleteDevice", "");
    row("previewReferral", "");
    row("redeemReferral", R"({"code":"FRIEND"})");
    row("redeemPromo", R"({"code":"SPRING"})");
    // A POST with no body at all, not the "{}" that challenge sends.
    row("createTelegramLink", "");
    row("attachEmail", R"({"email":"a@b.c","password":"pw"})");
    row("detachEmail", "");
    row("attachPassphrase", R"({"passphrase":""})");
    row("updatePolicy",
        R"({"override_profile":"strict","disabled":true,"overlay":[{"type":"domain_suffix",)"
        R"("value":"example.com","action":"bypass"}],"routing_mode":"split"})");
    // Must stay equal to the row above: either way of handing over the rules gives the same
    // request.
    row("updatePolicyText",
        R"({"override_profile":"strict","disabled":true,"overlay":[{"type":"domain_suffix",)"
        R"("value":"example.com","action":"bypass"}],"routing_mode":"split"})");
}

// Runs the same calls as statusMapping but looks at the request side: method, raw path, body and
// headers.
void AccountServiceTest::requestShapes() {
    QFETCH(QString, endpoint);
    QFETCH(QByteArray, body);
    const Endpoint& target = endpoints().at(endpoint);
    // An answer that does not read is fine here: only the request is looked at.
    _server->on(target.method, target.path, FakeResponse::json(500, nlohmann::json::object()));
    runTask(target.call(*_service));

    const RecordedRequest request = _server->lastRequest();
    QCOMPARE(request.method, target.method);
    // The fake server's base URL contributes "/api" and the service the rest. The raw path is used
    // so that encoding differences would show.
    QCOMPARE(request.rawPath, "/api" + target.path);
    QCOMPARE(request.body, body);
    QCOMPARE(request.header("User-Agent"), UserAgent::text().toUtf8());
    // The absent headers are checked too: a sign-in call must not carry a token, and
    // previewReferral, the one endpoint marked none, must send neither header.
    switch (target.headers) {
    case Endpoint::Headers::json:
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(!request.hasHeader("Authorization"));
        break;
    case Endpoint::Headers::bearer:
        // Expected for GET and for calls without a body as well, not only where JSON is sent.
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok"));
        break;
    case Endpoint::Headers::none:
        QVERIFY(!request.hasHeader("Content-Type"));
        QVERIFY(!request.hasHeader("Authorization"));
        break;
    }
}

void AccountServiceTest::signInAnswerBecomesASession() {
    _server->on("POST", "/v1/auth/login", FakeResponse::text(200, kSession, "application/json"));
    const Session session = runTask(_service->login("a@b.c", "pw", "en", identity())).get();
    QCOMPARE(session.accessToken, QStringLiteral("acc"));
    QCOMPARE(session.refreshToken, QStringLiteral("ref"));
    // Exact equality works because the expiry is computed from the fake clock, not the system
    // time.
    QCOMPARE(session.expiresAt, _clock->wallNow() + 60s);

    // This answer has no "expires_in" and must still be readable. The generated passphrase and the
    // trial come back next to the session.
    _server->on(
        "POST", "/v1/auth/passphrase/signup",
        FakeResponse::text(200,
                           R"({"access_token":"a","refresh_token":"r","account_number":"9",)"
                           R"("passphrase":"blue moon","trial":{"granted":true}})",
                           "application/json"));
    const PassphraseSignupResult signup =
        runTask(_service->passphraseSignup("en", "", identity())).get();
    QCOMPARE(signup.passphrase, QStringLiteral("blue moon"));
    // The trial is optional, so its presence is tested before it is read.
    QVERIFY(signup.trial && signup.trial->granted);
}

// Three answers to the same call: a nonce, an object without one, and a null nonce. The last two
// give an empty string and not a failure, so a caller has to check for emptiness itself.
// Registering again for the same method and path puts the new answer in place of the former one.
void AccountServiceTest::challengeNonce() {
    _server->on("POST", "/v1/auth/challenge", FakeResponse::json(200, {{"nonce", "n-42"}}));
    QCOMPARE(runTask(_service->challenge()).get(), QStringLiteral("n-42"));
    _server->on("POST", "/v1/auth/challenge", FakeResponse::json(200, {{"other", 1}}));
    QCOMPARE(runTask(_service->challenge()).get(), QString());
    _server->on("POST", "/v1/auth/challenge", FakeResponse::json(200, {{"nonce", nullptr}}));
    QCOMPARE(runTask(_service->challenge()).get(), QString());
}

void AccountServiceTest::qrPoll_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("result"); // a QrPollStatus, or -1 for a failure
    // Only 200 is read as a session. The other 2xx rows mean that the code hasn't been approved
    // yet, and their bodies, "{}" or nothing, must not be parsed as one.
    QTest::newRow("200 approved") << 200 << QByteArray(kSession) << int(QrPollStatus::approved);
    QTest::newRow("201 pending") << 201 << QByteArray("{}") << int(QrPollStatus::pending);
    QTest::newRow("202 pending") << 202 << QByteArray() << int(QrPollStatus::pending);
    QTest::newRow("204 pending") << 204 << QByteArray() << int(QrPollStatus::pending);
    // Unlike in the other calls, 401 and 410 are ordinary results of a poll and raise no
    // exception; 404 below still does.
    QTest::newRow("401 rejected") << 401 << QByteArray() << int(QrPollStatus::rejected);
    QTest::newRow("410 expired") << 410 << QByteArray() << int(QrPollStatus::expired);
    QTest::newRow("404 fails") << 404 << QByteArray("no such nonce") << -1;
}

void AccountServiceTest::qrPoll() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, result);
    _server->on("GET", "/v1/auth/qr/poll", FakeResponse::text(status, body, "application/json"));
    const auto outcome = runTask(_service->qrPoll("n1"));
    const RecordedRequest request = _server->lastRequest();
    // The device that polls has not signed in yet, so there is no token to send.
    QVERIFY(!request.hasHeader("Authorization"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    if (result < 0) {
        const auto failure = failureAs<ApiException>(outcome);
        QVERIFY(failure);
        // The status and message are fixed here because 404 is the only failing row; another one
        // would need them as columns.
        QCOMPARE(failure->statusCode(), 404);
        QCOMPARE(failure->message(), QStringLiteral("HTTP 404: no such nonce"));
        return;
    }
    const QrLoginPoll poll = outcome.get();
    QCOMPARE(int(poll.status()), result);
    // A session is present exactly when the poll was approved, so callers may rely on either one.
    QCOMPARE(poll.session().has_value(), poll.status() == QrPollStatus::approved);
    if (poll.session()) {
        QCOMPARE(poll.session()->accessToken, QStringLiteral("acc"));
    }
}

void AccountServiceTest::qrPollEncodesTheNonce() {
    _server->on("GET", "/v1/auth/qr/poll",
                FakeResponse::json(200, {{"access_token", "a"}})); // no refresh token
    // In a query, "&" becomes %26, a space becomes "+" and a real plus becomes %2B, so "a&b c+d"
    // keeps its plus distinct from its space.
    const auto outcome = runTask(_service->qrPoll("a&b c+d"));
    QCOMPARE(_server->lastRequest().rawPath, QByteArray("/api/v1/auth/qr/poll?nonce=a%26b+c%2Bd"));
    // The request was sent and could be checked, but an answer of 200 without a refresh token is
    // no session and fails with a TypeError.
    QVERIFY(failureAs<json_read::TypeError>(outcome));
}

void AccountServiceTest::configQuery_data() {
    QTest::addColumn<ConfigLocation>("location");
    QTest::addColumn<QByteArray>("query");
    QTest::newRow("nothing chosen") << ConfigLocation{} << QByteArray();
    // One member set among the six: the others must be left out, not sent empty.
    ConfigLocation entryCity;
    entryCity.entryCity = QStringLiteral("Frankfurt am Main");
    QTest::newRow("entry city only") << entryCity << QByteArray("entry_city=Frankfurt+am+Main");
    // Aggregate initialisation fills the members in declaration order, and the query lists them in
    // that same order. The values with "/" and "&" show the escaping: "n/1" becomes n%2F1 and
    // "e&2" becomes e%262.
    const ConfigLocation all{"de", "Berlin", "n/1", "at", "Wien", "e&2"};
    QTest::newRow("every member in order")
        << all
        << QByteArray("country=de&city=Berlin&server_id=n%2F1&entry_country=at&entry_city=Wien"
                      "&entry_server_id=e%262");
}

void AccountServiceTest::configQuery() {
    QFETCH(ConfigLocation, location);
    QFETCH(QByteArray, query);
    _server->on("GET", "/v1/me/config",
                FakeResponse::json(200, {{"nodes", nlohmann::json::array()}}));
    runTask(_service->getConfig("tok", location, std::nullopt)).get();
    const RecordedRequest request = _server->lastRequest();
    QCOMPARE(request.query(), query);
    // Catches a lone "?" at the end of the path, which query() as an empty value would not reveal.
    QCOMPARE(request.rawPath.contains('?'), !query.isEmpty());
    // No tag was passed, so the request must not be conditional.
    QVERIFY(!request.hasHeader("If-None-Match"));
}

// Walks through the four combinations that matter: 200 with a tag, 304 for a known tag, 304 though
// no tag was sent, and 200 without a tag.
void AccountServiceTest::configEntityTag() {
    // The members are out of alphabetical order on purpose: a JSON type that sorts its keys would
    // move "alpha" to the front, and the dump would no longer match.
    const QByteArray config = R"({"version":3,"nodes":[],"alpha":true})";
    _server->once("GET", "/v1/me/config",
                  FakeResponse::text(200, config, "application/json").withHeader("ETag", "\"v3\""));
    const ClientConfigBlob first = runTask(_service->getConfig("tok", {}, std::nullopt)).get();
    QVERIFY(first.config);
    // Passed on as the server wrote it, member order included.
    QCOMPARE(QByteArray::fromStdString(first.config->dump()), config);
    // The quotes belong to the tag. They are kept as received, because the same text goes back in
    // "If-None-Match" below.
    QCOMPARE(first.etag, std::optional<QString>("\"v3\""));

    _server->once("GET", "/v1/me/config", FakeResponse::empty(304));
    const ClientConfigBlob same = runTask(_service->getConfig("tok", {}, first.etag)).get();
    QCOMPARE(_server->lastRequest().header("If-None-Match"), QByteArray("\"v3\""));
    // No config means that the caller's copy is still current. This 304 is given no ETag of its
    // own, so the tag returned is the one passed in.
    QVERIFY(!same.config);
    QCOMPARE(same.etag, first.etag);

    _server->once("GET", "/v1/me/config", FakeResponse::empty(304));
    const ClientConfigBlob untagged = runTask(_service->getConfig("tok", {}, std::nullopt)).get();
    QVERIFY(!untagged.config);
    QVERIFY(!untagged.etag);

    // A fresh answer without a tag must not inherit the old one: that would label the new config
    // with the version before it. The config "{}" is also a real, present value, just an empty
    // one.
    _server->once("GET", "/v1/me/config", FakeResponse::text(200, "{}", "application/json"));
    const ClientConfigBlob noTag = runTask(_service->getConfig("tok", {}, first.etag)).get();
    QVERIFY(noTag.config && noTag.config->empty());
    QVERIFY(!noTag.etag);
}

// Two ways to be unusable, kept apart by type: "[1,2]" is valid JSON of the wrong kind and gives a
// TypeError, while "{oops" doesn't parse and gives a FormatError.
void AccountServiceTest::configMustBeAnObject() {
    _server->on("GET", "/v1/me/config", FakeResponse::text(200, "[1,2]", "application/json"));
    QVERIFY(failureAs<json_read::TypeError>(runTask(_service->getConfig("tok", {}, std::nullopt))));
    _server->on("GET", "/v1/me/config", FakeResponse::text(200, "{oops", "application/json"));
    QVERIFY(
        failureAs<json_read::FormatError>(runTask(_service->getConfig("tok", {}, std::nullopt))));
}

// An id is data and must stay a single path segment, whatever characters it contains.
void AccountServiceTest::idsInPathsAreOneSegment_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QByteArray>("segment");
    // QTest turns a plain literal into a QString when it is streamed, which is what the first
    // column needs; the second column needs an explicit QByteArray.
    QTest::newRow("ordinary id unchanged") << "3f2c9a1e-7b4d-4c2a-9e61-0a1b2c3d4e5f"
                                           << QByteArray("3f2c9a1e-7b4d-4c2a-9e61-0a1b2c3d4e5f");
    QTest::newRow("dot segments cannot climb") << "../me" << QByteArray("..%2Fme");
    QTest::newRow("query cannot be smuggled") << "d1?all=1" << QByteArray("d1%3Fall%3D1");
    // A space is %20 in a path, not the "+" used in queries.
    QTest::newRow("space and hash") << "a b#c" << QByteArray("a%20b%23c");
}

void AccountServiceTest::idsInPathsAreOneSegment() {
    QFETCH(QString, id);
    QFETCH(QByteArray, segment);
    // No answer is registered and the outcome is dropped, since only the recorded request counts
    // here.
    runTask(_service->deleteDevice("tok", id));
    QCOMPARE(_server->lastRequest().method, QByteArray("DELETE"));
    // With "../me" the raw path ends in "..%2Fme". A decoded path would hide the difference
    // between an escaped slash and a real one.
    QCOMPARE(_server->lastRequest().rawPath, "/api/v1/me/devices/" + segment);
    runTask(_service->revokeSession("tok", id));
    QCOMPARE(_server->lastRequest().rawPath, "/api/v1/me/sessions/" + segment);
}

// Escaping can't help with these three: dots are not percent-encoded, so "." and ".." would still
// be resolved as dot segments, and an empty id would address the collection and not one entry.
// They are refused with std::invalid_argument, which reaches the caller through the task.
void AccountServiceTest::unusableIdsAreRefusedWithoutARequest() {
    for (const char* id : {"", ".", ".."}) {
        QVERIFY(failureAs<std::invalid_argument>(runTask(_service->deleteDevice("tok", id))));
        QVERIFY(failureAs<std::invalid_argument>(runTask(_service->revokeSession("tok", id))));
    }
    // Shows that the refusal comes before any network traffic.
    QCOMPARE(_server->requestCount(), 0);
}

void AccountServiceTest::queryAndPathEncoding() {
    runTask(_service->getUsage("tok", "7 d&x"));
    // The period is a query value, so the space turns into "+" and "&" into %26.
    QCOMPARE(_server->lastRequest().rawPath, QByteArray("/api/v1/me/usage?period=7+d%26x"));
    runTask(_service->getUsageByNode("tok", "30d"));
    QCOMPARE(_server->lastRequest().rawPath, QByteArray("/api/v1/me/usage/by-node?period=30d"));
    // The code is a path segment: the space and the slash are escaped, while ! * ' ( ) stay as
    // they are.
    runTask(_service->previewReferral("A B/C!*'()"));
    QCOMPARE(_server->lastRequest().rawPath,
             QByteArray("/api/v1/referrals/preview/A%20B%2FC!*'()"));
}

void AccountServiceTest::listsAndRecords() {
    _server->on("GET", "/v1/me/devices",
                FakeResponse::text(
                    200,
                    R"({"devices":[{"id":"d1","name":"Desk","last_seen":"2024-01-02T00:00:00Z",)"
                    R"("created_at":"2023-01-01T00:00:00Z"}]})",
                    "application/json"));
    const auto devices = runTask(_service->listDevices("tok")).get();
    QCOMPARE(devices.size(), 1);
    QCOMPARE(devices[0].name, QStringLiteral("Desk"));

    // One entry of the wrong type fails the whole list; it isn't skipped.
    _server->on("GET", "/v1/me/devices",
                FakeResponse::text(200, R"({"devices":[1]})", "application/json"));
    QVERIFY(failureAs<json_read::TypeError>(runTask(_service->listDevices("tok"))));

    // The expired subscription comes first in the list and has the later start, yet "pro" must be
    // returned, so neither position nor start date may decide the choice.
    _server->on(
        "GET", "/v1/me/billing/subscription",
        FakeResponse::text(200,
                           R"({"subscriptions":[{"id":"a","status":"expired","plan_code":"old",)"
                           R"("start_at":"2025-01-01","end_at":"2025-02-01"},)"
                           R"({"id":"b","status":"active","plan_code":"pro",)"
                           R"("start_at":"2024-01-01","end_at":"2030-02-01"}]})",
                           "application/json"));
    const auto subscription = runTask(_service->getSubscription("tok")).get();
    QVERIFY(subscription);
    QCOMPARE(subscription->planCode, QStringLiteral("pro"));

    _server->on("POST", "/v1/me/auth/passphrase",
                FakeResponse::json(200, {{"passphrase", "x y z"}}));
    QCOMPARE(runTask(_service->attachPassphrase("tok")).get(), QStringLiteral("x y z"));
    // An answer without the passphrase gives an empty string, not a failure, as with a missing
    // nonce in challenge().
    _server->on("POST", "/v1/me/auth/passphrase",
                FakeResponse::json(200, nlohmann::json::object()));
    QCOMPARE(runTask(_service->attachPassphrase("tok")).get(), QString());

    // "b" stands before "a" so that a key-sorting JSON type would be noticed in the dump.
    _server->on("GET", "/v1/me/policy",
                FakeResponse::text(200, R"({"override_profile":"p","disabled":false,"b":1,"a":2})",
                                   "application/json"));
    QCOMPARE(runTask(_service->getPolicy("tok")).get().dump(),
             std::string(R"({"override_profile":"p","disabled":false,"b":1,"a":2})"));

    // Without a mode, "routing_mode" is left out.
    _server->on("PUT", "/v1/me/policy", FakeResponse::empty(204));
    // An empty profile and an empty overlay are sent as "" and [], so that they can clear what was
    // set before; only the mode disappears.
    runTask(_service->updatePolicy("tok", false, OrderedJson::array(), "", std::nullopt)).get();
    QCOMPARE(_server->lastRequest().body,
             QByteArray(R"({"override_profile":"","disabled":false,"overlay":[]})"));
}

// The rules handed over as text go out in the very body their JSON would make.
void AccountServiceTest::thePolicyAsTextIsSentAsItsJsonWouldBe_data() {
    QTest::addColumn<bool>("disabled");
    QTest::addColumn<QString>("profile");
    // Empty for none.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QByteArray>("overlay");
    // The overlays in this table are written without spaces, the way the JSON library dumps by
    // default, because the two bodies are compared byte for byte.
    QTest::addRow("no mode, no rules") << false << QString() << QString() << QByteArray("[]");
    QTest::addRow("a mode, disabled")
        << true << QStringLiteral("strict") << QStringLiteral("direct_all")
        << QByteArray(R"([{"type":"ip_cidr","value":"10.0.0.0/8","action":"tunnel"}])");
    // A quote, a backslash, a newline, a tab, an accented letter and a combining accent: both ways
    // of building the body must escape or keep each of them identically.
    QTest::addRow("texts to escape")
        << false << QStringLiteral("st\"r\\ict \u00e9\n") << QStringLiteral("ru\u0301\t")
        << QByteArray(R"([{"type":"domain_suffix","value":"a.example","action":"block"}])");
}

void AccountServiceTest::thePolicyAsTextIsSentAsItsJsonWouldBe() {
    QFETCH(bool, disabled);
    QFETCH(QString, profile);
    QFETCH(QString, mode);
    QFETCH(QByteArray, overlay);
    // An empty column stands for no mode, so this table can't express a mode that is present but
    // empty.
    const std::optional<QString> routing = mode.isEmpty() ? std::nullopt : std::optional(mode);
    _server->on("PUT", "/v1/me/policy", FakeResponse::empty(204));
    runTask(_service->updatePolicy("tok", disabled, OrderedJson::parse(overlay.toStdString()),
                                   profile, routing))
        .get();
    // Kept before the second call, because lastRequest() then refers to that one.
    const QByteArray fromJson = _server->lastRequest().body;
    runTask(_service->updatePolicyText("tok", disabled, overlay, profile, routing)).get();
    QCOMPARE(_server->lastRequest().body, fromJson);
}

void AccountServiceTest::unreadableAnswers() {
    // The three bad bodies differ in kind: HTML isn't JSON, a bare string is JSON but not an
    // object, and the third is JSON with broken text inside.
    _server->on("GET", "/v1/me", FakeResponse::text(200, "<html>", "text/html"));
    QVERIFY(failureAs<json_read::FormatError>(runTask(_service->getMe("tok"))));
    _server->on("GET", "/v1/me", FakeResponse::text(200, "\"text\"", "application/json"));
    QVERIFY(failureAs<json_read::TypeError>(runTask(_service->getMe("tok"))));
    // The byte C3 opens a two-byte UTF-8 sequence, but 28 can't continue it. The answer must be
    // rejected as malformed, not read with a replacement character.
    _server->on("GET", "/v1/me",
                FakeResponse::text(200, "{\"account_id\":\"\xc3\x28\"}", "application/json"));
    QVERIFY(failureAs<json_read::FormatError>(runTask(_service->getMe("tok"))));

    // The failure message carries the body as its content type decodes it.
    _server->on("GET", "/v1/me", FakeResponse::text(500, "caf\xe9", "text/plain"));
    const auto failure = failureAs<ApiException>(runTask(_service->getMe("tok")));
    QVERIFY(failure);
    // The single byte E9 comes out as an accented e, so plain text without a charset is read as
    // Latin-1; as UTF-8 it would be invalid.
    QCOMPARE(failure->message(), QStringLiteral("HTTP 500: caf\u00e9"));
    QCOMPARE(failure->toString(), QStringLiteral("ApiException(500): HTTP 500: caf\u00e9"));
}

void AccountServiceTest::telegramLink() {
    _server->on("POST", "/v1/me/telegram/link",
                FakeResponse::json(200, {{"deep_link", "tg://resolve?domain=tavrik_bot&start=x"}}));
    // A link with an app's own scheme is accepted, not just web addresses.
    QCOMPARE(runTask(_service->createTelegramLink("tok")).get(),
             QUrl(QStringLiteral("tg://resolve?domain=tavrik_bot&start=x")));
    QCOMPARE(_server->lastRequest().body, QByteArray());
    // The bracket that opens the host is never closed, so this can't be parsed as a URL, and the
    // call reports a FormatError instead of returning an invalid QUrl.
    _server->on("POST", "/v1/me/telegram/link",
                FakeResponse::json(200, {{"deep_link", "http://[::1"}}));
    QVERIFY(failureAs<json_read::FormatError>(runTask(_service->createTelegramLink("tok"))));
    // A missing link is a failure here, in contrast to a missing nonce or passphrase, which give
    // an empty string.
    _server->on("POST", "/v1/me/telegram/link", FakeResponse::json(200, nlohmann::json::object()));
    QVERIFY(failureAs<json_read::TypeError>(runTask(_service->createTelegramLink("tok"))));
}

void AccountServiceTest::logoutNeverFails() {
    // Nothing accepts connections at this address, so the request fails in transport and no status
    // ever arrives; logout() must still succeed.
    AccountService unreachable(FakeControlPlane::refusingBaseUrl(), {}, *_network, *_clock);
    QVERIFY(runTask(unreachable.logout("ref")).succeeded());
    _server->on("POST", "/v1/auth/logout", FakeResponse::text(500, "no"));
    QVERIFY(runTask(_service->logout("ref")).succeeded());
    // Only the second logout reached this server, once; its 500 was neither reported nor followed
    // by another attempt.
    QCOMPARE(_server->requestCount(), 1);
}

// The primary address refuses connections, so the answer can only have come by way of the front.
void AccountServiceTest::frontsFailOver() {
    FakeControlPlane front(FakeControlPlane::Transport::plain, "/edge");
    front.on("GET", "/v1/me", FakeResponse::json(200, {{"account_id", "via-front"}}));
    const QString primary = FakeControlPlane::refusingBaseUrl();
    // The blank entry must be dropped and not tried as an address.
    AccountService service(primary, {" ", front.baseUrl()}, *_network, *_clock);
    // The service goes on naming the primary as its base URL, even though a front does the
    // answering.
    QCOMPARE(service.baseUrl(), primary);
    QCOMPARE(runTask(service.getMe("tok")).get().accountId, QStringLiteral("via-front"));
    // The front's own prefix takes the place of the primary's: "/v1/me" is appended to "/edge",
    // with no "/api" left over. The token is passed on to the front too.
    QCOMPARE(front.lastRequest().rawPath, QByteArray("/edge/v1/me"));
    QCOMPARE(front.lastRequest().header("Authorization"), QByteArray("Bearer tok"));
}

void AccountServiceTest::buildClientKeepsOnlyRealFronts() {
    const auto inner = std::make_shared<UserAgentClient>(*_network);
    // Comparing raw pointers shows that, without a usable front, the very same client is handed
    // back and no wrapper is put around it. A list of blanks counts as no front at all.
    QCOMPARE(AccountService::_buildClient(inner, "https://a/api", {}).get(), inner.get());
    QCOMPARE(AccountService::_buildClient(inner, "https://a/api", {"", " \t"}).get(), inner.get());
    // The cast gives null if the result isn't a FailoverHttpClient, which the check below would
    // catch.
    const auto failover = std::dynamic_pointer_cast<FailoverHttpClient>(
        AccountService::_buildClient(inner, "https://a/api", {"", "https://f/x"}));
    QVERIFY(failover);
    // The primary stays first, and the blank front is gone. The extra parentheses keep the macro
    // from splitting its arguments at the comma inside the braces.
    QCOMPARE(failover->candidates(), (QStringList{"https://a/api", "https://f/x"}));
}

// Supplies a main() with a QCoreApplication, which gives the network code an event loop without
// needing a display. The moc output is included below because the class with Q_OBJECT is defined
// in this source file and not in a header.
QTEST_GUILESS_MAIN(AccountServiceTest)
#include "tst_account_service.moc"
