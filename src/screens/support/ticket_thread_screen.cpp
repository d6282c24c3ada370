/*
 * Shows one support ticket as a conversation, with a reply field below it or a notice when the
 * ticket is closed. A load fetches the thread, _show stores it and rebuilds the whole column from
 * it, and the load view's state decides which footer is seen. Changes of language, theme or
 * direction redraw from the stored thread without asking the server. Sending posts the text and
 * then loads the thread again, so a new reply appears as the server returns it. Bubble widths
 * follow the column through an event filter.
 */
#include "screens/support/ticket_thread_screen.h"

#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "screens/support/css_color.h"
#include "screens/support/multi_line_field.h"
#include "screens/support/ticket_bubble.h"
#include "screens/support/ticket_status_chip.h"
#include "services/account/account_provider.h"
#include "services/support/support_service.h"
#include "theme/tavrik_theme.h"
#include "toolkit/accessible_controls.h"
#include "toolkit/bindings.h"
#include "toolkit/busy_button.h"
#include "toolkit/icon.h"
#include "toolkit/message_host.h"
#include "toolkit/pending_load_view.h"
#include "toolkit/providers.h"
#include "toolkit/status_view.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kMaxThreadWidth = 760;
constexpr int kThreadMargin = 12;

} // namespace

TicketThreadScreen::TicketThreadScreen(QString ticketId, QWidget* parent)
    : Page(parent)
    , _ticketId(std::move(ticketId))
    , _load(new PendingLoadView)
    , _content(new QWidget)
    , _column(new QWidget(_content))
    , _items(new QVBoxLayout(_column))
    , _closedBanner(new QWidget)
    , _closedText(new QLabel(_closedBanner))
    , _composer(new QWidget)
    , _reply(new MultiLineField(_composer))
    , _sendButton(new BusyButton(QString(), _composer)) {
    setObjectName(u"TicketThreadScreen"_s);
    _load->setObjectName(u"threadLoad"_s);
    // In a wide window the thread keeps a readable width, centred.
    auto* centre = new QHBoxLayout(_content);
    centre->setContentsMargins(0, 0, 0, 0);
    _column->setObjectName(u"threadColumn"_s);
    _column->setMaximumWidth(kMaxThreadWidth);
    _column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The column's own resizes are what matter for the bubbles: it stops growing at its maximum
    // width while the window goes on.
    _column->installEventFilter(this);
    centre->addWidget(_column);
    _items->setContentsMargins(kThreadMargin, kThreadMargin, kThreadMargin, kThreadMargin);
    _items->setSpacing(0);
    _load->setContent(_content);

    _closedBanner->setObjectName(u"ticketClosedBanner"_s);
    // Lets a plain widget paint the background that its style sheet sets in _applyTheme.
    _closedBanner->setAttribute(Qt::WA_StyledBackground);
    auto* closedLayout = new QVBoxLayout(_closedBanner);
    closedLayout->setContentsMargins(16, 16, 16, 16);
    _closedText->setAlignment(Qt::AlignCenter);
    _closedText->setWordWrap(true);
    closedLayout->addWidget(_closedText);

    _composer->setObjectName(u"ticketComposer"_s);
    _composer->setAttribute(Qt::WA_StyledBackground);
    auto* composerBar = new QHBoxLayout(_composer);
    composerBar->setContentsMargins(12, 8, 12, 8);
    auto* composerRow = new QWidget(_composer);
    // Comes to 760 - 24 = 736, the width the messages have inside the column's margins, so the
    // reply row lines up with them in a wide window.
    composerRow->setMaximumWidth(kMaxThreadWidth - 2 * kThreadMargin);
    composerRow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    composerBar->addWidget(composerRow);
    auto* composerLayout = new QHBoxLayout(composerRow);
    composerLayout->setContentsMargins(0, 0, 0, 0);
    composerLayout->setSpacing(8);
    _reply->setObjectName(u"ticketReply"_s);
    _reply->editor()->setObjectName(u"ticketReplyEditor"_s);
    _reply->setLines(1, 5);
    _reply->setMaxLength(kMaxReply, false);
    composerLayout->addWidget(_reply, 1);
    _sendButton->setObjectName(u"ticketSend"_s);
    _sendButton->setProperty("variant", u"filled"_s);
    _sendButton->setMinimumHeight(44);
    // The raw pointer becomes a guarded one in _send's parameter, which lets the coroutine notice
    // that the screen has gone.
    _sendButton->setOperation([this] { return _send(this); });
    // Enter makes a new line in a reply; Ctrl+Enter sends it, as the button does.
    connect(_reply, &MultiLineField::submitRequested, _sendButton, &BusyButton::trigger);
    composerLayout->addWidget(_sendButton, 0, Qt::AlignBottom);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_load, 1);
    column->addWidget(_closedBanner);
    column->addWidget(_composer);
    setBody(body);
    // Both footers start hidden; _updateFooter shows one of them once a thread is on display.
    _closedBanner->hide();
    _composer->hide();
    connect(_load, &PendingLoadView::stateChanged, this, [this] { _updateFooter(); });
    _load->setErrorText(
        [this](std::exception_ptr) { return AppLocalizations::of(this)->ticketsListError(); });
    // The messages are drawn in the language and the colours in force: a change draws them anew.
    bindTexts(this, [this](const AppLocalizations& t) {
        _applyTexts(t);
        _reshow();
    });
    bindTheme(this, [this](const TavrikTheme& theme) {
        _applyTheme(theme);
        _reshow();
    });
}

TicketThreadScreen::~TicketThreadScreen() = default;

void TicketThreadScreen::attach(Providers& providers) {
    _service = std::make_shared<SupportService>(providers.get<AccountProvider>(),
                                                providers.get<QNetworkAccessManager>());
    // The service and the id are captured by value, so the fetch itself does not touch the screen.
    // Only the function that receives the result does.
    _load->setLoader<SupportTicketThread>(
        [service = _service, id = _ticketId] { return _fetch(service, id); },
        [this](SupportTicketThread thread) { return _show(thread); });
}

QCoro::Task<SupportTicketThread> TicketThreadScreen::_fetch(std::shared_ptr<SupportService> service,
                                                            QString ticketId) {
    co_return co_await service->getTicket(ticketId);
}

bool TicketThreadScreen::_show(const SupportTicketThread& thread) {
    // Kept for the redraws and for the footer's closed test. On a redraw the argument is this
    // stored thread itself.
    _thread = thread;
    // Empties the column before it is filled again. Rows are nested layouts whose widgets belong
    // to the column and not to the layout, so they have to be deleted one by one. The loop goes
    // one level down: a row holding a further layout would leave that layout's widgets behind.
    // Spacers have no widget, and deleting null does nothing.
    while (QLayoutItem* item = _items->takeAt(0)) {
        if (item->layout()) {
            while (QLayoutItem* inner = item->layout()->takeAt(0)) {
                delete inner->widget();
                delete inner;
            }
        }
        delete item->widget();
        delete item;
    }
    const AppLocalizations& t = *AppLocalizations::of(this);
    const TavrikTheme& theme = TavrikTheme::of(this);

    // The subject is put in last, so a "%1" typed in it is not taken for a placeholder. Number 42
    // with the subject "No connection" reads "#42 — No connection".
    auto* heading = new QLabel(u"#%1 — %2"_s.arg(thread.ticket.number).arg(thread.ticket.subject));
    heading->setObjectName(u"threadHeading"_s);
    heading->setWordWrap(true);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(theme.font(TextStyle::titleMedium, 700));
    // At the start of the row like the chip under it, whatever the subject's own direction.
    heading->setAlignment(Qt::AlignAbsolute |
                          (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    _items->addWidget(heading);
    _items->addSpacing(6);
    auto* chipRow = new QHBoxLayout;
    chipRow->addWidget(new TicketStatusChip(thread.ticket.status));
    chipRow->addStretch(1);
    _items->addLayout(chipRow);
    auto* divider = new QFrame;
    divider->setFixedHeight(1);
    divider->setStyleSheet(u"background: %1;"_s.arg(cssColor(theme.colors.outlineVariant)));
    _items->addSpacing(12);
    _items->addWidget(divider);
    _items->addSpacing(12);
    _items->addSpacing(12);

    if (thread.messages.isEmpty()) {
        auto* none = new QLabel(t.ticketsEmpty());
        none->setObjectName(u"threadEmpty"_s);
        none->setAlignment(Qt::AlignCenter);
        none->setWordWrap(true);
        none->setStyleSheet(u"color: %1;"_s.arg(cssColor(theme.colors.onSurfaceVariant)));
        _items->addSpacing(24);
        _items->addWidget(none);
        _items->addSpacing(24);
    }
    for (const SupportTicketMessage& message : thread.messages) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 4, 0, 4);
        auto* bubble = new TicketBubble(message, t, theme, layoutDirection());
        // The stretch takes the free space: before the bubble it pushes it to the row's end, after
        // it to the start. The row mirrors itself in a right-to-left layout, so no side is named
        // here.
        if (message.isUser()) {
            row->addStretch(1);
            row->addWidget(bubble);
        } else {
            row->addWidget(bubble);
            row->addStretch(1);
        }
        _items->addLayout(row);
    }
    // Takes up the height left over, so a short thread stays at the top.
    _items->addStretch(1);
    // New bubbles start at their narrowest width, and a redraw need not resize the column, so
    // waiting for the event filter could leave them unfitted.
    _updateBubbleWidths();
    // A thread without messages still counts as content: it has its heading, its status and a
    // notice of its own.
    return true;
}

// At most one footer is visible: the notice for a closed ticket, the composer for any other.
// Outside the content state, or before a thread is stored, both are hidden.
void TicketThreadScreen::_updateFooter() {
    const bool shown = _load->state() == PendingLoadView::State::content && _thread;
    const bool closed = shown && _thread->isClosed();
    _closedBanner->setVisible(closed);
    _composer->setVisible(shown && !closed);
}

void TicketThreadScreen::_updateBubbleWidths() {
    // The margins come off first, as the bubbles cannot use them: a column of 760 leaves 736 to
    // take the share of. The cast drops the fraction, which keeps the result from exceeding the
    // share.
    const int thread = _column->width() - 2 * kThreadMargin;
    const int widest = static_cast<int>(thread * kBubbleWidthShare);
    // Bubbles are found as descendants of the column, since adding a row's layout to it makes the
    // column their parent.
    for (TicketBubble* bubble : _column->findChildren<TicketBubble*>()) {
        bubble->fitTo(widest);
    }
}

bool TicketThreadScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _column && event->type() == QEvent::Resize) {
        _updateBubbleWidths();
    }
    // The resize is only observed here; the event goes on to the base class and the column.
    return Page::eventFilter(watched, event);
}

// Posts the trimmed reply with the field disabled meanwhile. Success clears the field and reloads
// the thread; failure keeps the text so that it can be sent again.
QCoro::Task<> TicketThreadScreen::_send(QPointer<TicketThreadScreen> self) {
    if (!self) {
        co_return;
    }
    const QString text = self->_reply->text().trimmed();
    // A reply of nothing but spaces or line breaks ends here, before the field is disabled.
    if (text.isEmpty()) {
        co_return;
    }
    // The text was already read: anything typed during the wait would not be sent, and a success
    // would clear it.
    self->_reply->setEnabled(false);
    // Local copies, because the screen and its members may be gone while the request runs.
    const std::shared_ptr<SupportService> service = self->_service;
    const QString ticketId = self->_ticketId;
    // The outcome is carried out of the try block in a flag, since a coroutine may not await
    // inside a catch handler.
    bool posted = false;
    try {
        co_await service->postMessage(ticketId, text);
        posted = true;
    } catch (...) {
    }
    // A screen that is gone or closing gets neither a reload nor a message.
    if (!self || self->isLeaving()) {
        co_return;
    }
    if (posted) {
        self->_reply->setText({});
        self->_reply->setEnabled(true);
        co_await self->_load->refresh();
    } else {
        self->_reply->setEnabled(true);
        // With no message host around the screen, the field simply becomes usable again with its
        // text in place.
        if (MessageHost* host = MessageHost::of(self)) {
            host->showMessage(AppLocalizations::of(self)->ticketSendFailed());
        }
    }
}

void TicketThreadScreen::changeEvent(QEvent* event) {
    Page::changeEvent(event);
    // The bubbles' texts hold to absolute sides, which swap with the direction.
    if (event->type() == QEvent::LayoutDirectionChange) {
        _reshow();
    }
}

// Redraws only what is already on display. The text and theme bindings can call this before the
// first load has finished or after it failed, when there is no thread to draw or the load view is
// showing something else.
void TicketThreadScreen::_reshow() {
    if (_thread && _load->state() == PendingLoadView::State::content) {
        _show(*_thread);
    }
}

void TicketThreadScreen::_applyTexts(const AppLocalizations& t) {
    setTitle(t.myTickets());
    _closedText->setText(t.ticketClosedNotice());
    _reply->setHint(t.ticketReplyHint());
    _reply->editor()->setAccessibleName(spokenText(t.ticketReplyHint()));
    _sendButton->setText(t.ticketSend());
    _load->errorView()->setText(t.ticketsListError());
}

void TicketThreadScreen::_applyTheme(const TavrikTheme& theme) {
    _load->errorView()->setIcon(Icon(u"error"_s).icon(theme.colors.error));
    // Selecting by object name keeps the background on the banner itself; a bare rule would reach
    // the label inside it too. The composer's sheet below does the same for its field and button.
    _closedBanner->setStyleSheet(u"QWidget#ticketClosedBanner { background: %1; }"_s.arg(
        cssColor(theme.colors.surfaceContainerHighest())));
    _closedText->setFont(theme.font(TextStyle::bodySmall));
    _closedText->setStyleSheet(u"color: %1;"_s.arg(cssColor(theme.colors.onSurfaceVariant)));
    _composer->setStyleSheet(
        u"QWidget#ticketComposer { background: %1; border-top: 1px solid %2; }"_s.arg(
            cssColor(theme.colors.surface), cssColor(theme.colors.outlineVariant)));
}
