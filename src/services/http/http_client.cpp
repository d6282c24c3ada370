#include "services/http/http_client.h"

#include "core/async/settle_signal.h"
#include "core/json_read.h"
#include "services/http/transport_error.h"

#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <limits>
#include <utility>

std::optional<QByteArray> findHeader(const HttpHeaders& headers, QByteArrayView name) {
    for (const auto& [key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

namespace {

// Waits until more of the body of `reply` can be read, or it ends or goes, or `limit` passes.
QCoro::Task<> awaitMore(QNetworkReply* reply, std::chrono::microseconds limit) {
    auto watch = std::make_unique<SettleSignal>();
    bool woke = false;
    const auto wake = [&woke, &watch] {
        if (!std::exchange(woke, true)) {
            watch->fire();
        }
    };
    QTimer late;
    late.setSingleShot(true);
    late.setTimerType(Qt::PreciseTimer);
    // `watch` is the context of every connection, so they all end with this frame.
    QObject::connect(reply, &QNetworkReply::readyRead, watch.get(), wake);
    QObject::connect(reply, &QNetworkReply::finished, watch.get(), wake);
    // Its manager going first deletes it without a finish; the caller reads that as cancelled.
    // Queued, so the waiting coroutine never resumes inside the manager's destructor.
    QObject::connect(reply, &QObject::destroyed, watch.get(), wake, Qt::QueuedConnection);
    QObject::connect(&late, &QTimer::timeout, watch.get(), wake);
    // Rounded up, so the wake never comes before the time it was set for.
    late.start(std::chrono::ceil<std::chrono::milliseconds>(
        std::max(limit, std::chrono::microseconds::zero())));
    co_await qCoro(watch.get(), &SettleSignal::settled);
}

// The length that the head of `reply` declares for its body, if it declares one.
std::optional<qint64> declaredLength(const QNetworkReply& reply) {
    if (!reply.hasRawHeader("Content-Length")) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 length = reply.rawHeader("Content-Length").trimmed().toLongLong(&ok);
    // A length too long for a number is still too long.
    return ok ? length : std::numeric_limits<qint64>::max();
}

} // namespace

namespace body_limits {

QString text(qsizetype limit) {
    if (limit >= kMiB && limit % kMiB == 0) {
        return QString::number(limit / kMiB) + QStringLiteral(" MiB");
    }
    if (limit >= kKiB && limit % kKiB == 0) {
        return QString::number(limit / kKiB) + QStringLiteral(" KiB");
    }
    return QString::number(limit) + QStringLiteral(" bytes");
}

} // namespace body_limits

// HttpResponse

HttpResponse::HttpResponse(QNetworkReply* reply, QString url, BodyPace::Rule pace,
                           Clock::MonoTime sentAt)
    : _reply(reply)
    , _url(std::move(url))
    , _pace(pace)
    , _sentAt(sentAt) {}

HttpResponse::HttpResponse(HttpResponse&& other) noexcept
    : _reply(std::exchange(other._reply, nullptr))
    , _url(std::move(other._url))
    , _pace(other._pace)
    , _sentAt(other._sentAt)
    , _hold(std::move(other._hold)) {}

HttpResponse& HttpResponse::operator=(HttpResponse&& other) noexcept {
    if (this != &other) {
        _release();
        _reply = std::exchange(other._reply, nullptr);
        _url = std::move(other._url);
        _pace = other._pace;
        _sentAt = other._sentAt;
        _hold = std::move(other._hold);
    }
    return *this;
}

HttpResponse::~HttpResponse() {
    _release();
}

void HttpResponse::_release() {
    QNetworkReply* reply = std::exchange(_reply, nullptr);
    // After the abort below: the lane takes no other answer before this one is gone.
    const std::shared_ptr<void> hold = std::move(_hold);
    if (!reply) {
        return;
    }
    // Nobody listens any more, and the owner may be half destroyed: the abort must not reach its
    // slots. (Blocking every signal would also keep the abort from reaching the connection.)
    QObject::disconnect(reply, &QNetworkReply::finished, nullptr, nullptr);
    QObject::disconnect(reply, &QNetworkReply::readyRead, nullptr, nullptr);
    QObject::disconnect(reply, &QNetworkReply::metaDataChanged, nullptr, nullptr);
    QObject::disconnect(reply, &QNetworkReply::errorOccurred, nullptr, nullptr);
    reply->abort();
    reply->deleteLater();
}

int HttpResponse::status() const {
    return _reply ? _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
}

HttpHeaders HttpResponse::headers() const {
    HttpHeaders headers;
    if (_reply) {
        for (const auto& [name, value] : _reply->rawHeaderPairs()) {
            headers.emplaceBack(name, value);
        }
    }
    return headers;
}

std::optional<QByteArray> HttpResponse::header(QByteArrayView name) const {
    const QByteArray key = name.toByteArray();
    if (!_reply || !_reply->hasRawHeader(key)) {
        return std::nullopt;
    }
    return _reply->rawHeader(key);
}

QCoro::Task<QByteArray> HttpResponse::readAll(qsizetype limit) {
    const auto tooLarge = [this, limit] {
        AnswerTooLargeError error(limit, status(), _url);
        _release();
        return error;
    };
    // A 304 may declare the length of the representation it stands for, and sends none of it.
    const bool bodyless = status() == 204 || status() == 304;
    if (_reply && !bodyless) {
        if (const auto declared = declaredLength(*_reply); declared && *declared > limit) {
            throw tooLarge();
        }
    }
    // Taken as it arrives, so a body that outgrows its limit (a chunked one declares nothing) is
    // cut off there, and one that never ends holds no more than that.
    QByteArray body;
    const Clock& clock = Clock::system();
    BodyPace pace(_pace, limit, clock.monotonicNow());
    const auto behind = [this, &pace](BodyPace::Verdict verdict, Clock::MonoTime now) {
        TransportError error(
            TransportErrorKind::client,
            TransportError::bodyTimedOutMessage(now - _sentAt, pace.reason(verdict)), _url);
        _release();
        return error;
    };
    while (_reply) {
        const qint64 available = _reply->bytesAvailable();
        if (available > 0) {
            if (available > limit - body.size()) {
                throw tooLarge();
            }
            body += _reply->read(available);
            pace.arrived(clock.monotonicNow(), body.size());
            continue;
        }
        if (_reply->isFinished()) {
            break;
        }
        // Judged only once what has come is taken: a wake that comes late (the window's thread
        // busy past the deadline) finds the bytes that arrived meanwhile first.
        const Clock::MonoTime now = clock.monotonicNow();
        if (const BodyPace::Verdict verdict = pace.verdictAt(now);
            verdict != BodyPace::Verdict::kept) {
            throw behind(verdict, now);
        }
        const Clock::MonoTime deadline = pace.deadline();
        co_await awaitMore(_reply.data(), deadline - now);
    }
    throwIfFailed();
    co_return body;
}

void HttpResponse::throwIfFailed() const {
    if (!_reply) {
        throw TransportError(TransportErrorKind::client, QStringLiteral("request cancelled"), _url);
    }
    if (const auto kind = transportErrorKindOf(_reply->error())) {
        throw TransportError(*kind, _reply->errorString(), _url);
    }
}

// HttpAnswer

QString HttpAnswer::text() const {
    const QByteArray contentType = header("content-type").value_or(QByteArray());
    const QList<QByteArray> parts = contentType.split(';');
    const QByteArray mimeType = parts.first().trimmed().toLower();
    QByteArray charset;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        if (parameter.toLower().startsWith("charset=")) {
            charset = parameter.mid(8).trimmed();
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"')) {
                charset = charset.mid(1, charset.size() - 2);
            }
        }
    }
    if (charset.isEmpty()) {
        charset = mimeType == "application/json" ? "utf-8" : "iso-8859-1";
    }
    const QByteArray name = charset.toLower();
    if (name == "utf-8" || name == "utf8") {
        return json_read::decodeUtf8(body);
    }
    QStringDecoder decoder(name.constData());
    if (!decoder.isValid()) {
        // An unknown charset reads as Latin-1, which accepts every byte.
        return QString::fromLatin1(body);
    }
    QString text = decoder.decode(body);
    if (decoder.hasError()) {
        throw json_read::FormatError("body is not valid " + name.toStdString());
    }
    return text;
}

// HttpClient

QCoro::Task<HttpAnswer> HttpClient::fetch(HttpRequest request) {
    const qsizetype limit = request.bodyLimit;
    auto sending = send(std::move(request));
    HttpResponse response = co_await std::move(sending);
    HttpAnswer answer;
    answer.body = co_await response.readAll(limit);
    answer.status = response.status();
    answer.headers = response.headers();
    co_return answer;
}

namespace {

HttpRequest makeRequest(QByteArray method, QString url, HttpHeaders headers,
                        const std::optional<QString>& body) {
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.headers = std::move(headers);
    if (body) {
        request.body = body->toUtf8();
    }
    return request;
}

} // namespace

QCoro::Task<HttpAnswer> HttpClient::get(QString url, HttpHeaders headers) {
    return fetch(makeRequest("GET", std::move(url), std::move(headers), std::nullopt));
}

QCoro::Task<HttpAnswer> HttpClient::post(QString url, HttpHeaders headers,
                                         std::optional<QString> body) {
    return fetch(makeRequest("POST", std::move(url), std::move(headers), body));
}

QCoro::Task<HttpAnswer> HttpClient::put(QString url, HttpHeaders headers,
                                        std::optional<QString> body) {
    return fetch(makeRequest("PUT", std::move(url), std::move(headers), body));
}

QCoro::Task<HttpAnswer> HttpClient::del(QString url, HttpHeaders headers,
                                        std::optional<QString> body) {
    return fetch(makeRequest("DELETE", std::move(url), std::move(headers), body));
}
