/*
 * Draws a rounded progress bar and reports its value to assistive technology. setValue keeps two
 * numbers: the target, which value() and the accessible interface give at once, and the drawn
 * share, which the animation moves towards the target and paintEvent turns into a width. With
 * motion off or the bar not visible, the drawn share jumps straight to the target.
 */
#include "toolkit/linear_progress.h"

#include "toolkit/accessible_controls.h"
#include "toolkit/easing.h"
#include "toolkit/motion.h"

#include <QAccessibleWidget>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kEaseMs = 200;

// The value in whole hundredths, as assistive technology reads and is told it.
int percentOf(double value) {
    // Rounded, not cut off: 0.29 * 100 comes out just below 29 in binary floating point and would
    // otherwise read as 28.
    return static_cast<int>(std::lround(value * 100));
}

// A progress bar with its value, in per cent, named by its host.
class LinearProgressAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit LinearProgressAccessible(LinearProgress* bar)
        : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    // The value interface is a second base class, so its pointer has to come from this cast; the
    // base class alone would offer no value.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) {
            return static_cast<QAccessibleValueInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text which) const override {
        if (which == QAccessible::Value) {
            return QLocale().toString(percentOf(_bar()->value())) + QLocale().percent();
        }
        return spokenText(QAccessibleWidget::text(which));
    }

    QVariant currentValue() const override { return percentOf(_bar()->value()); }
    // Read only: a value that assistive technology tries to set is dropped.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    LinearProgress* _bar() const { return static_cast<LinearProgress*>(widget()); }
};

// Null for any other object lets Qt go on looking for an interface elsewhere.
QAccessibleInterface* linearProgressFactory(const QString&, QObject* object) {
    if (auto* bar = qobject_cast<LinearProgress*>(object)) {
        return new LinearProgressAccessible(bar);
    }
    return nullptr;
}

} // namespace

LinearProgress::LinearProgress(int height, QWidget* parent)
    : QWidget(parent)
    , _height(height)
    , _motion(new QVariantAnimation(this)) {
    // The static's initialiser runs once, so later bars do not install the factory again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(linearProgressFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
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
    // Taken before _value changes. From 0.501 to 0.504 both round to 50 and nothing is told; from
    // 0.504 to 0.506 it becomes 51 and is.
    const int before = percentOf(_value);
    _value = value;
    // Told as it passes a whole per cent, not at every step of a fine-grained feed.
    if (percentOf(value) != before && QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, percentOf(value));
        QAccessible::updateAccessibility(&event);
    }
    // Stopped first, so that an ease still running cannot overwrite a share set directly below.
    _motion->stop();
    if (!Motion::enabled() || !isVisible()) {
        _shown = value;
        update();
        return;
    }
    // Starts from what is drawn, not from the old target: if 0.35 is drawn on the way to 0.5 and
    // 0.8 arrives, the bar runs on from 0.35 without a jump.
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
    // A fill 4 wide in a bar 8 high gets corners 2 wide and 4 high, which would stick out past the
    // track's rounder end; the intersection cuts that off.
    fillShape.addRoundedRect(fill, std::min(radius, width / 2), radius);
    painter.fillPath(fillShape.intersected(trackShape), fillColor());
}
