#pragma once

#include "toolkit/painted_button.h"

// A card: the theme's card colour, rounded corners (of radius 14 unless set), a 1-wide border in
// the outline-variant colour, no shadow. Give it a layout for its content. When clickable it shows
// hover and press, takes keyboard focus and emits clicked() on a click, Space or Enter; otherwise
// clicks pass to what lies under it.
class Card : public PaintedButton {
    Q_OBJECT
    Q_PROPERTY(qreal radius READ radius WRITE setRadius)

public:
    explicit Card(QWidget* parent = nullptr);

    static constexpr qreal kRadius = 14;

    qreal radius() const { return _radius; }
    void setRadius(qreal radius);

    bool isClickable() const { return _clickable; }
    void setClickable(bool clickable);

    // A card that does nothing on a press only groups what it holds.
    QAccessible::Role accessibleRole() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool _clickable = false;
    qreal _radius = kRadius;
};
