/*
 * Builds and checks requests that carry the signed-in account's bearer token. sendAuthorized hands
 * sendWithBearer to the account's withAccessToken, which supplies the token. Callers can then pass
 * the answer through requireSuccess and answerObject, which turn a bad status or a body of the
 * wrong shape into exceptions.
 */
#include "services/account/account_request.h"

#include "services/account/account_provider.h"
#include "services/account/control_plane_errors.h"
#include "services/http/transport_error.h"

namespace account_request {

std::optional<QString> readyServerUrl(const AccountProvider& account) {
    const std::optional<QString>& url = account.serverUrl();
    if (!url || url->isEmpty() || !account.session()) {
        return std::nullopt;
    }
    return *url;
}

QCoro::Task<HttpAnswer> sendWithBearer(std::shared_ptr<HttpClient> client, HttpRequest request,
                                       QString accessToken) {
    request.headers.append({"Authorization", "Bearer " + accessToken.toUtf8()});
    HttpAnswer answer;
    try {
        answer = co_await client->fetch(std::move(request));
    } catch (const AnswerTooLargeError& error) {
        throw answerTooLarge(error);
    }
    // Thrown before the answer is returned, so that the token wrapper learns of the rejected
    // token; other statuses are left to requireSuccess.
    if (answer.status == 401) {
        throw ApiException(QStringLiteral("unauthorized"), 401);
    }
    co_return answer;
}

QCoro::Task<HttpAnswer> sendAuthorized(AccountProvider& account, std::shared_ptr<HttpClient> client,
                                       HttpRequest request) {
    const AccountProvider::AccessOperation<HttpAnswer> send =
        [client = std::move(client), request = std::move(request)](QString accessToken) {
            // Client and request are copied here, not moved out of the lambda, since the wrapper
            // may run it a second time after a refresh.
            return sendWithBearer(client, request, std::move(accessToken));
        };
    return account.withAccessToken(send);
}

void requireSuccess(const HttpAnswer& answer) {
    if (answer.status < 200 || answer.status > 299) {
        throw ApiException(QStringLiteral("http_") + QString::number(answer.status), answer.status);
    }
}

json_read::Json answerObject(const HttpAnswer& answer) {
    json_read::Json body = json_read::parse(answer.text().toUtf8());
    json_read::requireObject(body, "answer");
    return body;
}

} // namespace account_request
