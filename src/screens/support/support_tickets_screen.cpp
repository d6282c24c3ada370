#include "screens/support/support_tickets_screen.h"

#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "screens/support/ticket_row.h"
#include "screens/support/ticket_thread_screen.h"
#include "services/account/account_provider.h"
#include "services/support/support_service.h"
#include "theme/tavrik_theme.h"
#include "toolkit/bindings.h"
#include "toolkit/icon.h"
#include "toolkit/navigator.h"
#include "toolkit/pending_load_view.h"
#include "toolkit/providers.h"
#include "toolkit/roving_focus.h"
#include "toolkit/status_view.h"

#include <QNetworkAccessManager>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kMaxListWidth = 720;

} // namespace

SupportTicketsScreen::SupportTicketsScreen(QWidget* parent)
    : Page(parent)
    , _load(new PendingLoadView)
    , _list(new QWidget)
    , _rows(new QVBoxLayout(_list))
    , _keys(new RovingFocus(this))
    , _empty(new StatusView) {
    setObjectName(u"SupportTicketsScreen"_s);
    _load->setObjectName(u"ticketsLoad"_s);
    _rows->setContentsMargins(12, 8, 12, 16);
    _rows->setSpacing(4);
    _list->setMaximumWidth(kMaxListWidth);
    _empty->setObjectName(u"ticketsEmpty"_s);
    _load->setContent(_list);
    _load->setEmptyView(_empty);
    setBody(_load);
    _load->setErrorText(
        [this](std::exception_ptr) { return AppLocalizations::of(this)->ticketsListError(); });
    bindTexts(this, [this](const AppLocalizations& t) { _applyTexts(t); });
    bindTheme(this, [this](const TavrikTheme& theme) { _applyTheme(theme); });
}

SupportTicketsScreen::~SupportTicketsScreen() = default;

void SupportTicketsScreen::attach(Providers& providers) {
    _service = std::make_shared<SupportService>(providers.get<AccountProvider>(),
                                                providers.get<QNetworkAccessManager>());
    _load->setLoader<QList<SupportTicketSummary>>(
        [service = _service] { return _fetch(service); },
        [this](QList<SupportTicketSummary> tickets) { return _show(tickets); });
}

QCoro::Task<QList<SupportTicketSummary>>
SupportTicketsScreen::_fetch(std::shared_ptr<SupportService> service) {
    co_return co_await service->listMyTickets();
}

bool SupportTicketsScreen::_show(const QList<SupportTicketSummary>& tickets) {
    while (QLayoutItem* item = _rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const AppLocalizations* t = AppLocalizations::of(this);
    QList<QWidget*> rows;
    for (const SupportTicketSummary& ticket : tickets) {
        auto* row = new TicketRow(ticket, *t, this);
        connect(row, &QAbstractButton::clicked, this, [this, id = ticket.id] {
            fireAndForget(_open(this, id), u"support: open ticket"_s);
        });
        _rows->addWidget(row);
        rows.append(row);
    }
    _rows->addStretch(1);
    _keys->setColumn(rows);
    return !tickets.isEmpty();
}

QCoro::Task<> SupportTicketsScreen::_open(QPointer<SupportTicketsScreen> self, QString ticketId) {
    Navigator* navigator = Navigator::of(self);
    if (!navigator) {
        co_return;
    }
    co_await navigator->push(new TicketThreadScreen(ticketId));
    // The thread may have changed the ticket's status: the list is read again.
    if (self && !self->isLeaving()) {
        co_await self->_load->refresh();
    }
}

void SupportTicketsScreen::_applyTexts(const AppLocalizations& t) {
    setTitle(t.myTickets());
    _empty->setText(t.ticketsEmpty());
    _load->errorView()->setText(t.ticketsListError());
}

void SupportTicketsScreen::_applyTheme(const TavrikTheme& theme) {
    _empty->setIcon(Icon(u"forum"_s).icon(theme.colors.onSurfaceVariant));
    _load->errorView()->setIcon(Icon(u"error"_s).icon(theme.colors.error));
}
