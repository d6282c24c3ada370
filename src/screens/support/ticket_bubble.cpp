/*
 * Draws one ticket message as a rounded frame holding the author, the text and, when the message
 * has a time, its age. The constructor settles colours and alignment once from the theme and
 * direction it is given, so a change of either needs a new bubble. The width is worked out apart
 * from that: the owner calls fitTo with the room there is, the measured width is kept, and both
 * size hints answer from it. Until the first fitTo the bubble reports its narrowest width.
 */
#include "screens/support/ticket_bubble.h"

#include "core/clock.h"
#include "l10n/app_localizations.h"
#include "screens/support/css_color.h"
#include "theme/tavrik_theme.h"
#include "util/relative_time.h"

#include <QLabel>
#include <QVBoxLayout>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

constexpr int kBubbleAcross = 12;
constexpr int kBubbleDown = 8;
// Comes to 96 pixels, of which 24 are the side margins.
constexpr int kNarrowest = 8 * kBubbleAcross;
// Slack for the label's own wrapping, which can break a pixel or two later than the measure.
constexpr int kWrapSlack = 2;

} // namespace

TicketBubble::TicketBubble(const SupportTicketMessage& message, const AppLocalizations& t,
                           const TavrikTheme& theme, Qt::LayoutDirection direction, QWidget* parent)
    : QFrame(parent)
    , _width(kNarrowest) {
    // The name also serves as the style sheet's selector below, which keeps the fill and the
    // rounded corners on the frame and off the labels inside it.
    setObjectName(message.isSystem() ? u"bubbleSystem"_s
                  : message.isUser() ? u"bubbleUser"_s
                                     : u"bubbleSupport"_s);
    // Maximum makes the hinted width an upper limit: a row with space to spare does not stretch
    // the bubble past its fitted width.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    const ColorScheme& c = theme.colors;
    QColor fill = c.secondaryContainer;
    QColor ink = c.onSecondaryContainer;
    QString author = t.ticketAuthorSupport();
    if (message.isSystem()) {
        fill = c.surfaceContainerHighest();
        ink = c.onSurfaceVariant;
        author = t.ticketAuthorSystem();
    } else if (message.isUser()) {
        fill = c.primaryContainer;
        ink = c.onPrimaryContainer;
        author = t.ticketAuthorYou();
    }
    setStyleSheet(
        u"QFrame#%1 { background: %2; border-radius: 12px; }"_s.arg(objectName(), cssColor(fill)));
    // Set as absolute sides: a label would otherwise follow its text's direction, and an
    // English reply in the Persian window would not sit against its bubble's edge.
    const bool rtl = direction == Qt::RightToLeft;
    // The user's text is right-aligned in a left-to-right thread and left-aligned in a
    // right-to-left one; other authors get the opposite side. For a user's message in a
    // right-to-left thread both sides of the comparison are true, which gives left.
    const Qt::Alignment side =
        Qt::AlignAbsolute | (message.isUser() == rtl ? Qt::AlignLeft : Qt::AlignRight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kBubbleAcross, kBubbleDown, kBubbleAcross, kBubbleDown);
    column->setSpacing(0);
    _author = new QLabel(author);
    _author->setObjectName(u"bubbleAuthor"_s);
    _author->setFont(theme.font(TextStyle::labelSmall, 700));
    _author->setStyleSheet(u"color: %1;"_s.arg(cssColor(TavrikTheme::withOpacity(ink, 0.7))));
    _author->setAlignment(side);
    column->addWidget(_author);
    column->addSpacing(2);
    _body = new QLabel(message.body);
    _body->setObjectName(u"bubbleBody"_s);
    _body->setWordWrap(true);
    // Markup typed into a message shows as the characters it is made of.
    _body->setTextFormat(Qt::PlainText);
    _body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _body->setFont(theme.font(TextStyle::bodyMedium));
    _body->setStyleSheet(u"color: %1;"_s.arg(cssColor(ink)));
    _body->setAlignment(side | Qt::AlignTop);
    column->addWidget(_body);
    if (message.createdAt) {
        column->addSpacing(4);
        _when = new QLabel(humanDelta(t, *message.createdAt, Clock::system().wallNow()));
        _when->setObjectName(u"bubbleTime"_s);
        _when->setFont(theme.font(TextStyle::labelSmall));
        _when->setStyleSheet(u"color: %1;"_s.arg(cssColor(TavrikTheme::withOpacity(ink, 0.6))));
        _when->setAlignment(side);
        column->addWidget(_when);
    }
}

// Measures the wrapped text and the two one-line labels, and takes the widest. With widest at 400
// the text has 376 to wrap in: a line of 100 gives 100 + 2 + 24 = 126, while one that fills all
// 376 would give 402 and is cut back to 400.
void TicketBubble::fitTo(int widest) {
    // Before the thread is laid out the width offered can be smaller than the margins; the text is
    // still measured against at least one pixel.
    const int room = std::max(1, widest - 2 * kBubbleAcross);
    const QRect wrapped = _body->fontMetrics().boundingRect(
        QRect(0, 0, room, std::numeric_limits<int>::max() / 2), Qt::TextWordWrap, _body->text());
    int needed = std::max(wrapped.width() + kWrapSlack,
                          _author->fontMetrics().horizontalAdvance(_author->text()));
    if (_when) {
        needed = std::max(needed, _when->fontMetrics().horizontalAdvance(_when->text()));
    }
    const int width = std::min(widest, needed + 2 * kBubbleAcross);
    // The layout is asked to run again only when the width really changed, so repeated fits at one
    // size cost no new pass.
    if (width != _width) {
        _width = width;
        updateGeometry();
    }
}

QSize TicketBubble::sizeHint() const {
    return {_width, heightForWidth(_width)};
}

QSize TicketBubble::minimumSizeHint() const {
    // A bubble fitted to 300 may be squeezed to 96, and one fitted to 60 has 60 as its minimum.
    return {std::min(_width, kNarrowest), heightForWidth(_width)};
}
