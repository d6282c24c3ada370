/*
 * Works out banner colours: a translucent tint is flattened onto the theme's surface, and ink is
 * adjusted until it reads on the result. legibleOn() relies on contrastRatio(), which compares
 * luminances and ignores alpha, so the card passed in should already be opaque.
 */
#include "widgets/banner_surface.h"

#include "theme/tavrik_theme.h"

#include <algorithm>
#include <cmath>

QColor bannerSurface(const QWidget* context, const QColor& tint) {
    return bannerSurface(TavrikTheme::of(context), tint);
}

QColor bannerSurface(const TavrikTheme& theme, const QColor& tint) {
    return blendOver(tint, theme.colors.surface);
}

// Black at alpha 0.16 over white gives 0.84 in each channel.
QColor blendOver(const QColor& tint, const QColor& ground) {
    const qreal a = tint.alphaF();
    return QColor::fromRgbF(tint.redF() * a + ground.redF() * (1 - a),
                            tint.greenF() * a + ground.greenF() * (1 - a),
                            tint.blueF() * a + ground.blueF() * (1 - a), 1.0);
}

namespace {

constexpr qreal kLegibleRatio = 4.5;

// Channels are made linear before they are weighted, as sRGB values are not proportional to light.
qreal luminance(const QColor& color) {
    const auto channel = [](qreal c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

} // namespace

// The order of the colours does not matter. Adding 0.05 keeps the divisor above zero: white on
// black is 1.05 / 0.05 = 21.
qreal contrastRatio(const QColor& a, const QColor& b) {
    const qreal first = luminance(a);
    const qreal second = luminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// Moves in steps of 5% and stops at the first that reads. Grey 0.6 on white has a ratio of about
// 2.8; the fifth step, 0.45, is the first to reach 4.5.
QColor legibleOn(const QColor& ink, const QColor& card) {
    if (contrastRatio(ink, card) >= kLegibleRatio) {
        return ink;
    }
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    // The two ratios multiply to 21, so the larger is at least 4.58 and the target itself always
    // reads.
    const QColor target = contrastRatio(black, card) > contrastRatio(white, card) ? black : white;
    constexpr int kSteps = 20;
    for (int step = 1; step < kSteps; ++step) {
        const qreal t = qreal(step) / kSteps;
        const QColor mixed =
            QColor::fromRgbF(ink.redF() + (target.redF() - ink.redF()) * t,
                             ink.greenF() + (target.greenF() - ink.greenF()) * t,
                             ink.blueF() + (target.blueF() - ink.blueF()) * t, ink.alphaF());
        if (contrastRatio(mixed, card) >= kLegibleRatio) {
            return mixed;
        }
    }
    return target;
}

QList<BannerShadow> bannerShadow() {
    // Black in either theme: a shadow darkens whatever lies under it.
    static const QColor shade = QColor::fromRgbF(0, 0, 0, 0.16);
    return {BannerShadow{shade, QPointF(0, 3), 10}};
}
