/*
 * Posts one JSON report per refused connection to the account's server, in the background. Both
 * the awaitable entry point and the callback handed to the tunnel side end in one static
 * coroutine, which gets the account, client and time limit as arguments. It checks the account,
 * builds the body and headers, then sends under the time limit; whatever is thrown while building
 * or sending ends as a printed line.
 */
#include "services/account/client_error_reporter.h"

#include "core/async/fire_and_forget.h"
#include "core/async/with_timeout.h"
#include "core/failure_text.h"
#include "core/json_read.h"
#include "core/tagged_log.h"
#include "services/account/account_provider.h"
#include "services/account/account_request.h"
#include "services/http/user_agent.h"
#include "services/http/user_agent_client.h"

using namespace Qt::StringLiterals;

namespace {

// The answer is not read: dropping it as soon as its head is there releases the connection, so a
// server that stalls in the body holds nothing open.
QCoro::Task<> sendUnread(std::shared_ptr<UserAgentClient> client, HttpRequest request) {
    co_await client->send(std::move(request));
}

} // namespace

ClientErrorReporter::ClientErrorReporter(AccountProvider& account, QNetworkAccessManager& network,
                                         std::chrono::milliseconds timeout)
    : _account(&account)
    , _client(std::make_shared<UserAgentClient>(network))
    , _timeout(timeout) {}

ClientErrorReporter::~ClientErrorReporter() = default;

QCoro::Task<> ClientErrorReporter::report(QString message, std::optional<QString> serverAddr,
                                          std::optional<QString> sni) {
    return _report(_account, _client, _timeout, std::move(message), std::move(serverAddr),
                   std::move(sni));
}

TunnelProvider::ConnectErrorCallback ClientErrorReporter::callback() const {
    // Captures copies of the members instead of `this`, so the callback still works after the
    // reporter is destroyed.
    return [account = _account, client = _client,
            timeout = _timeout](const QString& message, const std::optional<QString>& serverAddr,
                                const std::optional<QString>& sni) {
        // The coroutine takes its texts by value, so the references passed in need not outlive
        // this call.
        fireAndForget(_report(account, client, timeout, message, serverAddr, sni),
                      QStringLiteral("ClientErrorReporter.report"));
    };
}

QCoro::Task<> ClientErrorReporter::_report(QPointer<AccountProvider> account,
                                           std::shared_ptr<UserAgentClient> client,
                                           std::chrono::milliseconds timeout, QString message,
                                           std::optional<QString> serverAddr,
                                           std::optional<QString> sni) {
    // The QPointer turns null once the account is deleted; that case and an account that is not
    // ready both end here without a log line.
    const std::optional<QString> base =
        account ? account_request::readyServerUrl(*account) : std::nullopt;
    if (!base) {
        co_return;
    }
    try {
        nlohmann::ordered_json body;
        body["message"] = json_read::encodeUtf8(message);
        // An empty address counts as an absent one: the key is left out, not sent as "". The same
        // goes for `sni` below.
        if (serverAddr && !serverAddr->isEmpty()) {
            body["server_addr"] = json_read::encodeUtf8(*serverAddr);
        }
        if (sni && !sni->isEmpty()) {
            body["sni"] = json_read::encodeUtf8(*sni);
        }
        body["client_version"] = json_read::encodeUtf8(UserAgent::text());
        body["platform"] = "windows";

        HttpRequest request;
        request.method = "POST";
        request.url = *base + QStringLiteral("/v1/support/client-errors");
        // The token is copied into the request before the first suspension, so nothing after the
        // wait touches the account.
        request.headers = {{"Content-Type", "application/json"},
                           {"Authorization", "Bearer " + account->session()->accessToken.toUtf8()}};
        request.body = json_read::toText(body);
        co_await withTimeout(sendUnread(client, std::move(request)), timeout);
    } catch (...) {
        TaggedLog(u"ClientErrorReporter: "_s, TaggedLog::Output::printOnly)
            .line(u"report failed: %1"_s, failureWithTrace(std::current_exception()));
    }
}
