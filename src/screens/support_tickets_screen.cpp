/*
 * Lists the user's support tickets as clickable cards and opens a ticket's thread from them. The
 * first showEvent creates the service and gives _load two steps: _fetch reads the summaries, and
 * _show replaces the rows and reports whether there are any. A click runs _open, which pushes the
 * thread page and has _load refresh once that page is gone. The badge and title classes adjust
 * themselves to the palette and to the width.
 */
#include "screens/support_tickets_screen.h"

#include "core/async/fire_and_forget.h"
#include "core/clock.h"
#include "l10n/app_localizations.h"
#include "screens/ticket_thread_screen.h"
#include "services/account/account_provider.h"
#include "services/support/support_service.h"
#include "theme/tavrik_theme.h"
#include "toolkit/card.h"
#include "toolkit/icon.h"
#include "toolkit/navigator.h"
#include "toolkit/pending_load_view.h"
#include "toolkit/providers.h"
#include "toolkit/roving_focus.h"
#include "toolkit/status_view.h"
#include "util/relative_time.h"
#include "widgets/ticket_status_chip.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QTextLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kBadgeSize = 40;
constexpr int kMaxListWidth = 720;

// "#" and the ticket's number in a round badge at the start of its row.
class TicketBadge : public QLabel {
public:
    explicit TicketBadge(qint64 number) {
        setText(u"#%1"_s.arg(number));
        setAlignment(Qt::AlignCenter);
        setFixedSize(kBadgeSize, kBadgeSize);
        apply();
    }

    void apply() {
        const TavrikTheme& theme = TavrikTheme::of(this);
        setFont(theme.font(TextStyle::labelSmall, 700));
        const QColor fill = theme.colors.primaryContainer;
        // Each arg fills the lowest marker still open, so the calls must keep the order from %1 to
        // %6. The last is 40 / 2 = 20, half the side, which rounds the square into a circle.
        const QString sheet =
            u"QLabel { color: %1; background: rgba(%2, %3, %4, %5);"
            " border-radius: %6px; }"_s.arg(theme.colors.onPrimaryContainer.name())
                .arg(fill.red())
                .arg(fill.green())
                .arg(fill.blue())
                .arg(fill.alphaF())
                .arg(kBadgeSize / 2);
        // A new style sheet changes the palette, which would bring us back here.
        if (styleSheet() != sheet) {
            setStyleSheet(sheet);
        }
    }

protected:
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::PaletteChange) {
            apply();
        }
    }
};

// A subject on at most two lines: what does not fit ends the second line with an ellipsis; the
// whole subject stays the tooltip.
class TwoLineTitle : public QLabel {
public:
    explicit TwoLineTitle(QString text)
        : _full(std::move(text)) {
        setWordWrap(true);
        // A subject that looks like HTML is shown as typed; the default format would detect it and
        // render it as rich text.
        setTextFormat(Qt::PlainText);
        setToolTip(_full);
        setText(_full);
    }

    QString fullText() const { return _full; }

protected:
    // The fit starts from _full and not from the shown text, so a label that grows gets its words
    // back. Setting the text only when it differs avoids asking the layout for another pass on
    // each resize.
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        const QString shown = _fitted(width());
        if (shown != text()) {
            setText(shown);
        }
    }

private:
    // Lays the whole subject out at this width to find where its lines break. If three lines start
    // at 0, 20 and 41, the first 20 characters stay as they are and everything from 20 on is
    // elided into one line. With two lines or fewer the subject is returned unchanged and the
    // label wraps it itself.
    QString _fitted(int width) const {
        // Before a real width is known nothing can be measured, so the subject stays whole.
        if (width <= 0) {
            return _full;
        }
        QTextLayout layout(_full, font());
        QTextOption option;
        // Also breaks inside a word that is wider than the line; a long address without spaces
        // would otherwise count as one line and run over the edge.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QList<QTextLine> lines;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            lines.append(line);
        }
        layout.endLayout();
        if (lines.size() <= 2) {
            return _full;
        }
        const int secondStart = lines.at(1).textStart();
        // Trimming drops the space at the break, since the line break added below takes its place.
        const QString first = _full.left(secondStart).trimmed();
        const QString rest =
            fontMetrics().elidedText(_full.mid(secondStart), Qt::ElideRight, width);
        return first + u'\n' + rest;
    }

    QString _full;
};

// One ticket: its badge, subject (or number), status and the time of its last change.
class TicketRow : public Card {
public:
    TicketRow(const SupportTicketSummary& ticket, const AppLocalizations& t, QWidget* parent)
        : Card(parent) {
        setObjectName(u"ticketRow_"_s + ticket.id);
        setClickable(true);
        // A ticket numbered 42 without a subject is titled "#42", for screen readers too.
        const QString title =
            ticket.subject.isEmpty() ? u"#%1"_s.arg(ticket.number) : ticket.subject;
        setAccessibleName(title);
        const TavrikTheme& theme = TavrikTheme::of(parent);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 12, 16, 12);
        layout->setSpacing(16);
        layout->addWidget(new TicketBadge(ticket.number), 0, Qt::AlignVCenter);
        auto* text = new QVBoxLayout;
        text->setSpacing(4);
        auto* titleLabel = new TwoLineTitle(title);
        titleLabel->setObjectName(u"ticketTitle"_s);
        titleLabel->setFont(theme.font(TextStyle::bodyLarge, 600));
        text->addWidget(titleLabel);
        // The stretch after the chip takes the spare width, so the chip keeps its own size instead
        // of filling the row.
        auto* chip = new QHBoxLayout;
        chip->addWidget(new TicketStatusChip(ticket.status));
        chip->addStretch(1);
        text->addLayout(chip);
        layout->addLayout(text, 1);
        if (ticket.updatedAt) {
            // Worded once, against the clock at the time the row is built; a reload builds new
            // rows and so brings it up to date.
            auto* when = new QLabel(humanDelta(t, *ticket.updatedAt, Clock::system().wallNow()));
            when->setObjectName(u"ticketTime"_s);
            when->setFont(theme.font(TextStyle::bodySmall));
            when->setStyleSheet(u"color: %1;"_s.arg(theme.colors.onSurfaceVariant.name()));
            layout->addWidget(when, 0, Qt::AlignVCenter);
        }
    }
};

} // namespace

// _rows is built on _list, so _list has to be declared before it in the class: members are
// initialised in declaration order.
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
}

SupportTicketsScreen::~SupportTicketsScreen() = default;

void SupportTicketsScreen::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    // The service doubles as the mark of the first show. Coming back to the page neither sets the
    // loader again nor replaces the service.
    if (_service) {
        return;
    }
    // The providers are reachable only once the page is in the window: the first load starts
    // here.
    _service = std::make_shared<SupportService>(providerOf<AccountProvider>(this),
                                                providerOf<QNetworkAccessManager>(this));
    _applyTexts();
    _applyTheme();
    // A function and not a fixed text, so the message is in the language in use when it is asked
    // for. The exception is ignored: failures read alike.
    _load->setErrorText(
        [this](std::exception_ptr) { return AppLocalizations::of(this)->ticketsListError(); });
    // Comes after the texts and the error wording, so they are in place when loading begins. The
    // loader captures the service and not the screen.
    _load->setLoader<QList<SupportTicketSummary>>(
        [service = _service] { return _fetch(service); },
        [this](QList<SupportTicketSummary> tickets) { return _show(tickets); });
}

// Takes the service by value: the coroutine's frame then shares ownership, and a request still
// running when the screen closes keeps its service.
QCoro::Task<QList<SupportTicketSummary>>
SupportTicketsScreen::_fetch(std::shared_ptr<SupportService> service) {
    co_return co_await service->listMyTickets();
}

bool SupportTicketsScreen::_show(const QList<SupportTicketSummary>& tickets) {
    // takeAt passes the item to the caller, and deleting an item doesn't delete its widget, so
    // both go here. The stretch at the end has no widget, and deleting null does nothing.
    while (QLayoutItem* item = _rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const AppLocalizations* t = AppLocalizations::of(this);
    QList<QWidget*> rows;
    for (const SupportTicketSummary& ticket : tickets) {
        auto* row = new TicketRow(ticket, *t, this);
        // The id is copied because the click comes long after the loop's reference has ended.
        connect(row, &QAbstractButton::clicked, this, [this, id = ticket.id] {
            fireAndForget(_open(this, id), u"support: open ticket"_s);
        });
        _rows->addWidget(row);
        rows.append(row);
    }
    // Takes the height left over, so a short list stays at the top with rows of their natural
    // height.
    _rows->addStretch(1);
    // Handed over on each rebuild, an empty list included, since the rows given before have just
    // been deleted.
    _keys->setColumn(rows);
    return !tickets.isEmpty();
}

// Works from the screen and a copy of the id, never from the clicked row, because the refresh at
// the end deletes that row.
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

void SupportTicketsScreen::changeEvent(QEvent* event) {
    Page::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        _applyTexts();
    } else if (event->type() == QEvent::PaletteChange) {
        _applyTheme();
    }
}

void SupportTicketsScreen::_applyTexts() {
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t) {
        return;
    }
    setTitle(t->myTickets());
    _empty->setText(t->ticketsEmpty());
    // Also set here, so that an error already on display changes language at once.
    _load->errorView()->setText(t->ticketsListError());
}

// The icons are made in a fixed colour, so a change of theme needs new ones.
void SupportTicketsScreen::_applyTheme() {
    const TavrikTheme& theme = TavrikTheme::of(this);
    _empty->setIcon(Icon(u"forum"_s).icon(theme.colors.onSurfaceVariant));
    _load->errorView()->setIcon(Icon(u"error"_s).icon(theme.colors.error));
}
