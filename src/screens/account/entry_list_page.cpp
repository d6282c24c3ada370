#include "screens/account/entry_list_page.h"

#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "screens/account/entry_list.h"
#include "screens/account/entry_tile.h"
#include "services/account/account_provider.h"
#include "theme/tavrik_theme.h"
#include "toolkit/bindings.h"
#include "toolkit/message_host.h"
#include "toolkit/pending_load_view.h"
#include "toolkit/providers.h"
#include "toolkit/status_view.h"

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
    bindTheme(this, [this](const TavrikTheme& theme) {
        _empty->setIcon(Icon(u"devices"_s).icon(theme.colors.onSurfaceVariant), kStatusIconSize);
        _load->errorView()->setIcon(Icon(u"error"_s).icon(theme.colors.error), kStatusIconSize);
    });
    bindTexts(this, [this](const AppLocalizations& t) { _applyTexts(t); });
}

void EntryListPage::attach(Providers& providers) {
    _account = &providers.get<AccountProvider>();
    _clock = &providers.get<const Clock>();
    _startLoading(*_account);
}

bool EntryListPage::_showTiles(const QList<EntryTile*>& tiles) {
    _list->setTiles(tiles);
    if (const AppLocalizations* t = AppLocalizations::of(this)) {
        _applyTexts(*t);
    }
    return !tiles.isEmpty();
}

void EntryListPage::_applyTexts(const AppLocalizations& t) {
    setTitle((t.*_title)());
    _empty->setText((t.*_none)());
    _load->errorView()->setButton(t.retry(),
                                  [this] { fireAndForget(_refresh(), u"entry list: retry"_s); });
    // Tiles come from a load, which only a page made whole starts.
    if (!_list->tiles().isEmpty()) {
        _applyTileTexts(t, _clock->wallNow());
    }
}

QCoro::Task<> EntryListPage::_refresh() {
    co_await _load->refresh();
}

QCoro::Task<> EntryListPage::_removeEntry(Removal removal) {
    QPointer self(this);
    const bool fromList = _list->containsFocus();
    const bool yes = co_await confirm(this, removal.question);
    if (!yes || !self) {
        co_return;
    }
    if (!_account) {
        co_return;
    }
    const bool done = co_await removal.remove(*_account);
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
    if (self && fromList) {
        _list->focusCurrent();
    }
}
