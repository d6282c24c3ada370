// AccountProvider: signing out and deleting the account.

#include "services/account/account_provider.h"

#include "core/async/fire_and_forget.h"
#include "core/async/with_timeout.h"
#include "core/state_error.h"

namespace {

// The server is told, at most for `limit`; neither its failure nor its silence matters.
QCoro::Task<> tellServerLoggedOut(std::shared_ptr<AccountService> service, QString refreshToken,
                                  std::chrono::milliseconds limit) {
    try {
        co_await withTimeout(service->logout(std::move(refreshToken)), limit);
    } catch (...) {
    }
}

} // namespace

QCoro::Task<> AccountProvider::logout() {
    QPointer self(this);
    const std::shared_ptr<AccountService> service = _service;
    const std::optional<QString> refreshToken =
        _session ? std::optional<QString>(_session->refreshToken) : std::nullopt;
    const std::chrono::milliseconds limit = _timing.logoutLimit;
    co_await _clearSessionLocal();
    if (self) {
        emit self->changed();
    }
    if (service && refreshToken) {
        // Runs on by itself: the local sign-out never waits for the server.
        fireAndForget(tellServerLoggedOut(service, *refreshToken, limit), QStringLiteral("logout"));
    }
}

QCoro::Task<> AccountProvider::deleteAccount() {
    if (!_service) {
        throw StateError(QStringLiteral("server_url_missing"));
    }
    QPointer self(this);
    const std::shared_ptr<AccountService> service = _service;
    const AccessOperation<void> remove = [service](QString token) {
        return service->deleteAccount(std::move(token));
    };
    co_await withAccessToken(remove);
    if (!self) {
        co_return;
    }
    co_await _clearSessionLocal();
    if (self) {
        emit self->changed();
    }
}
