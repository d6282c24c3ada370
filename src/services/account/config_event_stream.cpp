#include "services/account/config_event_stream.h"

#include "core/json_read.h"
#include "services/account/control_plane_errors.h"

#include <QPointer>
#include <QSet>
#include <QTimer>

#include <utility>

// EventStreamLines

QStringList EventStreamLines::feed(QByteArrayView bytes) {
    QStringList lines;
    // Decoded in slices, so a large chunk never doubles as a whole.
    for (qsizetype at = 0; at < bytes.size(); at += kMaxLineLength) {
        const QString text =
            _decoder.decode(bytes.sliced(at, qMin(kMaxLineLength, bytes.size() - at)));
        if (_decoder.hasError()) {
            throw json_read::FormatError("event stream: invalid UTF-8");
        }
        for (const QChar c : text) {
            if (_afterCr) {
                _afterCr = false;
                if (c == QLatin1Char('\n')) {
                    continue; // the second half of a CRLF
                }
            }
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
                lines.append(_takeLine());
                _afterCr = c == QLatin1Char('\r');
            } else if (_partial.size() < kMaxLineLength) {
                _partial.append(c);
            }
        }
    }
    return lines;
}

std::optional<QString> EventStreamLines::finish() {
    // The decoder holds back an unfinished character; one more byte makes it an error.
    const QString rest = _decoder.decode("\n");
    if (_decoder.hasError()) {
        throw json_read::FormatError("event stream: ends inside a UTF-8 character");
    }
    if (_partial.isEmpty()) {
        return std::nullopt;
    }
    return _takeLine();
}

QString EventStreamLines::_takeLine() {
    if (_partial.size() == kMaxLineLength && _partial.back().isHighSurrogate()) {
        _partial.chop(1); // the cut fell inside a pair
    }
    return std::exchange(_partial, QString());
}

// ConfigEventStream

ConfigEventStream::ConfigEventStream(std::shared_ptr<HttpClient> client, HttpRequest request,
                                     QObject* parent)
    : QObject(parent)
    , _client(std::move(client))
    , _request(std::move(request)) {}

ConfigEventStream::~ConfigEventStream() = default;

void ConfigEventStream::listen() {
    if (_listened) {
        return;
    }
    _listened = true;
    _run();
}

QCoro::Task<> ConfigEventStream::_run() {
    QPointer self(this);
    std::shared_ptr<HttpClient> client = _client;
    HttpRequest request = _request;
    request.ownedBy(this);
    std::optional<HttpResponse> response;
    try {
        response.emplace(co_await client->send(std::move(request)));
    } catch (...) {
        if (self) {
            _fail(std::current_exception());
        }
        co_return;
    }
    if (!self) {
        co_return; // cancelled: dropping the response releases the connection
    }
    const int status = response->status();
    if (status != 200) {
        _fail(status == 401 || status == 403
                  ? std::make_exception_ptr(
                        AuthException(QStringLiteral("stream_unauthorized"), status))
                  : std::make_exception_ptr(ApiException(QStringLiteral("stream_http"), status)));
        co_return;
    }
    _response = std::move(response);
    QNetworkReply* reply = _response->reply();
    connect(reply, &QNetworkReply::readyRead, this, &ConfigEventStream::_read);
    connect(reply, &QNetworkReply::finished, this, &ConfigEventStream::_read);
    // Bytes may have come with the head, and a short body may already be complete.
    _read();
}

void ConfigEventStream::_read() {
    if (_over || !_response || !_response->reply()) {
        return;
    }
    QPointer self(this);
    QNetworkReply* reply = _response->reply();
    QStringList lines;
    try {
        lines = _lines.feed(reply->read(kReadSliceBytes));
    } catch (...) {
        _fail(std::current_exception());
        return;
    }
    _deliver(lines);
    if (!self || _over || !_response || !_response->reply()) {
        return;
    }
    if (reply->bytesAvailable() > 0) {
        // The rest waits for the next turn, so a flood never holds the window longer than a
        // slice; the network holds back what comes meanwhile.
        if (!_readScheduled) {
            _readScheduled = true;
            QTimer::singleShot(0, this, [this] {
                _readScheduled = false;
                _read();
            });
        }
        return;
    }
    if (reply->isFinished()) {
        _end();
    }
}

void ConfigEventStream::_end() {
    QPointer self(this);
    std::optional<QString> last;
    try {
        _response->throwIfFailed();
        last = _lines.finish();
    } catch (...) {
        _fail(std::current_exception());
        return;
    }
    if (last) {
        _deliver({*last});
        if (!self || _over) {
            return;
        }
    }
    _over = true;
    _response.reset();
    emit finished();
}

void ConfigEventStream::_deliver(const QStringList& lines) {
    QPointer self(this);
    // The same event again within one slice tells nothing more: each name goes out once.
    QStringList names;
    QSet<QString> seen;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("event:"))) {
            QString name = line.mid(6).trimmed();
            if (!seen.contains(name)) {
                seen.insert(name);
                names.append(std::move(name));
            }
        }
    }
    for (const QString& name : std::as_const(names)) {
        emit eventReceived(name);
        if (!self || _over) {
            return;
        }
    }
}

void ConfigEventStream::_fail(std::exception_ptr error) {
    if (_over) {
        return;
    }
    _over = true;
    // Released once the signal is out; the receiver may delete this object meanwhile.
    std::optional<HttpResponse> response = std::exchange(_response, std::nullopt);
    if (response && response->reply()) {
        disconnect(response->reply(), nullptr, this, nullptr);
    }
    emit failed(error);
}
