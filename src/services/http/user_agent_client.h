#pragma once

#include "services/http/http_client.h"

#include <chrono>
#include <optional>

class QNetworkAccessManager;

// The HTTP client of every control-plane request: adds the "User-Agent" of this build (unless the
// request carries one) and gives up when the head of the answer has not arrived in time, or when a
// body read whole stops coming for as long, or has not ended by its deadline (bodyDeadline), or
// outgrows the size its request takes (HttpRequest::bodyLimit). A body read as it arrives has no
// time limit, so a quiet event stream stays open, and an answer holds no more than
// kReadBufferBytes that its reader has not taken. Cookies and the HTTP cache are left out, so
// requests carry only their own headers.
//
// Plain http is refused before anything is sent (InsecureUrlError) unless the host is this computer
// itself, so credentials and tokens never travel in the clear.
//
// The network access manager belongs to the caller and must outlive every request; it must not
// have a transfer time-out of its own (that would cut quiet streams). Heads that are awaited at
// the same time wait on managers of their own beside it (NetworkLanes), so no head holds another.
class UserAgentClient final : public HttpClient {
public:
    // Whose "User-Agent" a request carries when it names none: this build's, or the network
    // stack's own default (for services that must not identify the client).
    enum class Agent { client, platform };

    explicit UserAgentClient(QNetworkAccessManager& network, Agent agent = Agent::client);

    QCoro::Task<HttpResponse> send(HttpRequest request) override;

    // How long the head of an answer may take: 15 s. Tests shorten it; the message of the
    // failure (TransportError::timedOutMessage) stays the same.
    static std::chrono::milliseconds headTimeout();
    static void setHeadTimeout(std::chrono::milliseconds limit);
    static inline constexpr std::chrono::milliseconds kDefaultHeadTimeout{15'000};
    // How long a body read whole may go without a byte arriving (HttpResponse::readAll): 15 s.
    // Without it one stalled answer would hold every single-flight request of its kind for good.
    static std::chrono::milliseconds bodyTimeout();
    static void setBodyTimeout(std::chrono::milliseconds limit);
    static inline constexpr std::chrono::milliseconds kDefaultBodyTimeout{15'000};
    // How long a body read whole may take in all, from its head: a byte now and then would
    // otherwise hold a request, and whatever waits on it, for as long as the server likes. Fitted
    // to the endpoint through the size its request takes (HttpRequest::bodyLimit), with room for an
    // honest answer of the largest account over a slow line (8 KiB/s):
    // - a record or short list (up to body_limits::kSmall; a few KiB): 30 s;
    // - a ticket's thread or the brand's image (up to 4 MiB; a few hundred KiB): 60 s;
    // - the configuration, the location tree, the routing policy and the account's growing lists
    //   (a 5,000-server account's configuration is about 1.1 MB, some 140 s at that pace; a list
    //   of thousands of entries or 13,000 rules is of that size too): 180 s.
    static std::chrono::milliseconds bodyDeadline(qsizetype bodyLimit);
    // Tests: one deadline for every answer, or none to go back to the table above.
    static void setBodyDeadline(std::optional<std::chrono::milliseconds> every);
    static inline constexpr std::chrono::milliseconds kRecordDeadline{30'000};
    static inline constexpr std::chrono::milliseconds kDocumentDeadline{60'000};
    static inline constexpr std::chrono::milliseconds kLargeDeadline{180'000};
    static inline constexpr qsizetype kDocumentLimit = 4 * body_limits::kMiB;

    // Redirects followed per request. GET and HEAD follow any redirect; a POST follows only a 303
    // (as a GET without its body); https never leads to http; a request that carries
    // "Authorization" never leaves its origin; plain http only to this computer.
    static inline constexpr int kMaxRedirects = 5;

    // The largest head an answer may have (status line and header lines), and its most header
    // lines: well-kept servers send under a few KiB. A larger one fails as a protocol error as
    // soon as it is there, and its reply is aborted.
    static inline constexpr qsizetype kHeadLimit = 64 * body_limits::kKiB;
    static inline constexpr int kHeadLines = 100;

    // How much of a body an answer holds for its reader before the network waits for it.
    static inline constexpr qint64 kReadBufferBytes = 256 * 1024;

private:
    QNetworkAccessManager& _network;
    Agent _agent;
};
