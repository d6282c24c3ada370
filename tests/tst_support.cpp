#include "core/json_read.h"
#include "platform/app_lifecycle.h"
#include "services/account/control_plane_errors.h"
#include "services/engine/engine_log_file.h"
#include "services/http/http_client.h"
#include "services/http/user_agent.h"
#include "services/support/support_provider.h"
#include "services/support/support_service.h"
#include "support/account_fixture.h"
#include "support/json_keys.h"
#include "support/run_task.h"
#include "support/temp_app_paths.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(SupportType)

namespace {

void writeEngineLog(const QByteArray& bytes) {
    const QString path = *engineLogPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QString textOf(const nlohmann::ordered_json& value) {
    return QString::fromStdString(value.get<std::string>());
}

// A call of the service whose outcome the test does not look at.
using Call = std::function<QCoro::Task<>(SupportService&)>;

} // namespace

class SupportTest : public QObject {
    Q_OBJECT

private slots:
    // --- Subject, diagnostics and records ---------------------------------------------------

    void subject_data() {
        QTest::addColumn<SupportType>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("subject");

        const QString a79(79, u'a');
        QTest::addRow("white space only") << SupportType::other << " \t\n "
                                          << "[Other] support request";
        QTest::addRow("empty") << SupportType::billing << ""
                               << "[Billing] support request";
        QTest::addRow("breaks and tabs collapse")
            << SupportType::connection << "  No\r\nhandshake\t\t at  all "
            << "[Connection] No handshake at all";
        QTest::addRow("200 characters are cut to 80")
            << SupportType::billing << QString(120, u'x') + QString(80, u'y')
            << "[Billing] " + QString(80, u'x');
        QTest::addRow("an emoji at character 80 stays whole")
            << SupportType::other << a79 + QStringLiteral("😀tail") << "[Other] " + a79 + "😀";
        QTest::addRow("an emoji with its modifier counts once")
            << SupportType::other << a79 + QStringLiteral("👍🏽tail")
            << "[Other] " + a79 + "👍🏽";

        // "[Other] " takes 8 of the subject's 200 code units. A letter with two marks is one
        // character of 3 code units, with nine marks one of 10.
        const QString twoMarks = QStringLiteral("e\u0301\u0302");
        const QString nineMarks = QStringLiteral("e") + QString(9, QChar(0x0301));
        QTest::addRow("a subject of 200 code units stays whole")
            << SupportType::other << twoMarks.repeated(64) << "[Other] " + twoMarks.repeated(64);
        QTest::addRow("201 code units lose the character that crosses 200")
            << SupportType::other << twoMarks.repeated(64) + "x"
            << "[Other] " + twoMarks.repeated(64);
        QTest::addRow("marked characters end at the last whole one within 200")
            << SupportType::other << nineMarks.repeated(80) << "[Other] " + nineMarks.repeated(19);
        QTest::addRow("a first character that does not fit leaves the plain subject")
            << SupportType::other << QStringLiteral("e") + QString(200, QChar(0x0301))
            << "[Other] support request";
    }
    void subject() {
        QFETCH(SupportType, type);
        QFETCH(QString, text);
        QFETCH(QString, subject);
        QCOMPARE(SupportService::_subjectFor(type, text), subject);
    }

    void contextLeavesOutEmptyMembersAndAlwaysSaysWindows() {
        SupportContext context;
        context.appVersion = "tavrik-windows/1.2.3";
        context.platform = "linux";
        context.tunnelState = "error";
        context.activeServer = "";
        context.transport = "reality";
        context.plan = "pro";
        QCOMPARE(QString::fromStdString(context.toMap().dump()),
                 QStringLiteral(R"({"app_version":"tavrik-windows/1.2.3","platform":"windows",)"
                                R"("tunnel_state":"error","transport":"reality","plan":"pro"})"));
        QCOMPARE(QString::fromStdString(SupportContext{}.toMap().dump()),
                 QStringLiteral(R"({"platform":"windows"})"));
    }

    void ticketNumberAndTime_data() {
        QTest::addColumn<QString>("ticket");
        QTest::addColumn<qint64>("number");
        QTest::addColumn<bool>("hasTime");

        QTest::addRow("integer and time")
            << R"({"number":42,"updated_at":"2026-12-15T10:05:03Z"})" << qint64(42) << true;
        QTest::addRow("real") << R"({"number":42.9})" << qint64(42) << false;
        QTest::addRow("decimal text") << R"({"number":"17"})" << qint64(17) << false;
        QTest::addRow("other text") << R"({"number":"seventeen"})" << qint64(0) << false;
        QTest::addRow("truth value") << R"({"number":true,"updated_at":12})" << qint64(0) << false;
        QTest::addRow("malformed time") << R"({"updated_at":"yesterday"})" << qint64(0) << false;
        QTest::addRow("empty time") << R"({"updated_at":""})" << qint64(0) << false;
    }
    void ticketNumberAndTime() {
        QFETCH(QString, ticket);
        QFETCH(qint64, number);
        QFETCH(bool, hasTime);
        const SupportTicketSummary summary =
            SupportTicketSummary::fromJson(json_read::parse(ticket.toUtf8()));
        QCOMPARE(summary.number, number);
        QCOMPARE(summary.updatedAt.has_value(), hasTime);
    }

    void threadRecords() {
        const SupportTicketThread thread =
            SupportTicketThread::fromJson(json_read::parse(QByteArray(R"({
            "ticket": {"id": "t-1", "subject": "[Other] hi", "status": "closed", "channel": "app",
                       "category": "other", "created_at": "2026-12-01T08:00:00Z"},
            "messages": [{"id": 7, "author_type": "user", "body": "hi"},
                         {"author_type": "system"},
                         {"body": "Hello!", "created_at": "2026-12-01T09:00:00.5Z"}]})")));
        QCOMPARE(thread.ticket.id, QStringLiteral("t-1"));
        QVERIFY(thread.isClosed());
        QCOMPARE(thread.messages.size(), 3);
        QVERIFY(thread.messages[0].isUser());
        QVERIFY(thread.messages[1].isSystem());
        QCOMPARE(thread.messages[2].authorType, QStringLiteral("operator"));
        QVERIFY(!thread.messages[2].isUser() && !thread.messages[2].isSystem());
        QVERIFY(thread.messages[2].createdAt.has_value());

        const SupportTicketThread bare = SupportTicketThread::fromJson(json_read::Json::object());
        QCOMPARE(bare.ticket.status, QStringLiteral("open"));
        QVERIFY(!bare.isClosed());
        QVERIFY(bare.messages.isEmpty());
    }

    void unreadableRecordsFail_data() {
        QTest::addColumn<QString>("thread");
        QTest::addRow("subject of another type") << R"({"ticket":{"subject":5}})";
        QTest::addRow("category of another type") << R"({"ticket":{"category":["a"]}})";
        QTest::addRow("message that is no object") << R"({"messages":["hi"]})";
        QTest::addRow("body of another type") << R"({"messages":[{"body":false}]})";
        QTest::addRow("ticket that is no object") << R"({"ticket":"t-1"})";
        QTest::addRow("answer that is no object") << R"([])";
    }
    void unreadableRecordsFail() {
        QFETCH(QString, thread);
        QVERIFY_THROWS_EXCEPTION(json_read::TypeError,
                                 SupportTicketThread::fromJson(json_read::parse(thread.toUtf8())));
    }

    // --- Engine log tail ---------------------------------------------------------------------

    void logTail_data() {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<QString>("tail");

        const auto numbered = [](int from, int to, const char* lineBreak) {
            QByteArray bytes;
            for (int i = from; i <= to; ++i) {
                bytes += "line " + QByteArray::number(i) + lineBreak;
            }
            return bytes;
        };
        const auto joined = [](int from, int to) {
            QStringList lines;
            for (int i = from; i <= to; ++i) {
                lines.append(QStringLiteral("line %1").arg(i));
            }
            return lines.join(u'\n');
        };
        QTest::addRow("1,000 CRLF lines send 501 to 1,000")
            << numbered(1, 1000, "\r\n") << joined(501, 1000);
        QTest::addRow("499 lines are sent whole") << numbered(1, 499, "\n") << joined(1, 499);
        QTest::addRow("no final line break")
            << numbered(1, 600, "\n") + "line 601" << joined(102, 601);
        QTest::addRow("lone carriage returns") << numbered(1, 700, "\r") << joined(201, 700);
        // Long lines put the cut and "\r\n" pairs across the blocks read from the end.
        QByteArray longLines;
        QStringList longTail;
        for (int i = 1; i <= 3000; ++i) {
            const QByteArray line = QByteArray::number(i) + ' ' + QByteArray(300 + i % 7, 'x');
            longLines += line + "\r\n";
            if (i > 2500) {
                longTail.append(QString::fromLatin1(line));
            }
        }
        QTest::addRow("a log far longer than the tail") << longLines << longTail.join(u'\n');
        QTest::addRow("UTF-8 text")
            << QByteArray("старт\nсоединение ✓\n") << QStringLiteral("старт\nсоединение ✓");
        QTest::addRow("empty lines count") << QByteArray("a\n\n\nb\n") << "a\n\n\nb";
    }
    void logTail() {
        QFETCH(QByteArray, log);
        QFETCH(QString, tail);
        TempAppPaths paths;
        writeEngineLog(log);
        QCOMPARE(SupportService::_readDesktopLogTail(), std::optional<QString>(tail));
    }

    void noLogTail() {
        TempAppPaths paths;
        QCOMPARE(SupportService::_readDesktopLogTail(), std::nullopt);

        writeEngineLog("fine\n\xff\xfe broken\n");
        QCOMPARE(SupportService::_readDesktopLogTail(), std::nullopt);

        // Without a local application-data folder nothing is read, not even a file at the root.
        writeEngineLog("fine\n");
        paths.setLocalAppData(std::nullopt);
        QCOMPARE(engineLogPath(), std::nullopt);
        QCOMPARE(SupportService::_readDesktopLogTail(), std::nullopt);
    }

    // --- Service -----------------------------------------------------------------------------

    void requestShapes_data() {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");

        QTest::addRow("unread count")
            << Call([](SupportService& s) -> QCoro::Task<> { co_await s.getUnreadCount(); })
            << QByteArray("GET") << QByteArray("/api/v1/support/unread-count") << QByteArray();
        QTest::addRow("tickets") << Call([](SupportService& s) -> QCoro::Task<> {
            co_await s.listMyTickets();
        }) << QByteArray("GET") << QByteArray("/api/v1/support/tickets?status=all")
                                 << QByteArray();
        QTest::addRow("one ticket, its id one segment")
            << Call([](SupportService& s) -> QCoro::Task<> { co_await s.getTicket("a/b?c d"); })
            << QByteArray("GET") << QByteArray("/api/v1/support/tickets/a%2Fb%3Fc%20d")
            << QByteArray();
        QTest::addRow("reply") << Call([](SupportService& s) -> QCoro::Task<> {
            co_await s.postMessage("t-1/..", "Thanks!\nStill broken.");
        }) << QByteArray("POST")
                               << QByteArray("/api/v1/support/tickets/t-1%2F../messages")
                               << QByteArray(R"({"body":"Thanks!\nStill broken."})");
    }
    void requestShapes() {
        QFETCH(Call, call);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);

        AccountFixture fixture;
        fixture.signIn("acc-1");
        fixture.server.on("GET", "/v1/support/unread-count",
                          FakeResponse::json(200, json_read::Json::object()));
        fixture.server.on("GET", "/v1/support/tickets",
                          FakeResponse::json(200, json_read::Json::object()));
        fixture.server.on("GET", "/v1/support/tickets/a%2Fb%3Fc%20d",
                          FakeResponse::json(200, json_read::Json::object()));
        fixture.server.on("POST", "/v1/support/tickets/t-1%2F../messages",
                          FakeResponse::empty(204));
        SupportService service(fixture.account, fixture.network);
        const qsizetype before = fixture.server.requestCount();

        runTask(call(service)).get();
        QCOMPARE(fixture.server.requestCount(), before + 1);
        const RecordedRequest request = fixture.server.lastRequest();
        QCOMPARE(request.method, method);
        QCOMPARE(request.rawPath, target);
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer acc-1"));
        QCOMPARE(request.header("User-Agent"), UserAgent::text().toUtf8());
        QCOMPARE(request.body, body);
        QCOMPARE(request.hasHeader("Content-Type"), !body.isEmpty());
        if (!body.isEmpty()) {
            QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        }
    }

    void notReadySendsNothing() {
        AccountFixture fixture;
        SupportService service(fixture.account, fixture.network);
        const qsizetype before = fixture.server.requestCount();

        QCOMPARE(runTask(service.getUnreadCount()).get(), 0);
        QVERIFY(failureAs<SupportNotLoggedIn>(runTask(service.listMyTickets())));
        QVERIFY(failureAs<SupportNotLoggedIn>(runTask(service.getTicket("t-1"))));
        const auto refused =
            failureAs<SupportNotLoggedIn>(runTask(service.postMessage("t-1", "x")));
        QVERIFY(refused);
        QCOMPARE(QString::fromUtf8(refused->what()), QStringLiteral("not_logged_in"));
        const SupportSubmitResult result =
            runTask(service.submitTicket(SupportType::other, "help", false, false, {})).get();
        QVERIFY(!result.ok);
        QCOMPARE(fixture.server.requestCount(), before);
    }

    void statusesOutside2xx() {
        AccountFixture fixture;
        fixture.signIn();
        fixture.server.on("GET", "/v1/support/tickets/t-1", FakeResponse::text(500, "boom"));
        fixture.server.on("GET", "/v1/support/tickets", FakeResponse::empty(404));
        SupportService service(fixture.account, fixture.network);

        const auto failed = failureAs<SupportHttpError>(runTask(service.getTicket("t-1")));
        QVERIFY(failed);
        QCOMPARE(failed->statusCode(), 500);
        QCOMPARE(QString::fromUtf8(failed->what()), QStringLiteral("http_500"));
        QCOMPARE(failureAs<SupportHttpError>(runTask(service.listMyTickets()))->statusCode(), 404);
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, runTask(service.getTicket("..")).get());
    }

    // The list of tickets grows with the account: it is taken up to the limit of such lists and
    // fails one byte over it.
    void ticketListUpToItsLimit_data() {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("taken");
        QTest::addRow("at the limit") << body_limits::kAccountList << true;
        QTest::addRow("one byte over") << body_limits::kAccountList + 1 << false;
    }
    void ticketListUpToItsLimit() {
        QFETCH(qsizetype, size);
        QFETCH(bool, taken);
        AccountFixture fixture;
        fixture.signIn();
        const QByteArray head = "{\"tickets\":[],\"pad\":\"";
        const QByteArray body = head + QByteArray(size - head.size() - 2, 'p') + "\"}";
        QCOMPARE(body.size(), size);
        fixture.server.on("GET", "/v1/support/tickets",
                          FakeResponse::text(200, body, "application/json").inChunks());
        SupportService service(fixture.account, fixture.network);
        const Outcome<QList<SupportTicketSummary>> outcome = runTask(service.listMyTickets(), 30s);
        QCOMPARE(outcome.succeeded(), taken);
        if (!taken) {
            const auto failure = failureAs<ApiException>(outcome);
            QVERIFY(failure);
            QCOMPARE(failure->message(),
                     QStringLiteral("answer_too_large: answer larger than its limit of 8 MiB"));
        }
    }

    void rejectedTokenIsRefreshedOnce() {
        AccountFixture fixture;
        fixture.signIn("old");
        fixture.answerRefresh("new");
        fixture.server.on("GET", "/v1/support/tickets", [](const RecordedRequest& request) {
            return request.header("Authorization") == "Bearer new"
                       ? FakeResponse::json(200, {{"tickets", {{{"id", "t-1"}}}}})
                       : FakeResponse::empty(401);
        });
        SupportService service(fixture.account, fixture.network);

        const QList<SupportTicketSummary> tickets = runTask(service.listMyTickets()).get();
        QCOMPARE(tickets.size(), 1);
        QCOMPARE(tickets[0].id, QStringLiteral("t-1"));
        QCOMPARE(fixture.requestsTo("GET", "/v1/support/tickets").size(), 2);
        QCOMPARE(fixture.requestsTo("POST", "/v1/auth/refresh").size(), 1);

        // A rejection that stands reaches the caller; a new ticket is then not created.
        fixture.server.on("GET", "/v1/support/tickets", FakeResponse::empty(401));
        fixture.server.on("POST", "/v1/support/tickets", FakeResponse::empty(401));
        const auto rejected = failureAs<ApiException>(runTask(service.listMyTickets()));
        QVERIFY(rejected);
        QCOMPARE(rejected->message(), QStringLiteral("unauthorized"));
        QCOMPARE(rejected->statusCode(), 401);
        QVERIFY(!runTask(service.submitTicket(SupportType::other, "x", false, false, {})).get().ok);
        QCOMPARE(fixture.requestsTo("POST", "/v1/support/tickets").size(), 2);
    }

    void unreadCount_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<bool>("fails");

        QTest::addRow("integer") << QByteArray(R"({"count":5})") << qint64(5) << false;
        QTest::addRow("real, cut") << QByteArray(R"({"count":3.9})") << qint64(3) << false;
        QTest::addRow("empty object") << QByteArray("{}") << qint64(0) << false;
        QTest::addRow("null") << QByteArray(R"({"count":null})") << qint64(0) << false;
        QTest::addRow("text") << QByteArray(R"({"count":"3"})") << qint64(0) << true;
        QTest::addRow("no object") << QByteArray("[3]") << qint64(0) << true;
        QTest::addRow("no JSON") << QByteArray("3 unread") << qint64(0) << true;
    }
    void unreadCount() {
        QFETCH(QByteArray, answer);
        QFETCH(qint64, count);
        QFETCH(bool, fails);
        AccountFixture fixture;
        fixture.signIn();
        fixture.server.on("GET", "/v1/support/unread-count",
                          FakeResponse::text(200, answer, "application/json"));
        SupportService service(fixture.account, fixture.network);
        const Outcome<qint64> outcome = runTask(service.getUnreadCount());
        QCOMPARE(!outcome.succeeded(), fails);
        if (!fails) {
            QCOMPARE(*outcome.value, count);
        }
    }

    void submitBody() {
        TempAppPaths paths;
        QByteArray log;
        for (int i = 1; i <= 1000; ++i) {
            log += "engine line " + QByteArray::number(i) + "\r\n";
        }
        writeEngineLog(log);
        AccountFixture fixture;
        fixture.signIn();
        fixture.server.on("POST", "/v1/support/tickets",
                          FakeResponse::json(201, {{"id", "t-9"}, {"number", 12.7}}));
        SupportService service(fixture.account, fixture.network);
        SupportContext context;
        context.appVersion = UserAgent::text();
        context.tunnelState = "error";
        context.email = "me@example.org";

        const SupportSubmitResult result =
            runTask(service.submitTicket(SupportType::connection, "  It\tfails\n\nevery time ",
                                         true, true, context))
                .get();
        QVERIFY(result.ok);
        QCOMPARE(result.number, std::optional<qint64>(12));

        const RecordedRequest request = fixture.server.lastRequest();
        QCOMPARE(request.rawPath, QByteArray("/api/v1/support/tickets"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer acc-1"));
        const nlohmann::ordered_json body = request.json();
        QCOMPARE(keysOf(body),
                 (QStringList{"subject", "category", "body", "anonymous", "context", "logs"}));
        QCOMPARE(textOf(body.at("subject")), QStringLiteral("[Connection] It fails every time"));
        QCOMPARE(textOf(body.at("category")), QStringLiteral("connection"));
        QCOMPARE(textOf(body.at("body")), QStringLiteral("  It\tfails\n\nevery time "));
        QVERIFY(body.at("anonymous") == true);
        QVERIFY(body.at("context") == context.toMap());
        const QString logs = textOf(body.at("logs"));
        QVERIFY(!logs.contains(u'\r'));
        const QStringList lines = logs.split(u'\n');
        QCOMPARE(lines.size(), 500);
        QCOMPARE(lines.first(), QStringLiteral("engine line 501"));
        QCOMPARE(lines.last(), QStringLiteral("engine line 1000"));

        // Not anonymous, logs not wanted: neither key is sent.
        runTask(service.submitTicket(SupportType::billing, "Refund", false, false, context)).get();
        const nlohmann::ordered_json plain = fixture.server.lastRequest().json();
        QVERIFY(!plain.contains("anonymous"));
        QVERIFY(!plain.contains("logs"));

        // Logs wanted but there is no log file: the ticket goes out without them.
        QFile::remove(*engineLogPath());
        runTask(service.submitTicket(SupportType::billing, "Refund", false, true, context)).get();
        QVERIFY(!fixture.server.lastRequest().json().contains("logs"));
    }

    void submitAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<std::optional<qint64>>("number");

        QTest::addRow("201 with a number")
            << 201 << QByteArray(R"({"id":"t","number":7})") << true << std::optional<qint64>(7);
        QTest::addRow("201 without a number")
            << 201 << QByteArray(R"({"id":"t"})") << true << std::optional<qint64>();
        QTest::addRow("number as text")
            << 200 << QByteArray(R"({"number":"7"})") << true << std::optional<qint64>();
        QTest::addRow("id that is no text")
            << 201 << QByteArray(R"({"id":9,"number":7})") << true << std::optional<qint64>();
        QTest::addRow("no JSON") << 201 << QByteArray("created") << true << std::optional<qint64>();
        QTest::addRow("no object") << 201 << QByteArray("[7]") << true << std::optional<qint64>();
        QTest::addRow("500") << 500 << QByteArray(R"({"number":7})") << false
                             << std::optional<qint64>();
        QTest::addRow("400") << 400 << QByteArray() << false << std::optional<qint64>();
    }
    void submitAnswers() {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(bool, ok);
        QFETCH(std::optional<qint64>, number);
        AccountFixture fixture;
        fixture.signIn();
        fixture.server.on("POST", "/v1/support/tickets",
                          FakeResponse::text(status, answer, "application/json"));
        SupportService service(fixture.account, fixture.network);
        const SupportSubmitResult result =
            runTask(service.submitTicket(SupportType::other, "x", false, false, {})).get();
        QCOMPARE(result.ok, ok);
        QCOMPARE(result.number, number);
    }

    void submitNetworkFailureIsNotOk() {
        AccountFixture fixture;
        fixture.signIn();
        fixture.server.on("POST", "/v1/support/tickets",
                          FakeResponse::fail(FakeResponse::Fault::dropBeforeHead));
        SupportService service(fixture.account, fixture.network);
        const Outcome<SupportSubmitResult> outcome =
            runTask(service.submitTicket(SupportType::other, "x", false, false, {}));
        QVERIFY(outcome.succeeded());
        QVERIFY(!outcome.value->ok);
    }

    // --- Unread badge ------------------------------------------------------------------------

    void badgeFollowsTheSignedInEdges() {
        AccountFixture fixture;
        AppLifecycle lifecycle;
        fixture.server.on("GET", "/v1/support/unread-count",
                          FakeResponse::json(200, {{"count", 3}}));
        SupportProvider support(fixture.network, lifecycle);
        QSignalSpy changed(&support, &SupportProvider::changed);

        support.attachAccount(fixture.account);
        QVERIFY(!support.isPolling());
        QCOMPARE(fixture.requestsTo("GET", "/v1/support/unread-count").size(), 0);

        fixture.signIn();
        support.attachAccount(fixture.account);
        QVERIFY(support.isPolling());
        QCOMPARE(support.pollInterval(), 60s);
        QTRY_COMPARE(support.unreadCount(), 3);
        QCOMPARE(changed.count(), 1);

        // Further changes while signed in start nothing new; the same count does not notify.
        support.attachAccount(fixture.account);
        support.attachAccount(fixture.account);
        runTask(support.refresh()).get();
        QCOMPARE(fixture.requestsTo("GET", "/v1/support/unread-count").size(), 2);
        QCOMPARE(changed.count(), 1);

        // A count the answer does not give as a number keeps the old one.
        fixture.server.on("GET", "/v1/support/unread-count",
                          FakeResponse::json(200, {{"count", "7"}}));
        runTask(support.refresh()).get();
        QCOMPARE(support.unreadCount(), 3);
        fixture.server.on("GET", "/v1/support/unread-count", FakeResponse::empty(503));
        runTask(support.refresh()).get();
        QCOMPARE(support.unreadCount(), 3);

        fixture.signOut();
        support.attachAccount(fixture.account);
        QVERIFY(!support.isPolling());
        QCOMPARE(support.unreadCount(), 0);
        QCOMPARE(changed.count(), 2);
        const qsizetype whileSignedOut =
            fixture.requestsTo("GET", "/v1/support/unread-count").size();
        lifecycle.setState(AppLifecycleState::hidden);
        lifecycle.setState(AppLifecycleState::resumed);
        runTask(support.refresh()).get();
        QCOMPARE(fixture.requestsTo("GET", "/v1/support/unread-count").size(), whileSignedOut);

        fixture.server.on("GET", "/v1/support/unread-count",
                          FakeResponse::json(200, {{"count", 1}}));
        fixture.signIn();
        support.attachAccount(fixture.account);
        QVERIFY(support.isPolling());
        QTRY_COMPARE(support.unreadCount(), 1);
    }

    void pollTicksAndForegroundRefresh() {
        AccountFixture fixture;
        AppLifecycle lifecycle;
        fixture.server.on("GET", "/v1/support/unread-count",
                          FakeResponse::json(200, {{"count", 2}}));
        fixture.signIn();
        SupportProvider support(fixture.network, lifecycle, 40ms);
        support.attachAccount(fixture.account);
        QTRY_VERIFY(fixture.requestsTo("GET", "/v1/support/unread-count").size() >= 3);

        support.dispose();
        QVERIFY(!support.isPolling());
        const qsizetype afterDispose = fixture.requestsTo("GET", "/v1/support/unread-count").size();
        QTest::qWait(120);
        QVERIFY(fixture.requestsTo("GET", "/v1/support/unread-count").size() <= afterDispose + 1);

        SupportProvider slow(fixture.network, lifecycle);
        slow.attachAccount(fixture.account);
        QTRY_COMPARE(slow.unreadCount(), 2);
        const qsizetype before = fixture.requestsTo("GET", "/v1/support/unread-count").size();
        lifecycle.setState(AppLifecycleState::inactive);
        lifecycle.setState(AppLifecycleState::resumed);
        QTRY_COMPARE(fixture.requestsTo("GET", "/v1/support/unread-count").size(), before + 1);
    }

    void answerAfterSignOutIsDropped() {
        AccountFixture fixture;
        AppLifecycle lifecycle;
        fixture.server.on("GET", "/v1/support/unread-count",
                          FakeResponse::json(200, {{"count", 4}}).after(150ms));
        fixture.signIn();
        SupportProvider support(fixture.network, lifecycle);
        support.attachAccount(fixture.account);
        RunningTask<void> late(support.refresh());
        fixture.signOut();
        support.attachAccount(fixture.account);
        late.wait();
        QTRY_COMPARE(fixture.server.pendingAnswers(), 0);
        QCOMPARE(fixture.requestsTo("GET", "/v1/support/unread-count").size(), 2);
        QCOMPARE(support.unreadCount(), 0);
    }
};

QTEST_GUILESS_MAIN(SupportTest)
#include "tst_support.moc"
