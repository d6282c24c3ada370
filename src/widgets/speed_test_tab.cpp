/*
 * Paints one checkable tab and turns arrow keys into steps for its host. The checked state drives
 * the ink, the indicator bar and the selected state told to assistive technology. The tab does not
 * know its neighbours: it hands onArrow a step of 1 or -1, and the host decides what to select.
 */
#include "widgets/speed_test_tab.h"

#include "theme/tavrik_theme.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

SpeedTestTab::SpeedTestTab(QWidget* parent)
    : PaintedButton(parent) {
    setCheckable(true);
    // Checking one tab unchecks the others under the same parent.
    setAutoExclusive(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
}

void SpeedTestTab::addAccessibleStates(QAccessible::State& state) const {
    state.selectable = true;
    state.selected = isChecked();
}

QSize SpeedTestTab::sizeHint() const {
    const QFontMetrics metrics(_font());
    // Leaves 24 on each side of the label, more than the indicator's overhang of 8.
    return {metrics.horizontalAdvance(text()) + 48, kHeight};
}

void SpeedTestTab::paintEvent(QPaintEvent*) {
    const TavrikTheme& theme = TavrikTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = isChecked() ? theme.colors.primary : theme.colors.onSurfaceVariant;
    const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
    QPainterPath shape;
    shape.addRoundedRect(area, 10, 10);
    painter.fillPath(shape, stateLayer(ink));
    painter.setFont(_font());
    painter.setPen(ink);
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (isChecked()) {
        const int textWidth = QFontMetrics(_font()).horizontalAdvance(text());
        // The bar overhangs the label by 8 on each side but stays 4 from the tab's edges: with
        // width 100 and text 90 it is min(92, 106) = 92, starting at 4.
        const qreal line = std::min<qreal>(width() - 8, textWidth + 16);
        const QRectF indicator((width() - line) / 2, height() - 3, line, 3);
        QPainterPath bar;
        bar.addRoundedRect(indicator, 1.5, 1.5);
        painter.fillPath(bar, theme.colors.primary);
    }
    if (isFocusVisible()) {
        paintFocusRing(painter, shape, theme);
    }
}

void SpeedTestTab::keyPressEvent(QKeyEvent* event) {
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    if ((event->key() == Qt::Key_Right || event->key() == Qt::Key_Left) && onArrow) {
        // Forward follows the reading direction: in a right-to-left layout Left gives false !=
        // true, so the step is 1, and Right gives -1. With no handler set, arrows go to the base
        // class like other keys.
        const bool forward = (event->key() == Qt::Key_Right) != rtl;
        onArrow(forward ? 1 : -1);
        return;
    }
    PaintedButton::keyPressEvent(event);
}

QFont SpeedTestTab::_font() const {
    return TavrikTheme::of(this).font(TextStyle::titleSmall, 600);
}
