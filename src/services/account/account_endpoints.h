#pragma once

#include "core/state_error.h"
#include "services/account/account_service.h"
#include "services/account/control_plane_errors.h"
#include "services/account/session_keeper.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

// How a call of an account endpoint meets a signed-out client and a failure of its request.
struct EndpointRule {
    enum class WhenSignedOut {
        // The fallback, without a request.
        fallback,
        // ApiException "not_authenticated" (401), without a request.
        notAuthenticated,
        // StateError "server_url_missing" without a server address; without a session the token
        // wrapper's AuthException "not_logged_in".
        needsServer,
    };
    WhenSignedOut whenSignedOut;
    // A failed request yields the fallback instead of passing the failure on.
    bool failureFallsBack;
    // The account record is fetched again after a success.
    bool refreshesRecord;
};

namespace endpoint_rules {
// A read that a screen shows as empty when it cannot be had.
inline constexpr EndpointRule read{EndpointRule::WhenSignedOut::fallback, true, false};
// A read whose failure the caller must tell from an empty answer.
inline constexpr EndpointRule readPassingOn{EndpointRule::WhenSignedOut::fallback, false, false};
// An action the user asked for: it needs a session and tells how it failed.
inline constexpr EndpointRule action{EndpointRule::WhenSignedOut::notAuthenticated, false, false};
// A change of the account's sign-in methods, which the account record shows.
inline constexpr EndpointRule accountChange{EndpointRule::WhenSignedOut::needsServer, false, true};
} // namespace endpoint_rules

// The one way to call an authenticated endpoint of AccountService through the token wrapper and
// read its record: the endpoint is a member function taking the access token first and then
// `args`, which are copied for every try. Its record becomes the caller's type: a request that
// answers nothing becomes true, a record becomes an optional one.
//
// The keeper must outlive this object; `refreshRecord` is called only while this object lives.
class AccountEndpoints : public QObject {
public:
    // The value a rule yields instead of the record; nothing for a call without a record.
    template <typename T> using Fallback = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    AccountEndpoints(SessionKeeper& keeper, std::function<QCoro::Task<>()> refreshRecord,
                     QObject* parent = nullptr)
        : QObject(parent)
        , _keeper(keeper)
        , _refreshRecord(std::move(refreshRecord)) {}

    template <typename T, typename Endpoint, typename... Args>
    QCoro::Task<T> call(EndpointRule rule, Fallback<T> fallback, Endpoint endpoint, Args... args);

private:
    template <typename T, typename Endpoint, typename... Args>
    static SessionKeeper::AccessOperation<T> _operation(std::shared_ptr<AccountService> service,
                                                        Endpoint endpoint, Args... args);

    SessionKeeper& _keeper;
    const std::function<QCoro::Task<>()> _refreshRecord;
};

namespace account_endpoints_detail {

template <typename T> struct IsOptional : std::false_type {};
template <typename T> struct IsOptional<std::optional<T>> : std::true_type {};

// The endpoint's record as the caller's type.
template <typename T, typename R> QCoro::Task<T> asCallerRecord(QCoro::Task<R> request) {
    if constexpr (std::is_void_v<R>) {
        static_assert(std::is_void_v<T> || std::is_same_v<T, bool>,
                      "a request without a record yields nothing or its success");
        co_await request;
        if constexpr (!std::is_void_v<T>) {
            co_return true;
        }
    } else {
        static_assert(IsOptional<T>::value, "only an optional record is converted");
        co_return T(co_await request);
    }
}

} // namespace account_endpoints_detail

template <typename T, typename Endpoint, typename... Args>
SessionKeeper::AccessOperation<T>
AccountEndpoints::_operation(std::shared_ptr<AccountService> service, Endpoint endpoint,
                             Args... args) {
    return [service = std::move(service), endpoint, args...](QString token) -> QCoro::Task<T> {
        using Request = std::invoke_result_t<Endpoint, AccountService&, QString, const Args&...>;
        if constexpr (std::is_same_v<Request, QCoro::Task<T>>) {
            return std::invoke(endpoint, *service, std::move(token), args...);
        } else {
            return account_endpoints_detail::asCallerRecord<T>(
                std::invoke(endpoint, *service, std::move(token), args...));
        }
    };
}

template <typename T, typename Endpoint, typename... Args>
QCoro::Task<T> AccountEndpoints::call(EndpointRule rule, Fallback<T> fallback, Endpoint endpoint,
                                      Args... args) {
    switch (rule.whenSignedOut) {
    case EndpointRule::WhenSignedOut::fallback:
        if (!_keeper.signedIn()) {
            if constexpr (std::is_void_v<T>) {
                co_return;
            } else {
                co_return std::move(fallback);
            }
        }
        break;
    case EndpointRule::WhenSignedOut::notAuthenticated:
        if (!_keeper.signedIn()) {
            throw ApiException(QStringLiteral("not_authenticated"), 401);
        }
        break;
    case EndpointRule::WhenSignedOut::needsServer:
        if (!_keeper.service()) {
            throw StateError(QStringLiteral("server_url_missing"));
        }
        break;
    }
    QPointer<AccountEndpoints> self(this);
    const SessionKeeper::AccessOperation<T> operation =
        _operation<T>(_keeper.service(), std::move(endpoint), std::move(args)...);
    std::optional<Fallback<T>> result;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await _keeper.withAccessToken(operation);
            result.emplace();
        } else {
            result.emplace(co_await _keeper.withAccessToken(operation));
        }
    } catch (...) {
        if (!rule.failureFallsBack) {
            throw;
        }
    }
    if (!result) {
        if constexpr (std::is_void_v<T>) {
            co_return;
        } else {
            co_return std::move(fallback);
        }
    }
    if (rule.refreshesRecord && self) {
        co_await self->_refreshRecord();
    }
    if constexpr (!std::is_void_v<T>) {
        co_return std::move(*result);
    }
}
