#pragma once

#include "services/brand/runtime_brand.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class AccountProvider;
class QNetworkAccessManager;
class UserAgentClient;

// The signed-in account's brand (GET "/v1/me/branding"). The request carries the bearer token and
// no user agent of the client's own, and goes through the account's token wrapper. A 401 answer
// refreshes the session and repeats the request once; a rejection that stands, or another status
// outside 2xx, fails as ApiException ("unauthorized" or "http_<status>"). A request in flight
// completes even when the service is dropped meanwhile.
class BrandService {
public:
    // The account (not owned) and the network access manager must outlive the service's requests.
    BrandService(AccountProvider& account, QNetworkAccessManager& network);
    ~BrandService();

    // None without a request unless the account has a server address and a session.
    QCoro::Task<std::optional<RuntimeBrand>> fetch();

private:
    QPointer<AccountProvider> _account;
    std::shared_ptr<UserAgentClient> _client;
};
