#include "toolkit/card.h"

#include "theme/tavrik_theme.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

Card::Card(QWidget* parent)
    : PaintedButton(parent) {
    setObjectName(QStringLiteral("card"));
    // A button keeps at least its preferred width and exactly its preferred height; a card gives
    // way to a narrow window, down to what its content needs at least, and grows as tall as its
    // rows need when their texts wrap (a fixed height would hold it at its one-width height).
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setClickable(false);
}

void Card::setClickable(bool clickable) {
    _clickable = clickable;
    setFocusPolicy(clickable ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAttribute(Qt::WA_Hover, clickable);
    update();
}

void Card::setRadius(qreal radius) {
    _radius = radius;
    update();
}

QAccessible::Role Card::accessibleRole() const {
    return _clickable ? PaintedButton::accessibleRole() : QAccessible::Grouping;
}

bool Card::hitButton(const QPoint& pos) const {
    return _clickable && rect().contains(pos);
}

void Card::keyPressEvent(QKeyEvent* event) {
    if (!_clickable) {
        event->ignore();
        return;
    }
    PaintedButton::keyPressEvent(event);
}

void Card::paintEvent(QPaintEvent*) {
    const TavrikTheme& theme = TavrikTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The border's centre line half a pixel inside, so the 1-wide line stays crisp.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, _radius, _radius);
    painter.fillPath(shape, theme.cardColor);
    if (_clickable) {
        painter.fillPath(shape, stateLayer(theme.colors.onSurface));
    }
    painter.setPen(QPen(theme.colors.outlineVariant, 1));
    painter.drawPath(shape);
    if (_clickable && isFocusVisible()) {
        QPainterPath ring;
        ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), _radius - 0.5, _radius - 0.5);
        paintFocusRing(painter, ring, theme);
    }
}
