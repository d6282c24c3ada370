/*
 * Decides from a window's size whether the wide arrangement fits, and from a layout direction
 * which absolute side is the start.
 */
#include "theme/layout.h"

#include <QGuiApplication>
#include <QWidget>

#include <algorithm>

namespace {

constexpr int kMinWideWidth = 720;
constexpr int kMinWideShortSide = 600;

} // namespace

bool isWideLayout(QSize windowSize) {
    // 1280 by 560 passes the first test and fails the second.
    return windowSize.width() >= kMinWideWidth &&
           std::min(windowSize.width(), windowSize.height()) >= kMinWideShortSide;
}

bool isWideLayout(const QWidget* widget) {
    const QWidget* window = widget ? widget->window() : nullptr;
    return window && isWideLayout(window->size());
}

Qt::Alignment startAlignment(const QWidget* widget) {
    const bool rtl = widget ? widget->layoutDirection() == Qt::RightToLeft
                            : QGuiApplication::layoutDirection() == Qt::RightToLeft;
    // `AlignAbsolute` keeps Qt from mirroring the side again.
    return Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft);
}
