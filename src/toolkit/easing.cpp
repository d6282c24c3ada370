/*
 * Computes two cubic easing curves and wraps them as custom QEasingCurve types for Qt animations.
 */
#include "toolkit/easing.h"

namespace easing {

qreal easeOutCubic(qreal t) {
    const qreal rest = 1 - t;
    return 1 - rest * rest * rest;
}

qreal easeInOutCubic(qreal t) {
    if (t < 0.5) {
        return 4 * t * t * t;
    }
    // The halves meet: at 0.5, `rest` is 1 and the result 0.5, as 4 × 0.125 is.
    const qreal rest = 2 - 2 * t;
    return 1 - rest * rest * rest / 2;
}

QEasingCurve easeOutCubicCurve() {
    QEasingCurve curve;
    curve.setCustomType(&easeOutCubic);
    return curve;
}

QEasingCurve easeInOutCubicCurve() {
    QEasingCurve curve;
    curve.setCustomType(&easeInOutCubic);
    return curve;
}

} // namespace easing
