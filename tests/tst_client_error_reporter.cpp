/*
 * Checks what ClientErrorReporter sends to the control plane and how little it lets its caller
 * notice. The tests build an AccountFixture with a fake server, script an answer for the report
 * path, run report() to its end or fire callback(), and then read the recorded requests. The task
 * is expected to succeed whether the answer is 204, 401 or silence, so problems have to be looked
 * for in the captured log instead. The fixture is declared before the reporter because the
 * reporter is built on its account and network.
 */
#include "services/account/client_error_reporter.h"
#include "services/http/user_agent.h"
#include "support/account_fixture.h"
#include "support/json_keys.h"
#include "support/log_capture.h"
#include "support/run_task.h"

#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Given without the "/api" prefix, which is how the fixture registers and looks up routes; the raw
// path on the wire has the prefix, as body() checks.
const QByteArray kPath = QByteArrayLiteral("/v1/support/client-errors");

} // namespace

class ClientErrorReporterTest : public QObject {
    Q_OBJECT

private slots:
    // An absent value and an empty one must look the same on the wire: the key is left out, not
    // sent as "" or null. The keys column also fixes the order of the fields.
    void body_data() {
        QTest::addColumn<std::optional<QString>>("serverAddr");
        QTest::addColumn<std::optional<QString>>("sni");
        QTest::addColumn<QStringList>("keys");

        const QString message = "message";
        const QString version = "client_version";
        const QString platform = "platform";
        QTest::addRow("address and SNI")
            << std::optional<QString>("203.0.113.7:443") << std::optional<QString>("cdn.example")
            << QStringList{message, "server_addr", "sni", version, platform};
        QTest::addRow("empty SNI")
            << std::optional<QString>("203.0.113.7:443") << std::optional<QString>("")
            << QStringList{message, "server_addr", version, platform};
        QTest::addRow("neither") << std::optional<QString>() << std::optional<QString>()
                                 << QStringList{message, version, platform};
        QTest::addRow("empty address")
            << std::optional<QString>("") << std::optional<QString>("cdn.example")
            << QStringList{message, "sni", version, platform};
    }
    void body() {
        QFETCH(std::optional<QString>, serverAddr);
        QFETCH(std::optional<QString>, sni);
        QFETCH(QStringList, keys);
        AccountFixture fixture;
        fixture.signIn("acc-1");
        fixture.server.on("POST", kPath, FakeResponse::empty(204));
        ClientErrorReporter reporter(fixture.account, fixture.network);

        // The absence of an error proves little here, since a refused or timed out report succeeds
        // too; the recorded request is what counts.
        QVERIFY(runTask(reporter.report("handshake failed: EOF", serverAddr, sni)).succeeded());
        const QList<RecordedRequest> sent = fixture.requestsTo("POST", kPath);
        QCOMPARE(sent.size(), 1);
        const RecordedRequest& request = sent.first();
        QCOMPARE(request.rawPath, QByteArray("/api") + kPath);
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer acc-1"));
        QCOMPARE(request.header("User-Agent"), UserAgent::text().toUtf8());
        const nlohmann::ordered_json json = request.json();
        // Compares lists, so order matters: ordered_json keeps the fields as they stood in the
        // body, where a plain json object would sort them by name.
        QCOMPARE(keysOf(json), keys);
        QVERIFY(json.at("message") == "handshake failed: EOF");
        QVERIFY(json.at("client_version") == json_read::encodeUtf8(UserAgent::text()));
        QVERIFY(json.at("platform") == "windows");
        // at() throws for a missing key, so the optional fields are read just in the rows that
        // expect them.
        if (keys.contains("server_addr")) {
            QVERIFY(json.at("server_addr") == "203.0.113.7:443");
        }
        if (keys.contains("sni")) {
            QVERIFY(json.at("sni") == "cdn.example");
        }
    }

    void expiredTokenIsSentAsItIsAndA401Ignored() {
        AccountFixture fixture;
        fixture.signIn("stale");
        // A refresh would be answered if the reporter asked for one, so the zero count below shows
        // that it did not try, neither before sending nor after the 401.
        fixture.answerRefresh("fresh");
        fixture.clock.advance(2h);
        fixture.server.on("POST", kPath, FakeResponse::empty(401));
        ClientErrorReporter reporter(fixture.account, fixture.network);
        LogCapture log;

        QVERIFY(runTask(reporter.report("refused")).succeeded());
        QCOMPARE(fixture.requestsTo("POST", kPath).size(), 1);
        QCOMPARE(fixture.requestsTo("POST", kPath).first().header("Authorization"),
                 QByteArray("Bearer stale"));
        QCOMPARE(fixture.requestsTo("POST", "/v1/auth/refresh").size(), 0);
        QVERIFY(log.prints().isEmpty());
    }

    void silentControlPlaneEndsTheReport() {
        AccountFixture fixture;
        fixture.signIn();
        // The head of the answer is held back, so the 50 ms limit given to the reporter has to end
        // the wait. The task still succeeds and the timeout shows up as one print of two lines.
        fixture.server.on("POST", kPath, FakeResponse::fail(FakeResponse::Fault::holdHead));
        ClientErrorReporter reporter(fixture.account, fixture.network, 50ms);
        LogCapture log;

        QVERIFY(runTask(reporter.report("refused")).succeeded());
        QCOMPARE(log.prints(), QStringList{"ClientErrorReporter: report failed: timed out\n"
                                           "thrown as TimeoutError"});
        QCOMPARE(fixture.requestsTo("POST", kPath).size(), 1); // never repeated
    }

    void signedOutSendsNothing() {
        AccountFixture fixture;
        ClientErrorReporter reporter(fixture.account, fixture.network);
        const qsizetype before = fixture.server.requestCount();
        LogCapture log;
        QVERIFY(runTask(reporter.report("refused", QString("203.0.113.7:443"))).succeeded());
        reporter.callback()("refused", std::nullopt, std::nullopt);
        // The callback hands back nothing to wait on, so the event loop gets 20 ms in which a
        // stray request would reach the server and raise the count.
        QTest::qWait(20);
        QCOMPARE(fixture.server.requestCount(), before);
        QVERIFY(log.prints().isEmpty());
    }

    void callbackReportsWithoutWaitingAndOutlivesTheReporter() {
        AccountFixture fixture;
        fixture.signIn();
        fixture.server.on("POST", kPath, FakeResponse::empty(202));
        // Declared outside the block so that it is called after the reporter is destroyed. The
        // callback must therefore hold what it needs itself and not point back to the reporter;
        // the fixture's account and network are still alive.
        TunnelProvider::ConnectErrorCallback callback;
        {
            ClientErrorReporter reporter(fixture.account, fixture.network);
            callback = reporter.callback();
        }
        callback("start timed out", QString("203.0.113.7:443"), QString("cdn.example"));
        // The request is sent after the callback has returned, so the test polls for it.
        QTRY_COMPARE(fixture.requestsTo("POST", kPath).size(), 1);
        QCOMPARE(keysOf(fixture.requestsTo("POST", kPath).first().json()),
                 (QStringList{"message", "server_addr", "sni", "client_version", "platform"}));
    }
};

QTEST_GUILESS_MAIN(ClientErrorReporterTest)
#include "tst_client_error_reporter.moc"
