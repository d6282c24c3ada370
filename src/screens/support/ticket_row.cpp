#include "screens/support/ticket_row.h"

#include "core/clock.h"
#include "l10n/app_localizations.h"
#include "screens/support/css_color.h"
#include "screens/support/ticket_status_chip.h"
#include "theme/tavrik_theme.h"
#include "toolkit/bindings.h"
#include "toolkit/start_edge_alignment.h"
#include "util/relative_time.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTextLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kBadgeSize = 40;

// "#" and the ticket's number in a round badge at the start of its row.
QLabel* ticketBadge(qint64 number) {
    auto* badge = new QLabel(u"#%1"_s.arg(number));
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(kBadgeSize, kBadgeSize);
    bindTheme(badge, [badge](const TavrikTheme& theme) {
        badge->setFont(theme.font(TextStyle::labelSmall, 700));
        const QString sheet = u"QLabel { color: %1; background: %2; border-radius: %3px; }"_s.arg(
            theme.colors.onPrimaryContainer.name(), cssColor(theme.colors.primaryContainer),
            QString::number(kBadgeSize / 2));
        // A new style sheet changes the palette, which would bring us back here.
        if (badge->styleSheet() != sheet) {
            badge->setStyleSheet(sheet);
        }
    });
    return badge;
}

// A subject on at most two lines: what does not fit ends the second line with an ellipsis; the
// whole subject stays the tooltip.
class TwoLineTitle : public QLabel {
public:
    explicit TwoLineTitle(QString text)
        : _full(std::move(text)) {
        setWordWrap(true);
        setTextFormat(Qt::PlainText);
        setToolTip(_full);
        setText(_full);
    }

    QString fullText() const { return _full; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        const QString shown = _fitted(width());
        if (shown != text()) {
            setText(shown);
        }
    }

private:
    QString _fitted(int width) const {
        if (width <= 0) {
            return _full;
        }
        QTextLayout layout(_full, font());
        QTextOption option;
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
        const QString first = _full.left(secondStart).trimmed();
        const QString rest =
            fontMetrics().elidedText(_full.mid(secondStart), Qt::ElideRight, width);
        return first + u'\n' + rest;
    }

    QString _full;
};

} // namespace

TicketRow::TicketRow(const SupportTicketSummary& ticket, const AppLocalizations& t, QWidget* parent)
    : Card(parent) {
    setObjectName(u"ticketRow_"_s + ticket.id);
    setClickable(true);
    const QString title = ticket.subject.isEmpty() ? u"#%1"_s.arg(ticket.number) : ticket.subject;
    setAccessibleName(title);
    const TavrikTheme& theme = TavrikTheme::of(parent);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(16);
    layout->addWidget(ticketBadge(ticket.number), 0, Qt::AlignVCenter);
    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    auto* titleLabel = new TwoLineTitle(title);
    titleLabel->setObjectName(u"ticketTitle"_s);
    titleLabel->setFont(theme.font(TextStyle::bodyLarge, 600));
    // The subject is the user's own text, often Latin in a Persian list: it keeps its own
    // direction but stands at the row's start edge, by its status chip, as the list reads.
    alignToStartEdge(titleLabel);
    text->addWidget(titleLabel);
    auto* chip = new QHBoxLayout;
    chip->addWidget(new TicketStatusChip(ticket.status));
    chip->addStretch(1);
    text->addLayout(chip);
    layout->addLayout(text, 1);
    if (ticket.updatedAt) {
        auto* when = new QLabel(humanDelta(t, *ticket.updatedAt, Clock::system().wallNow()));
        when->setObjectName(u"ticketTime"_s);
        bindTheme(when, [when](const TavrikTheme& current) {
            when->setFont(current.font(TextStyle::bodySmall));
            const QString sheet = u"color: %1;"_s.arg(current.colors.onSurfaceVariant.name());
            // A new style sheet changes the palette, which would bring us back here.
            if (when->styleSheet() != sheet) {
                when->setStyleSheet(sheet);
            }
        });
        layout->addWidget(when, 0, Qt::AlignVCenter);
    }
}
