#include "screens/account/entry_list_page.h"

#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "services/account/account_provider.h"
#include "theme/tavrik_theme.h"
#include "toolkit/bindings.h"
#include "toolkit/entry_list_view.h"
#include "toolkit/message_host.h"
#include "toolkit/pending_load_view.h"
#include "toolkit/providers.h"
#include "toolkit/status_view.h"
#include "util/failure_words.h"

#include <QPointer>
#include <QVBoxLayout>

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
    , _column(new QWidget)
    , _empty(new StatusView) {
    setObjectName(objectName);
    _empty->setObjectName(emptyName);
    auto* layout = new QVBoxLayout(_column);
    // The list's margins of 8 (32 at the bottom) and each card's own of 8 across and 4 down.
    layout->setContentsMargins(16, 12, 16, 28);
    layout->setSpacing(0);
    layout->addStretch(1);
    _load->setContent(_column);
    _load->setEmptyView(_empty);
    setBody(_load);
    _load->setErrorText([this](std::exception_ptr failure) {
        const AppLocalizations* t = AppLocalizations::of(this);
        return t ? failureWords(failure, *t) : QString();
    });
    bindTheme(this, [this](const TavrikTheme& theme) {
        _empty->setIcon(Icon(u"devices"_s).icon(theme.colors.onSurfaceVariant), kStatusIconSize);
        _load->errorView()->setIcon(Icon(u"error"_s).icon(theme.colors.error), kStatusIconSize);
    });
    bindTexts(this, [this](const AppLocalizations& t) { _applyTexts(t); });
}

void EntryListPage::_setModel(EntryListModel& model, const Icon& action) {
    model.setParent(this);
    _list = new EntryListView(model);
    _list->setActionIcon(action);
    static_cast<QVBoxLayout*>(_column->layout())->insertWidget(0, _list);
    connect(_list, &EntryListView::actionTriggered, this, [this](int row) { _act(row); });
    if (const AppLocalizations* t = AppLocalizations::of(this)) {
        _applyTexts(*t);
    }
}

void EntryListPage::attach(Providers& providers) {
    _account = &providers.get<AccountProvider>();
    _clock = &providers.get<const Clock>();
    _startLoading(*_account);
}

void EntryListPage::_applyTexts(const AppLocalizations& t) {
    setTitle((t.*_title)());
    _empty->setText((t.*_none)());
    _load->errorView()->setButton(t.retry(),
                                  [this] { fireAndForget(_refresh(), u"entry list: retry"_s); });
    // The rows read their texts when drawn: the ones in view are drawn again.
    if (_list) {
        _list->setAccessibleName((t.*_title)());
        _list->update();
    }
}

QCoro::Task<> EntryListPage::_refresh() {
    co_await _load->refresh();
}

QCoro::Task<> EntryListPage::_removeEntry(Removal removal) {
    QPointer self(this);
    const bool fromList = _list->hasFocus();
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
    // Reloaded either way: a refusal may mean the entry is gone already. The list stays until
    // the answer comes, so the keyboard stays on it rather than passing through every control
    // the spinner would leave it to.
    co_await _load->refresh(PendingLoadView::Reload::inPlace);
    if (self && fromList && _list->isVisible() && !_list->hasFocus()) {
        _list->setFocus(Qt::OtherFocusReason);
    }
}
