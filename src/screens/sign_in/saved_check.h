#pragma once

#include "toolkit/painted_button.h"
#include "toolkit/themed_label.h"

class QAbstractButton;

// A confirmation box: a rounded square, filled with the primary colour and a check mark when
// ticked; Space, Enter or a click toggles it.
class SavedCheck : public PaintedButton {
    Q_OBJECT

public:
    static constexpr int kSize = 22;

    explicit SavedCheck(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A text beside a box that ticks the box too, wrapped to as many lines as it needs.
class ClickableLabel : public ThemedLabel {
    Q_OBJECT

public:
    ClickableLabel(QAbstractButton* box, QWidget* parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QAbstractButton* _box;
};
