#include "toolkit/linear_progress.h"

#include "toolkit/easing.h"
#include "toolkit/motion.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>

namespace {

constexpr int kEaseMs = 200;

} // namespace

LinearProgress::LinearProgress(int height, QWidget* parent)
    : QWidget(parent)
    , _height(height)
    , _motion(new QVariantAnimation(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(height);
    _motion->setDuration(kEaseMs);
    _motion->setEasingCurve(easing::easeOutCubicCurve());
    connect(_motion, &QVariantAnimation::valueChanged, this, [this](const QVariant& shown) {
        _shown = shown.toDouble();
        update();
    });
}

void LinearProgress::setValue(double value) {
    value = std::clamp(value, 0.0, 1.0);
    if (value == _value) {
        return;
    }
    _value = value;
    _motion->stop();
    if (!Motion::enabled() || !isVisible()) {
        _shown = value;
        update();
        return;
    }
    _motion->setStartValue(_shown);
    _motion->setEndValue(value);
    _motion->start();
}

void LinearProgress::setColor(std::optional<QColor> color) {
    _color = color;
    update();
}

QColor LinearProgress::fillColor() const {
    return _color.value_or(TavrikTheme::of(this).colors.primary);
}

QColor LinearProgress::trackColor() const {
    return TavrikTheme::of(this).colors.surfaceContainerHighest();
}

QSize LinearProgress::sizeHint() const {
    return {160, _height};
}

QSize LinearProgress::minimumSizeHint() const {
    return {_height, _height};
}

void LinearProgress::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = rect();
    const qreal radius = track.height() / 2;
    QPainterPath trackShape;
    trackShape.addRoundedRect(track, radius, radius);
    painter.fillPath(trackShape, trackColor());
    const qreal width = track.width() * _shown;
    if (width <= 0) {
        return;
    }
    QRectF fill(track.left(), track.top(), width, track.height());
    if (layoutDirection() == Qt::RightToLeft) {
        fill.moveRight(track.right());
    }
    // The fill keeps inside the track's rounded ends.
    QPainterPath fillShape;
    fillShape.addRoundedRect(fill, std::min(radius, width / 2), radius);
    painter.fillPath(fillShape.intersected(trackShape), fillColor());
}
