/*
 * Turns taps on the account card's rows into work on the account, the lock and the tunnel, and
 * shows which work is running. The three coroutines follow one pattern: set a busy flag, call
 * refresh(), wait, then clear the flag and refresh again if the card still exists. refresh()
 * derives the rows' icons, enabled states and texts from those flags, the lock's state and the
 * current catalogue, so it may run at any time and in any number. The card can be destroyed during
 * a wait, which is why the coroutines test a QPointer to it before touching members again.
 */
#include "screens/account/account_actions_card.h"

#include "core/async/fire_and_forget.h"
#include "core/failure_text.h"
#include "core/tagged_log.h"
#include "l10n/app_localizations.h"
#include "services/account/account_provider.h"
#include "services/account/sign_out.h"
#include "services/lock/lock_provider.h"
#include "services/tunnel/tunnel_provider.h"
#include "theme/tavrik_theme.h"
#include "toolkit/bindings.h"
#include "toolkit/confirm_dialog.h"
#include "toolkit/divider.h"
#include "toolkit/form_focus.h"
#include "toolkit/list_row.h"
#include "toolkit/message_host.h"
#include "toolkit/navigator.h"
#include "toolkit/providers.h"
#include "toolkit/spinner.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kSpinnerSize = 20;
constexpr qreal kSpinnerStroke = 2;
// Success shows for 2000 ms and failure for 3000 ms, so the text that may call for action stays a
// second longer.
constexpr std::chrono::milliseconds kSyncedDuration{2000};
constexpr std::chrono::milliseconds kSyncFailedDuration{3000};

const TaggedLog actionsLog(u"[account_actions] "_s);

} // namespace

AccountActionsCard::AccountActionsCard(AccountProvider& account, LockProvider& lock,
                                       QWidget* parent)
    : Card(parent)
    , _account(&account)
    , _lock(&lock)
    , _sync(new ListRow)
    , _lockDivider(new Divider)
    , _lockNow(new ListRow)
    , _signOut(new ListRow)
    , _delete(new ListRow) {
    setObjectName(u"AccountActionsCard"_s);
    _sync->setObjectName(u"account-sync"_s);
    _lockNow->setObjectName(u"account-lock-now"_s);
    _lockNow->setLeadingIcon(Icon(u"lock"_s));
    _signOut->setObjectName(u"account-sign-out"_s);
    _signOut->setTone(ListRow::Tone::danger);
    // The key that UI automation finds the deletion by.
    _delete->setObjectName(u"account-delete"_s);
    _delete->setTone(ListRow::Tone::danger);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);
    column->addWidget(_sync);
    column->addWidget(_lockDivider);
    column->addWidget(_lockNow);
    column->addWidget(new Divider);
    column->addWidget(_signOut);
    column->addWidget(new Divider);
    column->addWidget(_delete);
    // Hidden until refresh() finds a loaded lock with a PIN; otherwise the row could show before
    // the lock's state is known.
    _lockDivider->hide();
    _lockNow->hide();

    // A slot cannot await, so the task goes to fireAndForget with a label. The coroutines are
    // members, not lambda bodies, so nothing they use after a wait lives in the lambda's captures.
    connect(_sync, &QAbstractButton::clicked, this,
            [this] { fireAndForget(_onSyncNow(), u"account actions: sync"_s); });
    connect(_lockNow, &QAbstractButton::clicked, this, [this] {
        // The lock is held weakly and may be gone while the row is still on screen.
        if (_lock) {
            _lock->lockNow();
        }
    });
    connect(_signOut, &QAbstractButton::clicked, this,
            [this] { fireAndForget(_onSignOut(), u"account actions: sign out"_s); });
    connect(_delete, &QAbstractButton::clicked, this,
            [this] { fireAndForget(_onDeleteAccount(), u"account actions: delete"_s); });
    // Setting or removing a PIN elsewhere reaches the lock-now row through this signal.
    connect(_lock, &LockProvider::changed, this, &AccountActionsCard::refresh);
    // The busy rows' spinners are drawn in the theme's error colour.
    bindTheme(this, [this](const TavrikTheme&) { refresh(); });
    bindTexts(this, [this](const AppLocalizations&) { refresh(); });
}

void AccountActionsCard::_setBusyLeading(ListRow* row, bool busy, const QString& icon,
                                         bool danger) {
    // The row itself records what it shows: the cast gives null for an icon and for an empty row,
    // so no separate state has to be kept in step with the busy flags.
    auto* spinner = qobject_cast<Spinner*>(row->leadingWidget());
    if (busy) {
        if (!spinner) {
            spinner = new Spinner(nullptr, kSpinnerSize, kSpinnerStroke);
            row->setLeadingWidget(spinner);
        }
        // Set on every refresh, not just at creation, so that a change of theme reaches a spinner
        // that is already turning. Rows that are not dangerous pass no colour.
        spinner->setColor(danger ? std::optional(TavrikTheme::of(this).colors.error)
                                 : std::nullopt);
    } else if (spinner || !row->leadingWidget()) {
        // Reached when a spinner has to give way or when the row has no leading widget yet. In the
        // remaining case, idle with another widget in place, the row is left alone, so repeated
        // refreshes do not rebuild its icon.
        row->setLeadingIcon(Icon(icon, IconStyle::filled));
    }
}

void AccountActionsCard::refresh() {
    _setBusyLeading(_sync, _syncing, u"sync"_s, false);
    _setBusyLeading(_signOut, _signingOut, u"logout"_s, true);
    _setBusyLeading(_delete, _deleting, u"delete_forever"_s, true);
    // A row whose action runs takes no second tap, and keeps its focus rather than passing it down
    // the card; the sync row stays free while the others run.
    setEnabledKeepingFocus(_sync, !_syncing);
    // While a sign-out runs, both this row and the delete row are disabled: with _signingOut true
    // and _deleting false, the condition for deletion is already false.
    setEnabledKeepingFocus(_signOut, !_signingOut);
    setEnabledKeepingFocus(_delete, !_deleting && !_signingOut);

    // All three must hold. Before the lock has loaded, its answer about a PIN is not asked for and
    // the row stays away.
    const bool lockOffered = _lock && _lock->loaded() && _lock->hasPin();
    // The divider goes with its row; left visible alone it would stand directly against the next
    // divider.
    _lockDivider->setVisible(lockOffered);
    _lockNow->setVisible(lockOffered);

    if (const AppLocalizations* t = AppLocalizations::of(this)) {
        _sync->setTitle(_syncing ? t->syncing() : t->syncNow());
        _lockNow->setTitle(t->lockNow());
        _lockNow->setSubtitle(t->lockNowDesc());
        _signOut->setTitle(t->signOut());
        _delete->setTitle(t->deleteAccount());
        _delete->setSubtitle(t->deleteAccountDesc());
    }
}

QCoro::Task<> AccountActionsCard::_onSyncNow() {
    // Taken before the first wait, because afterwards the this pointer may refer to a deleted card
    // and cannot be asked.
    QPointer self(this);
    if (_syncing || !_account) {
        co_return;
    }
    // Set before the wait, so a second call made meanwhile ends at the check above instead of
    // starting another request.
    _syncing = true;
    refresh();
    // The texts and the message host of the moment the tap came.
    const AppLocalizations* t = AppLocalizations::of(this);
    // Copies: the catalogue itself is replaced by a change of language during the wait.
    const bool texts = t != nullptr;
    const QString syncedText = t ? t->syncedJustNow() : QString();
    const QString failedText = t ? t->syncFailed() : QString();
    QPointer<MessageHost> messages = MessageHost::of(this);
    const ConfigSyncOutcome outcome = co_await _account->syncConfig();
    if (!self) {
        co_return;
    }
    // Only a configuration that is in force now counts as synced: a refused one, or none at all,
    // is a failure the user should hear of.
    const bool synced =
        outcome == ConfigSyncOutcome::applied || outcome == ConfigSyncOutcome::unchanged;
    // For example, the outcome unchanged makes synced true and shows syncedText for 2000 ms.
    // Without a host or a catalogue the result goes untold, but the row is still released below.
    if (messages && texts) {
        if (synced) {
            messages->showMessage(syncedText, kSyncedDuration);
        } else {
            messages->showMessage(failedText, kSyncFailedDuration);
        }
    }
    _syncing = false;
    refresh();
}

QCoro::Task<> AccountActionsCard::_onSignOut() {
    QPointer self(this);
    const AppLocalizations* t = AppLocalizations::of(this);
    // The question cannot be worded without a catalogue, so nothing is asked and nothing is signed
    // out.
    if (_signingOut || !t) {
        co_return;
    }
    const ConfirmOptions question(t->signOutConfirmTitle(), t->signOutConfirmBody(), t->signOut(),
                                  t->cancel(), true);
    const bool yes = co_await confirm(this, question);
    // The dialog may have been open for long: besides a refusal, both the card and the account may
    // have disappeared by now.
    if (!yes || !self || !_account) {
        co_return;
    }
    _signingOut = true;
    refresh();
    QPointer<AccountProvider> account = _account;
    // Looked up through the card, so it has to happen before the wait, while the card is known to
    // exist.
    TunnelProvider& tunnel = providerOf<TunnelProvider>(this);
    try {
        // Without the lock: a PIN set on this device stays set for the next account.
        co_await performSignOut(*account, tunnel);
    } catch (...) {
        // The row is released here because the rethrow skips the rest of the method; without this
        // it would spin on and refuse further taps. The failure then goes on to whoever runs the
        // task.
        if (self) {
            _signingOut = false;
            refresh();
        }
        throw;
    }
    if (!self) {
        co_return;
    }
    if (Navigator* navigator = Navigator::of(this)) {
        navigator->popToHome();
    }
    // Tested a second time, since going home may close the page that holds this card.
    if (self) {
        _signingOut = false;
        refresh();
    }
}

QCoro::Task<> AccountActionsCard::_onDeleteAccount() {
    QPointer self(this);
    const AppLocalizations* t = AppLocalizations::of(this);
    // A running sign-out blocks deletion as well, before the dialog opens. This repeats the row's
    // disabled state for callers that do not come through a click.
    if (_deleting || _signingOut || !t) {
        co_return;
    }
    const ConfirmOptions question(t->deleteAccountConfirmTitle(), t->deleteAccountConfirmBody(),
                                  t->deleteAccountConfirmButton(), t->cancel(), true);
    const bool yes = co_await confirm(this, question);
    if (!yes || !self || !_account) {
        co_return;
    }
    _deleting = true;
    refresh();
    QPointer<MessageHost> messages = MessageHost::of(this);
    TunnelProvider& tunnel = providerOf<TunnelProvider>(this);
    // Becomes true after the await has completed without an exception. The catch block ends the
    // failure there, unlike in sign-out, so both results continue to the code below and the flag
    // tells them apart.
    bool deleted = false;
    try {
        co_await performAccountDeletion(*_account, tunnel);
        deleted = true;
    } catch (...) {
        // Refused or unreachable: nothing local changed, the user may try again.
        actionsLog.line(u"account deletion failed: %1"_s, currentFailureText());
    }
    if (!self) {
        co_return;
    }
    if (deleted) {
        if (Navigator* navigator = Navigator::of(this)) {
            navigator->popToHome();
        }
    } else if (messages) {
        // Read now: a change of language while the dialog or the request was open replaced the
        // catalogue of the tap.
        if (const AppLocalizations* now = AppLocalizations::of(messages)) {
            messages->showMessage(now->deleteAccountFailed());
        }
    }
    // As in sign-out, the navigation above may have removed the card.
    if (self) {
        _deleting = false;
        refresh();
    }
}
