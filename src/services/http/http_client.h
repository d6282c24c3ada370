#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

// Header names and values as they go on the wire, in order.
using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// The value of the first header of that name (names compare without regard to letter case).
std::optional<QByteArray> findHeader(const HttpHeaders& headers, QByteArrayView name);

// One request to send. The connection is kept open for reuse; redirects follow the rules of
// UserAgentClient.
struct HttpRequest {
    QByteArray method = QByteArrayLiteral("GET");
    QString url;
    HttpHeaders headers;
    QByteArray body;

    // Ties the request to an owner: when the owner is destroyed before the head of the answer
    // arrives, the request is abandoned (and fails as a client error, without further attempts).
    HttpRequest& ownedBy(QObject* owner) {
        _owner = owner;
        _owned = owner != nullptr;
        return *this;
    }
    QObject* owner() const { return _owner; }
    bool isAbandoned() const { return _owned && !_owner; }

private:
    QPointer<QObject> _owner;
    bool _owned = false;
};

// An answer whose head has arrived; its body is read as it comes. Dropping the object cancels the
// reading and releases the connection.
class HttpResponse {
public:
    // `bodyTimeout` bounds each wait for more of the body in readAll.
    HttpResponse(QNetworkReply* reply, QString url, std::chrono::milliseconds bodyTimeout);
    HttpResponse(HttpResponse&& other) noexcept;
    HttpResponse& operator=(HttpResponse&& other) noexcept;
    ~HttpResponse();

    int status() const;
    HttpHeaders headers() const;
    std::optional<QByteArray> header(QByteArrayView name) const;
    // The URL that the request was sent to.
    QString url() const { return _url; }

    // Waits for the rest of the body, however long it takes as long as it keeps coming;
    // TransportError when it breaks off, or when no byte of it arrives for the body time-out (a
    // client error with TransportError::timedOutMessage, and the reading is abandoned).
    QCoro::Task<QByteArray> readAll();
    // TransportError when the reply has ended with a failure rather than with its last byte.
    void throwIfFailed() const;

    // For consumers that read the body as it arrives (readyRead, finished), with no time limit.
    // Owned here, unless its network access manager went first and took it along: then null.
    QNetworkReply* reply() const { return _reply.data(); }

private:
    void _release();

    QPointer<QNetworkReply> _reply;
    QString _url;
    std::chrono::milliseconds _bodyTimeout;
};

// An answer read to its end.
struct HttpAnswer {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;

    std::optional<QByteArray> header(QByteArrayView name) const {
        return findHeader(headers, name);
    }
    // The body decoded by the charset that "Content-Type" names; without one, UTF-8 for
    // "application/json" and Latin-1 for anything else. json_read::FormatError when the bytes are
    // not valid in that charset.
    QString text() const;
};

// Sends requests to the control plane. `send` delivers the answer as soon as its head is there;
// the convenience operations read the whole body. Every HTTP status is an answer; failures are
// TransportError.
//
// An implementation must not rely on itself after `send` has returned its task: owners may drop a
// client while its requests are still running.
class HttpClient {
public:
    virtual ~HttpClient() = default;

    virtual QCoro::Task<HttpResponse> send(HttpRequest request) = 0;

    // Sends and reads the whole body.
    QCoro::Task<HttpAnswer> fetch(HttpRequest request);
    QCoro::Task<HttpAnswer> get(QString url, HttpHeaders headers = {});
    // A text body goes out as UTF-8; the headers are sent as given ("Content-Type" included).
    QCoro::Task<HttpAnswer> post(QString url, HttpHeaders headers = {},
                                 std::optional<QString> body = {});
    QCoro::Task<HttpAnswer> put(QString url, HttpHeaders headers = {},
                                std::optional<QString> body = {});
    QCoro::Task<HttpAnswer> del(QString url, HttpHeaders headers = {},
                                std::optional<QString> body = {});
};
