#include "screens/connect/glow_image.h"

#include "toolkit/blur.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// A blurred copy may be this much smaller than the result while its sigma stays at least
// kMinReducedSigma pixels; past this side the box blur's column passes leave the cache, so a
// larger copy is reduced further whatever its sigma.
constexpr qreal kMinReducedSigma = 2.0;
constexpr int kMaxReduction = 8;
constexpr int kMaxBlurSide = 128;

// The blur helper's radius whose Gaussian has standard deviation `sigma` (pixels).
qreal radiusForSigma(qreal sigma) {
    return std::max(0.0, (sigma - 0.5) / 0.57735);
}

} // namespace

QImage glowImage(qreal reach, qreal sigma, qreal devicePixelRatio,
                 const std::function<void(QPainter&)>& draw) {
    // An even side keeps the centre on a pixel corner, where drawGlowImage puts it.
    const int side = 2 * std::max(1, int(std::ceil(reach * devicePixelRatio)));
    const qreal deviceSigma = sigma * devicePixelRatio;
    int reduction = std::clamp(int(deviceSigma / kMinReducedSigma), 1, kMaxReduction);
    reduction = std::max(reduction, (side + kMaxBlurSide - 1) / kMaxBlurSide);
    const int reducedSide = std::max(2, side / reduction);
    const qreal scale = qreal(reducedSide) / side;

    QImage reduced(reducedSide, reducedSide, QImage::Format_ARGB32_Premultiplied);
    reduced.fill(Qt::transparent);
    {
        QPainter painter(&reduced);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(reducedSide / 2.0, reducedSide / 2.0);
        painter.scale(devicePixelRatio * scale, devicePixelRatio * scale);
        draw(painter);
    }
    reduced = blurredImage(reduced, radiusForSigma(deviceSigma * scale));
    if (reducedSide == side) {
        reduced.setDevicePixelRatio(devicePixelRatio);
        return reduced;
    }
    QImage result = reduced.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

void drawGlowImage(QPainter& painter, const QPointF& center, const QImage& image) {
    const qreal half = image.width() / (2 * image.devicePixelRatio());
    painter.drawImage(center - QPointF(half, half), image);
}
