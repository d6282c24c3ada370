/*
 * Tries candidate base addresses one after another until one answers. The constructor builds the
 * list once; send passes the shared state and the inner client to a static coroutine, which
 * rebuilds the URL for each attempt. A success stores its index in that state, so later requests
 * start there.
 */
#include "services/http/failover_http_client.h"

#include "services/http/transport_error.h"
#include "services/http/user_agent_client.h"

FailoverHttpClient::FailoverHttpClient(const QStringList& fronts,
                                       std::shared_ptr<UserAgentClient> inner,
                                       const QString& primaryBaseUrl)
    : _state(std::make_shared<State>())
    , _inner(std::move(inner)) {
    _state->candidates = _dedupe(QStringList{primaryBaseUrl} + fronts);
}

QStringList FailoverHttpClient::_dedupe(const QStringList& texts) {
    QStringList kept;
    for (const QString& text : texts) {
        const QString trimmed = text.trimmed();
        if (!trimmed.isEmpty() && !kept.contains(trimmed)) {
            kept.append(trimmed);
        }
    }
    return kept;
}

HttpRequest FailoverHttpClient::_rebuild(const HttpRequest& request, const QStringList& candidates,
                                         int index) {
    HttpRequest attempt = request;
    // With primary P and front F at index 1, P/me becomes F/me.
    if (index > 0 && request.url.startsWith(candidates[0])) {
        attempt.url = candidates[index] + request.url.mid(candidates[0].size());
    }
    return attempt;
}

QCoro::Task<HttpResponse> FailoverHttpClient::send(HttpRequest request) {
    // The state is shared with the running attempts, so dropping this client mid-request is safe.
    return _sendOver(_state, _inner, std::move(request));
}

QCoro::Task<HttpResponse> FailoverHttpClient::_sendOver(std::shared_ptr<State> state,
                                                        std::shared_ptr<UserAgentClient> inner,
                                                        HttpRequest request) {
    const int count = static_cast<int>(state->candidates.size());
    if (count < 2) {
        co_return co_await inner->send(std::move(request));
    }
    // Settled before the first await, because other requests may change lastGood meanwhile; thus
    // no address is tried twice. With three candidates and lastGood 2, the order is 2, 0, 1.
    QList<int> order{state->lastGood};
    for (int i = 0; i < count; ++i) {
        if (i != state->lastGood) {
            order.append(i);
        }
    }
    std::exception_ptr lastFailure;
    for (const int index : order) {
        try {
            HttpResponse response =
                co_await inner->send(_rebuild(request, state->candidates, index));
            state->lastGood = index;
            co_return response;
        } catch (const TransportError& error) {
            // An abandoned request ends here even on a network failure, since its owner is gone.
            if (!movesToNextAddress(error.kind()) || request.isAbandoned()) {
                throw;
            }
            lastFailure = std::current_exception();
        }
    }
    // Set by now: each pass returns, throws or stores its failure, and there are at least two
    // passes.
    std::rethrow_exception(lastFailure);
}
