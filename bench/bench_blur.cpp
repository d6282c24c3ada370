// The glow blur at the power button's size (360 × 360 logical pixels at ratios 1 and 2), against
// a plain paint of the same image measured in the same run. At 60 frames a second a frame has
// 16.7 ms; the blur should take a small part of it.
//
//   build/bench/bench_blur [iterations, default 200]

#include "toolkit/blur.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cstdio>

namespace {

// A ring of light like the glow's source, at `ratio`.
QImage glowSource(qreal ratio) {
    const int pixels = int(360 * ratio);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 230, 118), 18));
    painter.drawEllipse(QRectF(60, 60, 240, 240));
    return image;
}

template <typename Work> double millisecondsPer(int iterations, Work work) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i) {
        work();
    }
    const std::chrono::duration<double, std::milli> spent =
        std::chrono::steady_clock::now() - start;
    return spent.count() / iterations;
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    for (const qreal ratio : {1.0, 2.0}) {
        const QImage source = glowSource(ratio);
        QImage target(source.size(), QImage::Format_ARGB32_Premultiplied);
        const double paint = millisecondsPer(iterations, [&] {
            QPainter painter(&target);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(QPoint(0, 0), source);
        });
        volatile int sink = 0;
        const double blur = millisecondsPer(
            iterations, [&] { sink = sink + blurredImage(source, 24).constBits()[0]; });
        std::printf("360x360 at %.0fx: blur radius 24 %.3f ms, plain paint %.3f ms, ratio %.1f\n",
                    ratio, blur, paint, blur / paint);
    }
    return 0;
}
