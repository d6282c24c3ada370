/*
 * Shows a list of entry tiles inside a load view, which also holds the view for an empty list and
 * the one for an error. The first show event starts the loading, and _showTiles() puts the tiles
 * in and reports whether there are any. Texts and icons are set again with new tiles and on a
 * change of language, palette or parent. Removing an entry asks first, then sends the request,
 * shows its outcome and reloads the list.
 */
#include "widgets/entry_list_page.h"

#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "services/account/account_provider.h"
#include "theme/tavrik_theme.h"
#include "toolkit/message_host.h"
#include "toolkit/pending_load_view.h"
#include "toolkit/providers.h"
#include "toolkit/status_view.h"
#include "widgets/entry_list.h"
#include "widgets/entry_tile.h"

#include <QEvent>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

constexpr int kStatusIconSize = 56;

} // namespace

EntryListPage::EntryListPage(const QString& objectName, const QString& emptyName, Text title,
                             Text none, QWidget* parent)
    : Page(parent)
    , _title(title)
    , _none(none)
    , _load(new PendingLoadView)
    , _list(new EntryList)
    , _empty(new StatusView) {
    setObjectName(objectName);
    _empty->setObjectName(emptyName);
    _load->setContent(_list);
    _load->setEmptyView(_empty);
    setBody(_load);
    _applyIcons();
}

void EntryListPage::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    // Showing the page again, after another tab for instance, keeps what is loaded; only the first
    // show gets past this.
    if (_started) {
        return;
    }
    // The account is found through the window, so the first load starts once the page is in it.
    _started = true;
    _startLoading(providerOf<AccountProvider>(this));
}

void EntryListPage::changeEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::LanguageChange:
    case QEvent::PaletteChange:
    case QEvent::ParentChange:
        _applyTexts();
        break;
    default:
        break;
    }
    Page::changeEvent(event);
}

bool EntryListPage::_showTiles(const QList<EntryTile*>& tiles) {
    _list->setTiles(tiles);
    // Applied again here because the page's own texts may depend on the tiles just set.
    _applyTexts();
    return !tiles.isEmpty();
}

void EntryListPage::_applyIcons() {
    const TavrikTheme& theme = TavrikTheme::of(this);
    _empty->setIcon(Icon(u"devices"_s).icon(theme.colors.onSurfaceVariant), kStatusIconSize);
    _load->errorView()->setIcon(Icon(u"error"_s).icon(theme.colors.error), kStatusIconSize);
}

void EntryListPage::_applyTexts() {
    // Comes before the catalogue check, so the icons take the theme's colours even while no
    // catalogue is found.
    _applyIcons();
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t) {
        return;
    }
    setTitle((t->*_title)());
    _empty->setText((t->*_none)());
    _load->errorView()->setButton(t->retry(),
                                  [this] { fireAndForget(_refresh(), u"entry list: retry"_s); });
    // A page leaving the window is told of it too.
    const Clock& clock = Providers::of(this) ? providerOf<const Clock>(this) : Clock::system();
    _applyPageTexts(*t, clock.wallNow());
}

QCoro::Task<> EntryListPage::_refresh() {
    co_await _load->refresh();
}

QCoro::Task<> EntryListPage::_removeEntry(Removal removal) {
    // Each co_await below can outlast the page, so self is checked before a member is touched
    // again.
    QPointer self(this);
    // Read before the dialog opens, as the dialog takes the focus away from the list.
    const bool fromList = _list->containsFocus();
    const bool yes = co_await confirm(this, removal.question);
    if (!yes || !self) {
        co_return;
    }
    const bool done = co_await removal.remove(providerOf<AccountProvider>(this));
    if (!self) {
        co_return;
    }
    // Read now: a change of language while the dialog or the request was open replaced the
    // catalogue of the tap.
    const AppLocalizations* t = AppLocalizations::of(this);
    if (MessageHost* messages = MessageHost::of(this); messages && t) {
        messages->showMessage(done ? (t->*removal.done)() : (t->*removal.refused)());
    }
    // Reloaded either way: a refusal may mean the entry is gone already.
    co_await _load->refresh();
    // The reload may have replaced the tile that had the focus; it is given back only if the list
    // had it at the start.
    if (self && fromList) {
        _list->focusCurrent();
    }
}
