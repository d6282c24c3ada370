#include "screens/support/form_drop_down.h"

#include "theme/tavrik_theme.h"
#include "toolkit/bindings.h"
#include "toolkit/icon.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace {

constexpr int kFieldHeight = 48;
constexpr int kFieldPadding = 16;
constexpr int kArrowSize = 24;

} // namespace

FormDropDown::FormDropDown(QWidget* parent)
    : QComboBox(parent) {
    setAttribute(Qt::WA_Hover);
    setMinimumHeight(kFieldHeight);
    bindTheme(this, [this](const TavrikTheme& theme) { _applyTheme(theme); });
    if (QWidget* popup = view()->parentWidget()) {
        popup->installEventFilter(this);
    }
    // Installed after the list's own filter, so this one sees its keys first.
    view()->installEventFilter(this);
    _foldClosedList();
}

bool FormDropDown::eventFilter(QObject* watched, QEvent* event) {
    QWidget* popup = view()->parentWidget();
    if (watched == view() && event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel) && popup &&
        popup->isVisible()) {
        // Escape closes the open list and nothing more: left to the list, it closes it before the
        // window's shortcuts are asked, and the window's Escape then closes the page as well.
        event->accept();
        hidePopup();
        return true;
    }
    if (watched == popup && event->type() == QEvent::Hide) {
        _foldClosedList();
    } else if (watched == view() && event->type() == QEvent::Resize && popup &&
               !popup->isVisible() && !view()->size().isEmpty()) {
        // Laid out while closed (its first polish): folded once that layout is done.
        QMetaObject::invokeMethod(
            this, [this] { _foldClosedList(); }, Qt::QueuedConnection);
    }
    return QComboBox::eventFilter(watched, event);
}

void FormDropDown::_foldClosedList() {
    QWidget* popup = view()->parentWidget();
    if (popup && popup->isVisible()) {
        return;
    }
    view()->resize(0, 0);
    // A layout that saw no change since it last ran would leave the list folded.
    if (popup && popup->layout()) {
        popup->layout()->invalidate();
    }
}

void FormDropDown::_applyTheme(const TavrikTheme& theme) {
    const ColorScheme& c = theme.colors;
    const QString sheet =
        u"QComboBox QAbstractItemView { background: %1; color: %2; border: 1px solid %3;"
        " border-radius: 8px; padding: 4px; outline: none;"
        " selection-background-color: %4; selection-color: %2; }"_s.arg(
            theme.cardColor.name(), c.onSurface.name(), c.outlineVariant.name(),
            TavrikTheme::withOpacity(c.primary, 0.16).name(QColor::HexArgb));
    // A new style sheet changes the palette, which would bring us back here.
    if (styleSheet() != sheet) {
        setStyleSheet(sheet);
    }
}

void FormDropDown::paintEvent(QPaintEvent*) {
    const TavrikTheme& theme = TavrikTheme::of(this);
    const ColorScheme& c = theme.colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(0.38);
    }
    const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setBrush(theme.fieldFill);
    const bool focused = hasFocus() && isEnabled();
    const QColor outline = focused ? c.primary : underMouse() ? c.onSurface : c.outlineVariant;
    painter.setPen(QPen(outline, focused ? 1.5 : 1));
    painter.drawRoundedRect(frame, 12, 12);
    // The arrow at the row's end edge, its 16-wide glyph inset by the field's padding.
    const bool rtl = isRightToLeft();
    const qreal inset = kFieldPadding - (kArrowSize - 16) / 2.0;
    const QRectF arrow(rtl ? rect().left() + inset : rect().right() + 1 - inset - kArrowSize,
                       rect().center().y() + 0.5 - kArrowSize / 2.0, kArrowSize, kArrowSize);
    Icon(u"expand_more"_s, IconStyle::filled).paint(painter, arrow, c.onSurfaceVariant);
    const int arrowRoom = kFieldPadding + kArrowSize + 4;
    const QRect text =
        rect().adjusted(rtl ? arrowRoom : kFieldPadding, 0, rtl ? -kFieldPadding : -arrowRoom, 0);
    painter.setPen(c.onSurface);
    painter.setFont(font());
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(currentText(), Qt::ElideRight, text.width()));
}
