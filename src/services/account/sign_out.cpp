#include "services/account/sign_out.h"

#include "core/async/with_timeout.h"
#include "core/client_log.h"
#include "core/failure_text.h"
#include "core/tagged_log.h"
#include "core/time_text.h"
#include "services/account/account_provider.h"
#include "services/engine/engine_log_file.h"
#include "services/engine/tavrik_bridge.h"
#include "services/lock/lock_provider.h"
#include "services/tunnel/tunnel_provider.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// The failure being handled; a time-out names the limit that ran out.
QString stepFailure(std::chrono::milliseconds limit) {
    try {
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
    const TaggedLog log(u"[delete_account] "_s);
    log.line(u"asking the server to delete the account"_s);
    co_await account.deleteAccount();
    log.line(u"server confirmed — tearing down locally"_s);
    if (accountRef && tunnelRef) {
        co_await sign_out::_tearDownLocally(*accountRef, nullptr, QStringLiteral("delete_account"),
                                            *tunnelRef, timing);
    }
}

QCoro::Task<> sign_out::_tearDownLocally(AccountProvider& account, LockProvider* lock, QString tag,
                                         TunnelProvider& tunnel, SignOutTiming timing) {
    // The application may be closing meanwhile: each step checks that its object is still there.
    QPointer<AccountProvider> accountRef(&account);
    QPointer<TunnelProvider> tunnelRef(&tunnel);
    QPointer<LockProvider> lockRef(lock);
    const TaggedLog log(u"[%1] "_s.arg(tag));

    const TunnelState state = tunnel.state();
    log.line(u"starting — connected=%1 state=%2"_s,
             state == TunnelState::connected ? u"true"_s : u"false"_s,
             tunnelStateQualifiedName(state));

    try {
        co_await withTimeout(tunnel.disconnect(), timing.disconnect);
    } catch (...) {
        log.line(u"disconnect failed, continuing: "_s + stepFailure(timing.disconnect));
    }

    try {
        const std::optional<QString> error =
            co_await withTimeout(TavrikBridge::removeVpnConfiguration(), timing.profileRemoval);
        if (error) {
            log.line(u"VPN profile NOT removed: "_s + *error);
        }
    } catch (...) {
        log.line(u"VPN profile removal failed: "_s + stepFailure(timing.profileRemoval));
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
        log.line(u"resetAccountState failed: "_s + currentFailureText());
    }

    // The logs name the account's servers, up to the probes and the session that the steps
    // above ended: with the servers gone, they keep only the lines of this teardown (a
    // deletion's own before it among them).
    emptyClientLog(log.tag());
    emptyEngineLog();

    if (lockRef) {
        try {
            co_await lockRef->reset();
        } catch (...) {
            log.line(u"lock reset failed: "_s + currentFailureText());
        }
    }

    log.line(u"done"_s);
}
