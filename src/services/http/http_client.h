#pragma once

#include "core/clock.h"
#include "services/http/body_pace.h"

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

// How many bytes of an answer's body a request reads whole (HttpClient::fetch) before it gives
// up. Every endpoint has its own, fitted to what it answers: a network in the way can send a body
// of any size, or one that never ends, and nothing of it may reach memory or the settings
// unbounded.
namespace body_limits {
inline constexpr qsizetype kKiB = 1024;
inline constexpr qsizetype kMiB = 1024 * kKiB;
// A record of fixed shape, a short list, an error's text: every answer without a limit of its own.
inline constexpr qsizetype kSmall = 1 * kMiB;
// The lists that grow with the account's history and have no length of their own: devices,
// sessions, payments, referrals, support tickets, the usage of each node. An entry takes 100 to
// 300 bytes, so this holds tens of thousands of them; 1 MiB ended near 6,500 invited people.
inline constexpr qsizetype kAccountList = 8 * kMiB;
// A support ticket's thread, with every message of it (a new ticket carries 500 log lines).
inline constexpr qsizetype kSupportThread = 4 * kMiB;
// The brand's image on the sign-in screen.
inline constexpr qsizetype kBrandImage = 2 * kMiB;
// The account's configuration and the location tree: a 5,000-server account's is about 1.1 MB.
inline constexpr qsizetype kConfiguration = 16 * kMiB;
inline constexpr qsizetype kLocationTree = 16 * kMiB;
// The account's routing policy: the rules the configuration carries as its "policy_overlay", so
// what that answer may hold (13,000 rules are about 1.1 MB).
inline constexpr qsizetype kPolicy = kConfiguration;

// "16 MiB", "256 KiB" or "1000 bytes": a limit as an error message names it.
QString text(qsizetype limit);
} // namespace body_limits

// One request to send. The connection is kept open for reuse; redirects follow the rules of
// UserAgentClient.
struct HttpRequest {
    QByteArray method = QByteArrayLiteral("GET");
    QString url;
    HttpHeaders headers;
    QByteArray body;
    // The most bytes of the answer's body that `HttpClient::fetch` takes (body_limits).
    qsizetype bodyLimit = body_limits::kSmall;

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
    // `pace` is what readAll asks of the body; `sentAt` when the request went out (its failures
    // name the time since).
    HttpResponse(QNetworkReply* reply, QString url, BodyPace::Rule pace,
                 Clock::MonoTime sentAt = Clock::system().monotonicNow());
    HttpResponse(HttpResponse&& other) noexcept;
    HttpResponse& operator=(HttpResponse&& other) noexcept;
    ~HttpResponse();

    int status() const;
    HttpHeaders headers() const;
    std::optional<QByteArray> header(QByteArrayView name) const;
    // The URL that the request was sent to.
    QString url() const { return _url; }

    // Waits for the rest of the body while it keeps its pace (BodyPace, from the start of the
    // read); TransportError when it breaks off, or as a client error that names the time since
    // the request went out (TransportError::bodyTimedOutMessage) when it falls behind its pace or
    // passes its ceiling, and the reading is abandoned. What has arrived is taken before the pace
    // is judged.
    // AnswerTooLargeError, and the reading is abandoned, as soon as the body declares or brings
    // more than `limit` bytes: what came of it is dropped.
    QCoro::Task<QByteArray> readAll(qsizetype limit = body_limits::kSmall);
    // TransportError when the reply has ended with a failure rather than with its last byte.
    void throwIfFailed() const;

    // Keeps `hold` until the answer is dropped or its reading abandoned (the lane it came on).
    void holdUntilReleased(std::shared_ptr<void> hold) { _hold = std::move(hold); }

    // For consumers that read the body as it arrives (readyRead, finished), with no time limit.
    // Owned here, unless its network access manager went first and took it along: then null.
    QNetworkReply* reply() const { return _reply.data(); }

private:
    void _release();

    QPointer<QNetworkReply> _reply;
    QString _url;
    BodyPace::Rule _pace;
    Clock::MonoTime _sentAt;
    std::shared_ptr<void> _hold;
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
