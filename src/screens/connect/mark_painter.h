#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>

#include <array>
#include <cstdint>
#include <vector>

class QPainter;

// Draws the power button's mark: the logo's three rings as tracks that the connection's progress
// fills from the outer ring inwards while they spin, a soft halo, and the centre dot; a bloom of
// light runs through it from the centre outwards once the tunnel is up. The soft parts are
// blurred images kept between frames, so a frame mostly blends them at a new strength.
class MarkPainter {
public:
    // Mixed into every part at the height of its bloom: the mark's own light, under every accent.
    static inline const QColor kBloomColor = QColor::fromRgba(0xFFECFFF5);
    static constexpr qreal kBloomMs = 2960;

    struct Frame {
        // 0..1; values outside are clamped.
        qreal progress = 0;
        // Milliseconds into the bloom.
        qreal bloomMs = 0;
        QColor accent;
        QColor track;
        QColor error;
        bool isError = false;
    };

    // The unfilled ring colour of a theme.
    static QColor trackColor(bool dark);

    // The strength of a bloom that started `delayMs` after the bloom's own start, `bloomMs` into
    // it: a linear rise over 340 ms, then a fade over 1800 ms.
    static qreal bloomEnvelope(qreal bloomMs, qreal delayMs);

    // How far past the mark's square of `side` the light may reach on each side; the mark's
    // widget keeps this much room around the square so that nothing is cut.
    static qreal glowMargin(qreal side);

    // The mark in a square of `side` logical pixels centred on `center`, light included.
    void paint(QPainter& painter, const QPointF& center, qreal side, const Frame& frame);

private:
    // What a blurred image shows: the part, its quantized shape, its colour and the scale.
    using SpriteKey = std::array<int64_t, 5>;
    struct Sprite {
        SpriteKey key;
        QImage image;
        uint64_t lastUse = 0;
    };

    // The cached image of `key`, made by `make` when missing; the least recently used one
    // goes when the cache is full.
    template <typename Make> const QImage& _sprite(const SpriteKey& key, Make make);

    std::vector<Sprite> _sprites;
    uint64_t _uses = 0;
};
