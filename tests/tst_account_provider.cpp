#include "core/state_error.h"
#include "core/time_text.h"
#include "platform/storage_error.h"
#include "services/account/account_provider.h"
#include "services/account/device_id_service.h"
#include "services/engine/tavrik_bridge.h"
#include "services/http/transport_error.h"
#include "services/http/user_agent.h"
#include "support/answer_timing.h"
#include "support/answer_timing_rows.h"
#include "support/fake_clock.h"
#include "support/fake_control_plane.h"
#include "support/fake_device_facts.h"
#include "support/log_capture.h"
#include "support/memory_secret_store.h"
#include "support/memory_settings_store.h"
#include "support/run_task.h"
#include "support/scoped_body_pace.h"
#include "support/scoped_head_timeout.h"
#include "support/stand_in_engine.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace std::chrono_literals;
using Json = nlohmann::json;

Q_DECLARE_METATYPE(ConfigSyncOutcome)

namespace {

// The tests seed and read the stores under these literal keys. A key renamed in the provider makes
// them fail, just as it would leave the entries of existing installations unread.
const QString kAccessKey = QStringLiteral("tavrik.account.access_token");
const QString kRefreshKey = QStringLiteral("tavrik.account.refresh_token");
const QString kExpiresKey = QStringLiteral("tavrik.account.access_expires_at");
const QString kServerUrlKey = QStringLiteral("tavrik.account.server_url");
const QString kMeCacheKey = QStringLiteral("tavrik.account.me_cache");
const QString kConfigCacheKey = QStringLiteral("tavrik.account.config_cache");
const QString kConfigEtagKey = QStringLiteral("tavrik.account.config_etag");

// Bytes 00 to 1f; the proof of "nonce-1" under it was computed independently.
const QString kProofKey =
    QStringLiteral("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const char kProofOfNonce1[] = "e8c90ebbfc0cc133ed532667cca83909caeee3c4191728c75a816ddac8c985a5";

// Compared as whole prints, so any change of wording in the provider has to be made here too.
const QString kAbsorbed = QStringLiteral(
    "[account] auth rejection absorbed, awaiting re-confirmation before logout (tavrik-ml99)");
const QString kReconfirmed =
    QStringLiteral("[account] auth rejection re-confirmed on a later cycle — logging out");

// The body of a token answer. The default lifetime of 3600 s makes the session expire one hour
// after the fake clock's present time.
Json sessionJson(const char* access, const char* refresh, int expiresIn = 3600) {
    return {{"access_token", access}, {"refresh_token", refresh}, {"expires_in", expiresIn}};
}

// The braces nest an array holding one object, which is why a test can change the plan through
// ["subscriptions"][0]["plan_code"].
const Json kSubscriptions = {{"subscriptions",
                              {{{"id", "s1"},
                                {"plan_code", "pro"},
                                {"status", "active"},
                                {"start_at", "2026-01-01T00:00:00Z"},
                                {"end_at", "2027-01-01T00:00:00Z"}}}}};

// A missing key gives "<missing>", so a comparison fails with a readable text. A member that is
// present but not a string makes get throw.
QString member(const nlohmann::ordered_json& json, const char* key) {
    return json.contains(key) ? QString::fromStdString(json.at(key).get<std::string>())
                              : QStringLiteral("<missing>");
}

// For lines that end in an error text the test does not want to spell out; LogCapture::printed
// serves where the whole line is known.
bool printedStartingWith(const LogCapture& log, const QString& prefix) {
    const QStringList prints = log.prints();
    return std::any_of(prints.cbegin(), prints.cend(),
                       [&prefix](const QString& print) { return print.startsWith(prefix); });
}

// Gives the code of a failure of type E, or a marker text when the call succeeded or failed with
// another type, so one comparison checks both type and code. An ApiException carries its code in
// message(), for example "not_authenticated"; the other types used here have code().
template <typename E, typename T> QString codeOf(const Outcome<T>& outcome) {
    const std::optional<E> failure = failureAs<E>(outcome);
    if (!failure) {
        return QStringLiteral("<no failure of that type>");
    }
    if constexpr (std::is_same_v<E, ApiException>) {
        return failure->message();
    } else {
        return failure->code();
    }
}

} // namespace

// The provider is not built in init but by make() inside a test, because many tests must seed the
// stores or choose a build address before it is constructed.
class AccountProviderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Session store and token refresh
    void storedSession_data();
    void storedSession();
    void buildAddressReplacesAStoredOne_data();
    void buildAddressReplacesAStoredOne();
    void cachesAtStart_data();
    void cachesAtStart();
    void expiringRequestsShareOneRefresh();
    void rejectedRequestIsRefreshedAndRetriedOnce_data();
    void rejectedRequestIsRefreshedAndRetriedOnce();
    void rejectedRefreshTriesTheStoredToken_data();
    void rejectedRefreshTriesTheStoredToken();
    void unreachableRefreshStillSendsTheRequest();
    void rejectionDebounce_data();
    void rejectionDebounce();
    void reconnectingEngineNeverCounts();
    void lateAnswersAfterLeavingTheServer_data();
    void lateAnswersAfterLeavingTheServer();
    void aRefreshBelongsToItsSession_data();
    void aRefreshBelongsToItsSession();
    void singleFlightOperationsEndWithATimeOut_data();
    void singleFlightOperationsEndWithATimeOut();
    void signOutDeletesEveryEntry();

    // Sign-in operations and account wrappers
    void successfulSignIn_data();
    void successfulSignIn();
    void signInFailures_data();
    void signInFailures();
    void signInWithoutServerAddress();
    void failedSecretWriteKeepsTheSessionForThisRun_data();
    void failedSecretWriteKeepsTheSessionForThisRun();
    void signUpProof_data();
    void signUpProof();
    void passphraseSignUpGivesTheNewAccount();
    void loginCodeRequestCreatesNoSession();
    void adoptAndApproveQrSignIn();
    void setServerUrl();
    void webOrigin_data();
    void webOrigin();
    void readWrappers();
    void wrappersWhileSignedOut();
    void accountChangesRefreshTheRecord();
    void subscriptionBelongsToItsAccount_data();
    void subscriptionBelongsToItsAccount();
    void syncTellsTheOutcome_data();
    void syncTellsTheOutcome();
    void failedSettingsWritesArePrinted();

private:
    // A provider of the fake control plane's address, not loaded.
    AccountProvider& make(const QString& defaultBaseUrl = {});
    // How the stores answer, for a test that runs both ways.
    void _answer(AnswerTiming timing) {
        // Both stores are switched together, so a test meets one timing throughout. Call it before
        // make(), so that the provider's first access already sees it.
        _settings->timing = timing;
        _secrets->timing = timing;
    }
    Session sessionFor(std::chrono::seconds lifetime, const QString& access = "acc-1",
                       const QString& refresh = "ref-1") const;
    // Signed in through a QR session, with the account record and subscription fetched.
    void signIn(const Session& session);
    void storeSecrets(const QString& access, const QString& refresh,
                      const std::optional<QString>& expiry);
    qsizetype requestsTo(const QByteArray& path) const;
    QList<RecordedRequest> requestsOf(const QByteArray& path) const;

    // The provider is given references to the stores, the clock, the device ids and the network
    // manager, so these must outlive it. It is declared last, and cleanup also resets it first.
    std::unique_ptr<EngineFixture> _engine;
    std::unique_ptr<FakeControlPlane> _server;
    std::unique_ptr<FakeClock> _clock;
    std::unique_ptr<MemorySettingsStore> _settings;
    std::unique_ptr<MemorySecretStore> _secrets;
    std::unique_ptr<FakeDeviceFacts> _facts;
    std::unique_ptr<DeviceIdService> _deviceIds;
    std::unique_ptr<AccountProvider> _account;
    // Outlives every test: replies still in flight when a test ends belong to it.
    QNetworkAccessManager* _network = nullptr;
};

void AccountProviderTest::initTestCase() {
    UserAgent::init();
    _network = new QNetworkAccessManager(this);
}

// Gives every row new stores, a new server and a standing set of answers under which signing in
// succeeds. A test replaces an answer with on(), or puts one in front of it with once().
void AccountProviderTest::init() {
    _engine = std::make_unique<EngineFixture>();
    _server = std::make_unique<FakeControlPlane>();
    _clock = std::make_unique<FakeClock>();
    _settings = std::make_unique<MemorySettingsStore>();
    _secrets = std::make_unique<MemorySecretStore>();
    _facts = std::make_unique<FakeDeviceFacts>();
    // The proof key is fixed so that signUpProof can compare the proof of a known nonce with a
    // constant.
    _deviceIds = std::make_unique<DeviceIdService>(*_secrets, *_facts, kProofKey);
    // The bridge holds this token statically, so the token of an earlier row would otherwise still
    // be there.
    TavrikBridge::setPolicyAccessToken(QString());

    // The refresh answers with acc-new and the login with acc-1, so an Authorization header shows
    // which of the two a request's token came from.
    _server->on("POST", "/v1/auth/refresh",
                FakeResponse::json(200, sessionJson("acc-new", "ref-new")));
    _server->on("POST", "/v1/auth/login", FakeResponse::json(200, sessionJson("acc-1", "ref-1")));
    _server->on("POST", "/v1/auth/challenge", FakeResponse::json(200, {{"nonce", "nonce-1"}}));
    _server->on("GET", "/v1/me",
                FakeResponse::json(200, {{"account_id", "acct-7"}, {"email", "a@b.c"}}));
    _server->on("GET", "/v1/me/billing/subscription", FakeResponse::json(200, kSubscriptions));
    _server->on("GET", "/v1/me/config",
                FakeResponse::json(200, {{"nodes", Json::array()}}).withHeader("ETag", "e1"));
    _server->on("GET", "/v1/me/devices", FakeResponse::json(200, {{"devices", Json::array()}}));
}

// The order matters: the provider goes first, then the server, and then pending events run so that
// the interrupted coroutines can finish. Only after that are the device ids and the engine
// released, since the provider was using them.
void AccountProviderTest::cleanup() {
    _account.reset();
    // Requests still open end with the server; their coroutines find the provider gone.
    _server.reset();
    QCoreApplication::processEvents();
    // Checked after the provider is gone and the events have run, when nobody is left to hand a
    // result back to the engine.
    QVERIFY(_engine->engine().outstandingResults() == 0);
    _deviceIds.reset();
    _engine.reset();
}

// Tests that check what is read at start call load() themselves. An empty defaultBaseUrl means a
// build without an address of its own.
AccountProvider& AccountProviderTest::make(const QString& defaultBaseUrl) {
    _account = std::make_unique<AccountProvider>(*_settings, *_secrets, *_network, *_clock,
                                                 *_deviceIds, QStringList(), defaultBaseUrl);
    return *_account;
}

// The expiry counts from the fake clock: a session of 3600 s has 59 s left after the clock is
// advanced by 3600s - 59s.
Session AccountProviderTest::sessionFor(std::chrono::seconds lifetime, const QString& access,
                                        const QString& refresh) const {
    return Session{access, refresh, _clock->wallNow() + lifetime};
}

// Uses the provider a test has already made, or makes one. The address is set before the session
// is adopted, because a change of address signs out.
void AccountProviderTest::signIn(const Session& session) {
    AccountProvider& account = _account ? *_account : make();
    runTask(account.setServerUrl(_server->baseUrl())).get();
    QVERIFY(runTask(account.adoptSession(session)).get());
    // The subscription arrives after adoptSession has returned. Waiting for it keeps that
    // background fetch from mixing with the answers and request counts the test sets up next.
    QTRY_VERIFY_WITH_TIMEOUT(account.subscription().has_value(), 3000);
}

// Writes straight into the secret store, past the provider. A null token or an absent expiry
// leaves its entry out; an empty, non-null token would be stored as an empty entry.
void AccountProviderTest::storeSecrets(const QString& access, const QString& refresh,
                                       const std::optional<QString>& expiry) {
    if (!access.isNull()) {
        _secrets->values().insert(kAccessKey, access);
    }
    if (!refresh.isNull()) {
        _secrets->values().insert(kRefreshKey, refresh);
    }
    if (expiry) {
        _secrets->values().insert(kExpiresKey, *expiry);
    }
}

// The order is the order of sending: tests read [0] as the first attempt and last() as the retry.
QList<RecordedRequest> AccountProviderTest::requestsOf(const QByteArray& path) const {
    return _server->requestsTo(path);
}

qsizetype AccountProviderTest::requestsTo(const QByteArray& path) const {
    return requestsOf(path).size();
}

// Session store and token refresh

void AccountProviderTest::storedSession_data() {
    addAnswerTimingColumn();
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("found");
    // The helper fills the timing column itself and runs these cases for the answer timings, so
    // each row here gives only the two remaining columns.
    addAnswerTimingRows([](const auto& row) {
        row("secret store") << "secret store" << true;
        row("plain copy in the settings") << "settings" << true;
        row("refresh token missing") << "incomplete" << false;
    });
}

// How the stored session is read is the session store's; here: what the account makes of it.
void AccountProviderTest::storedSession() {
    QFETCH(AnswerTiming, timing);
    _answer(timing);
    QFETCH(QString, where);
    QFETCH(bool, found);

    _settings->setString(kServerUrlKey, _server->baseUrl());
    const QString expiry = QStringLiteral("2026-03-01T13:00:00.000");
    if (where == QLatin1String("settings")) {
        _settings->setString(kAccessKey, "acc-s");
        _settings->setString(kRefreshKey, "ref-s");
        _settings->setString(kExpiresKey, expiry);
    } else {
        // For the incomplete case the refresh token is null and so not stored: the access token
        // and expiry are there, but they alone do not make a session.
        storeSecrets("acc-s", found ? QStringLiteral("ref-s") : QString(), expiry);
    }
    AccountProvider& account = make();
    QSignalSpy changed(&account, &AccountProvider::changed);
    runTask(account.load()).get();
    QVERIFY(account.loaded());
    QVERIFY(changed.count() >= 1);
    QCOMPARE(account.session().has_value(), found);
    QCOMPARE(account.signedIn(), found);
    if (!found) {
        // A session that could not be completed must not leave its access token with the engine
        // either.
        QCOMPARE(TavrikBridge::policyAccessToken(), QString());
        return;
    }
    QCOMPARE(account.session()->accessToken, QStringLiteral("acc-s"));
    QCOMPARE(account.session()->refreshToken, QStringLiteral("ref-s"));
    QCOMPARE(account.session()->expiresAt, *parseIsoTime(expiry));
    QCOMPARE(TavrikBridge::policyAccessToken(), QStringLiteral("acc-s"));
    // In the settings case nothing was put into the secret store beforehand, so finding ref-s
    // there shows that load() moved the plain copy into it.
    QCOMPARE(_secrets->value(kRefreshKey), QStringLiteral("ref-s"));

    // Signed in: the account record follows in the background.
    QTRY_VERIFY_WITH_TIMEOUT(account.subscription().has_value(), 3000);
    QCOMPARE(account.me()->accountId, QStringLiteral("acct-7"));
    QVERIFY(
        _settings->getString(kMeCacheKey)->contains(QStringLiteral("\"account_id\":\"acct-7\"")));
}

// The table is built before init has run for a row, so the server's address is not known yet;
// "<fake>" marks its place until the test resolves it.
void AccountProviderTest::buildAddressReplacesAStoredOne_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("buildDefault");
    QTest::addColumn<bool>("wiped");
    const QString fake = QStringLiteral("<fake>");
    QTest::addRow("different") << FakeControlPlane::refusingBaseUrl() << fake << true;
    QTest::addRow("equal") << fake << fake << false;
    QTest::addRow("no build address") << fake << QString() << false;
    // A first start: there is no earlier address to differ from, so the build's address is taken
    // without wiping anything.
    QTest::addRow("nothing stored") << QString() << fake << false;
}

void AccountProviderTest::buildAddressReplacesAStoredOne() {
    QFETCH(QString, stored);
    QFETCH(QString, buildDefault);
    QFETCH(bool, wiped);
    const auto resolve = [this](const QString& text) {
        return text == QLatin1String("<fake>") ? _server->baseUrl() : text;
    };
    if (!stored.isNull()) {
        _settings->setString(kServerUrlKey, resolve(stored));
    }
    // No expiry is stored, and the rows that are not wiped still expect to be signed in: a session
    // without a stored expiry counts.
    storeSecrets("acc-s", "ref-s", std::nullopt);
    _settings->setString(kMeCacheKey, R"({"account_id":"old"})");

    LogCapture log;
    // The leading space checks the trimming. With an empty build address the argument is a single
    // space, which must count as no address, so the stored one stays.
    AccountProvider& account = make(QStringLiteral(" ") + resolve(buildDefault));
    runTask(account.load()).get();
    // A build address wins over the stored one, and only a build without one keeps what was
    // stored.
    const QString expected = buildDefault.isEmpty() ? resolve(stored) : _server->baseUrl();
    QCOMPARE(account.serverUrl(), std::optional<QString>(expected));
    QCOMPARE(_settings->getString(kServerUrlKey), std::optional<QString>(expected));
    QCOMPARE(account.service()->baseUrl(), expected);
    const QString line = QStringLiteral("contour changed to ") + _server->baseUrl() +
                         QStringLiteral(" — wiping prior control-plane session, me-cache and "
                                        "config cache (tavrik-nq9mq)");
    QCOMPARE(log.contains(line), wiped);
    QCOMPARE(account.signedIn(), !wiped);
    QCOMPARE(_secrets->has(kRefreshKey), !wiped);
    if (wiped) {
        QVERIFY(!account.me());
        QVERIFY(!_settings->contains(kMeCacheKey));
    } else {
        // The session that was kept also works: the account data is fetched with it from the
        // resolved address.
        QTRY_VERIFY_WITH_TIMEOUT(account.subscription().has_value(), 3000);
    }
}

void AccountProviderTest::cachesAtStart_data() {
    QTest::addColumn<QString>("meCache");
    QTest::addColumn<QString>("configCache");
    QTest::addColumn<bool>("readable");
    QTest::addRow("readable") << R"({"account_id":"a-9"})"
                              << R"({"nodes":[]})" << true;
    QTest::addRow("unreadable") << "not json"
                                << "{nodes" << false;
}

// The cached account record and configuration stand until the first fetches; the rules of the
// configuration cache are the feed's.
void AccountProviderTest::cachesAtStart() {
    QFETCH(QString, meCache);
    QFETCH(QString, configCache);
    QFETCH(bool, readable);
    // Neither an address nor a session is stored, so nothing can be fetched and whatever the
    // account shows after load() comes from these caches.
    _settings->setString(kMeCacheKey, meCache);
    _settings->setString(kConfigCacheKey, configCache);
    _settings->setString(kConfigEtagKey, "e-old");
    AccountProvider& account = make();
    runTask(account.load()).get();

    QCOMPARE(account.me().has_value(), readable);
    QCOMPARE(account.config().has_value(), readable);
    // The ETag is only of use together with the configuration it names. If it were sent without
    // one, a 304 would leave the client with no configuration at all.
    QCOMPARE(account.configEtag(), readable ? std::optional<QString>("e-old") : std::nullopt);
    if (readable) {
        QCOMPARE(account.me()->accountId, QStringLiteral("a-9"));
    }
}

// Two requests that both find the token about to expire must share one refresh, because a refresh
// token may be spent only once. Both then go out with the new token.
void AccountProviderTest::expiringRequestsShareOneRefresh() {
    signIn(sessionFor(3600s));
    AccountProvider& account = *_account;
    // The delay keeps the refresh open long enough for the second request to find it under way.
    _server->on("POST", "/v1/auth/refresh",
                FakeResponse::json(200, sessionJson("acc-2", "ref-2")).after(50ms));
    // Leaves 59 s of the token's 3600 s, near enough to the end for the provider to refresh before
    // sending.
    _clock->advance(3600s - 59s);

    // Both calls are started before either is waited for; waiting for the first straight away
    // would let it finish its refresh alone.
    RunningTask<QList<TunnelDevice>> first(account.listDevices());
    RunningTask<QList<TunnelDevice>> second(account.listDevices());
    QVERIFY(first.wait().succeeded());
    QVERIFY(second.wait().succeeded());

    QCOMPARE(requestsTo("/v1/auth/refresh"), 1);
    QCOMPARE(member(requestsOf("/v1/auth/refresh")[0].json(), "refresh_token"), QString("ref-1"));
    const QList<RecordedRequest> devices = requestsOf("/v1/me/devices");
    QCOMPARE(devices.size(), 2);
    for (const RecordedRequest& request : devices) {
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer acc-2"));
    }
    QCOMPARE(account.session()->accessToken, QStringLiteral("acc-2"));
    QCOMPARE(_secrets->value(kRefreshKey), QStringLiteral("ref-2"));
    QCOMPARE(TavrikBridge::policyAccessToken(), QStringLiteral("acc-2"));

    // Fresh again: no refresh before the next request.
    QVERIFY(runTask(account.listDevices()).succeeded());
    // The new token runs for 3600 s from the advanced clock, so the third request needs no refresh
    // and the count stays at 1.
    QCOMPARE(requestsTo("/v1/auth/refresh"), 1);
}

void AccountProviderTest::rejectedRequestIsRefreshedAndRetriedOnce_data() {
    QTest::addColumn<int>("rejections");
    QTest::addRow("once") << 1;
    QTest::addRow("twice") << 2;
}

// With one rejection the order is 401, refresh, 200. With two it is 401, refresh, 401, and the
// second 401 goes to the caller. Either way there are two device requests and one refresh, so a
// server that keeps rejecting cannot cause a loop.
void AccountProviderTest::rejectedRequestIsRefreshedAndRetriedOnce() {
    QFETCH(int, rejections);
    signIn(sessionFor(3600s));
    for (int i = 0; i < rejections; ++i) {
        _server->once("GET", "/v1/me/devices", FakeResponse::json(401, Json::object()));
    }
    const Outcome<QList<TunnelDevice>> outcome = runTask(_account->listDevices());
    QCOMPARE(requestsTo("/v1/auth/refresh"), 1);
    const QList<RecordedRequest> devices = requestsOf("/v1/me/devices");
    QCOMPARE(devices.size(), 2);
    QCOMPARE(devices[0].header("Authorization"), QByteArray("Bearer acc-1"));
    QCOMPARE(devices[1].header("Authorization"), QByteArray("Bearer acc-new"));
    if (rejections == 1) {
        QVERIFY(outcome.succeeded());
    } else {
        const auto failure = failureAs<ApiException>(outcome);
        QVERIFY(failure);
        QCOMPARE(failure->statusCode(), 401);
    }
    // The session is never dropped by the wrapper itself.
    QVERIFY(_account->signedIn());
}

// Both rows begin with ref-1 in memory and have it refused. What differs is whether the secret
// store holds another token worth trying.
void AccountProviderTest::rejectedRefreshTriesTheStoredToken_data() {
    QTest::addColumn<QString>("storedRefresh");
    QTest::addColumn<bool>("recovers");
    QTest::addRow("another instance stored a newer token") << "ref-other" << true;
    QTest::addRow("the stored token is the rejected one") << "ref-1" << false;
}

void AccountProviderTest::rejectedRefreshTriesTheStoredToken() {
    QFETCH(QString, storedRefresh);
    QFETCH(bool, recovers);
    signIn(sessionFor(3600s));
    // Changed behind the provider's back, as a second running instance would do it; the session in
    // memory still holds ref-1.
    _secrets->values().insert(kAccessKey, "acc-other");
    _secrets->values().insert(kRefreshKey, storedRefresh);
    // Only ref-other is accepted. In the recovering row ref-1 gets 401, the stored ref-other gets
    // acc-3 and ref-3, and the device request is repeated with acc-3.
    _server->on("POST", "/v1/auth/refresh", [](const RecordedRequest& request) {
        return member(request.json(), "refresh_token") == QLatin1String("ref-other")
                   ? FakeResponse::json(200, sessionJson("acc-3", "ref-3"))
                   : FakeResponse::json(401, Json::object());
    });
    _server->once("GET", "/v1/me/devices", FakeResponse::json(401, Json::object()));

    const Outcome<QList<TunnelDevice>> outcome = runTask(_account->listDevices());
    if (recovers) {
        QVERIFY(outcome.succeeded());
        QCOMPARE(requestsTo("/v1/auth/refresh"), 2);
        QCOMPARE(member(requestsOf("/v1/auth/refresh")[1].json(), "refresh_token"),
                 QString("ref-other"));
        QCOMPARE(_account->session()->refreshToken, QStringLiteral("ref-3"));
        QCOMPARE(_secrets->value(kRefreshKey), QStringLiteral("ref-3"));
        QCOMPARE(requestsOf("/v1/me/devices").last().header("Authorization"),
                 QByteArray("Bearer acc-3"));
    } else {
        // The stored token equals the one just refused, so trying it would only repeat the
        // refusal: one refresh request, and the failure goes to the caller. The session stays,
        // since a single rejection does not sign out.
        QCOMPARE(codeOf<AuthException>(outcome), QStringLiteral("refresh_rejected"));
        QCOMPARE(requestsTo("/v1/auth/refresh"), 1);
        QCOMPARE(_account->session()->refreshToken, QStringLiteral("ref-1"));
    }
}

// A refresh that fails with 502 says nothing about the session. With 10 s left the old token is
// still valid, so the request goes out with it and succeeds.
void AccountProviderTest::unreachableRefreshStillSendsTheRequest() {
    signIn(sessionFor(3600s));
    _server->on("POST", "/v1/auth/refresh", FakeResponse::text(502, "bad gateway"));
    _clock->advance(3590s);
    QVERIFY(runTask(_account->listDevices()).succeeded());
    QCOMPARE(requestsOf("/v1/me/devices").last().header("Authorization"),
             QByteArray("Bearer acc-1"));
    QCOMPARE(_account->session()->accessToken, QStringLiteral("acc-1"));
}

// Times are seconds after the start, and successAt -1 means no success. The 90 s count from the
// first rejection on record, not from the latest: in 0, 89, 90 the third signs out although it
// follows the second by one second. After the success at 50 the rejection at 89 is the first
// again, and 100 is only 11 s later.
void AccountProviderTest::rejectionDebounce_data() {
    QTest::addColumn<QList<int>>("rejections");
    QTest::addColumn<int>("successAt");
    QTest::addColumn<bool>("signedOut");
    QTest::addRow("89 s apart") << QList<int>{0, 89} << -1 << false;
    QTest::addRow("a third at 90 s") << QList<int>{0, 89, 90} << -1 << true;
    QTest::addRow("the second at 90 s") << QList<int>{0, 90} << -1 << true;
    QTest::addRow("well after the first") << QList<int>{0, 600} << -1 << true;
    QTest::addRow("a success in between starts over") << QList<int>{0, 89, 100} << 50 << false;
}

// Plays the rejections at their times and checks that only a rejection confirmed after 90 s signs
// out, that the ones before it are printed as absorbed, and that a successful request in between
// clears the record.
void AccountProviderTest::rejectionDebounce() {
    QFETCH(QList<int>, rejections);
    QFETCH(int, successAt);
    QFETCH(bool, signedOut);
    signIn(sessionFor(3600s));
    AccountProvider& account = *_account;
    // The record and the refresh are both refused, so each refreshMe ends in an auth rejection.
    // The device list still answers, which is what the success in between uses.
    _server->on("GET", "/v1/me", FakeResponse::json(401, Json::object()));
    _server->on("POST", "/v1/auth/refresh", FakeResponse::json(401, Json::object()));
    LogCapture log;
    QSignalSpy changed(&account, &AccountProvider::changed);

    const Clock::MonoTime start = _clock->monotonicNow();
    // Moves to a time counted from the start, so the rows can give absolute seconds whatever the
    // clock has already been advanced by.
    const auto moveTo = [&](int second) {
        _clock->advance(start + std::chrono::seconds(second) - _clock->monotonicNow());
    };
    bool succeeded = false;
    for (const int at : rejections) {
        // Made once, before the first rejection that lies later than successAt.
        if (successAt >= 0 && !succeeded && successAt < at) {
            moveTo(successAt);
            QVERIFY(runTask(account.listDevices()).succeeded());
            succeeded = true;
        }
        // Checked before each rejection, so a sign-out that comes too early fails here and not
        // only at the end.
        QVERIFY(account.signedIn());
        moveTo(at);
        runTask(account.refreshMe()).get();
    }

    QCOMPARE(!account.signedIn(), signedOut);
    QCOMPARE(log.printed(kReconfirmed), signedOut);
    // Each rejection is absorbed except the one that signs out: 0, 89, 90 gives two absorbed lines
    // and one confirmation.
    QCOMPARE(log.prints().count(kAbsorbed), rejections.size() - (signedOut ? 1 : 0));
    if (signedOut) {
        QVERIFY(!account.session());
        QVERIFY(!account.me());
        QVERIFY(!_secrets->has(kRefreshKey));
        QCOMPARE(TavrikBridge::policyAccessToken(), QString());
        // The sign-out is told once, although it clears the session, the record and the stored
        // entries. Absorbed rejections are not told at all.
        QCOMPARE(changed.count(), 1);
    } else {
        QCOMPARE(changed.count(), 0);
    }
}

// While the engine reports that it is reconnecting, a rejection is neither counted nor printed,
// however often it comes.
void AccountProviderTest::reconnectingEngineNeverCounts() {
    signIn(sessionFor(3600s));
    AccountProvider& account = *_account;
    _server->on("GET", "/v1/me", FakeResponse::json(401, Json::object()));
    _server->on("POST", "/v1/auth/refresh", FakeResponse::json(401, Json::object()));
    _engine->engine().setResult("TavrikGetConnectionState", "reconnecting");
    LogCapture log;

    // The rejections come at 0, 100 and 200 s. Had they counted, the second would already have
    // signed out, being more than 90 s after the first.
    for (int i = 0; i < 3; ++i) {
        runTask(account.refreshMe()).get();
        _clock->advance(100s);
    }
    QVERIFY(account.signedIn());
    QVERIFY(!log.printed(kAbsorbed));

    // No rejection was recorded meanwhile: the next genuine one is only the first.
    _engine->engine().setResult("TavrikGetConnectionState", std::nullopt);
    // This comes 300 s after the first ignored rejection. If that one had been kept, this call
    // would sign out instead of being absorbed.
    runTask(account.refreshMe()).get();
    QVERIFY(account.signedIn());
    QCOMPARE(log.prints().count(kAbsorbed), 1);
    _clock->advance(90s);
    runTask(account.refreshMe()).get();
    QVERIFY(!account.signedIn());
}

void AccountProviderTest::lateAnswersAfterLeavingTheServer_data() {
    QTest::addColumn<QString>("what");
    QTest::newRow("refresh") << "refresh";
    QTest::newRow("account record") << "account record";
    QTest::newRow("sign-in") << "sign-in";
}

// A change of server address signs out; what the previous server still answers must not sign the
// client in again or write the previous account back.
void AccountProviderTest::lateAnswersAfterLeavingTheServer() {
    QFETCH(QString, what);
    AccountProvider& account = make();
    QByteArray slowPath;
    // Only the operation of the current row is started. It lives out here because it has to stay
    // open across the change of address and is waited for afterwards.
    std::optional<RunningTask<bool>> signingIn;
    std::optional<RunningTask<QList<TunnelDevice>>> requesting;
    std::optional<RunningTask<void>> fetching;
    if (what == QLatin1String("sign-in")) {
        runTask(account.setServerUrl(_server->baseUrl())).get();
        slowPath = "/v1/auth/login";
        _server->on("POST", slowPath,
                    FakeResponse::json(200, sessionJson("acc-late", "ref-late")).after(150ms));
        signingIn.emplace(account.login("a@b.c", "en", "pw"));
    } else {
        signIn(sessionFor(3600s));
        _settings->remove(kMeCacheKey);
        if (what == QLatin1String("refresh")) {
            slowPath = "/v1/auth/refresh";
            _server->on("POST", slowPath,
                        FakeResponse::json(200, sessionJson("acc-late", "ref-late")).after(150ms));
            _server->once("GET", "/v1/me/devices", FakeResponse::json(401, Json::object()));
            requesting.emplace(account.listDevices());
        } else {
            slowPath = "/v1/me";
            _server->on("GET", slowPath,
                        FakeResponse::json(200, {{"account_id", "acct-late"}}).after(150ms));
            fetching.emplace(account.refreshMe());
        }
    }
    // The address may change only once the slow request has reached the server. Signing in has
    // already fetched the account record once, so that row waits for a second request and the
    // others for the first.
    QTRY_COMPARE_WITH_TIMEOUT(requestsTo(slowPath), 1 + (what == QLatin1String("account record")),
                              3000);
    runTask(account.setServerUrl(FakeControlPlane::refusingBaseUrl())).get();
    QVERIFY(!account.signedIn());

    if (signingIn) {
        // A sign-in overtaken by the change ends as false but leaves no error, since it did not
        // fail for a reason the user should be shown.
        QCOMPARE(signingIn->wait().get(), false);
        QVERIFY(!account.busy());
        QVERIFY(!account.loginError());
    } else if (requesting) {
        // The refresh did bring a token, but the session it was for is gone, so the request is
        // given up and not repeated.
        QCOMPARE(codeOf<AuthException>(requesting->wait()), QStringLiteral("not_logged_in"));
    } else {
        // Fetching the record ends without a failure; its answer is simply dropped, as the checks
        // below confirm.
        QVERIFY(fetching->wait().succeeded());
    }
    QVERIFY(!account.session());
    QVERIFY(!account.me());
    QVERIFY(!_settings->contains(kMeCacheKey));
    QVERIFY(!_secrets->has(kAccessKey));
    QVERIFY(!_secrets->has(kRefreshKey));
    QCOMPARE(TavrikBridge::policyAccessToken(), QString());
}

void AccountProviderTest::aRefreshBelongsToItsSession_data() {
    QTest::addColumn<int>("oldRefreshStatus");
    QTest::addRow("the old refresh succeeds late") << 200;
    QTest::addRow("the old refresh is refused late") << 401;
}

// A quick sign-out and sign-in while the first account's refresh is on its way: the second
// account's refresh is its own, and the late answer of the first spends no token of the second.
void AccountProviderTest::aRefreshBelongsToItsSession() {
    // Runs with the old refresh answered late by 200 or by 401. In both cases the second account
    // must keep its own tokens, and the first account's request must end in an AuthException.
    QFETCH(int, oldRefreshStatus);
    signIn(sessionFor(3600s, "acc-a", "ref-a"));
    AccountProvider& account = *_account;
    // Answers by the token presented. The answer to ref-a is held back for 500 ms, which gives the
    // second account time to sign in and refresh first.
    _server->on("POST", "/v1/auth/refresh", [oldRefreshStatus](const RecordedRequest& request) {
        const QString token = member(request.json(), "refresh_token");
        if (token == QLatin1String("ref-a")) {
            FakeResponse late = oldRefreshStatus == 200
                                    ? FakeResponse::json(200, sessionJson("acc-a2", "ref-a2"))
                                    : FakeResponse::json(401, Json::object());
            return late.after(500ms);
        }
        if (token == QLatin1String("ref-b")) {
            return FakeResponse::json(200, sessionJson("acc-b2", "ref-b2"));
        }
        return FakeResponse::json(401, Json::object());
    });
    _server->once("GET", "/v1/me/devices", FakeResponse::json(401, Json::object()));
    RunningTask<QList<TunnelDevice>> oldRequest(account.listDevices());
    // The first refresh must be on its way before the sign-out; otherwise the two sessions would
    // not overlap.
    QTRY_COMPARE(requestsTo("/v1/auth/refresh"), 1);

    runTask(account.logout()).get();
    QVERIFY(runTask(account.adoptSession(sessionFor(3600s, "acc-b", "ref-b"))).get());
    _server->once("GET", "/v1/me/devices", FakeResponse::json(401, Json::object()));
    LogCapture log;
    // The second account's request is rejected once and needs a refresh. It must start one with
    // ref-b and not join the one still open for ref-a.
    QVERIFY(runTask(account.listDevices()).succeeded());
    QCOMPARE(requestsOf("/v1/me/devices").last().header("Authorization"),
             QByteArray("Bearer acc-b2"));

    QVERIFY(failureAs<AuthException>(oldRequest.wait()));
    // One refresh for each account. In the 401 row a third would mean that the first account's
    // refusal had fallen back on the stored token, which by now belongs to the second account.
    QCOMPARE(requestsTo("/v1/auth/refresh"), 2);
    QCOMPARE(account.session()->refreshToken, QStringLiteral("ref-b2"));
    QCOMPARE(_secrets->value(kRefreshKey), QStringLiteral("ref-b2"));
    QCOMPARE(TavrikBridge::policyAccessToken(), QStringLiteral("acc-b2"));
    // The late refusal does not count towards signing out the second account.
    QVERIFY(!log.printed(kAbsorbed));
}

void AccountProviderTest::singleFlightOperationsEndWithATimeOut_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    // False: the head never comes; true: the head and half the body come, then nothing.
    QTest::addColumn<bool>("bodyStalls");
    // Two kinds of stall for three operations, six rows in all.
    for (const bool bodyStalls : {false, true}) {
        const char* how = bodyStalls ? "body stalls" : "head held";
        QTest::addRow("token refresh, %s", how)
            << QByteArray("POST") << QByteArray("/v1/auth/refresh") << bodyStalls;
        QTest::addRow("configuration, %s", how)
            << QByteArray("GET") << QByteArray("/v1/me/config") << bodyStalls;
        QTest::addRow("locations, %s", how)
            << QByteArray("GET") << QByteArray("/v1/locations") << bodyStalls;
    }
}

// A request that times out ends its shared operation like any other failure: the next call asks
// again instead of waiting for an operation that is over.
void AccountProviderTest::singleFlightOperationsEndWithATimeOut() {
    // Each path has its own call, made twice: the first meets the stalled answer and the second
    // the standing one. Should the time-out leave the shared operation marked as running, the
    // second call would not send a request of its own.
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(bool, bodyStalls);
    signIn(sessionFor(3600s));
    AccountProvider& account = *_account;
    const Json noCountries = {{"countries", Json::array()}};
    _server->on("GET", "/v1/locations", FakeResponse::json(200, noCountries));
    _server->on("GET", "/v1/me/locations", FakeResponse::json(200, noCountries));
    // Long enough for the answers that do come on a loaded machine under the sanitizers.
    ScopedHeadTimeout headLimit(600ms);
    ScopedBodyPace bodyLimit(600ms);
    if (bodyStalls) {
        // The stalled body is one that would be accepted if it came whole, so the stall alone
        // makes the operation fail.
        const Json body = path == "/v1/auth/refresh" ? sessionJson("acc-stalled", "ref-stalled")
                          : path == "/v1/me/config"  ? Json{{"nodes", {{{"host", "h:9"}}}}}
                                                     : noCountries;
        _server->once(method, path,
                      FakeResponse::json(200, body).withFault(FakeResponse::Fault::stallMidBody));
    } else {
        _server->once(method, path, FakeResponse::fail(FakeResponse::Fault::holdHead));
    }
    // Signing in may already have asked for this path, so the check at the end counts from here.
    const qsizetype before = requestsTo(path);

    if (path == "/v1/auth/refresh") {
        // Leaves 30 s of the token, so each listDevices begins with a refresh. The first one times
        // out and the request goes out with acc-1; the second one gets acc-new.
        _clock->advance(3600s - 30s);
        // The refresh that timed out is passed over: the old token is tried.
        QVERIFY(runTask(account.listDevices()).succeeded());
        QCOMPARE(account.session()->accessToken, QStringLiteral("acc-1"));
        QVERIFY(runTask(account.listDevices()).succeeded());
        QCOMPARE(account.session()->accessToken, QStringLiteral("acc-new"));
    } else if (path == "/v1/me/config") {
        QCOMPARE(runTask(account.syncConfig()).get(), ConfigSyncOutcome::failed);
        QCOMPARE(runTask(account.syncConfig()).get(), ConfigSyncOutcome::applied);
    } else {
        QVERIFY(failureAs<TransportError>(runTask(account.ensureLocations(true))));
        QVERIFY(runTask(account.ensureLocations(true)).succeeded());
    }
    // One request that timed out and one that was answered.
    QCOMPARE(requestsTo(path), before + 2);
}

void AccountProviderTest::signOutDeletesEveryEntry() {
    signIn(sessionFor(3600s));
    AccountProvider& account = *_account;
    // The address and the routing preference are not the account's data, so they survive a
    // sign-out.
    const QStringList kept{kServerUrlKey, QStringLiteral("tavrik.account.auto_routing_pref")};
    // kAccessKey appears here as a settings key: a plain copy of the token must go as well, not
    // only the entry in the secret store.
    const QStringList wiped{kMeCacheKey,
                            kConfigCacheKey,
                            kConfigEtagKey,
                            QStringLiteral("tavrik.account.location_selection"),
                            kAccessKey,
                            QStringLiteral("policy_personal_rules_v1"),
                            QStringLiteral("split_apps"),
                            QStringLiteral("policy_local_owner_v1")};
    // Entries that signing in did not write get a dummy value, so their absence later shows that
    // they were deleted and not merely never there.
    for (const QString& key : wiped + kept) {
        if (!_settings->contains(key)) {
            _settings->setString(key, QStringLiteral("x"));
        }
    }

    const QString elsewhere = FakeControlPlane::refusingBaseUrl();
    // The sign-out is brought about by a change of address, so it also shows that the new address
    // is stored and not wiped with the rest.
    runTask(account.setServerUrl(elsewhere)).get();
    QVERIFY(!account.signedIn());
    QVERIFY(!account.config());
    QVERIFY(!account.configAttempted());
    QVERIFY(!_secrets->has(kAccessKey));
    QVERIFY(!_secrets->has(kRefreshKey));
    QVERIFY(!_secrets->has(kExpiresKey));
    for (const QString& key : wiped) {
        QVERIFY2(!_settings->contains(key), qPrintable(key));
    }
    for (const QString& key : kept) {
        QVERIFY2(_settings->contains(key), qPrintable(key));
    }
    QCOMPARE(*_settings->getString(kServerUrlKey), elsewhere);
    // The account that had it is gone.
    QVERIFY(!account.subscription());
}

// Sign-in operations and account wrappers

void AccountProviderTest::successfulSignIn_data() {
    addAnswerTimingRows();
}

void AccountProviderTest::successfulSignIn() {
    // Checks the whole effect of a login: the session in memory, in the secret store and with the
    // engine, the account record and configuration fetched with it, and the members of the request
    // body. It runs for each answer timing of the stores.
    QFETCH(AnswerTiming, timing);
    _answer(timing);
    AccountProvider& account = make();
    runTask(account.setServerUrl(_server->baseUrl())).get();
    // With a machine id the request carries that id and the kind "machine_guid"; without one, as
    // in signUpProof, the kind is "cookie".
    _facts->machine = QStringLiteral("machine-1");
    // Collects busy() at each signal. The first must say true and the last false, or a view that
    // follows the signal would miss the start or stay busy.
    QList<bool> busyAtEachChange;
    connect(&account, &AccountProvider::changed, this,
            [&] { busyAtEachChange.append(account.busy()); });

    QVERIFY(runTask(account.login("a@b.c", "fa", "secret")).get());

    QVERIFY(account.signedIn());
    QCOMPARE(account.session()->accessToken, QStringLiteral("acc-1"));
    QCOMPARE(_secrets->value(kAccessKey), QStringLiteral("acc-1"));
    QCOMPARE(_secrets->value(kRefreshKey), QStringLiteral("ref-1"));
    // The expiry is the answer's 3600 s added to the clock, which has not moved since.
    QCOMPARE(*parseIsoTime(_secrets->value(kExpiresKey)), _clock->wallNow() + 3600s);
    QCOMPARE(TavrikBridge::policyAccessToken(), QStringLiteral("acc-1"));
    // Read without waiting: the record and the configuration are there by the time login returns.
    QCOMPARE(account.me()->accountId, QStringLiteral("acct-7"));
    QVERIFY(account.config());
    QCOMPARE(account.configEtag(), std::optional<QString>("e1"));
    QVERIFY(account.configAttempted());
    QVERIFY(!account.busy());
    QVERIFY(!account.loginError());
    QCOMPARE(busyAtEachChange.first(), true);
    QCOMPARE(busyAtEachChange.last(), false);

    // The login may not be the last request, since the record and the configuration are fetched
    // after it; otherwise it is looked up by its path.
    const nlohmann::ordered_json body = _server->lastRequest().path() == "/v1/auth/login"
                                            ? _server->lastRequest().json()
                                            : requestsOf("/v1/auth/login")[0].json();
    QCOMPARE(member(body, "email"), QString("a@b.c"));
    QCOMPARE(member(body, "password"), QString("secret"));
    QCOMPARE(member(body, "language"), QString("fa"));
    QCOMPARE(member(body, "device_id"), QString("machine-1"));
    QCOMPARE(member(body, "hw_id_kind"), QString("machine_guid"));
    QCOMPARE(member(body, "platform"), QString("windows"));
    // A login carries no proof; that belongs to creating an account.
    QVERIFY(!body.contains("attestation_token"));
    // The account record and the configuration were fetched with the new token.
    QCOMPARE(requestsOf("/v1/me")[0].header("Authorization"), QByteArray("Bearer acc-1"));
    QCOMPARE(requestsTo("/v1/me/config"), 1);
}

void AccountProviderTest::signInFailures_data() {
    QTest::addColumn<QString>("serverUrl");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("holdHead");
    QTest::addColumn<QString>("code");
    // Refused credentials and the device limit are ordinary answers and show only in loginError.
    // The other failures are printed as well.
    QTest::addColumn<bool>("printed");
    // A null address stands for the fake server, which does not exist yet while the table is
    // built.
    const QString fake;
    const QByteArray none;
    QTest::addRow("401") << fake << 401 << none << false << "invalid_credentials" << false;
    QTest::addRow("403") << fake << 403 << none << false << "device_limit_reached" << false;
    QTest::addRow("unmapped status") << fake << 500 << none << false << "server_error" << true;
    QTest::addRow("body not JSON")
        << fake << 200 << QByteArray("<html>") << false << "server_error" << true;
    // Valid JSON without the refresh token gives a different code from a body that is not JSON at
    // all.
    QTest::addRow("member missing") << fake << 200 << QByteArray(R"({"access_token":"a"})") << false
                                    << "unexpected_error" << true;
    QTest::addRow("time-out") << fake << 200 << none << true << "network_error" << true;
    QTest::addRow("connection refused")
        << FakeControlPlane::refusingBaseUrl() << 200 << none << false << "network_error" << true;
    // An address with plain http on another host is refused with a code of its own, and the
    // password is not sent.
    QTest::addRow("plain http elsewhere")
        << "http://cp.example.com/api" << 200 << none << false << "insecure_server_url" << true;
}

void AccountProviderTest::signInFailures() {
    QFETCH(QString, serverUrl);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, holdHead);
    QFETCH(QString, code);
    QFETCH(bool, printed);
    // Shortens the wait for the row whose answer never comes; the other rows are answered or
    // refused before it matters.
    ScopedHeadTimeout limit(300ms);
    if (holdHead) {
        _server->on("POST", "/v1/auth/login", FakeResponse::fail(FakeResponse::Fault::holdHead));
    } else {
        // The content type says JSON in every row, so "<html>" is judged by its content and not by
        // its header.
        _server->on("POST", "/v1/auth/login", FakeResponse::text(status, body, "application/json"));
    }
    AccountProvider& account = make();
    runTask(account.setServerUrl(serverUrl.isEmpty() ? _server->baseUrl() : serverUrl)).get();
    LogCapture log;

    QCOMPARE(runTask(account.login("a@b.c", "en", "pw")).get(), false);
    QCOMPARE(account.loginError(), std::optional<QString>(code));
    QVERIFY(!account.busy());
    QVERIFY(!account.session());
    QCOMPARE(printedStartingWith(log, "[account] login failed: "), printed);
    if (code == QLatin1String("insecure_server_url")) {
        QCOMPARE(_server->requestCount(), 0);
    }

    // The next attempt clears the error while it runs; clearLoginError clears it for good.
    QSignalSpy changed(&account, &AccountProvider::changed);
    account.clearLoginError();
    QVERIFY(!account.loginError());
    QCOMPARE(changed.count(), 1);
    // With no error left to clear, nothing changes and nothing is told: the count stays at 1.
    account.clearLoginError();
    QCOMPARE(changed.count(), 1);
}

// Without an address the sign-in operations fail before sending anything. Each reports it in its
// own return type: false from login and the code request, no result from the passphrase sign-up.
void AccountProviderTest::signInWithoutServerAddress() {
    AccountProvider& account = make();
    runTask(account.load()).get();
    QVERIFY(!account.hasServerUrl());
    QSignalSpy changed(&account, &AccountProvider::changed);
    QCOMPARE(runTask(account.login("a@b.c", "en", "pw")).get(), false);
    QCOMPARE(account.loginError(), std::optional<QString>("server_url_missing"));
    // One signal, for the error alone. The provider never became busy; an operation that does send
    // tells twice, as loginCodeRequestCreatesNoSession shows.
    QCOMPARE(changed.count(), 1);
    QVERIFY(!account.busy());
    QCOMPARE(runTask(account.passphraseSignup("en")).get(), std::nullopt);
    QCOMPARE(runTask(account.requestLoginCode("a@b.c")).get(), false);
    QCOMPARE(_server->requestCount(), 0);
}

void AccountProviderTest::failedSecretWriteKeepsTheSessionForThisRun_data() {
    addAnswerTimingRows();
}

void AccountProviderTest::failedSecretWriteKeepsTheSessionForThisRun() {
    // A store that refuses the access token must not undo a login the server has accepted: the
    // user is signed in until the program ends, and the failure is printed.
    QFETCH(AnswerTiming, timing);
    _answer(timing);
    AccountProvider& account = make();
    runTask(account.setServerUrl(_server->baseUrl())).get();
    // Only writes of this one key fail, so the printed line can name it.
    _secrets->setFailure(MemorySecretStore::Op::write, kAccessKey);
    LogCapture log;
    QVERIFY(runTask(account.login("a@b.c", "en", "pw")).get());
    QVERIFY(account.signedIn());
    QVERIFY(!_secrets->has(kAccessKey));
    QVERIFY(log.printed(QStringLiteral("[account] secure storage write failed: ") + kAccessKey +
                        QStringLiteral(" injected write failure\nthrown as SecretStoreError")));
}

void AccountProviderTest::signUpProof_data() {
    QTest::addColumn<bool>("challengeAnswers");
    QTest::addRow("challenge answered") << true;
    QTest::addRow("challenge unavailable") << false;
}

void AccountProviderTest::signUpProof() {
    // The challenge gives the nonce for the proof. If it cannot be had, the sign-up still goes
    // ahead without proof, and one line says why.
    QFETCH(bool, challengeAnswers);
    if (!challengeAnswers) {
        _server->on("POST", "/v1/auth/challenge", FakeResponse::text(503, "down"));
    }
    _server->on("POST", "/v1/auth/register",
                FakeResponse::json(200, sessionJson("acc-r", "ref-r")));
    AccountProvider& account = make();
    runTask(account.setServerUrl(_server->baseUrl())).get();
    LogCapture log;

    QVERIFY(runTask(account.registerAccount("a@b.c", "ru", "pw", "FRIEND")).get());
    const nlohmann::ordered_json body = requestsOf("/v1/auth/register")[0].json();
    QCOMPARE(member(body, "referral_code"), QString("FRIEND"));
    // No machine id is set in this test, so the device is identified by the fallback kind.
    QCOMPARE(member(body, "hw_id_kind"), QString("cookie"));
    const QStringList unavailable =
        log.startingWith(QStringLiteral("signup challenge unavailable, signing up unproven: "));
    if (challengeAnswers) {
        QCOMPARE(member(body, "attestation_provider"), QString("hmac_build"));
        QCOMPARE(member(body, "attestation_token"), QString(QLatin1String(kProofOfNonce1)));
        QCOMPARE(member(body, "attestation_nonce"), QString("nonce-1"));
        QVERIFY(unavailable.isEmpty());
    } else {
        // The members are left out altogether, not sent empty.
        QVERIFY(!body.contains("attestation_provider"));
        QVERIFY(!body.contains("attestation_token"));
        QVERIFY(!body.contains("attestation_nonce"));
        QCOMPARE(unavailable.size(), 1);
        QVERIFY2(unavailable[0].contains(QStringLiteral("HTTP 503")), qPrintable(unavailable[0]));
    }
    QCOMPARE(account.session()->accessToken, QStringLiteral("acc-r"));
}

void AccountProviderTest::passphraseSignUpGivesTheNewAccount() {
    // The answer has no expires_in, and the sign-up must still give a session.
    _server->on("POST", "/v1/auth/passphrase/signup",
                FakeResponse::json(200, {{"access_token", "acc-p"},
                                         {"refresh_token", "ref-p"},
                                         {"account_number", "1234 5678"},
                                         {"passphrase", "apple river"}}));
    // Comes before the standing answer, so the first sign-up fails and the second succeeds. The
    // code in the body becomes the login error; a 403 without a body gives a login
    // "device_limit_reached" instead.
    _server->once("POST", "/v1/auth/passphrase/signup",
                  FakeResponse::json(403, {{"code", "signup_proof_failed"}}));
    AccountProvider& account = make();
    runTask(account.setServerUrl(_server->baseUrl())).get();

    QCOMPARE(runTask(account.passphraseSignup("kk")).get(), std::nullopt);
    QCOMPARE(account.loginError(), std::optional<QString>("signup_proof_failed"));

    const std::optional<PassphraseSignupResult> result =
        runTask(account.passphraseSignup("kk", "R1")).get();
    QVERIFY(result);
    QCOMPARE(result->accountNumber, QStringLiteral("1234 5678"));
    QCOMPARE(result->passphrase, QStringLiteral("apple river"));
    QCOMPARE(account.session()->accessToken, QStringLiteral("acc-p"));
    // The error of the failed first attempt does not outlive the second one.
    QVERIFY(!account.loginError());
}

void AccountProviderTest::loginCodeRequestCreatesNoSession() {
    _server->on("POST", "/v1/auth/login-code/request", FakeResponse::empty(204));
    AccountProvider& account = make();
    runTask(account.setServerUrl(_server->baseUrl())).get();
    QSignalSpy changed(&account, &AccountProvider::changed);
    QVERIFY(runTask(account.requestLoginCode("a@b.c")).get());
    QVERIFY(!account.session());
    QVERIFY(!account.busy());
    // Once for becoming busy and once for being done.
    QCOMPARE(changed.count(), 2);
    // Asking for a code signs nobody in, so no account record or configuration is fetched after
    // it.
    QCOMPARE(_server->requestCount(), 1);

    _server->on("POST", "/v1/auth/login-code/request", FakeResponse::empty(429));
    QCOMPARE(runTask(account.requestLoginCode("a@b.c")).get(), false);
    QCOMPARE(account.loginError(), std::optional<QString>("rate_limited"));
}

void AccountProviderTest::adoptAndApproveQrSignIn() {
    AccountProvider& account = make();
    runTask(account.setServerUrl(_server->baseUrl())).get();
    // While signed out the refusal comes back in the result's failure member and no request is
    // sent.
    QCOMPARE(runTask(account.approveQrLogin("Windows (via QR)", "n-1")).get().failure,
             QStringLiteral("not_logged_in"));
    QCOMPARE(_server->requestCount(), 0);

    QSignalSpy changed(&account, &AccountProvider::changed);
    // Adopting a session does what a login does with its answer: it stores the tokens and has the
    // account record ready on return.
    QVERIFY(runTask(account.adoptSession(sessionFor(3600s, "acc-q", "ref-q"))).get());
    QVERIFY(account.signedIn());
    QCOMPARE(_secrets->value(kAccessKey), QStringLiteral("acc-q"));
    QVERIFY(account.me());
    QVERIFY(changed.count() >= 1);
    QVERIFY(!account.busy());

    _server->on("POST", "/v1/auth/qr/approve", FakeResponse::empty(204));
    const QrApproval approved = runTask(account.approveQrLogin("Windows (via QR)", "n-1")).get();
    QVERIFY(approved.approved);
    QCOMPARE(approved.failure, QString());
    QCOMPARE(_server->lastRequest().header("Authorization"), QByteArray("Bearer acc-q"));
    // Refused: the known codes as they stand, anything else as its text.
    const std::pair<FakeResponse, QString> refusals[] = {
        {FakeResponse::empty(409), QStringLiteral("qr_nonce_used")},
        {FakeResponse::empty(410), QStringLiteral("qr_nonce_expired")},
        {FakeResponse::empty(429), QStringLiteral("qr_approve_rate_limited")},
        {FakeResponse::text(500, "down"), QStringLiteral("ApiException(500): HTTP 500: down")},
    };
    // on() replaces the standing answer, so each turn meets just its own refusal. A refused
    // approval leaves the provider signed in, and the next turn can ask again.
    for (const auto& [answer, failure] : refusals) {
        _server->on("POST", "/v1/auth/qr/approve", answer);
        const QrApproval refused = runTask(account.approveQrLogin("Windows (via QR)", "n-1")).get();
        QVERIFY(!refused.approved);
        QCOMPARE(refused.failure, failure);
    }
}

void AccountProviderTest::setServerUrl() {
    // Addresses are compared after trimming. An equal one changes nothing, a different one signs
    // out and tells once, and an empty one removes the service.
    signIn(sessionFor(3600s));
    AccountProvider& account = *_account;
    QSignalSpy changed(&account, &AccountProvider::changed);

    // The same address between white space: if it were compared as given, it would sign the user
    // out.
    runTask(account.setServerUrl(QStringLiteral("  ") + _server->baseUrl() + QStringLiteral("\n")))
        .get();
    QVERIFY(account.signedIn());
    QCOMPARE(changed.count(), 0);

    runTask(account.setServerUrl(QStringLiteral(" https://cp.example.com/api "))).get();
    QVERIFY(!account.signedIn());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(account.serverUrl(), std::optional<QString>("https://cp.example.com/api"));
    QCOMPARE(account.service()->baseUrl(), QStringLiteral("https://cp.example.com/api"));
    QCOMPARE(*_settings->getString(kServerUrlKey), QStringLiteral("https://cp.example.com/api"));

    // The entry stays in the settings as an empty string. That differs from no entry: an address
    // set to empty does not bring back the build's, as webOrigin shows.
    runTask(account.setServerUrl(QString())).get();
    QVERIFY(!account.service());
    QVERIFY(!account.hasServerUrl());
    QCOMPARE(*_settings->getString(kServerUrlKey), QString());
}

void AccountProviderTest::webOrigin_data() {
    QTest::addColumn<std::optional<QString>>("serverUrl");
    QTest::addColumn<QString>("buildDefault");
    QTest::addColumn<QString>("origin");
    QTest::addRow("ends in /api") << std::optional<QString>("https://x.example/api") << QString()
                                  << "https://x.example";
    // Only an "/api" at the very end is cut off, so this address stays whole.
    QTest::addRow("further path after /api") << std::optional<QString>("https://x.example/api/v2")
                                             << QString() << "https://x.example/api/v2";
    QTest::addRow("no address: the build's") << std::optional<QString>() << "https://b.example/api"
                                             << "https://b.example";
    // An address that was set to empty gives an empty origin; the build's address steps in only
    // when none was set.
    QTest::addRow("empty address") << std::optional<QString>(QString()) << "https://b.example/api"
                                   << "";
}

void AccountProviderTest::webOrigin() {
    QFETCH(std::optional<QString>, serverUrl);
    QFETCH(QString, buildDefault);
    QFETCH(QString, origin);
    // The provider is not loaded, so the build's address must be usable from construction on.
    AccountProvider& account = make(buildDefault);
    if (serverUrl) {
        runTask(account.setServerUrl(*serverUrl)).get();
    }
    QCOMPARE(account.webOrigin(), origin);
}

void AccountProviderTest::readWrappers() {
    // The same wrappers are called twice: first with neither address nor session, where they give
    // neutral values without a request, then signed in with a server that fails, where some pass
    // the failure on and others still give a neutral value.
    AccountProvider& account = make();
    QCOMPARE(runTask(account.listDevices()).get().size(), 0);
    QCOMPARE(runTask(account.listSessions()).get().size(), 0);
    QCOMPARE(runTask(account.deleteDevice("d1")).get(), false);
    // -1 stands for a quota that is not known; 0 would read as used up.
    QCOMPARE(runTask(account.getUsage("30d")).get().quotaRemaining, -1);
    QCOMPARE(runTask(account.getReferrals()).get(), std::nullopt);
    QCOMPARE(_server->requestCount(), 0);

    signIn(sessionFor(3600s));
    _server->on("GET", "/v1/me/devices", FakeResponse::text(500, "down"));
    _server->on("GET", "/v1/me/sessions", FakeResponse::text(500, "down"));
    _server->on("GET", "/v1/me/usage", FakeResponse::text(500, "down"));
    _server->on("DELETE", "/v1/me/devices/d1", FakeResponse::empty(204));
    _server->on("DELETE", "/v1/me/sessions/s1", FakeResponse::empty(500));

    // Signed out, the same call gave an empty list. Signed in, a 500 must reach the caller, or a
    // failed request would look like an account without devices.
    const auto devices = failureAs<ApiException>(runTask(account.listDevices()));
    QVERIFY(devices);
    QCOMPARE(devices->statusCode(), 500);
    // A failure is not "no sessions".
    const auto sessions = failureAs<ApiException>(runTask(account.listSessions()));
    QVERIFY(sessions);
    QCOMPARE(sessions->statusCode(), 500);
    // Usage takes the other way: the 500 turns into an empty report that still names the period
    // asked for.
    const UsageReport usage = runTask(account.getUsage("30d")).get();
    QCOMPARE(usage.period, QStringLiteral("30d"));
    QCOMPARE(usage.totalBytes, 0);
    QCOMPARE(usage.quotaRemaining, -1);
    QVERIFY(usage.plan.isEmpty());
    QVERIFY(usage.series.isEmpty());
    QCOMPARE(runTask(account.deleteDevice("d1")).get(), true);
    // The 500 becomes false, so the caller learns that the session was not revoked but not why.
    QCOMPARE(runTask(account.revokeSession("s1")).get(), false);
    QCOMPARE(runTask(account.getSubscription()).get()->planCode, QStringLiteral("pro"));
}

void AccountProviderTest::wrappersWhileSignedOut() {
    // Goes through the wrappers first without an address and then with an address but no session.
    // Which failure comes depends on the wrapper: changes to the account give StateError or
    // AuthException, other actions an ApiException with not_authenticated.
    AccountProvider& account = make();
    LogCapture log;
    QCOMPARE(codeOf<StateError>(runTask(account.attachEmail("a@b.c", "pw"))),
             QStringLiteral("server_url_missing"));
    QCOMPARE(codeOf<ApiException>(runTask(account.resendVerification("a@b.c"))),
             QStringLiteral("not_authenticated"));
    QCOMPARE(runTask(account.previewReferral("R1")).get(), std::nullopt);
    QVERIFY(log.printed(QStringLiteral("[account] referral preview skipped: no server URL set")));

    // From here on the address is known and only the session is missing, so attachPassphrase and
    // detachEmail report not_logged_in and no longer the address.
    runTask(account.setServerUrl(_server->baseUrl())).get();
    QCOMPARE(codeOf<ApiException>(runTask(account.redeemPromo("P1"))),
             QStringLiteral("not_authenticated"));
    QCOMPARE(failureAs<ApiException>(runTask(account.redeemPromo("P1")))->statusCode(), 401);
    QCOMPARE(codeOf<ApiException>(runTask(account.redeemReferral("R1"))),
             QStringLiteral("not_authenticated"));
    QCOMPARE(codeOf<ApiException>(runTask(account.createTelegramLink())),
             QStringLiteral("not_authenticated"));
    QCOMPARE(codeOf<ApiException>(runTask(account.createWebHandoff())),
             QStringLiteral("not_authenticated"));
    QCOMPARE(codeOf<AuthException>(runTask(account.detachEmail())),
             QStringLiteral("not_logged_in"));
    QCOMPARE(codeOf<AuthException>(runTask(account.attachPassphrase())),
             QStringLiteral("not_logged_in"));
    // Must not be run: if it were, the call would succeed with 1 and codeOf would give its marker
    // text instead of the code.
    const AccountProvider::AccessOperation<int> never = [](QString) -> QCoro::Task<int> {
        co_return 1;
    };
    QCOMPARE(codeOf<AuthException>(runTask(account.withAccessToken(never))),
             QStringLiteral("not_logged_in"));
    // None of the calls so far reached the server, even after the address was set.
    QCOMPARE(_server->requestCount(), 0);

    // Needs only the address.
    _server->on("GET", "/v1/referrals/preview/R1", FakeResponse::text(500, "down"));
    // A failed preview is no error for the caller: it gives no result and prints the reason with
    // the code that was asked for.
    QCOMPARE(runTask(account.previewReferral("R1")).get(), std::nullopt);
    QVERIFY(printedStartingWith(log, "[account] referral preview failed for \"R1\": "));
    _server->on("POST", "/v1/auth/resend-verification", FakeResponse::empty(204));
    // The same call failed above for want of an address; it needs no session.
    QVERIFY(runTask(account.resendVerification("a@b.c")).succeeded());
}

void AccountProviderTest::accountChangesRefreshTheRecord() {
    // A change the server accepts is followed by one fetch of the account record, so that me()
    // shows the new state on return. A refused change fetches nothing.
    signIn(sessionFor(3600s));
    AccountProvider& account = *_account;
    _server->on("GET", "/v1/me",
                FakeResponse::json(200, {{"account_id", "acct-7"}, {"email", "new@b.c"}}));
    // The standing answer is a refusal and the single 204 goes in front of it: the first
    // attachEmail succeeds and the second finds the address taken.
    _server->on("POST", "/v1/me/auth/email", FakeResponse::json(409, Json::object()));
    _server->once("POST", "/v1/me/auth/email", FakeResponse::empty(204));

    // Signing in has already fetched the record, so the steps below are counted from here: +1
    // after the email, still +1 after the refusal, +2 after the passphrase.
    const qsizetype before = requestsTo("/v1/me");
    QVERIFY(runTask(account.attachEmail("new@b.c", "pw")).succeeded());
    QCOMPARE(requestsTo("/v1/me"), before + 1);
    QCOMPARE(account.me()->email, QStringLiteral("new@b.c"));

    QCOMPARE(codeOf<ApiException>(runTask(account.attachEmail("new@b.c", "pw"))),
             QStringLiteral("email_taken"));
    QCOMPARE(requestsTo("/v1/me"), before + 1);

    _server->on("POST", "/v1/me/auth/passphrase",
                FakeResponse::json(200, {{"passphrase", "pear stone"}}));
    QCOMPARE(runTask(account.attachPassphrase()).get(), QStringLiteral("pear stone"));
    QCOMPARE(requestsTo("/v1/me"), before + 2);
}

void AccountProviderTest::subscriptionBelongsToItsAccount_data() {
    QTest::addColumn<QString>("event");
    // Null: no subscription.
    QTest::addColumn<QString>("plan");
    QTest::addRow("sign-out") << "sign-out" << QString();
    QTest::addRow("change of server address") << "server" << QString();
    QTest::addRow("failed fetch") << "failure"
                                  << "pro";
    QTest::addRow("answer naming none") << "none" << QString();
    QTest::addRow("answer naming another") << "another"
                                           << "max";
}

void AccountProviderTest::subscriptionBelongsToItsAccount() {
    // The subscription goes with the account it was fetched for and stays through a failed fetch,
    // but an answer that names none does remove it.
    QFETCH(QString, event);
    QFETCH(QString, plan);
    signIn(sessionFor(3600s));
    AccountProvider& account = *_account;
    QCOMPARE(account.subscription()->planCode, QStringLiteral("pro"));
    const QByteArray path = "/v1/me/billing/subscription";
    QSignalSpy changed(&account, &AccountProvider::changed);

    if (event == QLatin1String("sign-out")) {
        runTask(account.logout()).get();
    } else if (event == QLatin1String("server")) {
        runTask(account.setServerUrl(FakeControlPlane::refusingBaseUrl())).get();
    } else {
        if (event == QLatin1String("failure")) {
            _server->on("GET", path, FakeResponse::text(503, "down"));
        } else if (event == QLatin1String("none")) {
            _server->on("GET", path, FakeResponse::json(200, {{"subscriptions", Json::array()}}));
        } else {
            // A copy, so the shared constant keeps "pro" for the other rows.
            Json other = kSubscriptions;
            other["subscriptions"][0]["plan_code"] = "max";
            _server->on("GET", path, FakeResponse::json(200, other));
        }
        runTask(account.refreshSubscription()).get();
        // A failed fetch changed nothing, so nothing is told.
        QCOMPARE(changed.count(), event == QLatin1String("failure") ? 0 : 1);
    }
    QCOMPARE(account.subscription().has_value(), !plan.isNull());
    // Only the failure and "another" rows get here: the first keeps "pro", the second must show
    // "max".
    if (!plan.isNull()) {
        QCOMPARE(account.subscription()->planCode, plan);
    }
}

void AccountProviderTest::syncTellsTheOutcome_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<ConfigSyncOutcome>("outcome");
    QTest::addRow("signed out") << "signed out" << ConfigSyncOutcome::failed;
    QTest::addRow("control plane unreachable") << "offline" << ConfigSyncOutcome::failed;
    QTest::addRow("up to date") << "304" << ConfigSyncOutcome::unchanged;
    QTest::addRow("changed") << "200" << ConfigSyncOutcome::applied;
}

// What a "Sync now" shows: the outcome, not a success whatever happened.
void AccountProviderTest::syncTellsTheOutcome() {
    QFETCH(QString, state);
    QFETCH(ConfigSyncOutcome, outcome);
    // This row has an address but no session, so the failed outcome comes from the missing session
    // alone.
    if (state == QLatin1String("signed out")) {
        runTask(make().setServerUrl(_server->baseUrl())).get();
    } else {
        signIn(sessionFor(3600s));
    }
    AccountProvider& account = *_account;
    if (state == QLatin1String("offline")) {
        _server->on("GET", "/v1/me/config",
                    FakeResponse::fail(FakeResponse::Fault::dropBeforeHead));
    } else if (state == QLatin1String("304")) {
        // A 304 has no body: the configuration at hand stays, and the outcome is "unchanged" and
        // not "applied".
        _server->on("GET", "/v1/me/config", FakeResponse::empty(304));
    } else if (state == QLatin1String("200")) {
        _server->on(
            "GET", "/v1/me/config",
            FakeResponse::json(200, {{"nodes", {{{"host", "h:1"}}}}}).withHeader("ETag", "e2"));
    }
    QCOMPARE(runTask(account.syncConfig()).get(), outcome);
    // Even a sync that failed counts as attempted, including the one made while signed out.
    QVERIFY(account.configAttempted());
    // The ETag received after signing in survives both the unreachable server and the 304. Signed
    // out, there has never been one.
    QCOMPARE(account.configEtag().has_value(), state != QLatin1String("signed out"));
}

void AccountProviderTest::failedSettingsWritesArePrinted() {
    // A settings store that refuses writes must not stop the account: each value applies in memory
    // and the lost write is printed with its key.
    signIn(sessionFor(3600s));
    AccountProvider& account = *_account;
    // Set only after signing in, so the printed lines come from the writes below.
    _settings->setFailWrites(true);
    LogCapture log;
    // The two setters return without a result to wait for, so a failed write can show only in the
    // log.
    account.setAutoRoutingPref(AutoRoutingPref().copyWith({.overrideHomeCountry = "kz"}));
    account.setLocationSelection(LocationSelection({.country = QStringLiteral("de")}));
    runTask(account.refreshMe()).get();
    for (const char* key : {"auto_routing_pref", "location_selection", "me_cache"}) {
        const QString line =
            QStringLiteral("[account] settings store: write tavrik.account.%1 failed")
                .arg(QLatin1String(key));
        QVERIFY2(log.printed(line), qPrintable(line));
    }
    // The configuration that the new selection fetched is in force, though not cached.
    QTRY_VERIFY(log.printed(
        QStringLiteral("[account] settings store: write tavrik.account.config_cache failed")));
    // The chosen country holds for this run although it could not be stored.
    QCOMPARE(account.selection().country(), std::optional<QString>("de"));
}

QTEST_GUILESS_MAIN(AccountProviderTest)
#include "tst_account_provider.moc"
