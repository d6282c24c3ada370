#pragma once

#include "services/http/http_client.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>

// Cuts a byte stream into lines at a line feed, a carriage return followed by a line feed, or a
// lone carriage return, wherever the chunks happen to end (inside a CRLF or inside a UTF-8
// character included). The bytes are decoded as one UTF-8 text, so only a byte-order mark at the
// very start is dropped; malformed bytes are a json_read::FormatError.
//
// A line keeps at most its first kMaxLineLength UTF-16 units (never half a surrogate pair); the
// rest of it is dropped up to its line break. A server that never sends a line break thus cannot
// make the client hold more than that, and an over-long event line still delivers its (cut) name.
class EventStreamLines {
public:
    static constexpr qsizetype kMaxLineLength = 64 * 1024;

    // The lines that `bytes` completes, without their line breaks.
    QStringList feed(QByteArrayView bytes);
    // The last line when the stream ended without a line break; FormatError when it ended in the
    // middle of a character.
    std::optional<QString> finish();

private:
    QString _takeLine();

    QString _partial;
    bool _afterCr = false;
    QStringDecoder _decoder{QStringDecoder::Utf8};
};

// The server's notices that the client configuration changed (GET "/v1/me/config/stream", a
// "text/event-stream" answer). Nothing is sent until `listen`; then every "event:" line delivers
// its name, trimmed. It ends with exactly one of `failed` or `finished`, and delivers nothing
// after that. Deleting the object cancels the request or the reading of the body, which releases
// the connection; it may be deleted from any of its own signals.
//
// The body is taken in slices of kReadSliceBytes, one a turn of the event loop, and the names of
// one slice go out once each: a flood of events costs the window a slice's work a turn and as
// many signals as it has distinct names, and what the server sends meanwhile waits on the
// network (UserAgentClient::kReadBufferBytes), not in memory.
//
// Failures: AuthException "stream_unauthorized" for 401 and 403, ApiException "stream_http" for any
// other status than 200 (both with the status), a TransportError when sending or reading fails,
// json_read::FormatError for malformed UTF-8.
class ConfigEventStream : public QObject {
    Q_OBJECT

public:
    ConfigEventStream(std::shared_ptr<HttpClient> client, HttpRequest request,
                      QObject* parent = nullptr);
    ~ConfigEventStream() override;

    // Sends the request; only the first call does anything.
    void listen();

    static constexpr qint64 kReadSliceBytes = 64 * 1024;

signals:
    void eventReceived(const QString& name);
    void failed(std::exception_ptr error);
    void finished();

private:
    QCoro::Task<> _run();
    void _read();
    void _end();
    void _deliver(const QStringList& lines);
    void _fail(std::exception_ptr error);

    std::shared_ptr<HttpClient> _client;
    HttpRequest _request;
    std::optional<HttpResponse> _response;
    EventStreamLines _lines;
    bool _listened = false;
    bool _over = false;
    bool _readScheduled = false;
};
