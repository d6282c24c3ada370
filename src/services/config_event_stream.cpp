#include "services/config_event_stream.h"

#include "services/control_plane_errors.h"
#include "services/json_read.h"

#include <QPointer>

#include <string_view>

// EventStreamLines

QStringList EventStreamLines::feed(QByteArrayView bytes) {
    // Validated as a whole first, so a character split across chunks is no error. The decoder
    // works only when its result is taken.
    const QString validated = _validator.decode(bytes);
    if (_validator.hasError()) {
        throw json_read::FormatError("event stream: invalid UTF-8");
    }
    QStringList lines;
    for (const char byte : bytes) {
        if (_afterCr) {
            _afterCr = false;
            if (byte == '\n') {
                continue; // the second half of a CRLF
            }
        }
        if (byte == '\n' || byte == '\r') {
            lines.append(_takeLine());
            _afterCr = byte == '\r';
        } else if (_partial.size() < kMaxLineBytes) {
            _partial.append(byte);
        }
    }
    return lines;
}

std::optional<QString> EventStreamLines::finish() {
    // A line break after the last byte is an error exactly when the stream stopped inside a
    // character; the line itself may have been cut and cannot tell.
    const QString validated = _validator.decode("\n");
    if (_validator.hasError()) {
        throw json_read::FormatError("event stream: ends inside a UTF-8 character");
    }
    if (_partial.isEmpty()) {
        return std::nullopt;
    }
    return _takeLine();
}

QString EventStreamLines::_takeLine() {
    // Line breaks are ASCII, so only the cut at kMaxLineBytes can leave part of a character.
    qsizetype end = _partial.size();
    if (end == kMaxLineBytes) {
        qsizetype start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(_partial[start]) & 0xC0) == 0x80) {
            --start;
        }
        const auto lead = static_cast<unsigned char>(_partial[start]);
        const qsizetype length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (start + length > end) {
            end = start;
        }
    }
    const QString line = json_read::decodeUtf8(std::string_view(_partial.constData(), size_t(end)));
    _partial.clear();
    return line;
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
    connect(reply, &QNetworkReply::finished, this, &ConfigEventStream::_end);
    // Bytes may have come with the head, and a short body may already be complete.
    _read();
    if (self && !_over && reply->isFinished()) {
        _end();
    }
}

void ConfigEventStream::_read() {
    if (_over || !_response) {
        return;
    }
    QStringList lines;
    try {
        lines = _lines.feed(_response->reply()->readAll());
    } catch (...) {
        _fail(std::current_exception());
        return;
    }
    _deliver(lines);
}

void ConfigEventStream::_end() {
    QPointer self(this);
    _read();
    if (!self || _over) {
        return;
    }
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
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("event:"))) {
            emit eventReceived(line.mid(6).trimmed());
            if (!self || _over) {
                return;
            }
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
    if (response) {
        disconnect(response->reply(), nullptr, this, nullptr);
    }
    emit failed(error);
}
