/*
 * Plays an HTTP/1.1 server on a loopback port, plain or over TLS, whose answers a test scripts by
 * method and path. An accepted socket gets a FakeConnection, which cuts requests out of its buffer
 * one at a time, records each on the server, asks the server's routes for a response and writes it
 * with the framing, delay or fault it carries. A streamed response instead opens a
 * FakeEventStream, through which the test writes chunks until it finishes or drops the stream.
 * Sockets, timers and signals all run on the event loop, so answers move only while events are
 * processed.
 */
#include "support/fake_control_plane.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// A status outside the list still gets a phrase, so the status line keeps its three parts.
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

bool sameName(QByteArrayView a, QByteArrayView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// With duplicate names the first one wins. The pointer leads into `headers`, so it holds only
// while that list is unchanged.
const QByteArray* findHeader(const FakeHeaders& headers, QByteArrayView name) {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) {
            return &value;
        }
    }
    return nullptr;
}

// "Connection: close" on either side ends the connection after this answer.
bool asksToClose(const FakeHeaders& headers) {
    const QByteArray* value = findHeader(headers, "connection");
    // The whole value has to be "close", in any letter case; a list of several options does not
    // match.
    return value && sameName(*value, "close");
}

QByteArray readFixture(const char* name) {
    QFile file(QStringLiteral(TAVRIK_TEST_TLS_DIR "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("fake control plane: missing TLS fixture %s", name);
    }
    return file.readAll();
}

QSslConfiguration serverTls(const char* certificate, const char* key) {
    QSslConfiguration config;
    config.setLocalCertificate(QSslCertificate(readFixture(certificate), QSsl::Pem));
    // The key fixtures have to be EC keys in PEM form, as the algorithm is fixed here.
    config.setPrivateKey(QSslKey(readFixture(key), QSsl::Ec, QSsl::Pem));
    // On the server's side this means that a client is not asked for a certificate.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    return config;
}

} // namespace

// One accepted connection: reads requests one after another (keep-alive) and answers each as its
// route says.
class FakeConnection : public QObject {
public:
    FakeConnection(FakeControlPlane* server, QTcpSocket* socket)
        : QObject(server)
        , _server(server)
        , _socket(socket) {
        // The socket came as a child of the listening server; taking it over makes it go when this
        // connection is deleted.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this] { _serveNext(); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { _closed(); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this] { _feed(); });
        // Some failures leave the socket unconnected without a `disconnected` signal; `_closed`
        // can be reached from both, as it acts only once.
        connect(socket, &QTcpSocket::errorOccurred, this, [this] {
            if (_socket->state() == QAbstractSocket::UnconnectedState) {
                _closed();
            }
        });
        // Bytes may have arrived before `readyRead` was connected, and no new signal would
        // announce them.
        _serveNext();
    }

    void writeChunk(const QByteArray& bytes) {
        if (bytes.isEmpty()) {
            return; // an empty chunk would end the body
        }
        // The chunk size is written in hexadecimal: 26 bytes go out as "1a", a line end, the bytes
        // and another line end.
        _socket->write(QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n");
        _socket->flush();
        _counted(bytes.size());
    }

    // How `pump` writes what it is given: as chunks of a body, or as it stands (a head).
    enum class Framing { chunks, raw };

    // Writes the chunks that `next` gives whenever the socket has taken what went before, until
    // `next` gives nothing (then `done`) or the connection goes.
    void pump(std::function<QByteArray()> next, std::function<void()> done,
              Framing framing = Framing::chunks) {
        // A new pump replaces the one before it. The first round runs at once; later ones are
        // started by `bytesWritten`.
        _next = std::move(next);
        _pumped = std::move(done);
        _framing = framing;
        _feed();
    }

    void endStream() {
        // The source goes first, so that a `bytesWritten` caused by the writes below cannot put
        // another chunk after the end of the body.
        _next = nullptr;
        _pumped = nullptr;
        _socket->write("0\r\n\r\n");
        _socket->flush();
        _stream = nullptr;
        _busy = false;
        // A request that arrived while the stream was open is already in `_buffer` and brings no
        // further `readyRead`, so the buffer is looked at again from the event loop.
        QTimer::singleShot(0, this, [this] { _serveNext(); });
    }

    // A chunk cut short, then the connection gone: no client can read that as the body's end.
    void drop() {
        _next = nullptr;
        _pumped = nullptr;
        // The chunk announces hexadecimal 40, which is 64 bytes, but carries only the 9 of "data:
        // cut". The flush has to come before `abort`, which discards what is still unsent.
        _socket->write("40\r\ndata: cut");
        _socket->flush();
        _socket->abort();
    }

    // True from the moment a request is taken until its answer is complete, so held heads, stalled
    // bodies and open streams count too.
    bool isPending() const { return _busy && !_done; }
    qint64 unsent() const { return _done ? 0 : _socket->bytesToWrite(); }

private:
    // What the server holds for a slow client at most: a flood waits for the client beyond it.
    static constexpr qint64 kHighWater = 1024 * 1024;

    // Counts body bytes only: heads, chunk sizes and the closing chunk are left out.
    void _counted(qint64 bytes) {
        _server->_bodyBytesSent += bytes;
        if (_stream) {
            _stream->_sent += bytes;
        }
    }

    void _feed() {
        if (_feeding) {
            return; // a write that reports its bytes at once comes back here
        }
        _feeding = true;
        // The callbacks run foreign code that may delete this connection, so `self` is checked
        // before a member is touched again.
        QPointer<FakeConnection> self(this);
        // Stops once 1 MiB waits in the socket. `bytesWritten` comes back here when the client has
        // read some of it, which paces even an endless source without filling memory.
        while (self && _next && !_done && _socket->bytesToWrite() < kHighWater) {
            const QByteArray piece = _next();
            if (piece.isEmpty()) {
                _next = nullptr;
                // The callback is taken out before it is called, so it runs once per pump.
                if (auto done = std::exchange(_pumped, nullptr)) {
                    done();
                }
                break;
            }
            if (_framing == Framing::raw) {
                _socket->write(piece);
                _socket->flush();
            } else {
                writeChunk(piece);
            }
        }
        if (self) {
            _feeding = false;
        }
    }

    void _closed() {
        if (_done) {
            return;
        }
        // Set before the stream is closed, so that whatever its `closed` signal sets off already
        // finds this connection finished.
        _done = true;
        if (_stream) {
            _stream->_close();
        }
        // This runs inside a signal of the socket, a child of this object, so deletion has to wait
        // for the event loop.
        deleteLater();
    }

    // Takes the next complete request out of the buffer, or nothing when it is incomplete.
    std::optional<RecordedRequest> _takeRequest() {
        // A request counts as complete when the blank line and the announced body are both there.
        // With a head of 40 bytes and a Content-Length of 10, that takes 40 + 4 + 10 = 54 bytes;
        // until then the buffer stays untouched and the next `readyRead` tries again.
        const qsizetype headEnd = _buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            return std::nullopt;
        }
        // Splitting at the line feed leaves a carriage return on each line, which the `trimmed`
        // calls below remove.
        QList<QByteArray> lines = _buffer.left(headEnd).split('\n');
        RecordedRequest request;
        request.basePath = _server->_basePath;
        const QList<QByteArray> requestLine = lines.takeFirst().trimmed().split(' ');
        if (requestLine.size() >= 2) {
            request.method = requestLine[0];
            request.rawPath = requestLine[1];
        }
        for (const QByteArray& line : lines) {
            const qsizetype colon = line.indexOf(':');
            // Lines without a colon, or with nothing before it, are skipped.
            if (colon > 0) {
                request.headers.emplaceBack(line.left(colon).trimmed(),
                                            line.mid(colon + 1).trimmed());
            }
        }
        const QByteArray* length = findHeader(request.headers, "content-length");
        // Only Content-Length tells the size of the body; without it the body is taken as empty.
        const qsizetype bodyLength = length ? length->toLongLong() : 0;
        if (_buffer.size() < headEnd + 4 + bodyLength) {
            return std::nullopt;
        }
        request.body = _buffer.mid(headEnd + 4, bodyLength);
        // What remains is the start of the next request, if the client sent several in a row.
        _buffer.remove(0, headEnd + 4 + bodyLength);
        return request;
    }

    void _serveNext() {
        if (_done) {
            return;
        }
        // Input is collected even while an answer is under way, but the next request is taken only
        // after it, which keeps answers in the order of the requests.
        _buffer += _socket->readAll();
        if (_busy) {
            return;
        }
        auto request = _takeRequest();
        if (!request) {
            return;
        }
        _busy = true;
        // Recorded before the signal, so a slot finds the request in the server's list.
        _server->_requests.append(*request);
        // A slot of `requestReceived` may delete this connection, for instance by destroying the
        // server.
        QPointer<FakeConnection> self(this);
        emit _server->requestReceived(*request);
        if (!self) {
            return;
        }
        const FakeResponse response = _server->_answer(*request);
        const bool closeAfter = asksToClose(request->headers) || asksToClose(response.headers);
        switch (response.fault) {
        case FakeResponse::Fault::dropBeforeHead:
            _socket->disconnectFromHost();
            return;
        // `_busy` stays set, so the request counts as pending and nothing more is served here
        // until the connection goes.
        case FakeResponse::Fault::holdHead:
            return;
        case FakeResponse::Fault::endlessHead:
            _socket->write("HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                           reasonPhrase(response.status) + "\r\n");
            // The blank line that would end the head is not sent. Each piece is 640 lines of 100
            // bytes, 64,000 bytes in all, and `kHighWater` holds the pieces back when the client
            // reads slowly.
            pump(
                [] {
                    // "X-Pad: " and 91 bytes of padding: 100 bytes with the line end.
                    static const QByteArray lines =
                        (QByteArray("X-Pad: ") + QByteArray(91, 'p') + "\r\n").repeated(640);
                    return lines;
                },
                nullptr, Framing::raw);
            return;
        default:
            break;
        }
        // Even a delay of zero goes through the event loop. With this object as context the call
        // is dropped if the connection is deleted first; the response is captured by value because
        // the local one is gone by then.
        QTimer::singleShot(response.headDelay, this,
                           [this, response, closeAfter] { _respond(response, closeAfter); });
    }

    void _respond(const FakeResponse& response, bool closeAfter) {
        if (response.wire) {
            // The bytes go out as they stand, without head or framing, and closing marks their
            // end. `disconnectFromHost` still sends what was written before it closes.
            _socket->write(*response.wire);
            _socket->disconnectFromHost();
            return;
        }
        // HTTP allows no body with 1xx, 204 and 304, so these get no computed Content-Length.
        const bool bodyless = response.status == 204 || response.status == 304 ||
                              (response.status >= 100 && response.status < 200);
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                          reasonPhrase(response.status) + "\r\n";
        for (const auto& [name, value] : response.headers) {
            head += name + ": " + value + "\r\n";
        }
        const bool dripping = response.dripEvery.count() > 0 && !bodyless;
        const bool chunked = response.streamed || response.chunked || dripping ||
                             response.fault == FakeResponse::Fault::endlessBody;
        if (chunked) {
            head += "Transfer-Encoding: chunked\r\n";
        } else if (!bodyless && !findHeader(response.headers, "content-length")) {
            head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        }
        head += "\r\n";
        _socket->write(head);

        if (response.streamed) {
            // The stream is a child of the connection and is attached before the server offers it,
            // so a test receives it open. `_busy` stays set until `endStream`, which keeps further
            // requests waiting.
            auto* stream = new FakeEventStream(this);
            stream->_attach(this);
            _stream = stream;
            _socket->flush();
            _server->_streamOpened(stream);
            return;
        }
        // Has to come before the endless body below, because `_drip` handles a response that is
        // both slow and endless.
        if (dripping) {
            _socket->flush();
            _drip(response, closeAfter);
            return;
        }
        if (response.fault == FakeResponse::Fault::endlessBody) {
            _socket->flush();
            // About 64 KiB a chunk, of whole repetitions of the body.
            const QByteArray body = response.body.isEmpty()
                                        ? QByteArray(64 * 1024, ' ')
                                        : response.body.repeated(std::max<qsizetype>(
                                              1, 64 * 1024 / response.body.size()));
            // A body of 1,000 bytes is repeated 65 times into chunks of 65,000 bytes; one over 64
            // KiB goes out whole each time. The source gives no empty piece, so there is no `done`
            // to pass.
            pump([body] { return body; }, nullptr);
            return;
        }
        if (response.chunked && !bodyless) {
            _socket->flush();
            constexpr qsizetype piece = 64 * 1024;
            // The offset is shared because the lambda's own captures are constant and a
            // `std::function` can be copied; all copies have to advance the same position.
            auto at = std::make_shared<qsizetype>(0);
            const QByteArray body = response.body;
            pump(
                [body, at] {
                    // A body of 150,000 bytes gives pieces of 65,536, 65,536 and 18,928 bytes,
                    // then an empty one, which ends the pump and lets the closing chunk go out.
                    const QByteArray next = body.mid(*at, piece);
                    *at += next.size();
                    return next;
                },
                [this, closeAfter] {
                    _socket->write("0\r\n\r\n");
                    _socket->flush();
                    _finishAnswer(closeAfter);
                });
            return;
        }
        // The head has already announced the full length, so the client knows that half of the
        // body is still to come. After a stall `_busy` stays set and the connection stays open.
        if (response.fault == FakeResponse::Fault::dropMidBody ||
            response.fault == FakeResponse::Fault::stallMidBody) {
            _socket->write(response.body.left(response.body.size() / 2));
            _socket->flush();
            if (response.fault == FakeResponse::Fault::dropMidBody) {
                _socket->disconnectFromHost();
            }
            return;
        }
        if (!bodyless) {
            _socket->write(response.body);
            _counted(response.body.size());
        }
        _socket->flush();
        _finishAnswer(closeAfter);
    }

    // One piece of the body at each tick; the timer is a child, so it goes with the connection.
    void _drip(const FakeResponse& response, bool closeAfter) {
        auto* timer = new QTimer(this);
        // An empty body becomes a single space, so that there is something to drip.
        const QByteArray body = response.body.isEmpty() ? QByteArray(1, ' ') : response.body;
        const bool endless = response.fault == FakeResponse::Fault::endlessBody;
        const qsizetype piece = response.dripPiece;
        auto at = std::make_shared<qsizetype>(0);
        connect(timer, &QTimer::timeout, this, [this, timer, body, endless, piece, at, closeAfter] {
            // The connection may be finished but not yet deleted, and the timer runs until then.
            if (_done) {
                return;
            }
            if (*at >= body.size() && endless) {
                *at = 0;
            }
            // The end takes a tick of its own: 10 bytes in pieces of 4 go out as 4, 4 and 2, and
            // the fourth tick writes the closing chunk.
            if (*at >= body.size()) {
                timer->stop();
                timer->deleteLater();
                _socket->write("0\r\n\r\n");
                _socket->flush();
                _finishAnswer(closeAfter);
                return;
            }
            const QByteArray next = body.mid(*at, piece);
            *at += next.size();
            writeChunk(next);
        });
        timer->start(response.dripEvery);
    }

    void _finishAnswer(bool closeAfter) {
        // When closing, `_busy` is left set, so a request already waiting in the buffer is not
        // served.
        if (closeAfter) {
            _socket->disconnectFromHost();
            return;
        }
        _busy = false;
        // Going through the event loop keeps a row of buffered requests from nesting one call
        // inside another.
        QTimer::singleShot(0, this, [this] { _serveNext(); });
    }

    FakeControlPlane* _server;
    QTcpSocket* _socket;
    QByteArray _buffer;
    QPointer<FakeEventStream> _stream;
    // Set when a request is taken, cleared when its answer is complete and the connection stays
    // open.
    bool _busy = false;
    bool _done = false;
    std::function<QByteArray()> _next;
    std::function<void()> _pumped;
    Framing _framing = Framing::chunks;
    bool _feeding = false;
};

// RecordedRequest

QByteArray RecordedRequest::header(QByteArrayView name) const {
    const QByteArray* value = findHeader(headers, name);
    // A missing header and an empty one look the same here; `hasHeader` tells them apart.
    return value ? *value : QByteArray();
}

bool RecordedRequest::hasHeader(QByteArrayView name) const {
    return findHeader(headers, name) != nullptr;
}

QList<QByteArray> RecordedRequest::headerNames() const {
    QList<QByteArray> names;
    for (const auto& header : headers) {
        // Names are lower-cased but keep the order they were sent in, duplicates included.
        names.append(header.first.toLower());
    }
    return names;
}

QByteArray RecordedRequest::path() const {
    // The query is cut first, then the base path: with a base of "/api", "/api/v1/me?x=1" becomes
    // "/v1/me". A target that does not start with the base is returned with only its query
    // removed.
    QByteArray target =
        rawPath.left(rawPath.indexOf('?') < 0 ? rawPath.size() : rawPath.indexOf('?'));
    if (target.startsWith(basePath)) {
        target.remove(0, basePath.size());
    }
    return target;
}

QByteArray RecordedRequest::query() const {
    const qsizetype mark = rawPath.indexOf('?');
    return mark < 0 ? QByteArray() : rawPath.mid(mark + 1);
}

nlohmann::ordered_json RecordedRequest::json() const {
    try {
        return nlohmann::ordered_json::parse(body.constData(), body.constData() + body.size());
    } catch (const std::exception& e) {
        // `qFail` marks the running test as failed but does not leave it, so the caller goes on
        // with a null value.
        QTest::qFail(qPrintable(QStringLiteral("request body is not JSON: %1").arg(e.what())),
                     __FILE__, __LINE__);
        return {};
    }
}

// FakeResponse

FakeResponse FakeResponse::json(int status, const nlohmann::json& body) {
    FakeResponse response;
    response.status = status;
    response.headers.emplaceBack("Content-Type", "application/json");
    // `dump` throws when a string in `body` is not valid UTF-8.
    response.body = QByteArray::fromStdString(body.dump());
    return response;
}

FakeResponse FakeResponse::text(int status, QByteArray body, QByteArray contentType) {
    FakeResponse response;
    response.status = status;
    if (!contentType.isEmpty()) {
        response.headers.emplaceBack("Content-Type", std::move(contentType));
    }
    response.body = std::move(body);
    return response;
}

FakeResponse FakeResponse::empty(int status) {
    FakeResponse response;
    response.status = status;
    return response;
}

FakeResponse FakeResponse::redirect(int status, QByteArray location) {
    FakeResponse response;
    response.status = status;
    response.headers.emplaceBack("Location", std::move(location));
    return response;
}

FakeResponse FakeResponse::eventStream() {
    FakeResponse response;
    response.headers.emplaceBack("Content-Type", "text/event-stream");
    response.headers.emplaceBack("Cache-Control", "no-cache");
    // The `body` field is not used for a streamed answer; its bytes come from the stream that
    // `nextStream` hands out.
    response.streamed = true;
    return response;
}

FakeResponse FakeResponse::raw(QByteArray wire) {
    FakeResponse r;
    r.wire = std::move(wire);
    return r;
}

FakeResponse FakeResponse::fail(Fault fault) {
    // The text is valid JSON only as a whole. Of its 35 bytes the mid-body faults send 17.
    FakeResponse response =
        text(200, "{\"cut\":\"in the middle of the body\"}", "application/json");
    response.fault = fault;
    return response;
}

FakeResponse& FakeResponse::withHeader(QByteArray name, QByteArray value) {
    // Adds without replacing, so a name given twice is sent twice.
    headers.emplaceBack(std::move(name), std::move(value));
    return *this;
}

FakeResponse& FakeResponse::after(std::chrono::milliseconds delay) {
    headDelay = delay;
    return *this;
}

FakeResponse& FakeResponse::withFault(Fault fault) {
    this->fault = fault;
    return *this;
}

FakeResponse& FakeResponse::dripping(std::chrono::milliseconds every, qsizetype piece) {
    dripEvery = every;
    // A piece of zero bytes would not advance the offset, and the body would not end.
    dripPiece = std::max<qsizetype>(1, piece);
    return *this;
}

FakeResponse& FakeResponse::inChunks() {
    chunked = true;
    return *this;
}

// FakeEventStream

void FakeEventStream::_attach(FakeConnection* connection) {
    _connection = connection;
    _open = true;
}

void FakeEventStream::_close() {
    // Reached when the client leaves and when the test ends the stream; `closed` is emitted only
    // for the first of these.
    if (!_open) {
        return;
    }
    _open = false;
    _connection = nullptr;
    emit closed();
}

void FakeEventStream::send(const QByteArray& bytes) {
    // Sending on a stream that is already closed does nothing.
    if (_open && _connection) {
        _connection->writeChunk(bytes);
    }
}

void FakeEventStream::sendEvent(const QByteArray& name, const QByteArray& data) {
    // The name "ping" with the data "{}" gives an "event: ping" line, a "data: {}" line and the
    // blank line that ends the event. Line breaks inside `data` are not split into several fields,
    // so it should be a single line.
    QByteArray bytes = "event: " + name + "\n";
    if (!data.isEmpty()) {
        bytes += "data: " + data + "\n";
    }
    send(bytes + "\n");
}

// Sends `bytes` the given number of times, or without end when `times` is negative. With 100 bytes
// and 1,000 times, a chunk holds 655 repetitions, so 655 go first, then 345, and the empty piece
// after them ends the pump.
void FakeEventStream::flood(const QByteArray& bytes, qint64 times) {
    if (!_open || !_connection || bytes.isEmpty()) {
        return;
    }
    // A chunk of about 64 KiB a write, each of whole repetitions.
    const qint64 perChunk = std::max<qint64>(1, 64 * 1024 / bytes.size());
    const QByteArray chunk = bytes.repeated(perChunk);
    auto left = std::make_shared<qint64>(times);
    QPointer<FakeEventStream> self(this);
    _connection->pump(
        [bytes, chunk, perChunk, left]() -> QByteArray {
            if (*left < 0) {
                return chunk;
            }
            const qint64 now = std::min(*left, perChunk);
            *left -= now;
            return now == perChunk ? chunk : bytes.repeated(now);
        },
        [self] {
            // `flooded` says that the socket has taken the last chunk; up to about 1 MiB may still
            // be waiting for the client.
            if (self) {
                emit self->flooded();
            }
        });
}

void FakeEventStream::finish() {
    if (_open && _connection) {
        // Copied first, because `_close` clears `_connection`. The connection outlives the
        // stream's end and goes on to serve the next request.
        QPointer<FakeConnection> connection = _connection;
        _close();
        connection->endStream();
    }
}

void FakeEventStream::drop() {
    if (_open && _connection) {
        QPointer<FakeConnection> connection = _connection;
        // Closing first emits `closed` before the socket is cut; when the connection then reports
        // its own end, the signal is not repeated.
        _close();
        connection->drop();
    }
}

// FakeControlPlane

FakeControlPlane::FakeControlPlane(Transport transport, QByteArray basePath, QObject* parent)
    : QObject(parent)
    , _transport(transport)
    , _basePath(std::move(basePath)) {
    if (transport == Transport::tls) {
        auto* server = new QSslServer(this);
        server->setSslConfiguration(serverTls("server.pem", "server.key"));
        _server = server;
    } else {
        _server = new QTcpServer(this);
    }
    // This signal comes when a connection can be taken from the queue, which over TLS is after the
    // handshake; `newConnection` may come earlier.
    connect(_server, &QTcpServer::pendingConnectionAvailable, this, [this] { _accept(); });
    _server->listen(QHostAddress::LocalHost, 0);
}

FakeControlPlane::~FakeControlPlane() {
    // Connections go first, so no stream outlives the server that routes them.
    _server->close();
    // Connections that already deleted themselves have left null pointers here, and deleting null
    // does nothing.
    for (const QPointer<FakeConnection>& connection : std::as_const(_connections)) {
        delete connection.data();
    }
}

bool FakeControlPlane::isListening() const {
    return _server->isListening();
}

quint16 FakeControlPlane::port() const {
    return _server->serverPort();
}

QString FakeControlPlane::origin() const {
    return (_transport == Transport::tls ? QStringLiteral("https://127.0.0.1:")
                                         : QStringLiteral("http://127.0.0.1:")) +
           QString::number(port());
}

QString FakeControlPlane::baseUrl() const {
    return origin() + QString::fromLatin1(_basePath);
}

void FakeControlPlane::on(const QByteArray& method, const QByteArray& path, FakeResponse response) {
    on(method, path, [response](const RecordedRequest&) { return response; });
}

// There is one route per method and path, both compared exactly. Setting it again replaces the
// standing answer and leaves queued ones in place.
void FakeControlPlane::on(const QByteArray& method, const QByteArray& path, Handler handler) {
    for (Route& route : _routes) {
        if (route.method == method && route.path == path) {
            route.standing = std::move(handler);
            return;
        }
    }
    _routes.append(Route{method, path, std::move(handler), {}});
}

void FakeControlPlane::once(const QByteArray& method, const QByteArray& path,
                            FakeResponse response) {
    for (Route& route : _routes) {
        if (route.method == method && route.path == path) {
            route.queued.append(std::move(response));
            return;
        }
    }
    // Without a standing handler the route answers 404 once its queue is used up.
    _routes.append(Route{method, path, {}, {std::move(response)}});
}

void FakeControlPlane::setHandshakeFailure(bool fail) {
    auto* server = qobject_cast<QSslServer*>(_server);
    if (!server) {
        qFatal("fake control plane: a handshake failure needs the TLS transport");
    }
    // Only connections accepted from now on get the other certificate; open ones keep theirs.
    server->setSslConfiguration(fail ? serverTls("untrusted.pem", "untrusted.key")
                                     : serverTls("server.pem", "server.key"));
}

QList<RecordedRequest> FakeControlPlane::requestsTo(const QByteArray& path,
                                                    const QByteArray& method) const {
    QList<RecordedRequest> matching;
    for (const RecordedRequest& request : _requests) {
        // `path` has neither base path nor query, and an empty `method` matches any.
        if (request.path() == path && (method.isEmpty() || request.method == method)) {
            matching.append(request);
        }
    }
    return matching;
}

RecordedRequest FakeControlPlane::lastRequest() const {
    if (_requests.isEmpty()) {
        QTest::qFail("the fake control plane received no request", __FILE__, __LINE__);
        return {};
    }
    return _requests.last();
}

// `count` is the total recorded, not the number of new requests: with two already there, waiting
// for one more takes 3. Events are processed meanwhile because the server answers on this same
// loop.
bool FakeControlPlane::waitForRequests(qsizetype count, std::chrono::milliseconds limit) const {
    QDeadlineTimer deadline(limit);
    while (_requests.size() < count && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return _requests.size() >= count;
}

QPointer<FakeEventStream> FakeControlPlane::nextStream(std::chrono::milliseconds limit) {
    QDeadlineTimer deadline(limit);
    for (;;) {
        // Streams whose connection went before a test claimed them are dropped. The rest are
        // handed out once each, oldest first, and null means that the time ran out.
        _unclaimedStreams.removeAll(nullptr);
        if (!_unclaimedStreams.isEmpty()) {
            return _unclaimedStreams.takeFirst();
        }
        if (deadline.hasExpired()) {
            return nullptr;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

qint64 FakeControlPlane::unsentBytes() const {
    qint64 unsent = 0;
    for (const QPointer<FakeConnection>& connection : _connections) {
        unsent += connection ? connection->unsent() : 0;
    }
    return unsent;
}

int FakeControlPlane::pendingAnswers() const {
    return static_cast<int>(
        std::count_if(_connections.cbegin(), _connections.cend(),
                      [](const QPointer<FakeConnection>& c) { return c && c->isPending(); }));
}

QList<QSslCertificate> FakeControlPlane::testAuthority() {
    return QSslCertificate::fromData(readFixture("ca.pem"), QSsl::Pem);
}

void FakeControlPlane::trustTestAuthority() {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(testAuthority());
    // The default configuration belongs to the whole process and is read when a socket or request
    // is set up, so this has to run before the client makes its own.
    QSslConfiguration::setDefaultConfiguration(config);
}

QString FakeControlPlane::refusingBaseUrl() {
    // Listening and closing again yields a port that was free a moment ago, so a connection to it
    // is refused as long as nothing else takes it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/api").arg(port);
}

void FakeControlPlane::_accept() {
    _connections.removeAll(nullptr);
    // Several connections may be waiting when the signal is handled, so the queue is emptied.
    while (_server->hasPendingConnections()) {
        _connections.append(new FakeConnection(this, _server->nextPendingConnection()));
    }
}

FakeResponse FakeControlPlane::_answer(const RecordedRequest& request) {
    const QByteArray path = request.path();
    for (Route& route : _routes) {
        if (route.method != request.method || route.path != path) {
            continue;
        }
        // Queued answers go before the standing one, each used once in the order they were added.
        if (!route.queued.isEmpty()) {
            return route.queued.takeFirst();
        }
        if (route.standing) {
            return route.standing(request);
        }
    }
    return FakeResponse::text(404, "no route");
}

void FakeControlPlane::_streamOpened(FakeEventStream* stream) {
    // Kept here until `nextStream` claims it; the connection remains its owner.
    _unclaimedStreams.append(stream);
}
