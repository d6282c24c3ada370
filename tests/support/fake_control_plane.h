#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class QTcpServer;
class FakeConnection;

// A control plane of our own for tests: an HTTP/1.1 server on a loopback port, over plain TCP or
// over TLS with a certificate of the test authority in tests/support/tls. Tests script the answer
// of each route, then assert on the requests it recorded. Everything runs on the test's event loop
// over real sockets; nothing in the client under test is mocked.
//
//     FakeControlPlane server;                       // listens on 127.0.0.1, base path "/api"
//     server.on("GET", "/v1/me", FakeResponse::json(200, {{"account_id", "a1"}}));
//     AccountService service(server.baseUrl(), {}, nam);
//     ... run the request ...
//     QCOMPARE(server.lastRequest().header("Authorization"), "Bearer t");
//
// Routes are matched on the method and the path below the base path, without the query. A route
// answers with its standing response, or with the oldest response queued by `once` while there is
// one. A request that matches no route is answered 404 (and recorded like any other).
//
// TLS: construct with Transport::tls and call trustTestAuthority() once per test process (in
// initTestCase); setHandshakeFailure(true) makes the next handshakes fail. Streams: route a
// FakeResponse::eventStream(), then take the open body with nextStream() and feed it. Time-outs:
// shorten the client's head limit with ScopedHeadTimeout (support/scoped_head_timeout.h) and let a
// route hold its head (Fault::holdHead) or answer late (after()); shorten the pace a body read
// whole keeps with ScopedBodyPace (support/scoped_body_pace.h) and let a body stall
// (Fault::stallMidBody) or drip (dripping()).
// A hostile network: an answer far larger than it declares or than its endpoint takes (inChunks(),
// a Content-Length header of the test's), one that never ends (Fault::endlessBody), a stream
// flooded with events (FakeEventStream::flood).

using FakeHeaders = QList<std::pair<QByteArray, QByteArray>>;

// One request as it arrived on the wire.
struct RecordedRequest {
    QByteArray method;
    QByteArray rawPath;  // the request target as sent: "/api/v1/me/config?country=de"
    FakeHeaders headers; // in wire order, names as sent
    QByteArray body;
    QByteArray basePath; // the base path of the server that received it

    // Header lookup ignoring letter case; empty when absent.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
    // Names of every header sent, lower case, in wire order.
    QList<QByteArray> headerNames() const;
    // The target below the base path, without the query: "/v1/me/config".
    QByteArray path() const;
    // The raw query after "?", empty when there is none: "country=de".
    QByteArray query() const;
    // The body as JSON with its member order kept; a body that is not JSON fails the test.
    nlohmann::ordered_json json() const;
};

// What the server does with one request.
struct FakeResponse {
    enum class Fault {
        none,
        // Never sends the head; the connection stays open until the client gives up.
        holdHead,
        // Closes the connection after reading the request, before any byte of the answer. Qt's
        // client sends the request once more on a new connection before it gives up, so the
        // server sees it twice.
        dropBeforeHead,
        // Sends the head (with the full Content-Length) and half the body, then closes.
        dropMidBody,
        // Sends the head (with the full Content-Length) and half the body, then nothing more; the
        // connection stays open until the client gives up.
        stallMidBody,
        // Sends the head with chunked transfer encoding, then the body again and again (about
        // 64 KiB of it a chunk), as fast as the client takes it, for as long as the connection
        // stays open: a body that never ends.
        endlessBody,
        // Sends the status line, then header lines of 100 bytes each, as fast as the client takes
        // them, for as long as the connection stays open: a head that never ends.
        endlessHead,
    };

    int status = 200;
    FakeHeaders headers;
    QByteArray body;
    // Time between the request and the head of the answer.
    std::chrono::milliseconds headDelay{0};
    Fault fault = Fault::none;
    // A streamed answer: the head goes out with chunked transfer encoding and the body is fed by
    // the test through the FakeEventStream that the server opens for it.
    bool streamed = false;
    // The body goes out with chunked transfer encoding, in chunks of at most 64 KiB, so the
    // client learns its length only at its end.
    bool chunked = false;
    // A body that drips: after the head (chunked), one chunk of `dripPiece` bytes of the body every
    // `dripEvery`, then the last chunk; with Fault::endlessBody the body starts over instead of
    // ending, for as long as the connection stays open. Zero sends the body at once.
    std::chrono::milliseconds dripEvery{0};
    qsizetype dripPiece = 1;
    // The whole answer as it goes on the wire, head included, after which the connection is
    // closed; none for an answer made of the members above.
    std::optional<QByteArray> wire;

    static FakeResponse json(int status, const nlohmann::json& body);
    // An answer with a body text as given, verbatim.
    static FakeResponse text(int status, QByteArray body,
                             QByteArray contentType = QByteArrayLiteral("text/plain"));
    static FakeResponse empty(int status);
    static FakeResponse redirect(int status, QByteArray location);
    // Status 200, "Content-Type: text/event-stream", body fed event by event.
    static FakeResponse eventStream();
    static FakeResponse fail(Fault fault);
    // These bytes as they stand (see `wire`).
    static FakeResponse raw(QByteArray wire);

    FakeResponse& withHeader(QByteArray name, QByteArray value);
    FakeResponse& after(std::chrono::milliseconds delay);
    // The same answer broken by `fault`, for a body of the test's choosing.
    FakeResponse& withFault(Fault fault);
    // The same answer with its body chunked (see `chunked`).
    FakeResponse& inChunks();
    // The same answer dripping (see `dripEvery`).
    FakeResponse& dripping(std::chrono::milliseconds every, qsizetype piece = 1);
};

// The open body of one streamed answer. It belongs to the server; hold it in a QPointer when the
// connection may go away.
class FakeEventStream : public QObject {
    Q_OBJECT

public:
    explicit FakeEventStream(QObject* parent)
        : QObject(parent) {}

    // One chunk with exactly these bytes; the client may still receive several chunks at once.
    void send(const QByteArray& bytes);
    // "event: <name>\n", a "data: <data>\n" line when data is given, and a blank line.
    void sendEvent(const QByteArray& name, const QByteArray& data = {});
    // `bytes` `times` times over, as fast as the client takes them (never more than a few MiB
    // waiting in the server), without waiting here; `times` < 0 goes on until the stream closes.
    // `flooded` tells when the last went out.
    void flood(const QByteArray& bytes, qint64 times);
    // The bytes of the body written so far.
    qint64 bytesSent() const { return _sent; }
    // Ends the body normally (the last chunk); the connection stays open for further requests.
    void finish();
    // Cuts the connection in the middle of the body.
    void drop();
    // False once finished, dropped, or closed by the client.
    bool isOpen() const { return _open; }

signals:
    // The stream is over: finished, dropped, or the client went away.
    void closed();
    void flooded();

private:
    friend class FakeConnection;
    void _attach(FakeConnection* connection);
    void _close();

    QPointer<FakeConnection> _connection;
    bool _open = false;
    qint64 _sent = 0;
};

class FakeControlPlane : public QObject {
    Q_OBJECT

public:
    enum class Transport { plain, tls };
    using Handler = std::function<FakeResponse(const RecordedRequest&)>;

    explicit FakeControlPlane(Transport transport = Transport::plain,
                              QByteArray basePath = QByteArrayLiteral("/api"),
                              QObject* parent = nullptr);
    ~FakeControlPlane() override;

    bool isListening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
    QString origin() const;
    // The origin followed by the base path: what the client is given as its base address.
    QString baseUrl() const;

    // The standing answer of a route, replacing an earlier one.
    void on(const QByteArray& method, const QByteArray& path, FakeResponse response);
    // A standing answer computed per request.
    void on(const QByteArray& method, const QByteArray& path, Handler handler);
    // Queued answers, used one per request (oldest first) before the standing answer.
    void once(const QByteArray& method, const QByteArray& path, FakeResponse response);

    // TLS only: new connections are offered a certificate outside the test authority, so the
    // client's handshake fails. Connections already open are not affected.
    void setHandshakeFailure(bool fail);

    QList<RecordedRequest> requests() const { return _requests; }
    qsizetype requestCount() const { return _requests.size(); }
    // Drops the record of the requests so far: a long run would keep every one.
    void forgetRequests() { _requests.clear(); }
    // The requests that reached `path` (below the base path, without the query), of any method
    // when `method` is empty.
    QList<RecordedRequest> requestsTo(const QByteArray& path, const QByteArray& method = {}) const;
    // The last request; fails the test when there is none.
    RecordedRequest lastRequest() const;
    // Spins the event loop until at least `count` requests have arrived.
    bool waitForRequests(qsizetype count,
                         std::chrono::milliseconds limit = std::chrono::seconds(3)) const;

    // The oldest streamed answer not yet handed out, waiting for it when none is open yet; null
    // when none opens within the limit.
    QPointer<FakeEventStream> nextStream(std::chrono::milliseconds limit = std::chrono::seconds(3));
    // Requests whose answer is not complete while their connection is still open: held heads,
    // delayed heads, stalled bodies, open streams. Zero once the client has given every such
    // request up.
    int pendingAnswers() const;
    // The bytes of answers that the server holds for clients that have not taken them yet.
    qint64 unsentBytes() const;
    // The bytes of answer bodies written to every connection so far (endless ones included).
    qint64 bodyBytesSent() const { return _bodyBytesSent; }

    // The test authority's certificate.
    static QList<QSslCertificate> testAuthority();
    // Makes every TLS connection of this process trust the test authority besides the system's
    // authorities. Tests only: the client itself never trusts it.
    static void trustTestAuthority();
    // A loopback base address ("http://127.0.0.1:<port>/api") on which nothing listens, so a
    // connection to it is refused.
    static QString refusingBaseUrl();

signals:
    void requestReceived(const RecordedRequest& request);

private:
    friend class FakeConnection;
    struct Route {
        QByteArray method;
        QByteArray path;
        Handler standing;
        QList<FakeResponse> queued;
    };

    void _accept();
    FakeResponse _answer(const RecordedRequest& request);
    void _streamOpened(FakeEventStream* stream);

    Transport _transport;
    QByteArray _basePath;
    QTcpServer* _server = nullptr;
    QList<Route> _routes;
    QList<RecordedRequest> _requests;
    QList<QPointer<FakeEventStream>> _unclaimedStreams;
    QList<QPointer<FakeConnection>> _connections;
    qint64 _bodyBytesSent = 0;
};
