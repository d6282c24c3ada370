#include "toolkit/back_button.h"

#include "theme/tavrik_theme.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kSize = 40;
} // namespace

BackButton::BackButton(QWidget* parent)
    : PaintedButton(parent) {}

void BackButton::setShape(Shape shape) {
    _shape = shape;
    update();
}

QSize BackButton::sizeHint() const {
    return {kSize, kSize};
}

void BackButton::paintEvent(QPaintEvent*) {
    const TavrikTheme& theme = TavrikTheme::of(this);
    const QColor ink = theme.colors.onSurface;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    const QRectF circle(QPointF((width() - side) / 2.0, (height() - side) / 2.0),
                        QSizeF(side, side));
    // Hover and press tint the circle; focus is the ring alone, which a faint tint of the ink
    // could never be against the page.
    const QColor layer = stateLayer(ink);
    if (layer.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(layer);
        painter.drawEllipse(circle);
    }
    if (isFocusVisible()) {
        QPainterPath ring;
        ring.addEllipse(circle.adjusted(1, 1, -1, -1));
        paintFocusRing(painter, ring, theme);
    }
    // An arrow 16 wide in the middle, drawn pointing left and mirrored for right to left; or a
    // cross 12 wide.
    painter.translate(circle.center());
    if (isRightToLeft()) {
        painter.scale(-1, 1);
    }
    QPen pen(isEnabled() ? ink : TavrikTheme::withOpacity(ink, 0.38), 2.0);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (_shape == Shape::cross) {
        painter.drawLine(QPointF(-6, -6), QPointF(6, 6));
        painter.drawLine(QPointF(6, -6), QPointF(-6, 6));
        return;
    }
    QPainterPath arrow;
    arrow.moveTo(8, 0);
    arrow.lineTo(-8, 0);
    arrow.moveTo(-1, -7);
    arrow.lineTo(-8, 0);
    arrow.lineTo(-1, 7);
    painter.drawPath(arrow);
}
