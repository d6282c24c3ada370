#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <utility>

// The first and last columns of `widget` that hold ink: pixels that differ from its top-left
// corner. Where a text sits in a wide label tells its alignment as the user sees it.
inline std::pair<int, int> inkColumns(const QImage& image);
inline std::pair<int, int> inkColumns(QWidget* widget) {
    return inkColumns(widget->grab().toImage());
}

// The same within an image (a part of a painted list): pixels that differ from its top-left one.
inline std::pair<int, int> inkColumns(const QImage& image) {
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

// The colour in `image` farthest from its top-left pixel (the background): a text's own colour
// where its stems are solid.
inline QColor inkOf(const QImage& image) {
    const QColor background = image.pixelColor(0, 0);
    QColor ink = background;
    int farthest = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int distance = std::abs(c.red() - background.red()) +
                                 std::abs(c.green() - background.green()) +
                                 std::abs(c.blue() - background.blue());
            if (distance > farthest) {
                farthest = distance;
                ink = c;
            }
        }
    }
    return ink;
}

// The colour `widget` draws its text in, as the window shows it.
inline QColor inkOf(QWidget* widget) {
    QWidget* window = widget->window();
    return inkOf(
        window->grab(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size())).toImage());
}
