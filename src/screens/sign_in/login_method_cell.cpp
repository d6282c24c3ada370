/*
 * Paints a button by hand: a rounded box, a state layer over it, then an icon and a label centred
 * as one group. One helper cuts the label to the width, and both the painting and the tooltip use
 * it, so they agree on whether any text is missing. A new label and a resize are the two moments
 * that recompute the tooltip; painting changes no state.
 */
#include "screens/sign_in/login_method_cell.h"

#include "screens/sign_in/sign_in_form.h"
#include "theme/tavrik_theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include <cmath>

namespace {

constexpr int kMethodCellHeight = 52;
constexpr int kIcon = 20;
constexpr int kGap = 8;

} // namespace

LoginMethodCell::LoginMethodCell(const QString& objectName, const Icon& icon, QWidget* parent)
    : PaintedButton(parent)
    , _icon(icon) {
    setObjectName(objectName);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kMethodCellHeight);
}

void LoginMethodCell::setLabel(const QString& label) {
    setText(label);
    setAccessibleName(label);
    _updateToolTip();
    update();
}

QSize LoginMethodCell::sizeHint() const {
    return {120, kMethodCellHeight};
}

QSize LoginMethodCell::minimumSizeHint() const {
    return {60, kMethodCellHeight};
}

void LoginMethodCell::resizeEvent(QResizeEvent* event) {
    PaintedButton::resizeEvent(event);
    // The width decides where the label is cut, so a tooltip set for the old width may no longer
    // fit.
    _updateToolTip();
}

void LoginMethodCell::paintEvent(QPaintEvent*) {
    const TavrikTheme& theme = TavrikTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(0.5);
    }
    // Half a pixel in on each side puts the one-pixel outline on pixel centres, so it is drawn
    // sharp and not clipped at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 12, 12);
    painter.fillPath(shape, fieldOnCard(theme));
    painter.fillPath(shape, stateLayer(theme.colors.onSurface));
    painter.setPen(QPen(theme.colors.outlineVariant, 1));
    painter.drawPath(shape);

    const QFont font = theme.font(TextStyle::labelLarge, 600);
    const QFontMetricsF metrics(font, this);
    const QString shown = _shownLabel();
    const qreal contentWidth = kIcon + kGap + metrics.horizontalAdvance(shown);
    // Icon, gap and text are centred together. In a cell 200 wide with a 72 wide label the content
    // is 100, so the icon starts at 50 and the text at 78.
    const qreal start = (width() - contentWidth) / 2;
    const QRect iconBox(int(std::lround(start)), (height() - kIcon) / 2, kIcon, kIcon);
    const QRectF textBox(start + kIcon + kGap, 0, contentWidth - kIcon - kGap + 1, height());
    // The boxes above are worked out left to right; visualRect() mirrors them for a right-to-left
    // layout.
    const Qt::LayoutDirection direction = layoutDirection();
    _icon.paint(painter, QStyle::visualRect(direction, rect(), iconBox), theme.colors.primary);
    painter.setFont(font);
    painter.setPen(theme.colors.onSurface);
    painter.drawText(QStyle::visualRect(direction, rect(), textBox.toAlignedRect()),
                     Qt::AlignVCenter | Qt::AlignLeading, shown);
    if (isFocusVisible()) {
        QPainterPath ring;
        ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 11.5, 11.5);
        paintFocusRing(painter, ring, theme);
    }
}

QString LoginMethodCell::_shownLabel() const {
    // This has to be the font paintEvent() draws with, or the cut would not match the painted
    // text.
    const QFontMetricsF metrics(TavrikTheme::of(this).font(TextStyle::labelLarge, 600), this);
    // The 24 leaves 12 on each side of the centred group: a cell 200 wide has 200 - 24 - 20 - 8 =
    // 148 for the text.
    return metrics.elidedText(text(), Qt::ElideRight, width() - 24.0 - kIcon - kGap);
}

void LoginMethodCell::_updateToolTip() {
    // A label cut short is there whole as the tooltip.
    setToolTip(_shownLabel() == text() ? QString() : text());
}
