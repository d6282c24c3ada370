#include "toolkit/blur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int kPasses = 3;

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

// One horizontal box pass over `width` × `height` pixels of `from`, written transposed into `to`
// (height × width), so the next call blurs the other direction over rows again.
void boxPassTransposed(const uint32_t* from, uint32_t* to, int width, int height, int radius) {
    const uint64_t window = uint64_t(2 * radius + 1);
    // Division by the window as a multiplication, rounded to nearest so repeated passes do not
    // drain the image: (sum · scale + half) >> 32.
    const uint64_t scale = ((uint64_t(1) << 32) + window / 2) / window;
    const uint64_t half = uint64_t(1) << 31;
    const auto average = [&](uint64_t sum) { return uint32_t((sum * scale + half) >> 32); };
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = from + size_t(y) * width;
        uint64_t a = 0;
        uint64_t r = 0;
        uint64_t g = 0;
        uint64_t b = 0;
        auto add = [&](uint32_t p) {
            a += p >> 24;
            r += (p >> 16) & 0xFF;
            g += (p >> 8) & 0xFF;
            b += p & 0xFF;
        };
        auto sub = [&](uint32_t p) {
            a -= p >> 24;
            r -= (p >> 16) & 0xFF;
            g -= (p >> 8) & 0xFF;
            b -= p & 0xFF;
        };
        for (int x = 0; x < std::min(radius, width); ++x) {
            add(row[x]);
        }
        for (int x = 0; x < width; ++x) {
            const int entering = x + radius;
            if (entering < width) {
                add(row[entering]);
            }
            const int leaving = x - radius - 1;
            if (leaving >= 0) {
                sub(row[leaving]);
            }
            to[size_t(x) * height + y] =
                average(a) << 24 | average(r) << 16 | average(g) << 8 | average(b);
        }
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
    const std::array<int, kPasses> radii = boxRadii(sigma);

    int width = result.width();
    int height = result.height();
    std::vector<uint32_t> front(size_t(width) * height);
    std::vector<uint32_t> back(front.size());
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(result.constScanLine(y));
        std::copy(line, line + width, front.begin() + ptrdiff_t(y) * width);
    }
    // Rows, then columns (as rows of the transposed copy), once per box: six passes bring the
    // pixels back to their own orientation.
    for (const int box : radii) {
        for (int direction = 0; direction < 2; ++direction) {
            boxPassTransposed(front.data(), back.data(), width, height, box);
            std::swap(front, back);
            std::swap(width, height);
        }
    }
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(result.scanLine(y));
        std::copy(front.begin() + ptrdiff_t(y) * width, front.begin() + ptrdiff_t(y + 1) * width,
                  line);
    }
    return result;
}
