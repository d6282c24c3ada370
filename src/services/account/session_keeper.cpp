#include "services/account/session_keeper.h"

#include "core/tagged_log.h"
#include "services/account/account_print.h"
#include "services/engine/tavrik_bridge.h"

#include <utility>

using namespace Qt::StringLiterals;

bool authRejectionIsGenuineForState(const QString& engineState) {
    return engineState != QLatin1String("reconnecting");
}

SessionKeeper::SessionKeeper(SecretStore& secrets, SettingsStore& settings, const Clock& clock,
                             QObject* parent)
    : QObject(parent)
    , _clock(clock)
    , _store(secrets, settings, clock) {}

SessionKeeper::~SessionKeeper() = default;

AuthException SessionKeeper::notLoggedIn() {
    return AuthException(u"not_logged_in"_s, 401);
}

QCoro::Task<> SessionKeeper::loadStored() {
    QPointer self(this);
    const quint64 generation = _generation;
    const std::optional<Session> found = co_await _readStored();
    if (self && found && generation == self->_generation) {
        self->_session = found;
    }
}

// Token wrapper and refresh

bool SessionKeeper::expiresSoon() const {
    return _session && _session->expiresAt < _clock.wallNow() + kRefreshMargin;
}

QCoro::Task<QString> SessionKeeper::_accessTokenForRequest() {
    if (!signedIn()) {
        throw notLoggedIn();
    }
    if (expiresSoon()) {
        QPointer self(this);
        try {
            co_await refresh();
        } catch (const AuthException&) {
            throw;
        } catch (...) {
            // Unreachable or answering nonsense: the old token may still be good enough.
        }
        if (!self || !self->signedIn()) {
            throw notLoggedIn();
        }
    }
    // A copy: QCoro's return_value moves from any non-const lvalue it is given.
    co_return QString(_session->accessToken);
}

QCoro::Task<Session> SessionKeeper::refresh() {
    // `run` calls the factory at once, while this object certainly lives.
    const SharedOperation<Session>::Factory start = [this] { return _runRefresh(); };
    return _refreshInFlight.run(start);
}

QCoro::Task<Session> SessionKeeper::_runRefresh() {
    if (!signedIn()) {
        throw notLoggedIn();
    }
    QPointer self(this);
    const quint64 generation = _generation;
    const Session renewed = co_await _refreshWithRecovery(_session->refreshToken);
    if (!self || self->_generation != generation) {
        // Signed out (or signed in anew) meanwhile: adopting this session would sign a signed-out
        // client in again. Reading the stored session on the way may have set the engine's token.
        if (self) {
            self->mirrorAccessToken();
        }
        throw notLoggedIn();
    }
    _session = renewed;
    co_await persist(renewed, generation);
    co_return renewed;
}

QCoro::Task<Session> SessionKeeper::_refreshWithRecovery(QString refreshToken) {
    QPointer self(this);
    const quint64 generation = _generation;
    const std::shared_ptr<AccountService> service = _service;
    // The session this refresh was started for is gone: what is stored now is the next one's, and
    // spending its refresh token here would sign that one out.
    const auto sessionGone = [&self, generation] {
        return !self || self->_generation != generation;
    };
    std::optional<AuthException> rejected;
    try {
        co_return co_await service->refresh(refreshToken);
    } catch (const AuthException& error) {
        rejected = error;
    }
    if (sessionGone()) {
        throw *rejected;
    }
    // Another instance of the client may have refreshed with the same token and stored the newer
    // one, which made ours obsolete.
    const std::optional<Session> stored = co_await self->_readStored();
    if (stored && stored->refreshToken != refreshToken && !sessionGone()) {
        co_return co_await service->refresh(stored->refreshToken);
    }
    throw *rejected;
}

// The session in the secret store

QCoro::Task<std::optional<Session>> SessionKeeper::_readStored() {
    const std::optional<Session> found = co_await _store.read();
    if (found) {
        TavrikBridge::setPolicyAccessToken(found->accessToken);
    }
    co_return found;
}

QCoro::Task<bool> SessionKeeper::_tryStore(Session session) {
    TavrikBridge::setPolicyAccessToken(session.accessToken);
    return _store.tryWrite(std::move(session));
}

quint64 SessionKeeper::replace(Session session) {
    _session = std::move(session);
    _refreshInFlight.forget();
    return ++_generation;
}

QCoro::Task<> SessionKeeper::persist(Session session, quint64 generation) {
    QPointer self(this);
    co_await _tryStore(std::move(session));
    if (self && self->_generation != generation) {
        co_await self->syncStored();
    }
}

void SessionKeeper::drop() {
    _refreshInFlight.forget();
    ++_generation;
    ++_signOuts;
    _session.reset();
    TavrikBridge::setPolicyAccessToken(QString());
}

QCoro::Task<> SessionKeeper::syncStored() {
    QPointer self(this);
    for (;;) {
        const quint64 generation = _generation;
        if (_session) {
            co_await _tryStore(*_session);
        } else {
            co_await _store.remove();
        }
        if (!self || self->_generation == generation) {
            co_return;
        }
    }
}

void SessionKeeper::mirrorAccessToken() const {
    TavrikBridge::setPolicyAccessToken(_session ? _session->accessToken : QString());
}

// Rejections

QCoro::Task<bool> SessionKeeper::_rejectionIsGenuine() {
    try {
        const QString state = co_await TavrikBridge::getConnectionState();
        co_return authRejectionIsGenuineForState(state);
    } catch (...) {
        co_return true;
    }
}

QCoro::Task<bool> SessionKeeper::rejectionConfirmed() {
    QPointer self(this);
    const bool genuine = co_await _rejectionIsGenuine();
    if (!self || !genuine) {
        co_return false;
    }
    const Clock::MonoTime now = _clock.monotonicNow();
    if (_firstRejectionAt && now - *_firstRejectionAt >= kRejectionConfirmation) {
        _firstRejectionAt.reset();
        accountPrint.line(u"auth rejection re-confirmed on a later cycle — logging out"_s);
        co_return true;
    }
    if (!_firstRejectionAt) {
        _firstRejectionAt = now;
    }
    accountPrint.line(
        u"auth rejection absorbed, awaiting re-confirmation before logout (tavrik-ml99)"_s);
    co_return false;
}
