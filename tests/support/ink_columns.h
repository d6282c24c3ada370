#pragma once

#include <QImage>
#include <QWidget>

#include <algorithm>
#include <utility>

// The first and last columns of `widget` that hold ink: pixels that differ from its top-left
// corner. Where a text sits in a wide label tells its alignment as the user sees it.
inline std::pair<int, int> inkColumns(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    const QRgb background = image.pixel(0, 0);
    int first = image.width();
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != background) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    return {first, last};
}
