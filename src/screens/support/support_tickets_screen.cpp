/*
 * Shows the user's support tickets as a list in which each row is drawn from its record, not built
 * as a widget. Attaching the providers creates the service and gives the load view its loader: the
 * fetched list goes to _show, which fills the model and reports whether there is anything to list.
 * Opening a row pushes that ticket's thread and, once it closes, runs the same load again. Work
 * that waits holds the screen through a guarded pointer or does not hold it at all, because the
 * page can go away meanwhile.
 */
#include "screens/support/support_tickets_screen.h"

#include "core/async/fire_and_forget.h"
#include "core/async/off_thread.h"
#include "core/clock.h"
#include "l10n/app_localizations.h"
#include "screens/support/ticket_status_chip.h"
#include "screens/support/ticket_thread_screen.h"
#include "services/account/account_provider.h"
#include "services/support/support_service.h"
#include "theme/tavrik_theme.h"
#include "toolkit/bindings.h"
#include "toolkit/entry_list_view.h"
#include "toolkit/icon.h"
#include "toolkit/navigator.h"
#include "toolkit/pending_load_view.h"
#include "toolkit/providers.h"
#include "toolkit/status_view.h"
#include "util/relative_time.h"

#include <QNetworkAccessManager>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kMaxListWidth = 720;

// A ticket without a subject is titled by its number, so number 42 reads "#42". The localizations
// stay unnamed because neither form of the title is translated.
QString ticketTitle(const SupportTicketSummary& ticket, const AppLocalizations&) {
    return ticket.subject.isEmpty() ? u"#%1"_s.arg(ticket.number) : ticket.subject;
}

// A round badge with "#" and the number, the subject (or the number) on at most two lines, the
// status chip under it, and how long ago the ticket last changed at the end.
EntryLook ticketLook(const SupportTicketSummary& ticket, const AppLocalizations& t) {
    EntryLook look;
    look.badge = u"#%1"_s.arg(ticket.number);
    look.title = ticketTitle(ticket, t);
    look.chip = TicketStatusChip::statusText(ticket.status, t);
    // The colour is a function of the theme rather than a fixed value, so it can be worked out for
    // the theme in force. The status is captured by value and does not depend on the record
    // staying in the model.
    look.chipColor = [status = ticket.status](const TavrikTheme& theme) {
        return TicketStatusChip::statusColor(status, theme);
    };
    // A ticket with no change time leaves the trailing text unset.
    if (ticket.updatedAt) {
        look.trailing = humanDelta(t, *ticket.updatedAt, Clock::system().wallNow());
    }
    return look;
}

} // namespace

SupportTicketsScreen::SupportTicketsScreen(QWidget* parent)
    : Page(parent)
    , _load(new PendingLoadView)
    , _tickets(new RecordListModel<SupportTicketSummary>(
          [](const SupportTicketSummary&) {
              return EntryShape{2, 0, true, true};
          },
          ticketTitle, ticketLook, this))
    , _list(new EntryListView(*_tickets))
    , _empty(new StatusView) {
    setObjectName(u"SupportTicketsScreen"_s);
    _load->setObjectName(u"ticketsLoad"_s);
    _list->setObjectName(u"ticketsList"_s);
    _list->setRowsOpen(true);
    auto* column = new QWidget;
    column->setMaximumWidth(kMaxListWidth);
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(12, 8, 12, 12);
    rows->setSpacing(0);
    rows->addWidget(_list);
    rows->addStretch(1);
    _empty->setObjectName(u"ticketsEmpty"_s);
    _load->setContent(column);
    _load->setEmptyView(_empty);
    setBody(_load);
    connect(_list, &EntryListView::opened, this, [this](int row) {
        // The row is checked against the records as they stand now. The id is handed over by
        // value, so the coroutine keeps its own copy when a refresh replaces the list.
        if (row >= 0 && row < _tickets->count()) {
            fireAndForget(_open(this, _tickets->records()[row].id), u"support: open ticket"_s);
        }
    });
    _load->setErrorText(
        [this](std::exception_ptr) { return AppLocalizations::of(this)->ticketsListError(); });
    bindTexts(this, [this](const AppLocalizations& t) { _applyTexts(t); });
    bindTheme(this, [this](const TavrikTheme& theme) { _applyTheme(theme); });
}

SupportTicketsScreen::~SupportTicketsScreen() = default;

void SupportTicketsScreen::attach(Providers& providers) {
    _service = std::make_shared<SupportService>(providers.get<AccountProvider>(),
                                                providers.get<QNetworkAccessManager>());
    // The loader captures the service and not the screen: a fetch still under way keeps the
    // service alive by itself.
    _load->setLoader<QList<SupportTicketSummary>>(
        [service = _service] { return _fetch(service); },
        [this](QList<SupportTicketSummary> tickets) { return _show(std::move(tickets)); });
}

QCoro::Task<QList<SupportTicketSummary>>
SupportTicketsScreen::_fetch(std::shared_ptr<SupportService> service) {
    co_return co_await service->listMyTickets();
}

bool SupportTicketsScreen::_show(QList<SupportTicketSummary> tickets) {
    // Read before the next line moves the list away. False stands for an empty list, for which the
    // load view has its own empty view.
    const bool any = !tickets.isEmpty();
    releaseOffThread(_tickets->setRecords(std::move(tickets)));
    return any;
}

QCoro::Task<> SupportTicketsScreen::_open(QPointer<SupportTicketsScreen> self, QString ticketId) {
    Navigator* navigator = Navigator::of(self);
    if (!navigator) {
        co_return;
    }
    // Resumes when the pushed thread screen is done; this screen may have been destroyed by then,
    // hence the test of self below.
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
    // The rows read their texts when drawn: the ones in view are drawn again.
    _list->setAccessibleName(t.myTickets());
    _list->update();
}

void SupportTicketsScreen::_applyTheme(const TavrikTheme& theme) {
    _empty->setIcon(Icon(u"forum"_s).icon(theme.colors.onSurfaceVariant));
    _load->errorView()->setIcon(Icon(u"error"_s).icon(theme.colors.error));
}
