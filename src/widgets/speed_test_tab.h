#pragma once

#include "toolkit/painted_button.h"

#include <functional>

// A tab of the speed test's bar under the title: its label, an indicator under the label while
// selected, the state layer on hover and press, a ring for keyboard focus. Left and Right move to
// the other tab.
class SpeedTestTab : public PaintedButton {
    Q_OBJECT

public:
    static constexpr int kHeight = 48;

    explicit SpeedTestTab(QWidget* parent = nullptr);

    std::function<void(int delta)> onArrow;

    QAccessible::Role accessibleRole() const override { return QAccessible::PageTab; }
    void addAccessibleStates(QAccessible::State& state) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QFont _font() const;
};
