#pragma once

#include "services/support/support_records.h"
#include "toolkit/entry_list_model.h"
#include "toolkit/needs_providers.h"
#include "toolkit/page.h"

#include <QList>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>

class AppLocalizations;
class EntryListView;
class PendingLoadView;
class StatusView;
class SupportService;
class TavrikTheme;

// The user's support tickets, fetched from the server each time the screen opens, on a pull-down
// and on the return from a ticket's thread; a tap on a ticket opens its thread. Whoever pushes it
// refreshes the unread count when it closes.
class SupportTicketsScreen : public Page, public NeedsProviders {
    Q_OBJECT

public:
    explicit SupportTicketsScreen(QWidget* parent = nullptr);
    ~SupportTicketsScreen() override;

    PendingLoadView* loadView() const { return _load; }
    EntryListView* list() const { return _list; }
    const QList<SupportTicketSummary>& tickets() const { return _tickets->records(); }

protected:
    void attach(Providers& providers) override;

private:
    static QCoro::Task<QList<SupportTicketSummary>> _fetch(std::shared_ptr<SupportService> service);
    static QCoro::Task<> _open(QPointer<SupportTicketsScreen> self, QString ticketId);
    bool _show(QList<SupportTicketSummary> tickets);
    void _applyTexts(const AppLocalizations& t);
    void _applyTheme(const TavrikTheme& theme);

    std::shared_ptr<SupportService> _service;
    PendingLoadView* _load;
    RecordListModel<SupportTicketSummary>* _tickets;
    EntryListView* _list;
    StatusView* _empty;
};
