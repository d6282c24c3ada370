/*
 * Draws the PIN dots and animates two things: how full each dot is and how far the row is shifted.
 * The setters pass a target to _animate, whose animations write _fill and _offset step by step and
 * ask for a repaint; paintEvent just draws the current values.
 */
#include "screens/lock/pin_dots.h"

#include "theme/tavrik_theme.h"
#include "toolkit/easing.h"
#include "toolkit/motion.h"

#include <QPainter>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

PinDots::PinDots(QWidget* parent)
    : QWidget(parent) {
    setObjectName(u"pin-dots"_s);
    // Room for the shift on both sides keeps the resting row centred.
    setFixedSize(PinEntry::kMaxDigits * (kDot + 2 * kGap) + 2 * kShift, kDot + 4);
    for (std::size_t i = 0; i < _fill.size(); ++i) {
        auto* animation = new QVariantAnimation(this);
        animation->setDuration(120);
        animation->setEasingCurve(easing::easeOutCubicCurve());
        connect(animation, &QVariantAnimation::valueChanged, this, [this, i](const QVariant& v) {
            _fill[i] = v.toReal();
            update();
        });
        _fillAnimations[i] = animation;
    }
    _shakeAnimation = new QVariantAnimation(this);
    _shakeAnimation->setDuration(100);
    _shakeAnimation->setEasingCurve(easing::easeOutCubicCurve());
    connect(_shakeAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _offset = v.toReal();
        update();
    });
}

void PinDots::setFilled(int count) {
    _filled = count;
    for (std::size_t i = 0; i < _fill.size(); ++i) {
        // With count 4, dots 0 to 3 head for 1.0 and dots 4 and 5 for 0.0.
        _animate(_fillAnimations[i], _fill[i], static_cast<int>(i) < count ? 1.0 : 0.0);
    }
}

void PinDots::setShifted(bool shifted) {
    _animate(_shakeAnimation, _offset, shifted ? kShift : 0.0);
}

QPointF PinDots::dotCenter(int index) {
    // The centres are 14 + 2 * 6 = 26 apart: dot 0 is at x = 8 + 6 + 7 = 21, dot 1 at 47, dot 5 at
    // 151.
    return {kShift + kGap + index * (kDot + 2 * kGap) + kDot / 2.0, 2 + kDot / 2.0};
}

void PinDots::paintEvent(QPaintEvent*) {
    const TavrikTheme& theme = TavrikTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < PinEntry::kMaxDigits; ++i) {
        const QPointF centre = dotCenter(i) + QPointF(_offset, 0);
        const qreal radius = kDot / 2.0;
        const qreal fill = _fill[static_cast<std::size_t>(i)];
        if (fill > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(TavrikTheme::withOpacity(theme.colors.primary, fill));
            painter.drawEllipse(centre, radius, radius);
        }
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(theme.colors.outline, 1.5));
        // The outline is 1.5 wide and drawn on its centre line, so the radius shrinks by half of
        // that: 6.25 + 0.75 meets the fill's edge at 7.
        painter.drawEllipse(centre, radius - 0.75, radius - 0.75);
    }
}

void PinDots::_animate(QVariantAnimation* animation, qreal& value, qreal target) {
    // Stopped first, so an earlier run cannot overwrite the value set below. A new run starts from
    // the current value, so a change midway does not jump.
    animation->stop();
    // With motion off or the widget hidden, the value goes straight to its target.
    if (!Motion::enabled() || !isVisible()) {
        value = target;
        update();
        return;
    }
    animation->setStartValue(value);
    animation->setEndValue(target);
    animation->start();
}
