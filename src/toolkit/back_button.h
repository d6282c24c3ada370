#pragma once

#include "toolkit/painted_button.h"

// The top bar's back action: an arrow pointing to the reading direction's start (left, or right
// in a right-to-left layout), on a round hover and press highlight, ringed like every other
// control when the keyboard brings it focus. A page that closes rather than goes back (a
// full-screen dialog) shows a cross instead.
class BackButton : public PaintedButton {
    Q_OBJECT

public:
    enum class Shape { arrow, cross };

    explicit BackButton(QWidget* parent = nullptr);

    Shape shape() const { return _shape; }
    void setShape(Shape shape);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Shape _shape = Shape::arrow;
};
