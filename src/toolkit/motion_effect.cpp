/*
 * Paints a snapshot of its source with the opacity, scale and offset last set.
 */
#include "toolkit/motion_effect.h"

#include <QPainter>

MotionEffect::MotionEffect(QObject* parent)
    : QGraphicsEffect(parent) {}

void MotionEffect::setOpacity(qreal opacity) {
    _opacity = opacity;
    update();
}

void MotionEffect::setScale(qreal scale) {
    _scale = scale;
    update();
}

void MotionEffect::setOffset(QPointF offset) {
    if (offset == _offset) {
        return;
    }
    _offset = offset;
    // The offset changes the bounding rectangle, so a plain update() would not be enough.
    updateBoundingRect();
}

QRectF MotionEffect::boundingRectFor(const QRectF& rect) const {
    return rect.united(rect.translated(_offset));
}

void MotionEffect::draw(QPainter* painter) {
    QPoint origin;
    const QPixmap snapshot = sourcePixmap(Qt::LogicalCoordinates, &origin, NoPad);
    if (snapshot.isNull()) {
        return;
    }
    const QRectF area(origin, snapshot.deviceIndependentSize());
    const QPointF centre = area.center();
    painter->save();
    painter->setOpacity(painter->opacity() * _opacity);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Points pass through these steps from last to first: with the centre at (50, 20), scale 0.5
    // and no offset, (0, 0) lands on (25, 10) and the centre stays put.
    painter->translate(_offset + centre);
    painter->scale(_scale, _scale);
    painter->translate(-centre);
    painter->drawPixmap(origin, snapshot);
    painter->restore();
}
