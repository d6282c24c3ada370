/*
 * Runs AccountEndpoints::call against a fake control plane and checks how each endpoint rule turns
 * a situation into a result. A table test crosses the rules with four situations and compares
 * three things: how the call ended, how many requests reached the server, and how often the
 * account record was refreshed. A second test follows one rejected request through the token
 * refresh to its retry. The session and the service both live in the SessionKeeper, so a test sets
 * up its situation on the keeper and the server, then makes the call. All fixtures but the network
 * manager are rebuilt for each row.
 */
#include "core/state_error.h"
#include "services/account/account_endpoints.h"
#include "services/http/user_agent.h"
#include "support/fake_clock.h"
#include "support/fake_control_plane.h"
#include "support/memory_secret_store.h"
#include "support/memory_settings_store.h"
#include "support/run_task.h"

#include <QNetworkAccessManager>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using Json = nlohmann::json;

// QTest keeps column values by meta-type, so a rule needs this to be a column; the macro
// specialises a Qt template and must stand at global scope.
Q_DECLARE_METATYPE(EndpointRule)

namespace {

// Stands in for the provider's record refresh. The pointer is a parameter, so it is copied into
// the coroutine frame and does not depend on a lambda's captures.
QCoro::Task<> countRecordRefresh(int* refreshes) {
    ++*refreshes;
    co_return;
}

// What a call ended with: the record's code, "<none>", or the failure's type and code.
QString endingOf(const Outcome<std::optional<ReferralsInfo>>& outcome) {
    if (outcome.succeeded()) {
        // An empty optional is a success too, so it gets a text of its own and cannot be mistaken
        // for a failure.
        const std::optional<ReferralsInfo>& info = outcome.get();
        return info ? info->referralCode : QStringLiteral("<none>");
    }
    if (const auto failure = failureAs<ApiException>(outcome)) {
        return QStringLiteral("ApiException %1 (%2)")
            .arg(failure->message())
            .arg(failure->statusCode());
    }
    if (const auto failure = failureAs<AuthException>(outcome)) {
        return QStringLiteral("AuthException %1").arg(failure->code());
    }
    if (const auto failure = failureAs<StateError>(outcome)) {
        return QStringLiteral("StateError %1").arg(failure->code());
    }
    return QStringLiteral("<another failure>");
}

} // namespace

// The rules of the account endpoints, on a keeper of the fake control plane's session: what each
// gives when signed out or without a server address, when the request fails, and when it answers.
class AccountEndpointsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        UserAgent::init();
        _network = new QNetworkAccessManager(this);
    }

    // Runs before each table row. The keeper takes references to the stores and the clock, and the
    // endpoints take one to the keeper, so they are built in that order.
    void init() {
        _server = std::make_unique<FakeControlPlane>();
        _clock = std::make_unique<FakeClock>();
        _settings = std::make_unique<MemorySettingsStore>();
        _secrets = std::make_unique<MemorySecretStore>();
        _keeper = std::make_unique<SessionKeeper>(*_secrets, *_settings, *_clock);
        // Rows share one test object, so a count left by the previous row would add to this one.
        _refreshes = 0;
        _endpoints = std::make_unique<AccountEndpoints>(
            *_keeper, [this] { return countRecordRefresh(&_refreshes); });
        _server->on("POST", "/v1/auth/refresh",
                    FakeResponse::json(200, {{"access_token", "acc-new"},
                                             {"refresh_token", "ref-new"},
                                             {"expires_in", 3600}}));
    }

    // Takes down users before what they refer to: the endpoints, then the keeper, then the server.
    // Events already queued are run here and do not reach the next row. The stores and the clock
    // stay until the next init replaces them.
    void cleanup() {
        _endpoints.reset();
        _keeper.reset();
        _server.reset();
        QCoreApplication::processEvents();
    }

    void eachRuleMeetsItsSituation_data() {
        QTest::addColumn<EndpointRule>("rule");
        // "no server", "signed out", "fails" (500), "answers".
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("ending");
        // Zero requests shows that the rule settled the call before anything was sent.
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("refreshes");

        const QString fallback = QStringLiteral("FALLBACK");
        const QString notAuthenticated = QStringLiteral("ApiException not_authenticated (401)");
        const QString serverMissing = QStringLiteral("StateError server_url_missing");
        const QString notLoggedIn = QStringLiteral("AuthException not_logged_in");
        // endingOf puts the status after the message: "HTTP 500: down" with status 500 gives "HTTP
        // 500: down (500)".
        const QString serverError = QStringLiteral("ApiException HTTP 500: down (500)");
        const QString record = QStringLiteral("R-1");

        namespace rules = endpoint_rules;
        QTest::addRow("read, no server") << rules::read << "no server" << fallback << 0 << 0;
        QTest::addRow("read, signed out") << rules::read << "signed out" << fallback << 0 << 0;
        QTest::addRow("read, fails") << rules::read << "fails" << fallback << 1 << 0;
        QTest::addRow("read, answers") << rules::read << "answers" << record << 1 << 0;

        QTest::addRow("passing on, no server")
            << rules::readPassingOn << "no server" << fallback << 0 << 0;
        QTest::addRow("passing on, signed out")
            << rules::readPassingOn << "signed out" << fallback << 0 << 0;
        QTest::addRow("passing on, fails")
            << rules::readPassingOn << "fails" << serverError << 1 << 0;
        QTest::addRow("passing on, answers")
            << rules::readPassingOn << "answers" << record << 1 << 0;

        QTest::addRow("action, no server")
            << rules::action << "no server" << notAuthenticated << 0 << 0;
        QTest::addRow("action, signed out")
            << rules::action << "signed out" << notAuthenticated << 0 << 0;
        QTest::addRow("action, fails") << rules::action << "fails" << serverError << 1 << 0;
        QTest::addRow("action, answers") << rules::action << "answers" << record << 1 << 0;

        QTest::addRow("account change, no server")
            << rules::accountChange << "no server" << serverMissing << 0 << 0;
        QTest::addRow("account change, signed out")
            << rules::accountChange << "signed out" << notLoggedIn << 0 << 0;
        // A failed change leaves the record as it is.
        QTest::addRow("account change, fails")
            << rules::accountChange << "fails" << serverError << 1 << 0;
        // The one row that expects a record refresh: the rule must be accountChange and the
        // request must have succeeded.
        QTest::addRow("account change, answers")
            << rules::accountChange << "answers" << record << 1 << 1;
    }

    void eachRuleMeetsItsSituation() {
        QFETCH(EndpointRule, rule);
        QFETCH(QString, situation);
        QFETCH(QString, ending);
        QFETCH(int, requests);
        QFETCH(int, refreshes);

        // A "no server" row has no session either. That accountChange still ends with
        // server_url_missing there, not not_logged_in, shows that the address is judged before the
        // session.
        if (situation != QLatin1String("no server")) {
            serve();
        }
        if (situation == QLatin1String("fails") || situation == QLatin1String("answers")) {
            _keeper->replace(Session{"acc-1", "ref-1", _clock->wallNow() + 1h});
        }
        if (situation == QLatin1String("fails")) {
            _server->on("GET", "/v1/me/referrals", FakeResponse::text(500, "down"));
        } else {
            _server->on("GET", "/v1/me/referrals",
                        FakeResponse::json(200, {{"referral_code", "R-1"}}));
        }

        // Differs from the server's "R-1", so the ending tells whether the value came from the
        // fallback or from the answer.
        ReferralsInfo fallback;
        fallback.referralCode = QStringLiteral("FALLBACK");
        const auto outcome = runTask(_endpoints->call<std::optional<ReferralsInfo>>(
            rule, fallback, &AccountService::getReferrals));
        QCOMPARE(endingOf(outcome), ending);
        QCOMPARE(_server->requestsTo("/v1/me/referrals").size(), requests);
        QCOMPARE(_refreshes, refreshes);
    }

    // A rejected request is sent again after the refresh, with the same arguments and the new
    // token; a request without a record yields its success.
    void theRetryGetsTheSameArguments() {
        serve();
        _keeper->replace(Session{"acc-1", "ref-1", _clock->wallNow() + 1h});
        _server->on("DELETE", "/v1/me/devices/d1", FakeResponse::empty(204));
        // The single 401 is used up first, then the standing 204 answers: acc-1 is rejected, the
        // refresh gives acc-new, and the second DELETE succeeds.
        _server->once("DELETE", "/v1/me/devices/d1", FakeResponse::json(401, Json::object()));

        const auto outcome = runTask(_endpoints->call<bool>(
            endpoint_rules::action, false, &AccountService::deleteDevice, QStringLiteral("d1")));
        QVERIFY(outcome.succeeded());
        // The fallback passed in is false, so true can only come from the 204.
        QCOMPARE(outcome.get(), true);
        const QList<RecordedRequest> sent = _server->requestsTo("/v1/me/devices/d1");
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(0).header("Authorization"), QByteArray("Bearer acc-1"));
        QCOMPARE(sent.at(1).header("Authorization"), QByteArray("Bearer acc-new"));
    }

private:
    void serve() {
        _keeper->setService(std::make_shared<AccountService>(_server->baseUrl(), QStringList(),
                                                             *_network, *_clock));
    }

    // Members are destroyed in reverse order, so the endpoints and the keeper go before the stores
    // they refer to.
    std::unique_ptr<FakeControlPlane> _server;
    std::unique_ptr<FakeClock> _clock;
    std::unique_ptr<MemorySettingsStore> _settings;
    std::unique_ptr<MemorySecretStore> _secrets;
    std::unique_ptr<SessionKeeper> _keeper;
    std::unique_ptr<AccountEndpoints> _endpoints;
    // Counts calls of the record refresh handed to the endpoints, not token refreshes.
    int _refreshes = 0;
    // Outlives every test: replies still in flight when a test ends belong to it.
    QNetworkAccessManager* _network = nullptr;
};

QTEST_GUILESS_MAIN(AccountEndpointsTest)
#include "tst_account_endpoints.moc"
