#pragma once

#include "core/clock.h"
#include "toolkit/confirm_dialog.h"
#include "toolkit/icon.h"
#include "toolkit/needs_providers.h"
#include "toolkit/page.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>

class AccountProvider;
class AppLocalizations;
class EntryListModel;
class EntryListView;
class PendingLoadView;
class StatusView;

// A page that lists entries of the account read from the control plane (its devices, its
// sessions), each with a button that removes it: a spinner while a load runs, then the list, an
// empty view or the error view with a retry. Pulling the list down, F5 or Ctrl+R reload it.
// Removing one asks first, tells how it went, and reloads the list either way. A page of one kind
// says what it lists (`_startLoading`) and gives the list's model.
class EntryListPage : public Page, public NeedsProviders {
    Q_OBJECT

public:
    PendingLoadView* loadView() const { return _load; }
    EntryListView* list() const { return _list; }

    // A new load; the spinner shows at once.
    QCoro::Task<> _refresh();

protected:
    using Text = QString (AppLocalizations::*)() const;

    // `title` names the page and `none` is what an empty list says; `emptyName` names the empty
    // view.
    EntryListPage(const QString& objectName, const QString& emptyName, Text title, Text none,
                  QWidget* parent);
    // Once, from the page's constructor: `model` gives the rows, each ended by a button drawn as
    // `action`.
    void _setModel(EntryListModel& model, const Icon& action);

    // Sets the page's loader once it has the account; the first load starts at once.
    virtual void _startLoading(AccountProvider& account) = 0;
    // The button of row `row` was used.
    virtual void _act(int row) = 0;

    // The time a row's "how long ago" counts to.
    Clock::WallTime _now() const { return _clock->wallNow(); }

    struct Removal {
        // Asked in the language of the tap.
        ConfirmOptions question;
        // Told in the language in force when the answer came.
        Text done;
        Text refused;
        std::function<QCoro::Task<bool>(AccountProvider&)> remove;
    };
    // Asks; on a yes removes, tells how it went and reloads, and gives the keyboard back to the
    // list when it was there.
    QCoro::Task<> _removeEntry(Removal removal);

    void attach(Providers& providers) override;

private:
    void _applyTexts(const AppLocalizations& t);

    Text _title;
    Text _none;
    PendingLoadView* _load;
    QWidget* _column;
    EntryListView* _list = nullptr;
    StatusView* _empty;
    QPointer<AccountProvider> _account;
    const Clock* _clock = &Clock::system();
};
