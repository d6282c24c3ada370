#include "services/http/user_agent_client.h"

#include "core/async/settle_signal.h"
#include "services/http/insecure_url_error.h"
#include "services/http/network_lanes.h"
#include "services/http/transport_error.h"
#include "services/http/user_agent.h"

#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorosignal.h>

namespace {

std::chrono::milliseconds gHeadTimeout = UserAgentClient::kDefaultHeadTimeout;
BodyPace::Rule gBodyPace = UserAgentClient::kDefaultBodyPace;

bool isHttpUrl(const QUrl& url) {
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
    const auto port = [](const QUrl& url) {
        return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
    };
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           port(a) == port(b);
}

int statusOf(const QNetworkReply& reply) {
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// The method of the next hop when `status` redirects a request of `method`, or none when the
// answer stands as it is. GET and HEAD follow every redirect; a POST follows only "303 See Other",
// as a GET without its body; nothing else is re-sent elsewhere.
std::optional<QByteArray> redirectedMethod(const QByteArray& method, int status) {
    const bool redirect =
        status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    if (redirect && (method == "GET" || method == "HEAD")) {
        return method;
    }
    if (status == 303 && method == "POST") {
        return QByteArrayLiteral("GET");
    }
    return std::nullopt;
}

QNetworkRequest toNetworkRequest(const HttpRequest& request, const QUrl& url,
                                 UserAgentClient::Agent agent) {
    QNetworkRequest out(url);
    bool hasAgent = false;
    for (const auto& [name, value] : request.headers) {
        out.setRawHeader(name, value);
        hasAgent = hasAgent || QByteArrayView(name).compare("user-agent", Qt::CaseInsensitive) == 0;
    }
    if (!hasAgent && agent == UserAgentClient::Agent::client) {
        out.setRawHeader("User-Agent", UserAgent::text().toUtf8());
    }
    // Redirects are followed here, hop by hop, under our own rules.
    out.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::ManualRedirectPolicy);
    out.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    out.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    out.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    out.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    return out;
}

QNetworkReply* startReply(QNetworkAccessManager& network, const HttpRequest& request,
                          const QUrl& url, UserAgentClient::Agent agent) {
    const QNetworkRequest out = toNetworkRequest(request, url, agent);
    if (request.method == "GET" && request.body.isEmpty()) {
        return network.get(out);
    }
    if (request.method == "DELETE" && request.body.isEmpty()) {
        return network.deleteResource(out);
    }
    if (request.method == "POST") {
        return network.post(out, request.body);
    }
    if (request.method == "PUT") {
        return network.put(out, request.body);
    }
    return network.sendCustomRequest(out, request.method, request.body);
}

QNetworkReply* start(QNetworkAccessManager& network, const HttpRequest& request, const QUrl& url,
                     UserAgentClient::Agent agent) {
    QNetworkReply* reply = startReply(network, request, url, agent);
    // Bytes that nobody has read yet stay on the network beyond this much: a body that arrives
    // faster than its reader takes it (a flood of events, an answer that never ends) holds no
    // more memory than that.
    reply->setReadBufferSize(UserAgentClient::kReadBufferBytes);
    return reply;
}

// Whether the head of `reply` keeps to kHeadLimit, counted as it went on the wire (status line,
// "name: value" lines, the blank line). A head without header lines is one like any other: its
// body ends with the connection. (The network stack keeps no header line of a head past its own
// bounds, 100 lines, a line of 100 KiB or 256 KiB in all, and hands such a head on as one without
// any, which reads the same.)
bool headWithinBounds(const QNetworkReply& reply) {
    const QList<QNetworkReply::RawHeaderPair>& pairs = reply.rawHeaderPairs();
    qsizetype size = QByteArrayView("HTTP/1.1 200 \r\n\r\n").size() +
                     reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().size();
    for (const auto& [name, value] : pairs) {
        size += name.size() + value.size() + 4;
    }
    return size <= UserAgentClient::kHeadLimit;
}

enum class Woke { head, finished, timedOut, abandoned };

// Waits until the head of `reply` is there, the reply ends, the deadline passes or the owner of the
// request goes away, whichever comes first.
QCoro::Task<Woke> awaitHead(QNetworkReply* reply, QDeadlineTimer deadline, QObject* owner) {
    std::optional<Woke> woke;
    auto watch = std::make_unique<SettleSignal>();
    const auto wake = [&woke, &watch](Woke why) {
        if (!woke) {
            woke = why;
            watch->fire();
        }
    };
    // `watch` is the context of every connection, so they all end with this frame.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, watch.get(), [&] {
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            wake(Woke::head);
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, watch.get(), [&] { wake(Woke::finished); });
    if (owner) {
        // Queued, so the waiting coroutines never resume inside the owner's destructor.
        QObject::connect(
            owner, &QObject::destroyed, watch.get(), [&] { wake(Woke::abandoned); },
            Qt::QueuedConnection);
    }
    // Its network access manager takes the reply along when it goes first.
    QObject::connect(
        reply, &QObject::destroyed, watch.get(), [&] { wake(Woke::abandoned); },
        Qt::QueuedConnection);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, watch.get(), [&] { wake(Woke::timedOut); });
    timer.start(std::chrono::milliseconds(deadline.remainingTime()));

    if (reply->isFinished()) {
        co_return Woke::finished;
    }
    co_await qCoro(watch.get(), &SettleSignal::settled);
    co_return *woke;
}

} // namespace

UserAgentClient::UserAgentClient(QNetworkAccessManager& network, Agent agent)
    : _network(network)
    , _agent(agent) {}

std::chrono::milliseconds UserAgentClient::headTimeout() {
    return gHeadTimeout;
}

void UserAgentClient::setHeadTimeout(std::chrono::milliseconds limit) {
    gHeadTimeout = limit;
}

BodyPace::Rule UserAgentClient::bodyPace() {
    return gBodyPace;
}

void UserAgentClient::setBodyPace(BodyPace::Rule rule) {
    gBodyPace = rule;
}

QCoro::Task<HttpResponse> UserAgentClient::send(HttpRequest request) {
    // Only the caller's network access manager is used after the first wait; it outlives us.
    QNetworkAccessManager* network = &_network;
    const Agent agent = _agent;
    const QString originalUrl = request.url;
    const QUrl origin(request.url, QUrl::StrictMode);
    if (!isHttpUrl(origin)) {
        throw TransportError(TransportErrorKind::other, QStringLiteral("invalid URL"), originalUrl);
    }
    if (!allowsControlPlaneRequests(origin)) {
        throw InsecureUrlError(originalUrl);
    }
    const bool bearer = findHeader(request.headers, "authorization").has_value();
    const Clock::MonoTime sentAt = Clock::system().monotonicNow();
    // One limit for the whole wait, redirects included.
    const QDeadlineTimer deadline(headTimeout());
    QUrl url = origin;
    for (int hops = 0;; ++hops) {
        if (request.isAbandoned()) {
            throw TransportError(TransportErrorKind::client, QStringLiteral("request cancelled"),
                                 originalUrl);
        }
        // The lanes go with the caller's manager, which may go during the wait; the lease
        // outlives them safely.
        NetworkLanes::Lease lease = NetworkLanes::of(*network).take();
        HttpResponse response(start(*lease.manager(), request, url, agent), originalUrl, bodyPace(),
                              sentAt);
        QNetworkReply* reply = response.reply();
        const Woke woke = co_await awaitHead(reply, deadline, request.owner());
        // A head that did not come may still be coming, and holds its manager while it does.
        lease.endHeadWait(woke == Woke::timedOut || woke == Woke::abandoned);
        if (!response.reply()) {
            throw TransportError(TransportErrorKind::client, QStringLiteral("request cancelled"),
                                 originalUrl);
        }
        switch (woke) {
        case Woke::timedOut:
            throw TransportError(TransportErrorKind::client, TransportError::timedOutMessage(),
                                 originalUrl);
        case Woke::abandoned:
            throw TransportError(TransportErrorKind::client, QStringLiteral("request cancelled"),
                                 originalUrl);
        case Woke::head:
        case Woke::finished:
            break;
        }
        if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            throw TransportError(
                transportErrorKindOf(reply->error()).value_or(TransportErrorKind::other),
                reply->errorString(), originalUrl);
        }

        if (!headWithinBounds(*reply)) {
            throw TransportError(TransportErrorKind::protocol,
                                 QStringLiteral("answer head larger than its limit of ") +
                                     body_limits::text(kHeadLimit),
                                 originalUrl);
        }

        const auto nextMethod = redirectedMethod(request.method, statusOf(*reply));
        const QByteArray location = reply->rawHeader("Location");
        if (!nextMethod || location.isEmpty()) {
            response.holdUntilReleased(std::make_shared<NetworkLanes::Lease>(std::move(lease)));
            co_return response;
        }
        const QUrl target = url.resolved(QUrl::fromEncoded(location, QUrl::StrictMode));
        const auto refuse = [&](const QString& why) {
            return TransportError(
                TransportErrorKind::protocol,
                why + QStringLiteral(": ") + target.toString(QUrl::RemoveUserInfo), originalUrl);
        };
        if (hops >= kMaxRedirects) {
            throw refuse(QStringLiteral("redirect limit exceeded"));
        }
        if (!isHttpUrl(target) || !allowsControlPlaneRequests(target) ||
            (url.scheme() == QLatin1String("https") && target.scheme() != QLatin1String("https"))) {
            throw refuse(QStringLiteral("redirect refused"));
        }
        // The bearer token must not travel to another origin with the copied headers.
        if (bearer && !sameOrigin(origin, target)) {
            throw refuse(QStringLiteral("redirect to another origin refused"));
        }
        if (*nextMethod != request.method) {
            request.method = *nextMethod;
            request.body.clear();
        }
        url = target;
    }
}
