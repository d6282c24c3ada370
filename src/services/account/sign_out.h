#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

class AccountProvider;
class LockProvider;
class TunnelProvider;

// How long sign-out waits for each engine step before it goes on without it; the step itself
// keeps running. Tests shorten them.
struct SignOutTiming {
    std::chrono::milliseconds disconnect{std::chrono::seconds(6)};
    std::chrono::milliseconds profileRemoval{std::chrono::seconds(6)};
};

// Leaves the machine as if the account had never been used: tunnel down, no account-issued
// servers, no session and no account caches, and, when `lock` is given, no application lock. The
// server address, the automatic-routing preference and the device identifier stay. Every step is
// written to the client log under "[sign_out]" and runs whatever happened in the one before. Never
// fails.
QCoro::Task<> performSignOut(AccountProvider& account, TunnelProvider& tunnel,
                             LockProvider* lock = nullptr, SignOutTiming timing = {});

// Deletes the account on the server, then tears down locally as sign-out does but keeps the
// application lock; logged under "[delete_account]". When the server does not delete the account
// (or there is no session or server address) its failure is passed on and nothing local changes.
QCoro::Task<> performAccountDeletion(AccountProvider& account, TunnelProvider& tunnel,
                                     SignOutTiming timing = {});

namespace sign_out {

// The shared local teardown, logged under "[<tag>]". Never fails.
QCoro::Task<> _tearDownLocally(AccountProvider& account, LockProvider* lock, QString tag,
                               TunnelProvider& tunnel, SignOutTiming timing = {});

} // namespace sign_out
