#pragma once

#include "core/async/shared_operation.h"
#include "core/clock.h"
#include "services/account/account_service.h"
#include "services/account/control_plane_errors.h"
#include "services/account/records/session.h"
#include "services/account/session_store.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class SecretStore;
class SettingsStore;

// Whether a rejected session counts towards dropping it, given the engine's connection state: a
// tunnel that is reconnecting cannot reach the control plane reliably, so its rejections do not.
bool authRejectionIsGenuineForState(const QString& engineState);

// The signed-in session's life: the session and the service it talks to, the one refresh at a
// time (recovering from another instance of the client that spent the refresh token first), the
// token wrapper through which every authenticated request passes, the debounce that decides
// whether a rejection drops the session, and the copy in the secret store with the engine's mirror
// of the access token.
//
// A generation moves on whenever the session is replaced other than by a refresh, or dropped; an
// answer that was sent for an older generation belongs to a session that is gone and never lands.
// A second counter moves on only with a drop, for sign-ins sent before a sign-out.
//
// The stores and the clock must outlive this object.
class SessionKeeper : public QObject {
    Q_OBJECT

public:
    // An authenticated request: given the current access token, it sends the request and yields
    // its result.
    template <typename T>
    using AccessOperation = std::function<QCoro::Task<T>(QString accessToken)>;

    // A token expiring sooner than this is refreshed before a request.
    static constexpr std::chrono::seconds kRefreshMargin{60};
    // A rejection confirmed this long after the first absorbed one drops the session.
    static constexpr std::chrono::seconds kRejectionConfirmation{90};

    SessionKeeper(SecretStore& secrets, SettingsStore& settings, const Clock& clock,
                  QObject* parent = nullptr);
    ~SessionKeeper() override;

    // Both a session and a service.
    bool signedIn() const { return _session.has_value() && _service != nullptr; }
    const std::optional<Session>& session() const { return _session; }
    // Held by callers for as long as their request runs; none without a server address.
    const std::shared_ptr<AccountService>& service() const { return _service; }
    // The service of another server address; the session is left to the caller.
    void setService(std::shared_ptr<AccountService> service) { _service = std::move(service); }
    quint64 generation() const { return _generation; }
    quint64 signOuts() const { return _signOuts; }
    // A copy, so that a caller's removal finishes even when this object goes away.
    SessionStore store() const { return _store; }

    // Takes the stored session, unless another one was taken or dropped while it was read.
    QCoro::Task<> loadStored();

    // Runs one authenticated request with the current access token, refreshing the session when
    // needed.
    //
    // Keep the operation in a named local (never a lambda temporary as the argument) and let it
    // capture what the request needs by value: it may be run twice, after the session has
    // changed, and it must not touch a screen or a provider that may be gone. It must fail with
    // ApiException of status 401 when the server rejects the token; that is what triggers the
    // retry. Through the account provider:
    //
    //     const std::shared_ptr<AccountService> service = account.service();
    //     const AccountProvider::AccessOperation<QList<TunnelDevice>> fetch =
    //         [service](QString token) { return service->listDevices(std::move(token)); };
    //     const QList<TunnelDevice> devices = co_await account.withAccessToken(fetch);
    //
    // - Not signed in: fails at once with AuthException "not_logged_in" (401).
    // - A token that expires within 60 s is refreshed first. A rejected refresh fails the request
    //   with its AuthException; any other refresh failure is ignored and the old token is tried.
    // - A 401 answer refreshes the session once (waiting for a refresh already running) and runs
    //   the operation once more with the new token; a second failure, or a failed refresh, reaches
    //   the caller.
    // - Every other failure of the operation reaches the caller unchanged.
    // - Any success clears an absorbed rejection, so the count towards dropping the session starts
    //   over.
    //
    // The session is never dropped here: callers that treat a rejection as a sign-out ask
    // `rejectionConfirmed`.
    template <typename T> QCoro::Task<T> withAccessToken(AccessOperation<T> fn);

    // The token expires within the refresh margin.
    bool expiresSoon() const;
    // The one refresh of the session, joined by every caller while it runs. An answer that lands
    // after the session was replaced or dropped is not taken.
    QCoro::Task<Session> refresh();

    // A sign-in: `session` replaces the one held, and what is on its way for the one before (a
    // refresh) never lands on it. Yields the new generation; `persist` stores it.
    quint64 replace(Session session);
    // Stores the session of `generation`; when the session changed meanwhile, the store is brought
    // in line with the one held now, so a late write never outlives a sign-out.
    QCoro::Task<> persist(Session session, quint64 generation);
    // A sign-out: no session, in memory and in the engine's mirror, at once. The store is the
    // caller's to clear.
    void drop();
    // Brings the store in line with the session held, however often it changes meanwhile.
    QCoro::Task<> syncStored();
    // Sets the engine's mirror of the access token to the session held.
    void mirrorAccessToken() const;

    // Asked after a rejection: true when it is confirmed 90 s after the first absorbed one, never
    // while the engine is reconnecting.
    QCoro::Task<bool> rejectionConfirmed();

    static AuthException notLoggedIn();

private:
    // The token for a request about to be sent: refreshed first when it expires soon.
    QCoro::Task<QString> _accessTokenForRequest();
    void _accessSucceeded() { _firstRejectionAt.reset(); }
    QCoro::Task<Session> _runRefresh();
    QCoro::Task<Session> _refreshWithRecovery(QString refreshToken);
    QCoro::Task<std::optional<Session>> _readStored();
    QCoro::Task<bool> _tryStore(Session session);
    static QCoro::Task<bool> _rejectionIsGenuine();

    const Clock& _clock;
    const SessionStore _store;
    std::shared_ptr<AccountService> _service;
    std::optional<Session> _session;
    SharedOperation<Session> _refreshInFlight;
    std::optional<Clock::MonoTime> _firstRejectionAt;
    quint64 _generation = 0;
    quint64 _signOuts = 0;
};

template <typename T> QCoro::Task<T> SessionKeeper::withAccessToken(AccessOperation<T> fn) {
    QPointer<SessionKeeper> self(this);
    const QString token = co_await _accessTokenForRequest();
    try {
        if constexpr (std::is_void_v<T>) {
            co_await fn(token);
            if (self) {
                self->_accessSucceeded();
            }
            co_return;
        } else {
            T result = co_await fn(token);
            if (self) {
                self->_accessSucceeded();
            }
            co_return result;
        }
    } catch (const ApiException& error) {
        if (error.statusCode() != 401) {
            throw;
        }
    }
    // Rejected: one refresh (shared with every other request that needs one) and one more try.
    if (!self) {
        throw notLoggedIn();
    }
    const Session renewed = co_await self->refresh();
    if constexpr (std::is_void_v<T>) {
        co_await fn(renewed.accessToken);
        if (self) {
            self->_accessSucceeded();
        }
    } else {
        T result = co_await fn(renewed.accessToken);
        if (self) {
            self->_accessSucceeded();
        }
        co_return result;
    }
}
