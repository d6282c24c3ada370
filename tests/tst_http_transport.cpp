/*
 * Drives the HTTP client stack against fake control-plane servers and checks what a caller sees:
 * answers, typed failures, and what the server recorded. A test gives a FakeControlPlane its
 * route, builds a UserAgentClient over a QNetworkAccessManager, sometimes wrapped in a
 * FailoverHttpClient, and runs fetchBody through runTask or RunningTask, which hand back the
 * result or the failure. Scoped objects shorten the time limits and are made before the request
 * they apply to. The pace of a body is also checked without a network, by feeding BodyPace a
 * simulated clock. initTestCase prepares the user agent and the trust the TLS tests need.
 */
#include "core/json_read.h"
#include "services/http/failover_http_client.h"
#include "services/http/insecure_url_error.h"
#include "services/http/network_lanes.h"
#include "services/http/transport_error.h"
#include "services/http/user_agent.h"
#include "services/http/user_agent_client.h"
#include "support/fake_control_plane.h"
#include "support/run_task.h"
#include "support/scoped_body_pace.h"
#include "support/scoped_head_timeout.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

using namespace std::chrono_literals;

// Lets the type be a column of a data-driven test, through addColumn and QFETCH. The macro has to
// stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(FakeResponse)
Q_DECLARE_METATYPE(BodyPace::Verdict)

namespace {

// Sets the URL and headers only; method, body and body limit keep the defaults of HttpRequest, and
// a test that needs others changes the returned value.
HttpRequest request(const QString& url, HttpHeaders headers = {}) {
    HttpRequest r;
    r.url = url;
    r.headers = std::move(headers);
    return r;
}

// Sends and reads the whole body; the answer's status and body text.
QCoro::Task<std::pair<int, QByteArray>> fetchBody(HttpClient& client, HttpRequest r) {
    // The request is taken by value, so it lives in the coroutine's frame across the suspension.
    // The client is only referenced and has to outlive the task. A failure of the send or of the
    // body leaves here as an exception, stored in the task for failureAs to pick out.
    const HttpAnswer answer = co_await client.fetch(std::move(r));
    co_return std::pair{answer.status, answer.body};
}

// Sends "first " on `stream`, waits `pause` with the body still being read, then sends "second"
// and ends it; false when the body was done before its end.
bool sendInTwoParts(FakeEventStream& stream, const RunningTask<std::pair<int, QByteArray>>& body,
                    std::chrono::milliseconds pause) {
    // The stream has to be open still. The pause runs the event loop, so the client's timers and
    // reads go on during it, and a limit that wrongly applied would show as a finished body.
    stream.send("first ");
    QTest::qWait(int(pause.count()));
    if (body.isDone()) {
        // The body ended, with an answer or a failure, while the server still had its second part
        // to send. The stream is left unfinished, since the caller's QVERIFY stops the test here.
        return false;
    }
    stream.send("second");
    stream.finish();
    return true;
}

// A body read whole from `path` of a fake whose answer there is `answer`, an event stream the
// test feeds through `stream`.
struct StreamedBody {
    // Starting the request is part of construction: the body's initializer registers the route and
    // sends, and only then is the server asked for the stream that the request opened. The stream
    // can be null, so tests check it before use.
    explicit StreamedBody(const QByteArray& path, FakeResponse answer = FakeResponse::eventStream())
        : body(start(server, client, path, std::move(answer)))
        , stream(server.nextStream()) {}

    // The order of these members matters. They are built from the top down, so server, manager and
    // client exist when the body's initializer uses them; they go in reverse, so the running read
    // goes before the client, manager and server it refers to.
    FakeControlPlane server;
    QNetworkAccessManager nam;
    UserAgentClient client{nam};
    RunningTask<std::pair<int, QByteArray>> body;
    // A guarded pointer: the stream belongs to the fake and becomes null here if the fake deletes
    // it.
    QPointer<FakeEventStream> stream;

private:
    // An ordinary function, not a coroutine: the path reference is used up before it returns, and
    // only fetchBody's own copies live on in the task.
    static QCoro::Task<std::pair<int, QByteArray>> start(FakeControlPlane& server,
                                                         HttpClient& client, const QByteArray& path,
                                                         FakeResponse answer) {
        // The route has to be registered before the request goes out, or the fake would have no
        // such answer to give.
        server.on("GET", path, std::move(answer));
        return fetchBody(client, request(server.baseUrl() + QString::fromLatin1(path)));
    }
};

// A body that comes `piece` bytes every `every`, `size` bytes in all (-1: it never ends); the
// last piece at `lastAt` when given.
struct Drip {
    // QFETCH needs a type that can be default-constructed. Declaring this constructor rules out
    // plain aggregate initialization, so the one below is what the brace lists in the data rows
    // call.
    Drip() = default;
    Drip(qint64 piece, std::chrono::milliseconds every, qint64 size,
         std::optional<std::chrono::milliseconds> lastAt = std::nullopt)
        : piece(piece)
        , every(every)
        , size(size)
        , lastAt(lastAt) {}
    // The values after default construction stand for one byte a second without end; each row of
    // the data function gives its own.
    qint64 piece = 1;
    std::chrono::milliseconds every{1000};
    qint64 size = -1;
    // Moves only the final piece, off the regular beat of `every`. With a piece each 15 s and
    // 511,999 ms here, the 34th piece comes at 510 s and the last one 1,999 ms later.
    std::optional<std::chrono::milliseconds> lastAt;
};

// How `drip` fares against the client's own pace with its size limit: kept when it ends, with
// the time of its end, else the failure and when it came. Bytes that come at a deadline are
// taken before it is judged.
std::pair<BodyPace::Verdict, std::chrono::microseconds> simulate(const Drip& drip,
                                                                 qsizetype limit) {
    // The clock's zero point. Only differences from it are used, so no real time passes and the
    // results are exact.
    const Clock::MonoTime start{};
    BodyPace pace(UserAgentClient::kDefaultBodyPace, limit, start);
    qint64 total = 0;
    // Nothing comes at the start itself: the first piece arrives one interval after it.
    Clock::MonoTime next = start + drip.every;
    for (;;) {
        // Decided before the piece is taken, because the last one may have its own time. With
        // 300,000 bytes in pieces of 8,192, 36 pieces make 294,912, so the 37th is the last and
        // comes at 37 s. A size of -1 keeps this false, and the loop then ends only by a deadline.
        const bool last = drip.size >= 0 && total + drip.piece >= drip.size;
        if (last && drip.lastAt) {
            next = start + *drip.lastAt;
        }
        // The comparison is strict, so a piece that comes exactly at the deadline is counted
        // first. The deadline is asked for anew on each pass because arrived() may have moved it.
        // A byte a second meets 15 s this way: the 15th byte is taken, the next is due at 16 s,
        // and the verdict falls at 15 s.
        if (const Clock::MonoTime deadline = pace.deadline(); deadline < next) {
            return {pace.verdictAt(deadline), deadline - start};
        }
        total = last ? drip.size : total + drip.piece;
        if (last) {
            // A body that is complete is kept whatever its last window held; its final piece is
            // not reported to the pace at all.
            return {BodyPace::Verdict::kept, next - start};
        }
        // The pace is told the total so far, not the size of this piece.
        pace.arrived(next, total);
        next += drip.every;
    }
}

// A JSON text of about `size` bytes.
QByteArray largeJson(qsizetype size) {
    // The wrapping adds 10 bytes to `size`: 8 before the padding and 2 after, so 3000 gives 3010.
    return "{\"pad\":\"" + QByteArray(size, 'p') + "\"}";
}

// Records which server received each request, in arrival order.
class ArrivalLog {
public:
    // Call it once for each server, with the number that is to stand for it in the order. The
    // server is the connection's context, so the connection ends with it; the log is captured by
    // pointer and has to be there as long as requests can arrive.
    void watch(FakeControlPlane& server, int index) {
        QObject::connect(&server, &FakeControlPlane::requestReceived, &server,
                         [this, index] { order.append(index); });
    }
    // Server numbers, one entry for each request received, repeats included. Tests clear it
    // between rounds.
    QList<int> order;
};

} // namespace

// Placed after the namespace because the macro needs the complete type and global scope.
Q_DECLARE_METATYPE(Drip)

class HttpTransportTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test. Without the user agent set up the header
    // checks have no text to compare with, and without the test authority the TLS fakes would fail
    // their handshakes.
    void initTestCase() {
        UserAgent::init();
        FakeControlPlane::trustTestAuthority();
    }

    // The part before the first plus is the version, and an empty part becomes 0.0.0. So "2.0+a+b"
    // gives "2.0", while "+2edea1d" and an empty build both give "0.0.0".
    void versionIsCutAtThePlus_data() {
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("version");
        QTest::newRow("version and build tag") << "0.3.4+2edea1d"
                                               << "0.3.4";
        QTest::newRow("no plus") << "1.2.0"
                                 << "1.2.0";
        QTest::newRow("leading plus") << "+2edea1d"
                                      << "0.0.0";
        QTest::newRow("empty") << ""
                               << "0.0.0";
        QTest::newRow("two plus signs") << "2.0+a+b"
                                        << "2.0";
    }
    void versionIsCutAtThePlus() {
        QFETCH(QString, build);
        QFETCH(QString, version);
        QCOMPARE(UserAgent::versionOf(build), version);
    }

    // Three requests to one route: one without the header gets the client's text, one with its own
    // keeps it, and one from a client made with Agent::platform carries no name of this program.
    // The last recorded request is read after each.
    void userAgentIsAddedUnlessTheRequestHasOne() {
        QCOMPARE(UserAgent::platformTag(), QStringLiteral("windows"));
        QCOMPARE(UserAgent::text(), QStringLiteral("tavrik-windows/") + UserAgent::version());

        FakeControlPlane server;
        server.on("GET", "/v1/ping", FakeResponse::text(200, "pong"));
        QNetworkAccessManager nam;
        UserAgentClient client(nam);

        QCOMPARE(runTask(fetchBody(client, request(server.baseUrl() + "/v1/ping"))).get().second,
                 QByteArray("pong"));
        QCOMPARE(server.lastRequest().header("User-Agent"), UserAgent::text().toUtf8());

        // The odd letter case is the point: header names match whatever their case. A client that
        // compared them exactly would add a second User-Agent beside this one.
        runTask(
            fetchBody(client, request(server.baseUrl() + "/v1/ping", {{"user-AGENT", "custom/1"}})))
            .get();
        const RecordedRequest second = server.lastRequest();
        QCOMPARE(second.header("User-Agent"), QByteArray("custom/1"));
        // The value alone would not show a doubled header, so the names are counted too; the fake
        // lists them in lower case.
        QCOMPARE(second.headerNames().count("user-agent"), 1);

        // A client that must not identify itself leaves the network stack's own default.
        UserAgentClient anonymous(nam, UserAgentClient::Agent::platform);
        runTask(fetchBody(anonymous, request(server.baseUrl() + "/v1/ping"))).get();
        // Only the absence of the program's name is checked, as the stack's default text is its
        // own and may change with Qt.
        QVERIFY(!server.lastRequest().header("User-Agent").contains("tavrik"));
    }

    void headJustInsideTheLimitIsAcceptedAndAQuietBodyIsNotCut() {
        // The numbers lean on each other: the head comes after 250 ms, inside the 400 ms, and the
        // quiet of 450 ms in the body is longer than the head limit but far shorter than the
        // body's own window of 15 s.
        ScopedHeadTimeout limit(400ms);
        StreamedBody read("/v1/me/config/stream", FakeResponse::eventStream().after(250ms));
        QVERIFY(read.stream);
        // Quiet for longer than the head limit: that limit ends with the head.
        QVERIFY(sendInTwoParts(*read.stream, read.body, 450ms));
        QCOMPARE(read.body.wait().get(), (std::pair{200, QByteArray("first second")}));
    }

    // The fake accepts the request and holds back its head, so only the client's timer can end the
    // wait.
    void headHeldPastTheLimitFailsAsAClientError() {
        ScopedHeadTimeout limit(150ms);
        FakeControlPlane server;
        server.on("GET", "/v1/me", FakeResponse::fail(FakeResponse::Fault::holdHead));
        QNetworkAccessManager nam;
        UserAgentClient client(nam);

        const QString url = server.baseUrl() + "/v1/me";
        const auto failure = failureAs<TransportError>(runTask(fetchBody(client, request(url))));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), TransportErrorKind::client);
        // The wording is fixed: it says 15s though the limit here is 150 ms.
        QCOMPARE(failure->message(),
                 QStringLiteral("request timed out after 15s — check network / DNS"));
        QCOMPARE(failure->url(), url);
        // The abandoned request releases its connection.
        QTRY_COMPARE_WITH_TIMEOUT(server.pendingAnswers(), 0, 2000);
    }

    void aBodyThatStopsComingFailsAsATimeOut_data() {
        // How many chunks a streamed body sends before it stalls; -1 for a body of known length
        // that stalls half-way.
        QTest::addColumn<int>("chunks");
        QTest::addRow("half of a body of known length") << -1;
        QTest::addRow("chunked, nothing after the head") << 0;
        QTest::addRow("chunked, stalled after two chunks") << 2;
    }
    void aBodyThatStopsComingFailsAsATimeOut() {
        QFETCH(int, chunks);
        // Shortens the window only. The amount of bytes wanted in it stays 30 KiB, as the expected
        // message shows, so none of the rows comes near it.
        ScopedBodyPace pace(200ms);
        FakeControlPlane server;
        server.on("GET", "/v1/me",
                  chunks < 0 ? FakeResponse::fail(FakeResponse::Fault::stallMidBody)
                             : FakeResponse::eventStream());
        QNetworkAccessManager nam;
        UserAgentClient client(nam);

        const QString url = server.baseUrl() + "/v1/me";
        // Kept as a running task, not waited for at once, because the streamed rows have to feed
        // the body while it is being read.
        RunningTask<std::pair<int, QByteArray>> body(fetchBody(client, request(url)));
        if (chunks >= 0) {
            QPointer<FakeEventStream> stream = server.nextStream();
            QVERIFY(stream);
            for (int i = 0; i < chunks; ++i) {
                // Eight bytes each time. The two chunks and their waits take about 100 ms, so the
                // stall starts inside the first 200 ms window.
                stream->send("{\"part\":");
                QTest::qWait(50);
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(body.isDone(), 3000);
        const auto failure = failureAs<TransportError>(body.wait());
        QVERIFY(failure);
        QCOMPARE(failure->kind(), TransportErrorKind::client);
        // Only the end of the text is compared: what comes before it holds the measured time,
        // which differs from run to run.
        QVERIFY2(failure->message().endsWith(
                     u": under 30 KiB of the answer in the last 0.2s — check network / DNS"_s),
                 qPrintable(failure->message()));
        QCOMPARE(failure->url(), url);
        // The abandoned reading releases its connection.
        QTRY_COMPARE_WITH_TIMEOUT(server.pendingAnswers(), 0, 2000);
    }

    void aSlowBodyThatKeepsItsPaceIsReadWhole() {
        // At least 16 bytes in every 400 ms.
        ScopedBodyPace pace(400ms, 16);
        StreamedBody read("/v1/me");
        QVERIFY(read.stream);
        // Twice the window in all, some 28 bytes in each.
        QByteArray sent;
        // Each part, such as "part 0 ", is 7 bytes, one every 100 ms. Four fall in a window for 28
        // bytes, and a window that catches only three through a late timer still has 21, above the
        // 16 it needs.
        for (int i = 0; i < 8; ++i) {
            QTest::qWait(100);
            // Checked before each send, so a body cut too early is noticed at the part where it
            // happened.
            QVERIFY(!read.body.isDone());
            const QByteArray part = "part " + QByteArray::number(i) + ' ';
            read.stream->send(part);
            sent += part;
        }
        read.stream->finish();
        QCOMPARE(read.body.wait().get(), (std::pair{200, sent}));
    }

    // The pace of a body read whole, over a simulated clock with the client's own rule: what a
    // slow but steady line sends is taken however long it takes; a drip, or pauses that a quiet
    // limit would let pass, fail within a window; a body at its pace ends by its ceiling, the
    // size limit at that pace. One row on each side of the pace and of the ceiling.
    void aBodyKeepsItsPace_data() {
        // Columns: how the bytes come, the size limit that sets the ceiling, the expected verdict,
        // and the expected time of it in milliseconds from the start.
        QTest::addColumn<Drip>("drip");
        QTest::addColumn<qsizetype>("limit");
        QTest::addColumn<BodyPace::Verdict>("verdict");
        QTest::addColumn<qint64>("atMs");
        constexpr qint64 kKiB = 1024;
        // Taken from the client so that the rows at the edge follow its amount of bytes. The times
        // in the rows are written out, 15 s for the window and 512 s for the ceiling, and have to
        // be changed by hand with the rule.
        const auto pace = UserAgentClient::kDefaultBodyPace.bytes;
        QTest::addRow("a byte a second, never ending")
            << Drip{1, 1s, -1} << body_limits::kSmall << BodyPace::Verdict::tooSlow
            << qint64(15'000);
        // The first KiB comes at 14.9 s, so a limit on quiet alone would start over there and
        // again after each pause. The amount in the window is 1 KiB of the 30 wanted, and the
        // verdict comes at 15 s.
        QTest::addRow("a KiB after pauses just inside the window, again and again")
            << Drip{kKiB, 14'900ms, -1} << body_limits::kSmall << BodyPace::Verdict::tooSlow
            << qint64(15'000);
        // 36 pieces of 8,192 bytes leave 5,088 to go, so the 37th ends the body at 37 s. Each
        // window holds 120 KiB, four times what is needed.
        QTest::addRow("300 KB at 8 KiB/s") << Drip{8 * kKiB, 1s, 300'000} << body_limits::kSmall
                                           << BodyPace::Verdict::kept << qint64(37'000);
        // 1,100,000 bytes at 6,000 a second need 183.3 s, so the 184th piece is the last. A window
        // of 15 s holds 90,000 bytes, well over the 30,720 it needs.
        QTest::addRow("the 5,000-server configuration (1.1 MB) at 6,000 B/s")
            << Drip{6'000, 1s, 1'100'000} << body_limits::kConfiguration << BodyPace::Verdict::kept
            << qint64(184'000);
        // One byte short in the first window is enough: 30,719 bytes come at 15 s, the next piece
        // is due at 30 s, and the window is judged at 15 s.
        QTest::addRow("a byte under its pace") << Drip{pace - 1, 15s, -1} << body_limits::kSmall
                                               << BodyPace::Verdict::tooSlow << qint64(15'000);
        // Each window's bytes come at its very end, and are taken before it is judged.
        QTest::addRow("at its pace, never ending: cut at the ceiling")
            << Drip{pace, 15s, -1} << body_limits::kSmall << BodyPace::Verdict::tooLong
            << qint64(512'000);
        // 1 MiB at 30 KiB in 15 s is 512 s.
        QTest::addRow("at its pace, its last bytes a millisecond before the ceiling")
            << Drip{pace, 15s, 34 * pace + 100, 511'999ms} << body_limits::kSmall
            << BodyPace::Verdict::kept << qint64(511'999);
        QTest::addRow("at its pace, its last bytes a millisecond after the ceiling")
            << Drip{pace, 15s, 34 * pace + 100, 512'001ms} << body_limits::kSmall
            << BodyPace::Verdict::tooLong << qint64(512'000);
    }
    // Runs the row through simulate, with no server and no real waiting, so a ceiling of minutes
    // costs nothing.
    void aBodyKeepsItsPace() {
        QFETCH(Drip, drip);
        QFETCH(qsizetype, limit);
        QFETCH(BodyPace::Verdict, verdict);
        QFETCH(qint64, atMs);
        const auto [outcome, at] = simulate(drip, limit);
        QCOMPARE(outcome, verdict);
        // The cast cuts off parts of a millisecond; the expected times of the rows are whole
        // milliseconds.
        QCOMPARE(qint64(std::chrono::duration_cast<std::chrono::milliseconds>(at).count()), atMs);
    }

    // The ceiling is the limit divided by the pace of 30 KiB in 15 s, which is 2 KiB a second. 1
    // MiB gives 512 s, and the ceiling doubles with the limit: 1024 s belongs to 2 MiB and 8192 s
    // to 16 MiB.
    void theCeilingFollowsTheSizeLimit_data() {
        QTest::addColumn<qsizetype>("limit");
        QTest::addColumn<int>("seconds");
        QTest::addRow("a record") << body_limits::kSmall << 512;
        QTest::addRow("the brand image") << body_limits::kBrandImage << 1024;
        QTest::addRow("the account's lists") << body_limits::kAccountList << 4096;
        QTest::addRow("the configuration") << body_limits::kConfiguration << 8192;
    }
    void theCeilingFollowsTheSizeLimit() {
        QFETCH(qsizetype, limit);
        QFETCH(int, seconds);
        QCOMPARE(BodyPace::ceilingFor(UserAgentClient::kDefaultBodyPace, limit),
                 std::chrono::seconds(seconds));
    }

    // Through the network: a drip and pauses that keep to a quiet limit fail within the window,
    // with the time since the request went out; a slow body at its pace is read whole.
    void aBodyReadWholeKeepsItsPace_data() {
        QTest::addColumn<FakeResponse>("answer");
        QTest::addColumn<bool>("taken");
        const QByteArray json = "{\"countries\":[]}";
        // The common answer of the first two rows. It is const, and each row changes a copy, so
        // the fault and pace of one row do not reach another.
        const FakeResponse small = FakeResponse::text(200, json, "application/json");
        // Ten bytes in a window of 400 ms, where 256 are needed.
        QTest::addRow("a byte every tenth of the window, never ending")
            << FakeResponse(small).withFault(FakeResponse::Fault::endlessBody).dripping(40ms)
            << false;
        // A piece every 300 ms keeps any quiet below the window's 400 ms, yet brings at most 8
        // bytes in it.
        QTest::addRow("4 bytes after pauses just inside the window, again and again")
            << FakeResponse(small).withFault(FakeResponse::Fault::endlessBody).dripping(300ms, 4)
            << false;
        // 3,010 bytes in pieces of 128 take 24 pieces, about 1.2 s and so several windows. Each
        // holds some 1,024 bytes, four times the 256 needed, which leaves room for late timers on
        // a busy machine.
        QTest::addRow("3 KB, 128 bytes every 50 ms")
            << FakeResponse::text(200, largeJson(3000), "application/json").dripping(50ms, 128)
            << true;
    }
    void aBodyReadWholeKeepsItsPace() {
        QFETCH(FakeResponse, answer);
        QFETCH(bool, taken);
        // 256 bytes in every 400 ms: 640 B/s.
        ScopedBodyPace pace(400ms, 256);
        FakeControlPlane server;
        server.on("GET", "/v1/locations", answer);
        QNetworkAccessManager nam;
        UserAgentClient client(nam);

        const QString url = server.baseUrl() + "/v1/locations";
        // Started before the request, so its reading is an upper bound for the time the client
        // measures from its own start.
        QElapsedTimer clock;
        clock.start();
        RunningTask<std::pair<int, QByteArray>> body(fetchBody(client, request(url)));
        QTRY_VERIFY_WITH_TIMEOUT(body.isDone(), 10000);
        if (taken) {
            // A row that is taken has to bring every byte, not just end without a failure; the
            // expected body comes from the fetched answer itself.
            QCOMPARE(body.wait().get(), (std::pair{200, answer.body}));
            return;
        }
        // Read after the body is seen to be done, so it includes the polling delay and can only be
        // longer than the client's own time.
        const qint64 took = clock.elapsed();
        const auto failure = failureAs<TransportError>(body.wait());
        QVERIFY(failure);
        QCOMPARE(failure->kind(), TransportErrorKind::client);
        // Anchored at both ends, so the whole message is checked; the one captured group is the
        // elapsed time, the only part that varies.
        const QRegularExpressionMatch said =
            QRegularExpression(u"^request timed out after ([0-9.]+)s: under 256 bytes of the "
                               "answer in the last 0.4s — check network / DNS$"_s)
                .match(failure->message());
        QVERIFY2(said.hasMatch(), qPrintable(failure->message()));
        // The time since the request went out, at least the window.
        const double seconds = said.captured(1).toDouble();
        // The upper bound has 0.05 s to spare because a time printed with one decimal can be
        // rounded up by that much.
        QVERIFY2(seconds >= 0.4 && seconds <= double(took) / 1000.0 + 0.05,
                 qPrintable(failure->message()));
        QCOMPARE(failure->url(), url);
        // The reading is abandoned: the connection goes, and the drip with it.
        QTRY_COMPARE_WITH_TIMEOUT(server.pendingAnswers(), 0, 3000);
    }

    // A body that had come whole while the window's thread was busy past the pace's deadline
    // is taken, not judged by the time alone.
    void bytesThatCameBeforeTheDeadlineAreTaken() {
        // The whole body is 12 bytes, far below the amount the pace asks for. Judged by its window
        // it would fail; it is taken only because it is complete.
        ScopedBodyPace pace(300ms);
        StreamedBody read("/v1/me");
        QVERIFY(read.stream);
        QVERIFY(sendInTwoParts(*read.stream, read.body, 100ms));
        // The server must have handed over its last byte before the thread blocks, or the case
        // would be bytes that came late rather than bytes that waited unread.
        QTRY_VERIFY(read.server.unsentBytes() == 0);
        // Busy past the deadline: the rest reaches the reply behind the deadline's wake.
        QThread::msleep(600);
        QCOMPARE(read.body.wait().get(), (std::pair{200, QByteArray("first second")}));
    }

    // A head over its bound fails as soon as it is there, whatever else it says; one at the bound
    // is an answer like any other, and so is one without header lines, whose body ends with the
    // connection. The network stack throws away the lines of a head past its own bounds (more
    // lines than it keeps, or one line too long for it) and hands it on as one without any: read
    // the same way.
    void aHeadOverItsBoundFailsAtOnce_data() {
        QTest::addColumn<FakeResponse>("answer");
        QTest::addColumn<bool>("taken");
        // What the fake sends besides the extra headers: status line, type, length, blank line.
        const qsizetype plain = QByteArray("HTTP/1.1 200 OK\r\n"
                                           "Content-Type: text/plain\r\n"
                                           "Content-Length: 2\r\n"
                                           "\r\n")
                                    .size();
        const auto with = [](const FakeHeaders& extra) {
            FakeResponse answer = FakeResponse::text(200, "ok");
            for (const auto& [name, value] : extra) {
                answer.withHeader(name, value);
            }
            return answer;
        };
        // Gives one header that brings the whole head to exactly `head` bytes. For 65,536 bytes
        // the value is 65,536 - 64 - 9 = 65,463 long, the 9 being the header's own name, colon,
        // space and line end.
        const auto padded = [plain](qsizetype head) {
            const qsizetype line = QByteArray("X-Pad: \r\n").size();
            return FakeHeaders{{"X-Pad", QByteArray(head - plain - line, 'p')}};
        };
        // `count` lines, the last asking the fake to close after its answer: the only end of a
        // body whose head lost its lines.
        const auto lines = [](int count) {
            FakeHeaders headers;
            for (int i = 0; i < count - 1; ++i) {
                headers.emplaceBack("X-" + QByteArray::number(i), "1");
            }
            headers.emplaceBack("Connection", "close");
            return headers;
        };
        // From the client's constant, so these rows move with it; the message checked in the test
        // names 64 KiB and does not.
        constexpr qsizetype limit = UserAgentClient::kHeadLimit;
        // The network stack's own bound on the lines of a head.
        constexpr int most = 100;
        QTest::addRow("at the size bound") << with(padded(limit)) << true;
        QTest::addRow("a byte over it") << with(padded(limit + 1)) << false;
        // Sent as written, without the type and length the fake adds elsewhere, so the end of the
        // connection is the only end of this body.
        QTest::addRow("no header lines, the body ended by the connection's close")
            << FakeResponse::raw("HTTP/1.1 200 OK\r\n\r\nok") << true;
        // Two lines of the fake's own besides these.
        QTest::addRow("at the network stack's line bound") << with(lines(most - 2)) << true;
        // 99 lines here and the fake's two make 101. Content-Length is lost with the rest, so
        // without the closing line the client would wait for more body.
        QTest::addRow("a line over it, read without its lines") << with(lines(most - 1)) << true;
        FakeHeaders longLine = lines(1);
        // 200 KiB is also over the client's own bound of 64 KiB. The row is still taken, because
        // the client gets the head after its lines were thrown away and has nothing that long to
        // measure.
        longLine.prepend({"X-Pad", QByteArray(200 * 1024, 'p')});
        QTest::addRow("a line longer than the network stack keeps, read without its lines")
            << with(longLine) << true;
    }
    void aHeadOverItsBoundFailsAtOnce() {
        QFETCH(FakeResponse, answer);
        QFETCH(bool, taken);
        FakeControlPlane server;
        server.on("GET", "/v1/me/config", answer);
        QNetworkAccessManager nam;
        UserAgentClient client(nam);

        const QString url = server.baseUrl() + "/v1/me/config";
        RunningTask<std::pair<int, QByteArray>> body(fetchBody(client, request(url)));
        // Long before any time-out of the head or the body.
        QTRY_VERIFY_WITH_TIMEOUT(body.isDone(), 5000);
        if (taken) {
            QCOMPARE(body.wait().get(), (std::pair{200, QByteArray("ok")}));
            return;
        }
        const auto failure = failureAs<TransportError>(body.wait());
        QVERIFY(failure);
        // A protocol failure, not a network one, so a failover client reports it rather than
        // asking the next address, as the last check confirms.
        QCOMPARE(failure->kind(), TransportErrorKind::protocol);
        QCOMPARE(failure->message(), QStringLiteral("answer head larger than its limit of 64 KiB"));
        QCOMPARE(failure->url(), url);
        QVERIFY(!movesToNextAddress(failure->kind()));
    }

    // The network stack takes in a head on one thread, and an abort does not stop it: a huge
    // head held every request that waited for its own head on the same manager. Others are
    // answered meanwhile.
    void aHugeHeadHoldsNoOtherRequest() {
        FakeControlPlane server;
        server.on("GET", "/v1/me/config",
                  FakeResponse::json(200, nlohmann::json::object())
                      .withHeader("X-Huge", QByteArray(16 * 1024 * 1024, 'h')));
        server.on("GET", "/v1/me/branding", FakeResponse::text(200, "brand"));
        QNetworkAccessManager nam;
        UserAgentClient client(nam);

        RunningTask<std::pair<int, QByteArray>> config(
            fetchBody(client, request(server.baseUrl() + "/v1/me/config")));
        // The order is the point of the test: the huge head must be under way, with bytes still
        // waiting to go out, before the second request is made.
        QVERIFY(server.waitForRequests(1));
        QTRY_VERIFY(server.unsentBytes() > 0);
        RunningTask<std::pair<int, QByteArray>> brand(
            fetchBody(client, request(server.baseUrl() + "/v1/me/branding")));
        QTRY_VERIFY_WITH_TIMEOUT(brand.isDone(), 10000);
        QCOMPARE(brand.wait().get(), (std::pair{200, QByteArray("brand")}));
        // While the huge head was still on its way.
        QVERIFY(server.unsentBytes() > 0);
        QVERIFY(!config.isDone());
    }

    // Heads that keep coming (header lines as fast as the client takes them) hold the thread of
    // the manager that takes them in, however many of them there are: an ordinary request sent
    // meanwhile is answered long before their time runs out.
    void noRequestWaitsBehindHeadsThatKeepComing_data() {
        QTest::addColumn<int>("heads");
        QTest::addRow("one") << 1;
        QTest::addRow("nine, more than the lanes there were") << 9;
    }
    void noRequestWaitsBehindHeadsThatKeepComing() {
        QFETCH(int, heads);
        // Far longer than the test's own 10 s wait, so the endless heads cannot time out and free
        // their manager before the ordinary request is answered.
        ScopedHeadTimeout limit(60s);
        FakeControlPlane server;
        server.on("GET", "/v1/me/config", FakeResponse::fail(FakeResponse::Fault::endlessHead));
        server.on("GET", "/v1/me/devices", FakeResponse::text(200, "devices"));
        QNetworkAccessManager nam;
        UserAgentClient client(nam);

        // Held by pointer, so that growing the vector moves pointers and not tasks that are
        // already running.
        std::vector<std::unique_ptr<RunningTask<std::pair<int, QByteArray>>>> hostile;
        for (int i = 0; i < heads; ++i) {
            hostile.push_back(std::make_unique<RunningTask<std::pair<int, QByteArray>>>(
                fetchBody(client, request(server.baseUrl() + "/v1/me/config"))));
        }
        // Every endless head is on its way before the ordinary request goes out; otherwise that
        // one could slip in ahead of them.
        QVERIFY(server.waitForRequests(heads));
        RunningTask<std::pair<int, QByteArray>> devices(
            fetchBody(client, request(server.baseUrl() + "/v1/me/devices")));
        QTRY_VERIFY_WITH_TIMEOUT(devices.isDone(), 10000);
        QCOMPARE(devices.wait().get(), (std::pair{200, QByteArray("devices")}));
        for (const auto& each : hostile) {
            // None of them may have ended: a head that failed early would no longer hold anything,
            // and the test would pass for the wrong reason.
            QVERIFY(!each->isDone());
        }
    }

    // A head that ran past its time while still coming leaves its manager taking it in: a request
    // sent after it goes out on another, however many such heads came before.
    void aRequestAfterALateHeadDoesNotWaitBehindIt_data() {
        QTest::addColumn<int>("heads");
        QTest::addRow("one") << 1;
        QTest::addRow("nine, more than the lanes there were") << 9;
    }
    void aRequestAfterALateHeadDoesNotWaitBehindIt() {
        QFETCH(int, heads);
        FakeControlPlane server;
        server.on("GET", "/v1/me/config", FakeResponse::fail(FakeResponse::Fault::endlessHead));
        server.on("GET", "/v1/me/devices", FakeResponse::text(200, "devices"));
        QNetworkAccessManager nam;
        UserAgentClient client(nam);
        {
            ScopedHeadTimeout limit(300ms);
            std::vector<std::unique_ptr<RunningTask<std::pair<int, QByteArray>>>> late;
            for (int i = 0; i < heads; ++i) {
                late.push_back(std::make_unique<RunningTask<std::pair<int, QByteArray>>>(
                    fetchBody(client, request(server.baseUrl() + "/v1/me/config"))));
            }
            for (const auto& each : late) {
                QTRY_VERIFY_WITH_TIMEOUT(each->isDone(), 5000);
                // Each has to fail by the time limit in particular; another failure would mean the
                // head was not still coming when it was given up.
                const auto failure = failureAs<TransportError>(each->wait());
                QVERIFY(failure);
                QCOMPARE(failure->message(), TransportError::timedOutMessage());
            }
        }
        // Still coming: the server goes on writing them.
        QCOMPARE(server.pendingAnswers(), heads);
        RunningTask<std::pair<int, QByteArray>> devices(
            fetchBody(client, request(server.baseUrl() + "/v1/me/devices")));
        QTRY_VERIFY_WITH_TIMEOUT(devices.isDone(), 10000);
        QCOMPARE(devices.wait().get(), (std::pair{200, QByteArray("devices")}));
    }

    // Requests that follow one another keep to one manager and its connections.
    void requestsInTurnShareOneManager() {
        FakeControlPlane server;
        server.on("GET", "/v1/me", FakeResponse::text(200, "me"));
        QNetworkAccessManager nam;
        UserAgentClient client(nam);
        // Each request is finished before the next begins, so there is no reason to open another
        // lane; a count above one would mean that connections are not reused.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(runTask(fetchBody(client, request(server.baseUrl() + "/v1/me"))).get().second,
                     QByteArray("me"));
        }
        // The lanes are looked up by the manager the client was built on, and the count takes in
        // that manager itself.
        QCOMPARE(NetworkLanes::of(nam).laneCount(), 1);
    }

    // Fault and kind travel as int and are compared or cast back in the test, so these two enums
    // need no metatype declaration.
    void failuresAreClassified_data() {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<int>("kind");
        QTest::newRow("connection dropped before the head")
            << int(FakeResponse::Fault::dropBeforeHead) << false << int(TransportErrorKind::socket);
        QTest::newRow("untrusted certificate")
            << int(FakeResponse::Fault::none) << true << int(TransportErrorKind::tlsHandshake);
    }
    void failuresAreClassified() {
        QFETCH(int, fault);
        QFETCH(bool, tls);
        QFETCH(int, kind);
        FakeControlPlane server(tls ? FakeControlPlane::Transport::tls
                                    : FakeControlPlane::Transport::plain);
        if (tls) {
            // The process trusts the fakes' authority since initTestCase, so a TLS fake has to be
            // told to fail its handshake.
            server.setHandshakeFailure(true);
        }
        server.on("GET", "/v1/me", FakeResponse::fail(FakeResponse::Fault(fault)));
        QNetworkAccessManager nam;
        UserAgentClient client(nam);
        const auto failure = failureAs<TransportError>(
            runTask(fetchBody(client, request(server.baseUrl() + "/v1/me"))));
        QVERIFY(failure);
        QCOMPARE(int(failure->kind()), kind);
    }

    // The two ends of the scale: a refused connection is a failure of the network, while a URL
    // that cannot be parsed, here for want of the closing bracket, is of kind `other` and would
    // fail the same way at any address.
    void refusedConnectionAndMalformedUrl() {
        QNetworkAccessManager nam;
        UserAgentClient client(nam);
        auto refused = failureAs<TransportError>(
            runTask(fetchBody(client, request(FakeControlPlane::refusingBaseUrl() + "/v1/me"))));
        QVERIFY(refused);
        QCOMPARE(refused->kind(), TransportErrorKind::socket);

        auto malformed =
            failureAs<TransportError>(runTask(fetchBody(client, request("http://[::1/v1/me"))));
        QVERIFY(malformed);
        QCOMPARE(malformed->kind(), TransportErrorKind::other);
        QVERIFY(!movesToNextAddress(malformed->kind()));
    }

    void plainHttpOnlyToThisComputer_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::addRow("https") << "https://cp.example.com/api" << true;
        QTest::addRow("IPv4 loopback") << "http://127.0.0.1:8080/api" << true;
        QTest::addRow("other IPv4 loopback") << "http://127.8.0.1/api" << true;
        QTest::addRow("IPv6 loopback") << "http://[::1]:8080/api" << true;
        QTest::addRow("localhost") << "http://LocalHost:8080/api" << true;
        QTest::addRow("public host") << "http://cp.example.com/api" << false;
        QTest::addRow("private address") << "http://10.0.0.1/api" << false;
        QTest::addRow("localhost as a label") << "http://localhost.example.com/api" << false;
        QTest::addRow("loopback as a label") << "http://127.0.0.1.example.com/api" << false;
        QTest::addRow("other scheme") << "ftp://127.0.0.1/api" << false;
    }
    void plainHttpOnlyToThisComputer() {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(allowsControlPlaneRequests(QUrl(url)), allowed);
    }

    // Refused before anything is sent: no attempt on the fronts either.
    void plainHttpElsewhereFailsAtOnce() {
        FakeControlPlane front;
        front.on("GET", "/v1/me", FakeResponse::text(200, "front"));
        QNetworkAccessManager nam;
        // The refused URL lies under the client's own primary address and there is a front that
        // would answer, so the failure comes from the check of the URL and not from a lack of
        // candidates.
        FailoverHttpClient client({front.baseUrl()}, std::make_shared<UserAgentClient>(nam),
                                  "http://cp.example.com/api");
        const auto failure = failureAs<InsecureUrlError>(
            runTask(fetchBody(client, request("http://cp.example.com/api/v1/me"))));
        QVERIFY(failure);
        QCOMPARE(failure->url(), QStringLiteral("http://cp.example.com/api/v1/me"));
        QCOMPARE(InsecureUrlError::code(), QStringLiteral("insecure_server_url"));
        // An error alone would not show that nothing went out; the front's empty record does, for
        // the one server that could have seen it.
        QCOMPARE(front.requestCount(), 0);
    }

    // The rule for the first URL holds for the target of a redirect too: the first server is on
    // this computer and allowed, the target is neither https nor local. The failure is of the
    // protocol, as for other refused redirects.
    void redirectToPlainHttpElsewhereIsRefused() {
        FakeControlPlane server;
        server.on("GET", "/v1/old", FakeResponse::redirect(302, "http://cp.example.com/v1/new"));
        QNetworkAccessManager nam;
        UserAgentClient client(nam);
        const auto failure = failureAs<TransportError>(
            runTask(fetchBody(client, request(server.baseUrl() + "/v1/old"))));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), TransportErrorKind::protocol);
    }

    // The good case beside the failed handshake: with the test authority trusted, a TLS fake is
    // read like a plain one. The scheme is checked first, so the test cannot pass over plain http.
    void tlsAnswerFromTheTestAuthority() {
        FakeControlPlane server(FakeControlPlane::Transport::tls);
        server.on("GET", "/v1/me", FakeResponse::text(200, "secure"));
        QNetworkAccessManager nam;
        UserAgentClient client(nam);
        QVERIFY(server.baseUrl().startsWith("https://"));
        QCOMPARE(runTask(fetchBody(client, request(server.baseUrl() + "/v1/me"))).get().second,
                 QByteArray("secure"));
    }

    // A body is taken up to its request's limit, whether it declares its length or comes in
    // chunks; one byte more fails as soon as it shows, and so does a length declared up front
    // (its bytes are not waited for) or a body that never ends.
    void aBodyOverItsLimitFailsAsItArrives_data() {
        QTest::addColumn<FakeResponse>("answer");
        QTest::addColumn<bool>("taken");
        // The same number stands in the test function below; the two have to be changed together,
        // along with the 100 KiB in the message.
        constexpr qsizetype limit = 100 * 1024;
        const auto body = [](qsizetype size) {
            return FakeResponse::text(200, QByteArray(size, 'b'), "application/octet-stream");
        };
        QTest::addRow("declared, at the limit") << body(limit) << true;
        QTest::addRow("declared, one byte over") << body(limit + 1) << false;
        QTest::addRow("chunked, at the limit") << body(limit).inChunks() << true;
        QTest::addRow("chunked, one byte over") << body(limit + 1).inChunks() << false;
        // The declared 104,857,600 bytes are far over the limit of 102,400, but 1,000 at most are
        // sent. Counting what arrives would never reach the limit, so only a look at the declared
        // length can fail this row in time.
        QTest::addRow("declares 100 MB, sends a little")
            << body(1000)
                   .withHeader("Content-Length", "104857600")
                   .withFault(FakeResponse::Fault::stallMidBody)
            << false;
        QTest::addRow("never ends")
            << body(4096).withFault(FakeResponse::Fault::endlessBody) << false;
    }
    void aBodyOverItsLimitFailsAsItArrives() {
        QFETCH(FakeResponse, answer);
        QFETCH(bool, taken);
        constexpr qsizetype limit = 100 * 1024;
        FakeControlPlane server;
        server.on("GET", "/v1/me/announcements", answer);
        QNetworkAccessManager nam;
        UserAgentClient client(nam);

        const QString url = server.baseUrl() + "/v1/me/announcements";
        HttpRequest r = request(url);
        // Set on the request, so the limit belongs to each request and not to the client.
        r.bodyLimit = limit;
        // Far within the body's 15 s: a declared length fails before any wait for its bytes.
        const auto outcome = runTask(fetchBody(client, std::move(r)), 10s);
        if (taken) {
            // The limit is inclusive: a body of exactly 102,400 bytes comes back whole.
            QCOMPARE(outcome.get().second.size(), limit);
            return;
        }
        const auto failure = failureAs<AnswerTooLargeError>(outcome);
        QVERIFY(failure);
        QCOMPARE(failure->message(), QStringLiteral("answer larger than its limit of 100 KiB"));
        QCOMPARE(failure->limit(), limit);
        // The head had been read when the limit was passed, so the failure still carries the
        // answer's status.
        QCOMPARE(failure->status(), 200);
        QCOMPARE(failure->url(), url);
        // Not a failure of the network: another address would be sent the same.
        QVERIFY(!movesToNextAddress(failure->kind()));
        // The reading is abandoned: the connection goes, and with it what the server still sends.
        QTRY_COMPARE_WITH_TIMEOUT(server.pendingAnswers(), 0, 5000);
        // Two readings 100 ms apart must be equal. For the body without end this shows that the
        // server has really stopped, not just that the client has ceased to listen.
        const qint64 sent = server.bodyBytesSent();
        QTest::qWait(100);
        QCOMPARE(server.bodyBytesSent(), sent);
    }

    // Replies hold a bounded part of a body nobody reads yet: the network waits for the reader,
    // however much the server has to send.
    void anUnreadBodyWaitsOnTheNetwork() {
        FakeControlPlane server;
        server.on("GET", "/v1/locations",
                  FakeResponse::text(200, QByteArray(64 * 1024, 'x'), "application/json")
                      .withFault(FakeResponse::Fault::endlessBody));
        QNetworkAccessManager nam;
        UserAgentClient client(nam);

        // Keeps the response, and with it the reply, alive after the coroutine has ended. If it
        // went with the coroutine the request would be over and there would be nothing left to
        // fill the buffers.
        std::optional<HttpResponse> response;
        // A named variable on purpose: a coroutine lambda reads its captures from the lambda
        // object, which therefore has to outlive the task. The same holds for the `read` lambdas
        // below.
        auto send = [&]() -> QCoro::Task<> {
            response.emplace(co_await client.send(request(server.baseUrl() + "/v1/locations")));
        };
        runTask(send()).get();
        QCOMPARE(response->status(), 200);
        // Loopback buffers and the reply's own: a few MiB at most, never the whole flood.
        QTest::qWait(300);
        // A loose bound: 32 MiB leaves room for system buffers of any usual size, while a server
        // that nobody held back would soon pass it. The check on the reply below is the exact one.
        QVERIFY2(server.bodyBytesSent() < 32 * 1024 * 1024,
                 qPrintable(QString::number(server.bodyBytesSent())));
        QVERIFY(response->reply()->bytesAvailable() <= UserAgentClient::kReadBufferBytes);
    }

    // send() ends with the head and readAll() with the body, so a connection lost between the two
    // has to surface in the second call.
    void bodyBrokenAfterTheHeadFailsTheRead() {
        FakeControlPlane server;
        server.on("GET", "/v1/me", FakeResponse::fail(FakeResponse::Fault::dropMidBody));
        QNetworkAccessManager nam;
        UserAgentClient client(nam);

        int delivered = 0;
        auto read = [&]() -> QCoro::Task<> {
            HttpResponse response = co_await client.send(request(server.baseUrl() + "/v1/me"));
            // Written before the body is read, so that the value survives the exception and shows
            // how far the coroutine got.
            delivered = response.status();
            co_await response.readAll();
        };
        const auto failure = failureAs<TransportError>(runTask(read()));
        // The head was an answer; only reading its body failed.
        QCOMPARE(delivered, 200);
        QVERIFY(failure);
        QCOMPARE(failure->kind(), TransportErrorKind::socket);
    }

    // A status, whatever it says, is an answer and not an exception; only a failure to get one is
    // thrown. Redirect statuses are left to the tests of their own further down.
    void errorStatusesAreAnswers_data() {
        QTest::addColumn<int>("status");
        for (const int status : {201, 204, 400, 401, 403, 404, 409, 410, 429, 500, 503}) {
            QTest::addRow("%d", status) << status;
        }
    }
    void errorStatusesAreAnswers() {
        QFETCH(int, status);
        FakeControlPlane server;
        // A 204 has no body by the rules of HTTP, so that row expects an empty one.
        FakeResponse response = FakeResponse::text(status, status == 204 ? "" : "why");
        if (status == 401) {
            // A bearer challenge must not send the client looking for credentials.
            response.withHeader("WWW-Authenticate",
                                "Bearer realm=\"api\", error=\"invalid_token\"");
        }
        server.on("POST", "/v1/x", response);
        QNetworkAccessManager nam;
        UserAgentClient client(nam);
        auto answer = runTask(client.post(server.baseUrl() + "/v1/x",
                                          {{"Content-Type", "application/json"}}, "{}"))
                          .get();
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.body, QByteArray(status == 204 ? "" : "why"));
        // The server's record is checked as well, so that post() is seen to carry its body and
        // headers and not only to return the answer.
        QCOMPARE(server.lastRequest().body, QByteArray("{}"));
        QCOMPARE(server.lastRequest().header("Content-Type"), QByteArray("application/json"));
    }

    // The order of choice: a charset named in the header, then UTF-8 for JSON, then Latin-1, which
    // also stands in for the unknown name in the last row. Latin-1 maps every byte to one
    // character, so it cannot fail.
    void bodyTextFollowsTheCharset_data() {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        // One euro sign in UTF-8. Read as Latin-1 the same three bytes become three characters, so
        // the result shows which decoding was used.
        const QByteArray euro = "\xe2\x82\xac";
        QTest::newRow("json defaults to UTF-8")
            << QByteArray("application/json") << euro << QStringLiteral("\u20ac");
        QTest::newRow("JSON type in capitals")
            << QByteArray("Application/JSON") << euro << QStringLiteral("\u20ac");
        QTest::newRow("other types default to Latin-1")
            << QByteArray("text/plain") << euro << QStringLiteral("\u00e2\u0082\u00ac");
        QTest::newRow("no content type is Latin-1")
            << QByteArray() << QByteArray("\xe9") << QStringLiteral("\u00e9");
        QTest::newRow("named charset wins")
            << QByteArray("text/plain; charset=\"UTF-8\"") << euro << QStringLiteral("\u20ac");
        QTest::newRow("json named Latin-1") << QByteArray("application/json; charset=iso-8859-1")
                                            << QByteArray("\xe9") << QStringLiteral("\u00e9");
        QTest::newRow("unknown charset reads as Latin-1")
            << QByteArray("text/plain; charset=x-unheard-of") << QByteArray("\xe9")
            << QStringLiteral("\u00e9");
    }
    void bodyTextFollowsTheCharset() {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        HttpAnswer answer;
        answer.status = 200;
        // An empty type means no header at all, not a header with an empty value.
        if (!contentType.isEmpty()) {
            answer.headers.emplaceBack("content-type", contentType);
        }
        answer.body = body;
        QCOMPARE(answer.text(), text);
    }

    void malformedUtf8IsAFormatError() {
        HttpAnswer answer;
        answer.headers.emplaceBack("Content-Type", "application/json");
        // 0xC3 opens a two-byte sequence and needs a byte from 0x80 to 0xBF after it; 0x28 is an
        // ordinary parenthesis. The JSON type above is needed too, since without it the text would
        // be read as Latin-1 and nothing would be malformed.
        answer.body = "{\"a\":\"\xc3\x28\"}";
        QVERIFY_THROWS_EXCEPTION(json_read::FormatError, answer.text());
    }

    // Redirects

    void redirectsAreFollowedWithinTheRules_data() {
        // A plain request may go to another origin, one with a bearer only within its own, and
        // https does not step down to http even without a bearer.
        QTest::addColumn<bool>("fromTls");
        QTest::addColumn<bool>("sameOrigin");
        QTest::addColumn<bool>("bearer");
        QTest::addColumn<bool>("followed");
        QTest::newRow("plain, other origin") << false << false << false << true;
        QTest::newRow("bearer, same origin") << false << true << true << true;
        QTest::newRow("bearer, other origin") << false << false << true << false;
        QTest::newRow("https to http") << true << false << false << false;
    }
    void redirectsAreFollowedWithinTheRules() {
        QFETCH(bool, fromTls);
        QFETCH(bool, sameOrigin);
        QFETCH(bool, bearer);
        QFETCH(bool, followed);
        FakeControlPlane origin(fromTls ? FakeControlPlane::Transport::tls
                                        : FakeControlPlane::Transport::plain);
        FakeControlPlane elsewhere;
        // Two fakes differ in their port, which makes them different origins. `elsewhere` is plain
        // http, so the row that starts from TLS gets its step down from https here.
        FakeControlPlane& target = sameOrigin ? origin : elsewhere;
        origin.on("GET", "/v1/old",
                  FakeResponse::redirect(302, (target.baseUrl() + "/v1/new").toUtf8()));
        target.on("GET", "/v1/new", FakeResponse::text(200, "moved"));
        QNetworkAccessManager nam;
        UserAgentClient client(nam);

        HttpHeaders headers;
        if (bearer) {
            headers.emplaceBack("Authorization", "Bearer secret");
        }
        const auto outcome =
            runTask(fetchBody(client, request(origin.baseUrl() + "/v1/old", headers)));
        // Only the new path is counted: with the same origin the target is also the server that
        // received the first request.
        const qsizetype targetRequests =
            std::count_if(target.requests().cbegin(), target.requests().cend(),
                          [](const RecordedRequest& r) { return r.path() == "/v1/new"; });
        if (followed) {
            QCOMPARE(outcome.get(), (std::pair{200, QByteArray("moved")}));
            QCOMPARE(targetRequests, 1);
            // When the redirect stays within the origin the token has to go along, or the moved
            // address would refuse the caller; the row without a bearer expects no header at all.
            QCOMPARE(target.lastRequest().header("Authorization"),
                     bearer ? QByteArray("Bearer secret") : QByteArray());
        } else {
            const auto failure = failureAs<TransportError>(outcome);
            QVERIFY(failure);
            QCOMPARE(failure->kind(), TransportErrorKind::protocol);
            // Refused before it is sent: the target must not even see a request, let alone the
            // token.
            QCOMPARE(targetRequests, 0);
        }
    }

    void redirectLoopEndsAfterFiveHops() {
        FakeControlPlane server;
        // The location is a path without a host and so stays on this server. It names the base
        // path /api itself, while routes given to on() leave it out.
        server.on("GET", "/v1/loop", [](const RecordedRequest& r) {
            return FakeResponse::redirect(302,
                                          "/api/v1/loop?n=" + QByteArray::number(r.query().size()));
        });
        QNetworkAccessManager nam;
        UserAgentClient client(nam);
        const auto failure = failureAs<TransportError>(
            runTask(fetchBody(client, request(server.baseUrl() + "/v1/loop"))));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), TransportErrorKind::protocol);
        // The first request and five redirects followed; the sixth answer is again a redirect and
        // ends it.
        QCOMPARE(server.requestCount(), 6);
    }

    // A request tied to an object ends with that object. The head is held back, so without the
    // owner's end the wait would last until the head's time limit.
    void abandonedRequestIsCancelled() {
        FakeControlPlane server;
        server.on("GET", "/v1/me", FakeResponse::fail(FakeResponse::Fault::holdHead));
        QNetworkAccessManager nam;
        UserAgentClient client(nam);
        auto owner = std::make_unique<QObject>();
        RunningTask<std::pair<int, QByteArray>> running(
            fetchBody(client, request(server.baseUrl() + "/v1/me").ownedBy(owner.get())));
        // The request has to be in flight before its owner goes; otherwise the test could cancel
        // something that was never sent.
        QVERIFY(server.waitForRequests(1));
        owner.reset();
        const auto failure = failureAs<TransportError>(running.wait());
        QVERIFY(failure);
        QCOMPARE(failure->kind(), TransportErrorKind::client);
        QCOMPARE(failure->message(), QStringLiteral("request cancelled"));
        QTRY_COMPARE_WITH_TIMEOUT(server.pendingAnswers(), 0, 2000);
    }

    // The client keeps a reference to the manager that is deleted here, so it must not send again
    // afterwards. What is checked is the wait already under way: it ends as cancelled, as it does
    // when an owner goes.
    void aManagerGoingFirstCancelsTheWaitAndLeavesNothingDangling() {
        // Shutting down deletes the manager, and with it every reply still in flight.
        FakeControlPlane server;
        server.on("GET", "/v1/me", FakeResponse::fail(FakeResponse::Fault::holdHead));
        auto nam = std::make_unique<QNetworkAccessManager>();
        UserAgentClient client(*nam);
        RunningTask<std::pair<int, QByteArray>> running(
            fetchBody(client, request(server.baseUrl() + "/v1/me")));
        QVERIFY(server.waitForRequests(1));
        nam.reset();
        const auto failure = failureAs<TransportError>(running.wait());
        QVERIFY(failure);
        QCOMPARE(failure->kind(), TransportErrorKind::client);
        QCOMPARE(failure->message(), QStringLiteral("request cancelled"));
    }

    // The head has been delivered and the caller holds a response when the manager goes. The
    // response has to notice: its reply reads as null, its status as 0, and reading the body fails
    // as cancelled instead of touching a deleted reply.
    void aResponseOutlivingItsManagerReadsAsCancelled() {
        FakeControlPlane server;
        server.on("GET", "/v1/me", FakeResponse::json(200, {{"ok", true}}));
        auto nam = std::make_unique<QNetworkAccessManager>();
        UserAgentClient client(*nam);

        int delivered = 0;
        // Starts at -1 so that the 0 expected later can only come from the call made after the
        // manager was deleted.
        int afterwards = -1;
        bool released = false;
        auto read = [&]() -> QCoro::Task<> {
            HttpResponse response = co_await client.send(request(server.baseUrl() + "/v1/me"));
            delivered = response.status();
            // Deletes the manager from inside the coroutine, between the head and the body, a
            // moment that could not be hit reliably from outside.
            nam.reset();
            released = response.reply() == nullptr;
            afterwards = response.status();
            co_await response.readAll();
        };
        const auto failure = failureAs<TransportError>(runTask(read()));
        QCOMPARE(delivered, 200);
        QVERIFY(released);
        QCOMPARE(afterwards, 0);
        QVERIFY(failure);
        QCOMPARE(failure->message(), QStringLiteral("request cancelled"));
    }

    void aManagerGoingWhileTheBodyIsAwaitedCancelsTheReadAtOnce() {
        FakeControlPlane server;
        server.on("GET", "/v1/me", FakeResponse::fail(FakeResponse::Fault::stallMidBody));
        auto nam = std::make_unique<QNetworkAccessManager>();
        UserAgentClient client(*nam);

        bool reading = false;
        auto read = [&]() -> QCoro::Task<QByteArray> {
            HttpResponse response = co_await client.send(request(server.baseUrl() + "/v1/me"));
            // Set just before the read begins. The coroutine runs on from here without returning
            // to the event loop until readAll() suspends, so once the test sees the flag the body
            // is already being awaited.
            reading = true;
            co_return co_await response.readAll();
        };
        RunningTask<QByteArray> body(read());
        QTRY_VERIFY_WITH_TIMEOUT(reading, 3000);
        // The body has stalled half-way, so nothing but the manager's end can wake the read.
        nam.reset();
        // Long before the body's time-out.
        QTRY_VERIFY_WITH_TIMEOUT(body.isDone(), 2000);
        const auto failure = failureAs<TransportError>(body.wait());
        QVERIFY(failure);
        QCOMPARE(failure->message(), QStringLiteral("request cancelled"));
    }

    // Failover

    void candidatesAreTrimmedWithoutBlanksOrRepeats_data() {
        QTest::addColumn<QString>("primary");
        QTest::addColumn<QStringList>("fronts");
        QTest::addColumn<QStringList>("candidates");
        QTest::newRow("fronts in order")
            << "https://a/api" << QStringList{"https://b/x", "https://c"}
            << QStringList{"https://a/api", "https://b/x", "https://c"};
        QTest::newRow("blank and padded")
            << " https://a/api " << QStringList{"", "  ", "\thttps://b/x\n"}
            << QStringList{"https://a/api", "https://b/x"};
        QTest::newRow("front equal to the primary")
            << "https://a/api" << QStringList{" https://a/api"} << QStringList{"https://a/api"};
        QTest::newRow("repeats keep the first place")
            << "https://a/api" << QStringList{"https://b", "https://c", "https://b"}
            << QStringList{"https://a/api", "https://b", "https://c"};
        QTest::newRow("letter case differs") << "https://a/api" << QStringList{"https://A/api"}
                                             << QStringList{"https://a/api", "https://A/api"};
    }
    void candidatesAreTrimmedWithoutBlanksOrRepeats() {
        QFETCH(QString, primary);
        QFETCH(QStringList, fronts);
        QFETCH(QStringList, candidates);
        QNetworkAccessManager nam;
        FailoverHttpClient client(fronts, std::make_shared<UserAgentClient>(nam), primary);
        QCOMPARE(client.candidates(), candidates);
        // A new client starts at the primary, which is index 0.
        QCOMPARE(client.lastGoodIndex(), 0);
    }

    void attemptRequestIsACopyWithItsUrlRewritten_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("rewritten");
        QTest::newRow("primary unchanged")
            << "https://a/api/v1/me?x=1" << 0 << "https://a/api/v1/me?x=1";
        QTest::newRow("front replaces base and path")
            << "https://a/api/v1/me?x=1" << 1 << "https://f.example/edge/v1/me?x=1";
        QTest::newRow("other URL unchanged")
            << "https://other/api/v1/me" << 1 << "https://other/api/v1/me";
    }
    void attemptRequestIsACopyWithItsUrlRewritten() {
        QFETCH(QString, url);
        QFETCH(int, index);
        QFETCH(QString, rewritten);
        // Method, headers and body are set away from their defaults, so a copy that dropped one of
        // them would be noticed.
        HttpRequest original = request(url, {{"Authorization", "Bearer t"}});
        original.method = "POST";
        original.body = "{}";
        const HttpRequest attempt = FailoverHttpClient::_rebuild(
            original, {"https://a/api", "https://f.example/edge"}, index);
        QCOMPARE(attempt.url, rewritten);
        QCOMPARE(attempt.method, original.method);
        QCOMPARE(attempt.headers, original.headers);
        QCOMPARE(attempt.body, original.body);
    }

    void failedPrimaryHandsOverToTheFrontThatAnswers() {
        FakeControlPlane front(FakeControlPlane::Transport::plain, "/edge");
        FakeControlPlane spare;
        front.on("GET", "/v1/me", FakeResponse::text(500, "front broke"));
        spare.on("GET", "/v1/me", FakeResponse::text(200, "spare"));
        const QString primary = FakeControlPlane::refusingBaseUrl();
        QNetworkAccessManager nam;
        FailoverHttpClient client({front.baseUrl(), spare.baseUrl()},
                                  std::make_shared<UserAgentClient>(nam), primary);

        // The 500 of the first front is the answer: statuses never move on.
        QCOMPARE(runTask(fetchBody(client, request(primary + "/v1/me?x=1"))).get(),
                 (std::pair{500, QByteArray("front broke")}));
        // "Good" means that the address answered, not that it answered with success: the 500 is
        // enough to make this front the one to start with.
        QCOMPARE(client.lastGoodIndex(), 1);
        // The primary's base path has been replaced by the front's own, and the query has come
        // along.
        QCOMPARE(front.lastRequest().rawPath, QByteArray("/edge/v1/me?x=1"));
        QCOMPARE(spare.requestCount(), 0);

        // The next request starts at that front.
        front.on("GET", "/v1/me", FakeResponse::text(404, "gone"));
        QCOMPARE(runTask(fetchBody(client, request(primary + "/v1/me"))).get().first, 404);
        QCOMPARE(front.requestCount(), 2);
        QCOMPARE(spare.requestCount(), 0);
        QCOMPARE(client.lastGoodIndex(), 1);
    }

    // Servers 0 and 1 stay silent, so the first round goes 0, 1, 2 and remembers 2. Then 2 falls
    // silent as well: the second round begins there, goes back to the lowest number and skips the
    // one already tried, which gives 2, 0, 1, 3.
    void attemptsStartAtTheLastGoodThenAscend() {
        ScopedHeadTimeout limit(150ms);
        std::vector<std::unique_ptr<FakeControlPlane>> servers;
        ArrivalLog log;
        QStringList bases;
        for (int i = 0; i < 4; ++i) {
            servers.push_back(std::make_unique<FakeControlPlane>());
            log.watch(*servers.back(), i);
            bases.append(servers.back()->baseUrl());
        }
        const FakeResponse silent = FakeResponse::fail(FakeResponse::Fault::holdHead);
        servers[0]->on("GET", "/v1/me", silent);
        servers[1]->on("GET", "/v1/me", silent);
        servers[2]->on("GET", "/v1/me", FakeResponse::text(200, "two"));
        servers[3]->on("GET", "/v1/me", FakeResponse::text(200, "three"));
        QNetworkAccessManager nam;
        // The first address is the primary and the rest are fronts, so the index of a candidate is
        // also the number its server has in the log.
        FailoverHttpClient client(bases.mid(1), std::make_shared<UserAgentClient>(nam), bases[0]);

        QCOMPARE(runTask(fetchBody(client, request(bases[0] + "/v1/me"))).get().second,
                 QByteArray("two"));
        QCOMPARE(log.order, (QList<int>{0, 1, 2}));
        QCOMPARE(client.lastGoodIndex(), 2);

        log.order.clear();
        servers[2]->on("GET", "/v1/me", silent);
        QCOMPARE(runTask(fetchBody(client, request(bases[0] + "/v1/me"))).get().second,
                 QByteArray("three"));
        QCOMPARE(log.order, (QList<int>{2, 0, 1, 3}));
        QCOMPARE(client.lastGoodIndex(), 3);
    }

    // The two candidates fail in different ways, a refused connection and then a time-out, so the
    // message tells which of them is reported.
    void everyCandidateFailingGivesTheLastFailure() {
        ScopedHeadTimeout limit(150ms);
        FakeControlPlane front;
        front.on("GET", "/v1/me", FakeResponse::fail(FakeResponse::Fault::holdHead));
        const QString primary = FakeControlPlane::refusingBaseUrl();
        QNetworkAccessManager nam;
        FailoverHttpClient client({front.baseUrl()}, std::make_shared<UserAgentClient>(nam),
                                  primary);
        const auto failure =
            failureAs<TransportError>(runTask(fetchBody(client, request(primary + "/v1/me"))));
        QVERIFY(failure);
        QCOMPARE(failure->message(), TransportError::timedOutMessage());
        // The failure names the address that was really tried last, not the URL the caller asked
        // for.
        QCOMPARE(failure->url(), front.baseUrl() + "/v1/me");
        // Nothing answered, so the starting point stays where it was.
        QCOMPARE(client.lastGoodIndex(), 0);
    }

    // The bearer makes the redirect to another origin a refused one, and that is a protocol
    // failure. The front would have answered, so its empty record shows that the client did not go
    // on to it.
    void failuresOtherThanNetworkOnesEndAtOnce() {
        FakeControlPlane primary;
        FakeControlPlane elsewhere;
        FakeControlPlane front;
        primary.on("GET", "/v1/me",
                   FakeResponse::redirect(302, (elsewhere.baseUrl() + "/v1/me").toUtf8()));
        front.on("GET", "/v1/me", FakeResponse::text(200, "front"));
        QNetworkAccessManager nam;
        FailoverHttpClient client({front.baseUrl()}, std::make_shared<UserAgentClient>(nam),
                                  primary.baseUrl());
        const auto failure = failureAs<TransportError>(runTask(fetchBody(
            client, request(primary.baseUrl() + "/v1/me", {{"Authorization", "Bearer t"}}))));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), TransportErrorKind::protocol);
        QCOMPARE(front.requestCount(), 0);
        QCOMPARE(elsewhere.requestCount(), 0);
    }

    // A failed handshake counts as a failure of the way to the server, like a refused connection,
    // so the next candidate is asked and remembered. No route is set on the primary because no
    // request gets through to it.
    void handshakeFailureMovesOn() {
        FakeControlPlane primary(FakeControlPlane::Transport::tls);
        primary.setHandshakeFailure(true);
        FakeControlPlane front(FakeControlPlane::Transport::tls, "/edge");
        front.on("GET", "/v1/me", FakeResponse::text(200, "front"));
        QNetworkAccessManager nam;
        FailoverHttpClient client({front.baseUrl()}, std::make_shared<UserAgentClient>(nam),
                                  primary.baseUrl());
        QCOMPARE(runTask(fetchBody(client, request(primary.baseUrl() + "/v1/me"))).get().second,
                 QByteArray("front"));
        QCOMPARE(client.lastGoodIndex(), 1);
    }

    // The URL lies under none of the candidates, so there is nothing to rewrite; the number of
    // attempts still follows the number of candidates. Two candidates thus send the same URL twice
    // to the foreign server and nothing to their own.
    void foreignUrlGoesUnchangedToEveryAttempt() {
        ScopedHeadTimeout limit(150ms);
        FakeControlPlane foreign;
        foreign.on("GET", "/v1/x", FakeResponse::fail(FakeResponse::Fault::holdHead));
        FakeControlPlane primary;
        FakeControlPlane front;
        QNetworkAccessManager nam;
        FailoverHttpClient client({front.baseUrl()}, std::make_shared<UserAgentClient>(nam),
                                  primary.baseUrl());
        const auto failure = failureAs<TransportError>(
            runTask(fetchBody(client, request(foreign.baseUrl() + "/v1/x"))));
        QVERIFY(failure);
        QCOMPARE(foreign.requestCount(), 2);
        QCOMPARE(primary.requestCount() + front.requestCount(), 0);
    }

    void singleCandidateSendsOnceWithoutFailover() {
        ScopedHeadTimeout limit(150ms);
        const QString primary = FakeControlPlane::refusingBaseUrl();
        FakeControlPlane foreign;
        QNetworkAccessManager nam;
        // The front is the primary with trailing spaces. Trimming makes it a repeat, which leaves
        // one candidate, and so the foreign server, silent as in the test above, is asked once
        // instead of twice.
        FailoverHttpClient client({primary + "  "}, std::make_shared<UserAgentClient>(nam),
                                  primary);
        QCOMPARE(client.candidates(), QStringList{primary});
        foreign.on("GET", "/v1/x", FakeResponse::fail(FakeResponse::Fault::holdHead));
        QVERIFY(failureAs<TransportError>(
            runTask(fetchBody(client, request(foreign.baseUrl() + "/v1/x")))));
        QCOMPARE(foreign.requestCount(), 1);
    }
};

// Supplies main() with a core application and no GUI: sockets and timers need its event loop,
// windows are not used.
QTEST_GUILESS_MAIN(HttpTransportTest)
#include "tst_http_transport.moc"
