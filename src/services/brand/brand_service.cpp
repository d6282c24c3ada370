/*
 * Asks the account's server for its brand through the account's authorised request path and turns
 * the JSON answer into a RuntimeBrand; failures leave through the task as exceptions.
 */
#include "services/brand/brand_service.h"

#include "services/account/account_provider.h"
#include "services/account/account_request.h"
#include "services/http/user_agent_client.h"

BrandService::BrandService(AccountProvider& account, QNetworkAccessManager& network)
    : _account(&account)
    , _client(std::make_shared<UserAgentClient>(network, UserAgentClient::Agent::platform)) {}

BrandService::~BrandService() = default;

QCoro::Task<std::optional<RuntimeBrand>> BrandService::fetch() {
    // The QPointer reads as null once the account is destroyed, which then ends in the same empty
    // result as an account that is not ready.
    const std::optional<QString> base =
        _account ? account_request::readyServerUrl(*_account) : std::nullopt;
    if (!base) {
        co_return std::nullopt;
    }
    HttpRequest request;
    request.url = *base + QStringLiteral("/v1/me/branding");
    const HttpAnswer answer =
        co_await account_request::sendAuthorized(*_account, _client, std::move(request));
    account_request::requireSuccess(answer);
    co_return RuntimeBrand::fromJson(account_request::answerObject(answer));
}
