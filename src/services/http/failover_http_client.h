#pragma once

#include "services/http/http_client.h"

#include <QStringList>

#include <memory>

class UserAgentClient;

// Sends a request to the control plane's primary base address or, when that fails on the network,
// to the fronts: complete replacements of the base address, path included. The address that last
// answered is tried first next time; any HTTP status counts as an answer. Attempts run one after
// another and move on only after socket errors, TLS-handshake failures, time-outs and client
// errors; any other failure ends the request at once.
//
// The remembered address lives in memory only, shared by every request in flight (the last answer
// wins).
class FailoverHttpClient final : public HttpClient {
public:
    FailoverHttpClient(const QStringList& fronts, std::shared_ptr<UserAgentClient> inner,
                       const QString& primaryBaseUrl);

    QCoro::Task<HttpResponse> send(HttpRequest request) override;

    // The primary base address followed by the fronts, trimmed, without blanks and repeats.
    QStringList candidates() const { return _state->candidates; }
    int lastGoodIndex() const { return _state->lastGood; }

    static QStringList _dedupe(const QStringList& texts);
    // The request for the attempt at `index`: a copy whose URL is unchanged for the primary and
    // for a URL that does not begin with the primary base address, and otherwise has the primary
    // prefix swapped for the candidate's.
    static HttpRequest _rebuild(const HttpRequest& request, const QStringList& candidates,
                                int index);

private:
    struct State {
        QStringList candidates;
        int lastGood = 0;
    };
    static QCoro::Task<HttpResponse> _sendOver(std::shared_ptr<State> state,
                                               std::shared_ptr<UserAgentClient> inner,
                                               HttpRequest request);

    std::shared_ptr<State> _state;
    std::shared_ptr<UserAgentClient> _inner;
};
