#pragma once

#include "services/support/support_records.h"
#include "toolkit/needs_providers.h"
#include "toolkit/page.h"

#include <QPointer>

#include <qcoro/qcorotask.h>

#include <memory>

class AppLocalizations;
class BusyButton;
class MultiLineField;
class PendingLoadView;
class QLabel;
class QVBoxLayout;
class SupportService;
class TavrikTheme;

// One support ticket: its number, subject and status, its messages as bubbles by author and,
// unless the ticket is closed, a field to reply in. A pull-down and a sent reply read the thread
// again; a reply that could not be sent stays in the field.
class TicketThreadScreen : public Page, public NeedsProviders {
    Q_OBJECT

public:
    static constexpr int kMaxReply = 5000;
    // The most of the thread's width one message takes.
    static constexpr qreal kBubbleWidthShare = 0.78;

    explicit TicketThreadScreen(QString ticketId, QWidget* parent = nullptr);
    ~TicketThreadScreen() override;

    PendingLoadView* loadView() const { return _load; }

protected:
    void attach(Providers& providers) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static QCoro::Task<SupportTicketThread> _fetch(std::shared_ptr<SupportService> service,
                                                   QString ticketId);
    static QCoro::Task<> _send(QPointer<TicketThreadScreen> self);
    bool _show(const SupportTicketThread& thread);
    void _updateFooter();
    void _updateBubbleWidths();
    // Draws the shown thread anew.
    void _reshow();
    void _applyTexts(const AppLocalizations& t);
    void _applyTheme(const TavrikTheme& theme);

    QString _ticketId;
    std::shared_ptr<SupportService> _service;
    std::optional<SupportTicketThread> _thread;
    PendingLoadView* _load;
    QWidget* _content;
    QWidget* _column;
    QVBoxLayout* _items;
    QWidget* _closedBanner;
    QLabel* _closedText;
    QWidget* _composer;
    MultiLineField* _reply;
    BusyButton* _sendButton;
};
