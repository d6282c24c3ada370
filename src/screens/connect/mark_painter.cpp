#include "screens/connect/mark_painter.h"

#include "screens/connect/glow_image.h"
#include "theme/tavrik_theme.h"
#include "toolkit/easing.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// The mark is laid out in units of 1/900 of its side.
constexpr qreal kUnitsAcross = 900;
// The light reaches at most this far from the centre: past it the widest halo is below 1.5 %
// of its strength.
constexpr qreal kGlowReachUnits = 530;

constexpr qreal kRiseMs = 340;
constexpr qreal kFadeMs = 1800;

struct Ring {
    qreal radius;
    qreal baseDegrees;
    qreal spin;
    qreal bloomDelayMs;
};
// Inner, middle, outer.
constexpr std::array<Ring, 3> kRings{{
    {132, 90, 1, 280},
    {252, 0, -2, 540},
    {372, -90, 3, 820},
}};
// Where the arcs begin, clockwise from the base angle, and how far they run.
constexpr qreal kArcOffsetDegrees = 40;
constexpr qreal kSweepDegrees = 280;
constexpr qreal kTrackWidth = 30;
constexpr qreal kTrackErrorOpacity = 0.45;
constexpr qreal kHaloRadius = 372 * 0.92;
constexpr qreal kHaloBloomDelayMs = 120;
constexpr qreal kDotRadius = 27;
constexpr qreal kDotErrorOpacity = 0.6;

// Blurred shapes are kept at this many steps per unit of the values that shape them (progress,
// bloom strength); the strength they are drawn at follows every frame exactly.
constexpr qreal kLevels = 12;
// The five parts at rest and a few bloom levels in passing.
constexpr size_t kMaxSprites = 8;

enum Part : int64_t { halo, ringGlow, dotGlow };

QColor mix(const QColor& from, const QColor& to, qreal t) {
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t,
                            from.greenF() + (to.greenF() - from.greenF()) * t,
                            from.blueF() + (to.blueF() - from.blueF()) * t,
                            from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}

int64_t level(qreal value) {
    return std::lround(value * kLevels);
}

qreal fromLevel(int64_t level) {
    return level / kLevels;
}

// A clockwise arc from `startDegrees` over `sweepDegrees` (clockwise on screen from the positive
// x axis), stroked with round caps.
void strokeArc(QPainter& painter, const QPointF& center, qreal radius, qreal startDegrees,
               qreal sweepDegrees, qreal width, const QColor& color) {
    const QRectF box(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius);
    QPainterPath arc;
    // Qt counts angles anticlockwise.
    arc.arcMoveTo(box, -startDegrees);
    arc.arcTo(box, -startDegrees, -sweepDegrees);
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    painter.strokePath(arc, pen);
}

void fillDisc(QPainter& painter, const QPointF& center, qreal radius, const QColor& color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(center, radius, radius);
}

// The unfilled rings are the mark's own colours, not the theme's: a faint ink on the dark and on
// the light theme's ground.
const QColor kDarkTrack = QColor::fromRgba(0xFF2C2C42);
const QColor kLightTrack = QColor::fromRgba(0xFFD9D9E2);

} // namespace

QColor MarkPainter::trackColor(bool dark) {
    return dark ? kDarkTrack : kLightTrack;
}

qreal MarkPainter::bloomEnvelope(qreal bloomMs, qreal delayMs) {
    if (bloomMs <= 0) {
        return 0;
    }
    const qreal age = bloomMs - delayMs;
    if (age <= 0) {
        return 0;
    }
    if (age < kRiseMs) {
        return age / kRiseMs;
    }
    const qreal fade = (age - kRiseMs) / kFadeMs;
    return fade >= 1 ? 0 : std::pow(1 - fade, 1.7);
}

qreal MarkPainter::glowMargin(qreal side) {
    return side * (kGlowReachUnits - kUnitsAcross / 2) / kUnitsAcross;
}

template <typename Make> const QImage& MarkPainter::_sprite(const SpriteKey& key, Make make) {
    ++_uses;
    for (Sprite& sprite : _sprites) {
        if (sprite.key == key) {
            sprite.lastUse = _uses;
            return sprite.image;
        }
    }
    if (_sprites.size() >= kMaxSprites) {
        const auto oldest = std::min_element(
            _sprites.begin(), _sprites.end(),
            [](const Sprite& a, const Sprite& b) { return a.lastUse < b.lastUse; });
        _sprites.erase(oldest);
    }
    _sprites.push_back(Sprite{key, make(), _uses});
    return _sprites.back().image;
}

void MarkPainter::paint(QPainter& painter, const QPointF& center, qreal side, const Frame& frame) {
    const qreal u = side / kUnitsAcross;
    const qreal p = std::clamp(frame.progress, 0.0, 1.0);
    const qreal t = frame.bloomMs;
    const QColor& base = frame.isError ? frame.error : frame.accent;
    const qreal dpr = painter.device()->devicePixelRatioF();
    const qreal maxReach = kGlowReachUnits * u;
    // Sprites of another size, scale or colour are never asked for again and age out.
    const int64_t scaleKey = std::lround(side * 16) << 16 | std::lround(dpr * 16);

    painter.save();
    // Strengths below are shares of whatever opacity the caller paints at.
    const qreal opacity = painter.opacity();
    painter.setRenderHint(QPainter::Antialiasing);
    // Sprites land pixel for pixel; filtering them would only cost time.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);

    // 1. Halo.
    const qreal b = bloomEnvelope(t, kHaloBloomDelayMs);
    if (p > 0.01 || b > 0) {
        const int64_t pLevel = level(p);
        const int64_t bLevel = level(b);
        const QImage& image = _sprite({halo, pLevel, bLevel, base.rgba(), scaleKey}, [&] {
            const qreal bq = fromLevel(bLevel);
            const qreal sigma = (20 * fromLevel(pLevel) + 12 + 26 * bq) * u * 1.6;
            const QColor color = mix(base, kBloomColor, bq);
            const qreal radius = kHaloRadius * u;
            return glowImage(std::min(maxReach, radius + 3 * sigma), sigma, dpr,
                             [&](QPainter& shape) { fillDisc(shape, {}, radius, color); });
        });
        painter.setOpacity(opacity * (0.2 * p + 0.34 * b));
        drawGlowImage(painter, center, image);
        painter.setOpacity(opacity);
    }

    // 2. Rings, inner to outer.
    const qreal eased = easing::easeInOutCubic(p);
    for (size_t i = 0; i < kRings.size(); ++i) {
        const Ring& ring = kRings[i];
        const qreal fill = std::clamp((p - qreal(2 - int(i)) / 3) * 3, 0.0, 1.0);
        const qreal h = bloomEnvelope(t, ring.bloomDelayMs);
        // Whole turns leave a ring at rest, so the sprites of full rings need no turning then.
        const qreal spinDegrees = std::fmod(ring.spin * 360 * eased, 360);
        const qreal start = ring.baseDegrees + kArcOffsetDegrees + spinDegrees;
        const qreal radius = ring.radius * u;

        strokeArc(painter, center, radius, start, kSweepDegrees, kTrackWidth * u,
                  frame.isError ? TavrikTheme::withOpacity(frame.error, kTrackErrorOpacity)
                                : frame.track);
        if (fill <= 0.001 || frame.isError) {
            continue;
        }
        const QColor tint = mix(frame.accent, kBloomColor, h);
        painter.setOpacity(opacity * std::clamp(0.3 * fill + 0.5 * h, 0.0, 1.0));
        if (fill >= 1) {
            // A full ring's light depends on its bloom alone: kept per bloom level, drawn at
            // rest and turned with the ring.
            const int64_t hLevel = level(h);
            const QImage& image =
                _sprite({ringGlow, int64_t(i), hLevel, frame.accent.rgba(), scaleKey}, [&] {
                    const qreal hq = fromLevel(hLevel);
                    const qreal width = (kTrackWidth + 24 * hq) * u;
                    const qreal sigma = (5 + 9 * hq) * u * 2.4;
                    const QColor color = mix(frame.accent, kBloomColor, hq);
                    return glowImage(std::min(maxReach, radius + width / 2 + 3 * sigma), sigma, dpr,
                                     [&](QPainter& shape) {
                                         strokeArc(shape, {}, radius,
                                                   ring.baseDegrees + kArcOffsetDegrees,
                                                   kSweepDegrees, width, color);
                                     });
                });
            if (spinDegrees == 0) {
                drawGlowImage(painter, center, image);
            } else {
                painter.save();
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.translate(center);
                painter.rotate(spinDegrees);
                drawGlowImage(painter, {}, image);
                painter.restore();
            }
        } else {
            // The filling ring's light changes every frame with its length.
            const qreal width = (kTrackWidth + 24 * h) * u;
            const qreal sigma = (3 * fill + 2 + 9 * h) * u * 2.4;
            const QImage image = glowImage(std::min(maxReach, radius + width / 2 + 3 * sigma),
                                           sigma, dpr, [&](QPainter& shape) {
                                               strokeArc(shape, {}, radius, start,
                                                         fill * kSweepDegrees, width, tint);
                                           });
            drawGlowImage(painter, center, image);
        }
        painter.setOpacity(opacity);
        strokeArc(painter, center, radius, start, fill * kSweepDegrees, (kTrackWidth + 9 * h) * u,
                  tint);
    }

    // 3. Centre dot.
    const qreal g = frame.isError ? 0 : std::clamp((p - 0.9) * 10, 0.0, 1.0);
    const qreal h = bloomEnvelope(t, 0);
    if (frame.isError || g > 0.01 || h > 0) {
        const qreal k = frame.isError ? 1 : g;
        const QColor color = frame.isError ? frame.error : mix(frame.accent, kBloomColor, h);
        const qreal radius = ((0.34 * k + 0.66) * kDotRadius + 7 * h) * u;
        if (g > 0.02 || h > 0) {
            const int64_t gLevel = level(g);
            const int64_t hLevel = level(h);
            const QImage& image = _sprite(
                {dotGlow, gLevel << 16 | hLevel, frame.isError, base.rgba(), scaleKey}, [&] {
                    const qreal gq = fromLevel(gLevel);
                    const qreal hq = fromLevel(hLevel);
                    const qreal kq = frame.isError ? 1 : gq;
                    const qreal radiusq = ((0.34 * kq + 0.66) * kDotRadius + 7 * hq) * u;
                    const qreal sigma = (5 * gq + 16 * hq) * u * 2.4;
                    const QColor colorq =
                        frame.isError ? frame.error : mix(frame.accent, kBloomColor, hq);
                    return glowImage(
                        std::min(maxReach, radiusq + 3 * sigma), sigma, dpr,
                        [&](QPainter& shape) { fillDisc(shape, {}, radiusq, colorq); });
                });
            painter.setOpacity(opacity * std::clamp(0.75 * g + 0.85 * h, 0.0, 1.0));
            drawGlowImage(painter, center, image);
            painter.setOpacity(opacity);
        }
        fillDisc(painter, center, radius,
                 TavrikTheme::withOpacity(color, frame.isError ? kDotErrorOpacity : g));
    }
    painter.restore();
}
