/*
 * Handles the geometry, hover tracking and shared paint layers of a round power button, leaving
 * its look to subclasses. Everything is measured from the face's side and the subclass's glow
 * margin, so size, hit area, press layer and focus ring stay aligned.
 */
#include "screens/connect/abstract_power_button.h"

#include <QHoverEvent>
#include <QPainter>
#include <QPainterPath>

// glowMargin() is pure virtual and must not be called from here; the size is left to sizeHint(),
// which the fixed policy makes binding.
AbstractPowerButton::AbstractPowerButton(TunnelState state, int faceSide, QWidget* parent)
    : PaintedButton(parent)
    , _state(state)
    , _faceSide(faceSide) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void AbstractPowerButton::setState(TunnelState state) {
    if (state == _state) {
        return;
    }
    // Stored before the hook runs, so an override reads the new state.
    _state = state;
    stateChanged();
}

QRect AbstractPowerButton::faceRect() const {
    const int margin = glowMargin();
    return {margin, margin, _faceSide, _faceSide};
}

QSize AbstractPowerButton::sizeHint() const {
    // A face of 100 with a margin of 20 gives a widget 140 wide and high.
    const int side = _faceSide + 2 * glowMargin();
    return {side, side};
}

QSize AbstractPowerButton::minimumSizeHint() const {
    return sizeHint();
}

void AbstractPowerButton::paintPressLayer(QPainter& painter, const QColor& ink) const {
    const QColor layer = _pointerOver || isDown() ? stateLayer(ink) : QColor(Qt::transparent);
    if (layer.alpha() == 0) {
        return;
    }
    const qreal radius = _faceSide / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(layer);
    painter.drawEllipse(QRectF(faceRect()).center(), radius, radius);
}

void AbstractPowerButton::paintFaceFocusRing(QPainter& painter, const TavrikTheme& theme) const {
    if (!isFocusVisible()) {
        return;
    }
    const qreal radius = _faceSide / 2.0 + kFocusRingWidth;
    QPainterPath ring;
    ring.addEllipse(QRectF(faceRect()).center(), radius, radius);
    paintFocusRing(painter, ring, theme);
}

bool AbstractPowerButton::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        // Hover events cover the whole widget, glow room included, so the position is tested on
        // every move.
        _setPointerOver(hitButton(static_cast<QHoverEvent*>(event)->position().toPoint()));
        break;
    case QEvent::HoverLeave:
        _setPointerOver(false);
        break;
    default:
        break;
    }
    return PaintedButton::event(event);
}

void AbstractPowerButton::_setPointerOver(bool over) {
    // Set on every call, so a button disabled under the pointer loses the hand at the next move.
    setCursor(over && isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (over != _pointerOver) {
        _pointerOver = over;
        update();
    }
}

bool AbstractPowerButton::hitButton(const QPoint& pos) const {
    return faceRect().contains(pos);
}
