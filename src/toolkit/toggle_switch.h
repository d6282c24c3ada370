#pragma once

#include "toolkit/painted_button.h"

// An on/off switch: the knob slides to the end edge when on (the left in right to left). Click,
// Space and Enter toggle it and emit toggled(); give it an accessible name from the label next to
// it. The knob's travel is checkedProgress().
class ToggleSwitch : public PaintedButton {
    Q_OBJECT

public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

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
};
