/*
 * A button that paints one icon centred in a square box, over a round state layer and under a
 * focus ring. The setters store a value and ask for a repaint; the colour is looked up at each
 * paint, so a role follows the theme then in force.
 */
#include "toolkit/icon_button.h"

#include "theme/tavrik_theme.h"

#include <QPainter>
#include <QPainterPath>

IconButton::IconButton(const Icon& icon, int iconSize, int boxSize, QWidget* parent)
    : PaintedButton(parent)
    , _icon(icon)
    , _iconSize(iconSize)
    , _boxSize(boxSize) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

IconButton::IconButton(const Icon& icon, int iconSize, QWidget* parent)
    : IconButton(icon, iconSize, iconSize + 16, parent) {}

void IconButton::setIcon(const Icon& icon) {
    _icon = icon;
    update();
}

void IconButton::setColorRole(ThemeColor role) {
    _role = std::move(role);
    // `color` prefers the fixed colour, so a role takes effect only once that is cleared.
    _fixed.reset();
    update();
}

void IconButton::setColor(const QColor& color) {
    _fixed = color;
    update();
}

QColor IconButton::color() const {
    return _fixed ? *_fixed : _role(TavrikTheme::of(this));
}

void IconButton::setLabel(const QString& label) {
    setToolTip(label);
    setAccessibleName(label);
}

QSize IconButton::sizeHint() const {
    return {_boxSize, _boxSize};
}

QSize IconButton::minimumSizeHint() const {
    return sizeHint();
}

void IconButton::paintEvent(QPaintEvent*) {
    const TavrikTheme& theme = TavrikTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(kDisabledOpacity);
    }
    const QColor ink = color();
    // Centred, as a layout may make the widget larger than its box.
    const QRectF box((width() - _boxSize) / 2.0, (height() - _boxSize) / 2.0, _boxSize, _boxSize);
    // The ink's alpha is left out, so a translucent icon colour does not carry its opacity into
    // the highlight.
    const QColor layer = stateLayer(QColor(ink.red(), ink.green(), ink.blue()));
    if (layer.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(layer);
        painter.drawEllipse(box);
    }
    // A box of 40 with an icon of 24 leaves 8 on each side.
    const qreal inset = (_boxSize - _iconSize) / 2.0;
    _icon.paint(painter, box.adjusted(inset, inset, -inset, -inset), ink, layoutDirection());
    if (isFocusVisible()) {
        QPainterPath ring;
        ring.addEllipse(box.adjusted(1, 1, -1, -1));
        paintFocusRing(painter, ring, theme);
    }
}
