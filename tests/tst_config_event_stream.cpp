/*
 * Checks the stream of configuration events at two levels. The first tests feed bytes straight to
 * EventStreamLines, which turns chunks into text lines. The rest run a ConfigEventStream from
 * AccountService against a fake control plane: the request goes out on listen(), names from the
 * "event:" lines arrive through eventReceived, and the end comes as either failed or finished.
 * Deleting the stream is the way to cancel it and must bring no further signal. A test usually
 * opens the stream, takes the server's side of it with nextStream(), and sends, finishes or drops
 * from there.
 */
#include "core/json_read.h"
#include "services/account/account_service.h"
#include "services/account/config_event_stream.h"
#include "services/account/control_plane_errors.h"
#include "services/http/transport_error.h"
#include "services/http/user_agent.h"
#include "support/fake_control_plane.h"
#include "support/scoped_body_pace.h"
#include "support/scoped_head_timeout.h"

#include <QNetworkAccessManager>
#include <QTest>

using namespace std::chrono_literals;

class ConfigEventStreamTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void linesSplitAtEveryBreak_data();
    void linesSplitAtEveryBreak();
    void malformedUtf8Fails();
    void overlongLinesAreCut();
    void byteOrderMarkOnlyAtTheStart();

    void requestWaitsForListen();
    void eventsAreTheEventLines();
    void chunkBoundariesOverTheSocket();
    void repeatsWithinASliceArriveOnce();
    void statusOtherThan200Fails_data();
    void statusOtherThan200Fails();
    void quietStreamIsNotCut();
    void brokenBodyFailsAfterItsEvents();
    void malformedBodyFails();
    void sendFailureIsDelivered();
    void deletingCancelsTheRequest();
    void deletingFromASignalIsSafe();

private:
    // Everything one stream delivered.
    struct Log {
        QStringList events;
        std::exception_ptr error;
        int endings = 0; // failed or finished; must never exceed one
        bool finished = false;
    };
    // The log is captured by reference, so it must outlive the returned stream; tests declare it
    // first, which destroys it last.
    std::unique_ptr<ConfigEventStream> _open(Log& log);

    // Declared in the order they depend on each other: the service is built from the server's
    // address and the network manager. cleanup() takes them down the other way round.
    std::unique_ptr<FakeControlPlane> _server;
    std::unique_ptr<QNetworkAccessManager> _network;
    std::unique_ptr<AccountService> _service;
};

void ConfigEventStreamTest::initTestCase() {
    UserAgent::init();
}

// Qt Test runs this before each test and each data row, so canned answers and request counts start
// from nothing.
void ConfigEventStreamTest::init() {
    _server = std::make_unique<FakeControlPlane>();
    _network = std::make_unique<QNetworkAccessManager>();
    _service = std::make_unique<AccountService>(_server->baseUrl(), QStringList{}, *_network);
}

// The service was given a reference to the network manager and has to go before it; the server
// goes last, when no client is left to talk to it.
void ConfigEventStreamTest::cleanup() {
    _service.reset();
    _network.reset();
    _server.reset();
}

std::unique_ptr<ConfigEventStream> ConfigEventStreamTest::_open(Log& log) {
    auto stream = _service->streamConfigEvents(QStringLiteral("tok"));
    connect(stream.get(), &ConfigEventStream::eventReceived, this,
            [&log](const QString& name) { log.events.append(name); });
    connect(stream.get(), &ConfigEventStream::failed, this, [&log](std::exception_ptr error) {
        log.error = error;
        ++log.endings;
    });
    connect(stream.get(), &ConfigEventStream::finished, this, [&log] {
        log.finished = true;
        ++log.endings;
    });
    // Comes after the connections, so that no signal can be missed.
    stream->listen();
    return stream;
}

// An exception_ptr can't be inspected directly, so it is rethrown and caught by type. No error and
// an error of another type both give nullopt, which lets QVERIFY on the result check presence and
// type in one step. A type derived from E matches as well.
template <typename E> static std::optional<E> errorAs(std::exception_ptr error) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const E& e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

void ConfigEventStreamTest::linesSplitAtEveryBreak_data() {
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("line feeds") << QByteArrayList{"a\nb\n"} << QStringList{"a", "b"};
    QTest::newRow("CRLF") << QByteArrayList{"a\r\nb\r\n"} << QStringList{"a", "b"};
    QTest::newRow("lone CR") << QByteArrayList{"a\rb\r"} << QStringList{"a", "b"};
    // The line feed that opens the second chunk belongs to the CR that closed the first, so it
    // must not produce an empty line. The splitter has to remember that CR from one feed() to the
    // next.
    QTest::newRow("CRLF split between chunks")
        << QByteArrayList{"a\r", "\nb\n"} << QStringList{"a", "b"};
    QTest::newRow("CR CR is an empty line")
        << QByteArrayList{"a\r\rb\n"} << QStringList{"a", "", "b"};
    // Only CR followed by LF is one break. In the other order they are two, with an empty line
    // between them.
    QTest::newRow("LF CR") << QByteArrayList{"a\n\rb\n"} << QStringList{"a", "", "b"};
    QTest::newRow("blank lines kept") << QByteArrayList{"\n\n"} << QStringList{"", ""};
    // The first chunk ends after one byte of a two-byte character; that byte has to be kept until
    // its partner comes and must not be reported as malformed.
    QTest::newRow("character split between chunks")
        << QByteArrayList{"event: \xc3", "\xa9t\xc3\xa9\n"} << QStringList{"event: \u00e9t\u00e9"};
    QTest::newRow("four-byte character in three chunks")
        << QByteArrayList{"x\xf0\x9f", "\x98", "\x80\n"} << QStringList{"x\U0001F600"};
    QTest::newRow("last line without a break")
        << QByteArrayList{"a\nevent: tail"} << QStringList{"a", "event: tail"};
}

void ConfigEventStreamTest::linesSplitAtEveryBreak() {
    QFETCH(QByteArrayList, chunks);
    QFETCH(QStringList, lines);
    EventStreamLines splitter;
    QStringList got;
    for (const QByteArray& chunk : chunks) {
        got += splitter.feed(chunk);
    }
    // finish() yields what stands after the last break, such as "event: tail". After "a\nb\n"
    // there is nothing left and it must give no value, or the list would end in an extra empty
    // line.
    if (const auto last = splitter.finish()) {
        got.append(*last);
    }
    QCOMPARE(got, lines);
}

void ConfigEventStreamTest::malformedUtf8Fails() {
    EventStreamLines bad;
    // The byte c3 opens a two-byte character, but 28 is a plain "(" and can't continue it, so
    // feed() itself fails.
    QVERIFY_THROWS_EXCEPTION(json_read::FormatError, bad.feed("event: \xc3\x28\n"));
    EventStreamLines cut;
    // e2 82 is the valid beginning of a three-byte character, so feed() accepts it and delivers
    // the complete line before it. Just the end of the stream turns it into an error.
    QCOMPARE(cut.feed("event: a\n\xe2\x82"), QStringList{"event: a"});
    QVERIFY_THROWS_EXCEPTION(json_read::FormatError, cut.finish());
}

void ConfigEventStreamTest::overlongLinesAreCut() {
    // The limit counts UTF-16 units of the decoded line, not bytes, and includes the "event: " at
    // its start.
    constexpr qsizetype limit = EventStreamLines::kMaxLineLength;
    const QByteArray full(limit, 'a');
    EventStreamLines lines;
    // Fed in pieces, as a socket would deliver it.
    const QByteArray longLine = "event: " + QByteArray(limit * 3, 'x') + "\n";
    QStringList got;
    for (qsizetype at = 0; at < longLine.size(); at += 4096) {
        got += lines.feed(
            QByteArrayView(longLine).sliced(at, qMin<qsizetype>(4096, longLine.size() - at)));
    }
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first().size(), limit);
    QVERIFY(got.first().startsWith(QLatin1String("event: xxx")));
    // The next line starts fresh, and one of exactly the limit is kept whole.
    QCOMPARE(lines.feed("event: config\n" + full + "\n"),
             (QStringList{QStringLiteral("event: config"), QString::fromLatin1(full)}));
    // A surrogate pair across the limit goes with the rest of the line; a character of several
    // bytes counts once.
    QCOMPARE(lines.feed(full.first(limit - 1) + "\xf0\x9f\x98\x80tail\n"),
             QStringList{QString::fromLatin1(full.first(limit - 1))});
    // This character is two bytes but one UTF-16 unit, so it takes the last free place: limit - 1
    // + 1 is exactly the limit. The pair above needs two places and would reach limit + 1.
    QCOMPARE(lines.feed(full.first(limit - 1) + "\xc3\xa9tail\n"),
             QStringList{QString::fromLatin1(full.first(limit - 1)) + QChar(0xe9)});

    // What is cut off is still checked.
    EventStreamLines badCut;
    // The byte ff can't occur in UTF-8, and here it lies past the cut.
    QVERIFY_THROWS_EXCEPTION(json_read::FormatError, badCut.feed(full + "x\xff\n"));

    // The end of the stream: a cut last line is delivered cut, one that stops inside a
    // character is still an error.
    EventStreamLines cutTail;
    QCOMPARE(cutTail.feed(full + "more"), QStringList());
    QCOMPARE(cutTail.finish(), std::optional(QString::fromLatin1(full)));
    EventStreamLines brokenTail;
    // The unfinished character starts just past the limit, so none of it would have been
    // delivered; finish() must fail all the same and not return the cut line.
    QCOMPARE(brokenTail.feed(full + "\xe2\x82"), QStringList());
    QVERIFY_THROWS_EXCEPTION(json_read::FormatError, brokenTail.finish());
}

void ConfigEventStreamTest::byteOrderMarkOnlyAtTheStart() {
    EventStreamLines lines;
    // The literals are broken after the mark because a hex escape takes in every hex digit that
    // follows, and the "e" of "event" is one. The first mark is dropped; the second stays as
    // U+FEFF, so that line no longer begins with "event:".
    QCOMPARE(lines.feed("\xef\xbb\xbf"
                        "event: a\n\xef\xbb\xbf"
                        "event: b\n"),
             (QStringList{QStringLiteral("event: a"), QStringLiteral("\ufeffevent: b")}));
}

void ConfigEventStreamTest::requestWaitsForListen() {
    _server->on("GET", "/v1/me/config/stream", FakeResponse::eventStream());
    auto stream = _service->streamConfigEvents(QStringLiteral("tok"));
    // Gives the event loop time to send a request that creating the stream might have started.
    QTest::qWait(50);
    QCOMPARE(_server->requestCount(), 0);
    stream->listen();
    // The second call must change nothing; the wait below leaves time for a second request to show
    // up.
    stream->listen();
    QVERIFY(_server->waitForRequests(1));
    QTest::qWait(50);
    QCOMPARE(_server->requestCount(), 1);
    const RecordedRequest request = _server->lastRequest();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.rawPath, QByteArray("/api/v1/me/config/stream"));
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(request.header("Accept"), QByteArray("text/event-stream"));
    QCOMPARE(request.header("Cache-Control"), QByteArray("no-cache"));
}

void ConfigEventStreamTest::eventsAreTheEventLines() {
    _server->on("GET", "/v1/me/config/stream", FakeResponse::eventStream());
    Log log;
    auto stream = _open(log);
    QPointer<FakeEventStream> body = _server->nextStream();
    QVERIFY(body);
    // The space after the colon is optional: "event: config" and "event:ping" both give the bare
    // name.
    body->send("event: config\ndata: {\"version\":2}\n\nevent:ping\n");
    QTRY_COMPARE_WITH_TIMEOUT(log.events, (QStringList{"config", "ping"}), 2000);
    // Just the last line is an event here. The indented one starts with a space, and the data line
    // has "event:" in its middle.
    body->send(" event: indented\nid: 7\n: comment\ndata: event: inside data\nevent:\n");
    body->finish();
    // Waiting for the end makes sure that the lines before it have been dealt with, so a wrongly
    // accepted one would be in the list by now.
    QTRY_VERIFY_WITH_TIMEOUT(log.finished, 2000);
    // Only lines that begin with "event:" count; an empty name is still an event.
    QCOMPARE(log.events, (QStringList{"config", "ping", ""}));
    QCOMPARE(log.endings, 1);
    QVERIFY(!log.error);
}

void ConfigEventStreamTest::chunkBoundariesOverTheSocket() {
    _server->on("GET", "/v1/me/config/stream", FakeResponse::eventStream());
    Log log;
    auto stream = _open(log);
    QPointer<FakeEventStream> body = _server->nextStream();
    QVERIFY(body);
    // The pieces break inside a name, between CR and LF, and inside a character: "con" and "fig\r"
    // make "config", c3 and a9 make one letter. "event: last" has no break at all and is delivered
    // when the body ends.
    for (const QByteArray& chunk :
         QByteArrayList{"event: con", "fig\r", "\nevent: p\xc3", "\xa9\r", "event: last"}) {
        body->send(chunk);
        // The pause lets a piece go out by itself, so that the client is likely to read the pieces
        // one at a time.
        QTest::qWait(20);
    }
    body->finish();
    QTRY_VERIFY_WITH_TIMEOUT(log.finished, 2000);
    QCOMPARE(log.events, (QStringList{"config", "p\u00e9", "last"}));
}

// A name again within what one turn takes in tells nothing new; a flood of one event becomes a
// signal a slice, not one a line, and what follows it still arrives, in order.
void ConfigEventStreamTest::repeatsWithinASliceArriveOnce() {
    _server->on("GET", "/v1/me/config/stream", FakeResponse::eventStream());
    Log log;
    auto stream = _open(log);
    QPointer<FakeEventStream> body = _server->nextStream();
    QVERIFY(body);
    // The third "a" comes after "b" and is dropped too, so names are compared with those already
    // seen in the slice, not just with the one before.
    body->send("event: a\nevent: a\ndata: x\n\nevent: b\nevent: a\n");
    QTRY_COMPARE_WITH_TIMEOUT(log.events, (QStringList{"a", "b"}), 2000);

    log.events.clear();
    bool flooded = false;
    connect(body.data(), &FakeEventStream::flooded, this, [&] { flooded = true; });
    const QByteArray event = "event: config_changed\n\n";
    constexpr qint64 times = 100'000;
    body->flood(event, times);
    // The last event must go out behind the whole flood, otherwise its place at the end would
    // prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(flooded, 30000);
    body->sendEvent("other");
    body->finish();
    QTRY_VERIFY_WITH_TIMEOUT(log.finished, 10000);
    QCOMPARE(log.events.last(), QStringLiteral("other"));
    // Apart from the closing "other", the list may hold nothing but the flooded name.
    QCOMPARE(log.events.count("config_changed"), log.events.size() - 1);
    // A read takes what the network brought, up to a slice: far more than one line, as a rule.
    QVERIFY2(log.events.size() < times / 50, qPrintable(QString::number(log.events.size())));
}

// 204 is a success by HTTP's rules but carries no stream, so it counts as a failure here. 401 and
// 403 are told apart from the rest because they come as a different exception type.
void ConfigEventStreamTest::statusOtherThan200Fails_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("unauthorized");
    QTest::newRow("204") << 204 << false;
    QTest::newRow("401") << 401 << true;
    QTest::newRow("403") << 403 << true;
    QTest::newRow("404") << 404 << false;
    QTest::newRow("500") << 500 << false;
}

void ConfigEventStreamTest::statusOtherThan200Fails() {
    QFETCH(int, status);
    QFETCH(bool, unauthorized);
    // The error answers carry a valid event line, which must not be delivered; a 204 can have no
    // body, so it gets an empty one.
    _server->on("GET", "/v1/me/config/stream",
                FakeResponse::text(status, status == 204 ? "" : "event: config\n"));
    Log log;
    auto stream = _open(log);
    QTRY_COMPARE_WITH_TIMEOUT(log.endings, 1, 2000);
    QVERIFY(log.events.isEmpty());
    QVERIFY(!log.finished);
    if (unauthorized) {
        const auto failure = errorAs<AuthException>(log.error);
        QVERIFY(failure);
        QCOMPARE(failure->code(), QStringLiteral("stream_unauthorized"));
        QCOMPARE(failure->statusCode(), status);
    } else {
        const auto failure = errorAs<ApiException>(log.error);
        QVERIFY(failure);
        QCOMPARE(failure->message(), QStringLiteral("stream_http"));
        QCOMPARE(failure->statusCode(), status);
    }
}

void ConfigEventStreamTest::quietStreamIsNotCut() {
    // The head comes after 150 ms, within its 300 ms limit. The 400 ms of silence that follow are
    // longer than both limits, so either of them would end the stream if it still applied to the
    // body.
    ScopedHeadTimeout head(300ms);
    ScopedBodyPace quiet(300ms);
    _server->on("GET", "/v1/me/config/stream", FakeResponse::eventStream().after(150ms));
    Log log;
    auto stream = _open(log);
    QPointer<FakeEventStream> body = _server->nextStream();
    QVERIFY(body);
    // Quiet for longer than the head limit and than a body read whole may be.
    QTest::qWait(400);
    body->sendEvent("config");
    QTRY_COMPARE_WITH_TIMEOUT(log.events, QStringList{"config"}, 2000);
    QCOMPARE(log.endings, 0);
}

void ConfigEventStreamTest::brokenBodyFailsAfterItsEvents() {
    _server->on("GET", "/v1/me/config/stream", FakeResponse::eventStream());
    Log log;
    auto stream = _open(log);
    QPointer<FakeEventStream> body = _server->nextStream();
    QVERIFY(body);
    body->sendEvent("config");
    // The event has to arrive before the connection is dropped, or it might be lost together with
    // the connection.
    QTRY_COMPARE_WITH_TIMEOUT(log.events, QStringList{"config"}, 2000);
    body->drop();
    QTRY_COMPARE_WITH_TIMEOUT(log.endings, 1, 2000);
    QVERIFY(!log.finished);
    QVERIFY(errorAs<TransportError>(log.error));
}

void ConfigEventStreamTest::malformedBodyFails() {
    _server->on("GET", "/v1/me/config/stream", FakeResponse::eventStream());
    Log log;
    auto stream = _open(log);
    QPointer<FakeEventStream> body = _server->nextStream();
    QVERIFY(body);
    // Both lines go out in one send. The test asks for the format error and leaves open whether
    // "one" is delivered.
    body->send("event: one\nevent: \xff\n");
    QTRY_COMPARE_WITH_TIMEOUT(log.endings, 1, 2000);
    QVERIFY(errorAs<json_read::FormatError>(log.error));
    // Reading stopped: nothing more arrives, and the connection is let go.
    if (body) {
        body->sendEvent("late");
    }
    QTest::qWait(50);
    QVERIFY(!log.events.contains("late"));
    QCOMPARE(log.endings, 1);
    QTRY_COMPARE_WITH_TIMEOUT(_server->pendingAnswers(), 0, 2000);
}

void ConfigEventStreamTest::sendFailureIsDelivered() {
    // Its own service, since the one from init() points at a server that answers. It is declared
    // before the stream and so outlives it.
    AccountService unreachable(FakeControlPlane::refusingBaseUrl(), {}, *_network);
    auto stream = unreachable.streamConfigEvents(QStringLiteral("tok"));
    std::exception_ptr error;
    connect(stream.get(), &ConfigEventStream::failed, this,
            [&error](std::exception_ptr e) { error = e; });
    stream->listen();
    QTRY_VERIFY_WITH_TIMEOUT(error != nullptr, 2000);
    const auto failure = errorAs<TransportError>(error);
    QVERIFY(failure);
    QCOMPARE(failure->kind(), TransportErrorKind::socket);
}

void ConfigEventStreamTest::deletingCancelsTheRequest() {
    // While the head is awaited...
    _server->on("GET", "/v1/me/config/stream", FakeResponse::fail(FakeResponse::Fault::holdHead));
    Log held;
    auto waiting = _open(held);
    // The request must have reached the server, otherwise the deletion would not hit a stream that
    // is waiting for its head.
    QVERIFY(_server->waitForRequests(1));
    waiting.reset();
    QTRY_COMPARE_WITH_TIMEOUT(_server->pendingAnswers(), 0, 2000);

    // ...and while the body is read.
    _server->on("GET", "/v1/me/config/stream", FakeResponse::eventStream());
    Log reading;
    auto open = _open(reading);
    QPointer<FakeEventStream> body = _server->nextStream();
    QVERIFY(body);
    bool closed = false;
    connect(body, &FakeEventStream::closed, this, [&closed] { closed = true; });
    open.reset();
    QTRY_VERIFY_WITH_TIMEOUT(closed, 2000);
    // Deleting is not an ending: neither stream may have reported failed or finished.
    QCOMPARE(held.endings + reading.endings, 0);
}

void ConfigEventStreamTest::deletingFromASignalIsSafe() {
    _server->on("GET", "/v1/me/config/stream", FakeResponse::eventStream());
    auto stream = _service->streamConfigEvents(QStringLiteral("tok"));
    QStringList events;
    // Destroys the sender while it is still emitting. The stream must notice this when the slot
    // returns and touch none of its members after that.
    connect(stream.get(), &ConfigEventStream::eventReceived, this, [&](const QString& name) {
        events.append(name);
        stream.reset();
    });
    stream->listen();
    QPointer<FakeEventStream> body = _server->nextStream();
    QVERIFY(body);
    // Both events go out together, so the second is probably already read when the first one's
    // slot deletes the stream; it must not be delivered.
    body->send("event: first\nevent: second\n");
    QTRY_VERIFY_WITH_TIMEOUT(!stream, 2000);
    QTest::qWait(20);
    QCOMPARE(events, QStringList{"first"});
}

QTEST_GUILESS_MAIN(ConfigEventStreamTest)
#include "tst_config_event_stream.moc"
