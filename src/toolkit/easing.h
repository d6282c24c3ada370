#pragma once

#include <QEasingCurve>

// The curves the screens' animations use, for t in 0..1.
namespace easing {

// Fast start, gentle stop: 1 − (1 − t)³.
qreal easeOutCubic(qreal t);
// Gentle at both ends: 4t³ for t < 0.5, else 1 − (2 − 2t)³ / 2.
qreal easeInOutCubic(qreal t);

QEasingCurve easeOutCubicCurve();
QEasingCurve easeInOutCubicCurve();

} // namespace easing
