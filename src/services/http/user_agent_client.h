#pragma once

#include "services/http/http_client.h"

#include <chrono>
#include <optional>

class QNetworkAccessManager;

// The HTTP client of every control-plane request: adds the "User-Agent" of this build (unless the
// request carries one) and gives up when the head of the answer has not arrived in time, or when a
// body read whole falls behind its pace (bodyPace), or outgrows the size its request takes
// (HttpRequest::bodyLimit). A body read as it arrives has no
// time limit, so a quiet event stream stays open, and an answer holds no more than
// kReadBufferBytes that its reader has not taken. Cookies and the HTTP cache are left out, so
// requests carry only their own headers.
//
// Plain http is refused before anything is sent (InsecureUrlError) unless the host is this computer
// itself, so credentials and tokens never travel in the clear.
//
// The network access manager belongs to the caller and must outlive every request; it must not
// have a transfer time-out of its own (that would cut quiet streams). Requests go out on managers
// of the client's own beside it (NetworkLanes), so no head holds another, however it comes.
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
    // The pace a body read whole keeps (BodyPace): at least 30 KiB in every 15 s, some 2 KiB/s,
    // below what the slowest line still in use carries (a 48 kbit/s line is 6,000 B/s), and an end
    // within its size limit at that pace (the configuration's 16 MiB: 8,192 s). Without it one
    // stalled or dripping answer would hold every single-flight request of its kind for as long
    // as the server likes. Tests shorten it.
    static BodyPace::Rule bodyPace();
    static void setBodyPace(BodyPace::Rule rule);
    static inline constexpr BodyPace::Rule kDefaultBodyPace{std::chrono::seconds(15),
                                                            30 * body_limits::kKiB};

    // Redirects followed per request. GET and HEAD follow any redirect; a POST follows only a 303
    // (as a GET without its body); https never leads to http; a request that carries
    // "Authorization" never leaves its origin; plain http only to this computer.
    static inline constexpr int kMaxRedirects = 5;

    // The largest head an answer may have (status line and header lines): well-kept servers send
    // under a few KiB. A larger one fails as a protocol error as soon as it is there, and its
    // reply is aborted. A head without header lines is taken; so is one past the network stack's
    // own bounds (100 lines, 100 KiB a line, 256 KiB in all), which it hands on without them.
    static inline constexpr qsizetype kHeadLimit = 64 * body_limits::kKiB;

    // How much of a body an answer holds for its reader before the network waits for it.
    static inline constexpr qint64 kReadBufferBytes = 256 * 1024;

private:
    QNetworkAccessManager& _network;
    Agent _agent;
};
