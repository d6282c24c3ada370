#pragma once

#include "screens/lock/pin_entry.h"

#include <QWidget>

#include <array>

class QVariantAnimation;

// The row of six dots that fill as digits are typed, and shift aside after a wrong PIN.
class PinDots : public QWidget {
    Q_OBJECT

public:
    static constexpr int kDot = 14;
    static constexpr int kGap = 6;
    static constexpr int kShift = 8;

    explicit PinDots(QWidget* parent = nullptr);

    int filledCount() const { return _filled; }
    void setFilled(int count);
    void setShifted(bool shifted);

    // The centre of dot `index` when not shifted.
    static QPointF dotCenter(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _animate(QVariantAnimation* animation, qreal& value, qreal target);

    std::array<qreal, PinEntry::kMaxDigits> _fill{};
    std::array<QVariantAnimation*, PinEntry::kMaxDigits> _fillAnimations{};
    QVariantAnimation* _shakeAnimation;
    qreal _offset = 0;
    int _filled = 0;
};
