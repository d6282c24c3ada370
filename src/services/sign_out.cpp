/*
 * Takes the device back to a signed-out state, either on the user's sign-out or after the server
 * has deleted the account. Both entry points end in _tearDownLocally, which disconnects the
 * tunnel, removes the VPN profile, logs the account out, and then resets the tunnel's account
 * state and the lock. Failures of the disconnect, the profile removal and the two resets are
 * logged and do not stop the steps after them.
 */
#include "services/sign_out.h"

#include "services/account_provider.h"
#include "services/async/with_timeout.h"
#include "services/client_log.h"
#include "services/failure_text.h"
#include "services/lock_provider.h"
#include "services/tavrik_bridge.h"
#include "services/time_text.h"
#include "services/tunnel_provider.h"

#include <QPointer>

namespace {

// The failure being handled; a time-out names the limit that ran out.
QString stepFailure(std::chrono::milliseconds limit) {
    try {
        // Rethrows the current exception to sort it by type, so this may be called only from
        // inside a catch block; with no exception in flight, the throw ends the program.
        throw;
    } catch (const TimeoutError&) {
        return QStringLiteral("timed out after ") + formatDuration(limit);
    } catch (...) {
        return currentFailureText();
    }
}

} // namespace

QCoro::Task<> performSignOut(AccountProvider& account, TunnelProvider& tunnel, LockProvider* lock,
                             SignOutTiming timing) {
    co_await sign_out::_tearDownLocally(account, lock, QStringLiteral("sign_out"), tunnel, timing);
}

QCoro::Task<> performAccountDeletion(AccountProvider& account, TunnelProvider& tunnel,
                                     SignOutTiming timing) {
    QPointer<AccountProvider> accountRef(&account);
    QPointer<TunnelProvider> tunnelRef(&tunnel);
    clientLog(QStringLiteral("[delete_account] asking the server to delete the account"));
    // If this throws, nothing local has been touched yet and the exception goes to the caller, so
    // the user stays signed in with an account that still exists.
    co_await account.deleteAccount();
    clientLog(QStringLiteral("[delete_account] server confirmed — tearing down locally"));
    if (accountRef && tunnelRef) {
        // No lock provider is passed, so the lock step is skipped on this path.
        co_await sign_out::_tearDownLocally(*accountRef, nullptr, QStringLiteral("delete_account"),
                                            *tunnelRef, timing);
    }
}

QCoro::Task<> sign_out::_tearDownLocally(AccountProvider& account, LockProvider* lock, QString tag,
                                         TunnelProvider& tunnel, SignOutTiming timing) {
    // The application may be closing meanwhile: each step checks that its object is still there.
    QPointer<AccountProvider> accountRef(&account);
    // The guards are taken before the first co_await, while the references are certainly valid.
    // After it, only the guards may be used.
    QPointer<TunnelProvider> tunnelRef(&tunnel);
    QPointer<LockProvider> lockRef(lock);
    // Lives in the coroutine frame, so the reference the lambda holds stays valid across
    // suspensions.
    const QString prefix = QLatin1Char('[') + tag + QStringLiteral("] ");
    const auto log = [&prefix](const QString& message) { clientLog(prefix + message); };

    const TunnelState state = tunnel.state();
    log(QStringLiteral("starting — connected=") +
        (state == TunnelState::connected ? QStringLiteral("true") : QStringLiteral("false")) +
        QStringLiteral(" state=") + tunnelStateQualifiedName(state));

    try {
        co_await withTimeout(tunnel.disconnect(), timing.disconnect);
    } catch (...) {
        log(QStringLiteral("disconnect failed, continuing: ") + stepFailure(timing.disconnect));
    }

    try {
        const std::optional<QString> error =
            co_await withTimeout(TavrikBridge::removeVpnConfiguration(), timing.profileRemoval);
        // Removal can fail in two ways: an error text returned here, or an exception or time-out
        // caught below. Both are only logged.
        if (error) {
            log(QStringLiteral("VPN profile NOT removed: ") + *error);
        }
    } catch (...) {
        log(QStringLiteral("VPN profile removal failed: ") + stepFailure(timing.profileRemoval));
    }

    // The account signs out before the tunnel forgets its servers: while the account still holds
    // its configuration, the binder of the main window would hand the servers straight back.
    if (accountRef) {
        co_await accountRef->logout();
    }

    try {
        if (tunnelRef) {
            tunnelRef->resetAccountState();
        }
    } catch (...) {
        log(QStringLiteral("resetAccountState failed: ") + currentFailureText());
    }

    // Empty when the caller passed no lock as well as when the lock has been destroyed meanwhile.
    if (lockRef) {
        try {
            co_await lockRef->reset();
        } catch (...) {
            log(QStringLiteral("lock reset failed: ") + currentFailureText());
        }
    }

    log(QStringLiteral("done"));
}
