#include "toolkit/toggle_switch.h"

#include "theme/tavrik_theme.h"
#include "toolkit/easing.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {

constexpr int kDurationMs = 150;

QColor mix(const QColor& from, const QColor& to, qreal t) {
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t,
                            from.greenF() + (to.greenF() - from.greenF()) * t,
                            from.blueF() + (to.blueF() - from.blueF()) * t,
                            from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}

} // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent)
    : PaintedButton(parent)
    , _animation(new QVariantAnimation(this)) {
    setCheckable(true);
    setObjectName(QStringLiteral("toggle-switch"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    _animation->setDuration(kDurationMs);
    _animation->setEasingCurve(easing::easeOutCubicCurve());
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _position = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::toggled, this, &ToggleSwitch::_onToggled);
}

void ToggleSwitch::setChecked(bool checked, bool animated) {
    _animateNext = animated;
    QAbstractButton::setChecked(checked);
    _animateNext = true;
}

QSize ToggleSwitch::sizeHint() const {
    return kSize;
}

QSize ToggleSwitch::minimumSizeHint() const {
    return kSize;
}

QPointF ToggleSwitch::knobCenter(qreal position, Qt::LayoutDirection direction) {
    const qreal start = kTrack.left() + kTrack.height() / 2;
    const qreal end = kTrack.right() - kTrack.height() / 2;
    const qreal x = direction == Qt::RightToLeft ? end - (end - start) * position
                                                 : start + (end - start) * position;
    return {x, kTrack.center().y()};
}

void ToggleSwitch::_onToggled(bool checked) {
    const qreal target = checked ? 1.0 : 0.0;
    _animation->stop();
    if (_animateNext && isVisible()) {
        _animation->setStartValue(_position);
        _animation->setEndValue(target);
        _animation->start();
    } else {
        _position = target;
        update();
    }
}

bool ToggleSwitch::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    const TavrikTheme& theme = TavrikTheme::of(this);
    const ColorScheme& c = theme.colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(kDisabledOpacity);
    }
    // The widget is drawn at its fixed size at the start of whatever room it is given.
    const QPointF offset(0, (height() - kSize.height()) / 2.0);
    painter.translate(offset);

    const qreal radius = kTrack.height() / 2;
    const QColor track = mix(c.outlineVariant, TavrikTheme::withOpacity(c.primary, 0.3), _position);
    painter.setPen(Qt::NoPen);
    painter.setBrush(track);
    painter.drawRoundedRect(kTrack, radius, radius);

    const QColor knob = mix(c.onSurfaceVariant, c.primary, _position);
    const QPointF center = knobCenter(_position, layoutDirection());
    const QColor halo = stateLayer(knob);
    if (halo.alpha() > 0) {
        painter.setBrush(halo);
        painter.drawEllipse(center, radius + 2, radius + 2);
    }
    painter.setBrush(knob);
    painter.drawEllipse(center, kKnobRadius, kKnobRadius);

    if (isFocusVisible()) {
        QPainterPath ring;
        const QRectF around = kTrack.adjusted(-2.5, -2.5, 2.5, 2.5);
        ring.addRoundedRect(around, around.height() / 2, around.height() / 2);
        paintFocusRing(painter, ring, theme);
    }
}
