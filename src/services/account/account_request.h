#pragma once

#include "core/async/off_thread.h"
#include "core/json_read.h"
#include "services/http/http_client.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <type_traits>

class AccountProvider;

// How the services beside AccountService reach the signed-in account's endpoints: through the
// account's token wrapper, with the bearer token of the moment.
namespace account_request {

// The server address when the account can make a request: the address is not empty and there is a
// session. None otherwise.
std::optional<QString> readyServerUrl(const AccountProvider& account);

// Sends `request` with "Authorization: Bearer <token>" added to its headers. A 401 answer fails
// as ApiException "unauthorized" (401), one larger than the request's body limit as ApiException
// "answer_too_large" (control_plane_errors.h); every other answer is returned as it is.
QCoro::Task<HttpAnswer> sendWithBearer(std::shared_ptr<HttpClient> client, HttpRequest request,
                                       QString accessToken);

// `sendWithBearer` through the account's token wrapper: the session is refreshed first when the
// token is about to expire, and a 401 answer refreshes it and sends the request once more. A
// rejection that stands reaches the caller as ApiException "unauthorized" or the refresh's
// AuthException. The request completes even when the caller is gone meanwhile.
QCoro::Task<HttpAnswer> sendAuthorized(AccountProvider& account, std::shared_ptr<HttpClient> client,
                                       HttpRequest request);

// Fails with ApiException "http_<status>" unless the answer's status is 2xx.
void requireSuccess(const HttpAnswer& answer);

// The body of an answer as a JSON object: json_read::FormatError when it is not JSON,
// json_read::TypeError when it is another JSON value.
json_read::Json answerObject(const HttpAnswer& answer);

// Answers from this size on are read off the window's thread: tens of thousands of entries take
// longer to read than a turn of the window may.
inline constexpr qsizetype kOffThreadBytes = 64 * 1024;

// `read` of `answer`, off the window's thread when the answer is large. `read` owns what it
// needs (it may run on another thread).
template <typename Read>
QCoro::Task<std::invoke_result_t<Read&, const HttpAnswer&>> readAnswer(HttpAnswer answer,
                                                                       Read read) {
    if (answer.body.size() < kOffThreadBytes) {
        co_return read(answer);
    }
    auto work = [answer = std::move(answer), read = std::move(read)]() mutable {
        return read(answer);
    };
    // Made outside the await: GCC 12 destroys a capturing temporary there twice.
    auto reading = offThread(std::move(work));
    co_return co_await std::move(reading);
}

// The records of the list under `key` of an answer's object, read as `readAnswer` does.
template <typename T> QCoro::Task<QList<T>> objectListOf(HttpAnswer answer, const char* key) {
    auto read = [key](const HttpAnswer& whole) {
        return json_read::objectList<T>(answerObject(whole), key);
    };
    auto reading = readAnswer(std::move(answer), std::move(read));
    co_return co_await std::move(reading);
}

} // namespace account_request
