#pragma once

#include "toolkit/painted_button.h"

class QVariantAnimation;

// An on/off switch: the knob slides to the end edge when on (the left in right to left). Click,
// Space and Enter toggle it and emit toggled(); give it an accessible name from the label next to
// it.
class ToggleSwitch : public PaintedButton {
    Q_OBJECT

public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    using QAbstractButton::setChecked;
    // Without `animated` the knob jumps (for state restored when a screen is built).
    void setChecked(bool checked, bool animated);

    // How far the knob has travelled from the off position, 0..1 (drawn state).
    qreal knobPosition() const { return _position; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Geometry, shared with the tests that sample the drawing.
    static constexpr QSize kSize{52, 32};
    static constexpr QRectF kTrack{4, 4, 44, 24};
    static constexpr qreal kKnobRadius = 9;

    // Centre of the knob at `position` (0 off .. 1 on) for `direction`.
    static QPointF knobCenter(qreal position, Qt::LayoutDirection direction);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void _onToggled(bool checked);

    QVariantAnimation* _animation;
    qreal _position = 0;
    bool _animateNext = true;
};
