#include "toolkit/blur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int kPasses = 3;
// Sigma, in pixels, that a shrunk copy is blurred at.
constexpr qreal kDetail = 3;

// Box widths whose three passes match a Gaussian of `sigma` (the usual construction: widths
// wl and wl + 2, as many of each as brings the variance to sigma²).
std::array<int, kPasses> boxRadii(qreal sigma) {
    const qreal ideal = std::sqrt(12 * sigma * sigma / kPasses + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) {
        --lower;
    }
    const int upper = lower + 2;
    const qreal m =
        (12 * sigma * sigma - kPasses * lower * lower - 4 * kPasses * lower - 3 * kPasses) /
        (-4 * lower - 4);
    const int smaller = int(std::lround(m));
    std::array<int, kPasses> radii{};
    for (int i = 0; i < kPasses; ++i) {
        radii[i] = ((i < smaller ? lower : upper) - 1) / 2;
    }
    return radii;
}

// Averages over a window as a multiplication, rounded to nearest so repeated passes do not
// drain the image: (sum · scale + half) >> 24; a window of 255s stays below 2³² for any width.
struct Divider {
    explicit Divider(uint32_t window)
        : scale(((1u << 24) + window / 2) / window) {}
    uint32_t operator()(uint32_t sum) const { return (sum * scale + (1u << 23)) >> 24; }
    uint32_t scale;
};

uint32_t pack(const Divider& divide, const uint32_t* sums) {
    return divide(sums[0]) << 24 | divide(sums[1]) << 16 | divide(sums[2]) << 8 | divide(sums[3]);
}

void addPixel(uint32_t* sums, uint32_t p) {
    sums[0] += p >> 24;
    sums[1] += (p >> 16) & 0xFF;
    sums[2] += (p >> 8) & 0xFF;
    sums[3] += p & 0xFF;
}

void subtractPixel(uint32_t* sums, uint32_t p) {
    sums[0] -= p >> 24;
    sums[1] -= (p >> 16) & 0xFF;
    sums[2] -= (p >> 8) & 0xFF;
    sums[3] -= p & 0xFF;
}

// A box of `radius` along each row of `from` into `to`.
void horizontalPass(const uint32_t* from, uint32_t* to, int width, int height, int radius) {
    const Divider divide(uint32_t(2 * radius + 1));
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = from + size_t(y) * width;
        uint32_t* out = to + size_t(y) * width;
        uint32_t sums[4] = {0, 0, 0, 0};
        for (int x = 0; x < std::min(radius, width); ++x) {
            addPixel(sums, row[x]);
        }
        for (int x = 0; x < width; ++x) {
            if (x + radius < width) {
                addPixel(sums, row[x + radius]);
            }
            if (x - radius - 1 >= 0) {
                subtractPixel(sums, row[x - radius - 1]);
            }
            out[x] = pack(divide, sums);
        }
    }
}

// A box of `radius` down each column, a whole row at a time: every access runs along memory.
void verticalPass(const uint32_t* from, uint32_t* to, int width, int height, int radius,
                  std::vector<uint32_t>& sums) {
    const Divider divide(uint32_t(2 * radius + 1));
    sums.assign(size_t(width) * 4, 0);
    const auto addRow = [&](int y) {
        const uint32_t* row = from + size_t(y) * width;
        for (int x = 0; x < width; ++x) {
            addPixel(&sums[size_t(x) * 4], row[x]);
        }
    };
    for (int y = 0; y < std::min(radius, height); ++y) {
        addRow(y);
    }
    for (int y = 0; y < height; ++y) {
        if (y + radius < height) {
            addRow(y + radius);
        }
        if (y - radius - 1 >= 0) {
            const uint32_t* leaving = from + size_t(y - radius - 1) * width;
            for (int x = 0; x < width; ++x) {
                subtractPixel(&sums[size_t(x) * 4], leaving[x]);
            }
        }
        uint32_t* out = to + size_t(y) * width;
        for (int x = 0; x < width; ++x) {
            out[x] = pack(divide, &sums[size_t(x) * 4]);
        }
    }
}

// Box passes of a Gaussian of `sigma` pixels over `image` (premultiplied ARGB32), in place.
void boxBlur(QImage& image, qreal sigma) {
    const std::array<int, kPasses> radii = boxRadii(sigma);

    const int width = image.width();
    const int height = image.height();
    std::vector<uint32_t> front(size_t(width) * height);
    std::vector<uint32_t> back(front.size());
    std::vector<uint32_t> sums;
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        std::copy(line, line + width, front.begin() + ptrdiff_t(y) * width);
    }
    for (const int box : radii) {
        horizontalPass(front.data(), back.data(), width, height, box);
        verticalPass(back.data(), front.data(), width, height, box, sums);
    }
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
        std::copy(front.begin() + ptrdiff_t(y) * width, front.begin() + ptrdiff_t(y + 1) * width,
                  line);
    }
}

} // namespace

QImage blurredImage(const QImage& image, qreal radius) {
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const qreal pixels = radius * image.devicePixelRatio();
    if (result.isNull() || pixels <= 0) {
        return result;
    }
    const qreal sigma = 0.57735 * pixels + 0.5;
    // A wide blur keeps no detail finer than a few pixels: blur a copy shrunk so that sigma stays
    // near kDetail pixels, then scale it back. The glow's blur at 60 frames a second relies on it.
    const int shrink = std::max(1, int(sigma / kDetail));
    if (shrink == 1) {
        boxBlur(result, sigma);
        return result;
    }
    const QSize full = result.size();
    const QSize small((full.width() + shrink - 1) / shrink, (full.height() + shrink - 1) / shrink);
    QImage reduced = result.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    boxBlur(reduced, sigma / shrink);
    QImage restored = reduced.scaled(full, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                          .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    restored.setDevicePixelRatio(image.devicePixelRatio());
    return restored;
}
