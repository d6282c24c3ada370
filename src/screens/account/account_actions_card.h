#pragma once

#include "toolkit/card.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

class AccountProvider;
class Divider;
class ListRow;
class LockProvider;

// The last card of the account screen: fetch the client configuration again now, lock the
// application now (while a PIN is set), sign out, and delete the account. Signing out and deleting
// ask first; a running action shows a spinner in its row and disables it. Neither navigates to the
// login screen: once the session is gone the authentication gate shows it. Both leave the PIN of
// the application lock set.
class AccountActionsCard : public Card {
    Q_OBJECT

public:
    // The lock offers lock-now while a PIN is set.
    AccountActionsCard(AccountProvider& account, LockProvider& lock, QWidget* parent = nullptr);

    bool isSyncing() const { return _syncing; }
    bool isSigningOut() const { return _signingOut; }
    bool isDeleting() const { return _deleting; }

    QCoro::Task<> _onSyncNow();
    QCoro::Task<> _onSignOut();
    QCoro::Task<> _onDeleteAccount();

private:
    void refresh();
    void _setBusyLeading(ListRow* row, bool busy, const QString& icon, bool danger);

    QPointer<AccountProvider> _account;
    QPointer<LockProvider> _lock;
    bool _syncing = false;
    bool _signingOut = false;
    bool _deleting = false;

    ListRow* _sync;
    Divider* _lockDivider;
    ListRow* _lockNow;
    ListRow* _signOut;
    ListRow* _delete;
};
