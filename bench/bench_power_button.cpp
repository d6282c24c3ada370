// The power button's frame: painting the mark at 180 logical pixels and a pixel ratio of 2 into an
// image, at every 60 Hz frame of the bloom (the costliest stretch: halo, three glows, the dot's
// glow, all changing), against stroking the same rings and dot without any light in the same run.
// Each round starts from a new painter, so the blurred images it keeps are made during the round
// as on the first bloom after a connect.
//
//   build/bench/bench_power_button [rounds, default 20]
//   build/bench/bench_power_button --png <folder>   pictures of the button's states, both themes
//
// The fill's frames (spinning rings, one ring's light remade every frame) are printed too.

#include "screens/connect/mark_painter.h"
#include "screens/connect/partner_power_button.h"
#include "services/engine/tunnel_state.h"
#include "theme/tavrik_theme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

constexpr qreal kSide = 180;
constexpr qreal kRatio = 2;
constexpr qreal kFrameMs = 1000.0 / 60;

QImage canvas(const QColor& ground) {
    const int side = int(std::ceil((kSide + 2 * MarkPainter::glowMargin(kSide)) * kRatio));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kRatio);
    image.fill(ground);
    return image;
}

QPointF centerOf(const QImage& image) {
    return {image.width() / kRatio / 2, image.height() / kRatio / 2};
}

MarkPainter::Frame frameOf(const TavrikTheme& theme, qreal progress, qreal bloomMs,
                           bool isError = false) {
    MarkPainter::Frame frame;
    frame.progress = progress;
    frame.bloomMs = bloomMs;
    frame.accent = theme.colors.primary;
    frame.track = MarkPainter::trackColor(theme.isDark());
    frame.error = theme.colors.error;
    frame.isError = isError;
    return frame;
}

// The same tracks, solid arcs and dot as the mark at rest in a bloom, with no halo and no glow.
void paintPlain(QPainter& painter, const QPointF& center, const MarkPainter::Frame& frame) {
    struct Ring {
        qreal radius;
        qreal start;
        qreal delay;
    };
    const Ring rings[] = {{132, 130, 280}, {252, 40, 540}, {372, -50, 820}};
    const qreal u = kSide / 900;
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Ring& ring : rings) {
        const qreal h = MarkPainter::bloomEnvelope(frame.bloomMs, ring.delay);
        const qreal r = ring.radius * u;
        const QRectF box(center.x() - r, center.y() - r, 2 * r, 2 * r);
        QPainterPath arc;
        arc.arcMoveTo(box, -ring.start);
        arc.arcTo(box, -ring.start, -280);
        QPen track(frame.track, 30 * u);
        track.setCapStyle(Qt::RoundCap);
        painter.strokePath(arc, track);
        QPen solid(frame.accent, (30 + 9 * h) * u);
        solid.setCapStyle(Qt::RoundCap);
        painter.strokePath(arc, solid);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(frame.accent);
    const qreal h = MarkPainter::bloomEnvelope(frame.bloomMs, 0);
    painter.drawEllipse(center, (27 + 7 * h) * u, (27 + 7 * h) * u);
}

struct Timing {
    double median;
    double p90;
    double worst;
};

// Every frame of a stretch of `durationMs`, `rounds` times, each frame timed alone
// (milliseconds); `paintFrame` is given the time into the stretch and whether a round begins.
Timing measure(int rounds, qreal durationMs,
               const std::function<void(QPainter&, qreal, bool)>& paintFrame) {
    const TavrikTheme theme = tavrikDarkTheme();
    QImage image = canvas(theme.background);
    std::vector<double> frames;
    for (int round = 0; round < rounds; ++round) {
        bool first = true;
        for (qreal t = 0; t <= durationMs; t += kFrameMs) {
            image.fill(theme.background);
            QPainter painter(&image);
            QElapsedTimer timer;
            timer.start();
            paintFrame(painter, t, first);
            frames.push_back(timer.nsecsElapsed() / 1e6);
            first = false;
        }
    }
    std::sort(frames.begin(), frames.end());
    return {frames[frames.size() / 2], frames[frames.size() * 9 / 10], frames.back()};
}

int bench(int rounds) {
    const TavrikTheme theme = tavrikDarkTheme();
    MarkPainter mark;
    const QPointF center = centerOf(canvas(theme.background));
    const Timing lit =
        measure(rounds, MarkPainter::kBloomMs, [&](QPainter& painter, qreal t, bool first) {
            if (first) {
                mark = MarkPainter();
            }
            mark.paint(painter, center, kSide, frameOf(theme, 1, t));
        });
    const Timing plain =
        measure(rounds, MarkPainter::kBloomMs, [&](QPainter& painter, qreal t, bool) {
            paintPlain(painter, center, frameOf(theme, 1, t));
        });
    // For comparison, the fill from empty to full over the 1400 ms of a finish: the rings spin and
    // one of them is always filling.
    constexpr qreal kFillMs = 1400;
    const Timing filling = measure(rounds, kFillMs, [&](QPainter& painter, qreal t, bool first) {
        if (first) {
            mark = MarkPainter();
        }
        mark.paint(painter, center, kSide, frameOf(theme, t / kFillMs, 0));
    });
    std::printf("power button frame during the bloom, %g px at ratio %g, %d rounds of %d frames\n",
                kSide, kRatio, rounds, int(MarkPainter::kBloomMs / kFrameMs) + 1);
    std::printf("  mark with light:  median %.3f ms, 90th percentile %.3f ms, worst %.3f ms\n",
                lit.median, lit.p90, lit.worst);
    std::printf("  rings, no light:  median %.3f ms, 90th percentile %.3f ms, worst %.3f ms\n",
                plain.median, plain.p90, plain.worst);
    std::printf("  ratio (median):   %.2f\n", lit.median / plain.median);
    std::printf("  while filling:    median %.3f ms, 90th percentile %.3f ms, worst %.3f ms\n",
                filling.median, filling.p90, filling.worst);
    return 0;
}

void save(const QImage& image, const QString& folder, const QString& name) {
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

int pictures(const QString& folder) {
    QDir().mkpath(folder);
    struct Scene {
        const char* name;
        qreal progress;
        qreal bloomMs;
        bool isError;
    };
    const Scene scenes[] = {
        {"disconnected", 0, 0, false},
        {"connecting-quarter", 0.25, 0, false},
        {"connecting-half", 0.5, 0, false},
        {"connecting-creep", 0.9, 0, false},
        {"connected-bloom-300ms", 1, 300, false},
        {"connected-bloom-700ms", 1, 700, false},
        {"connected-bloom-1200ms", 1, 1200, false},
        {"connected-after-bloom", 1, MarkPainter::kBloomMs, false},
        {"error-draining", 0.6, 0, true},
        {"error", 0, 0, true},
    };
    for (const bool dark : {false, true}) {
        const TavrikTheme theme = dark ? tavrikDarkTheme() : tavrikLightTheme();
        const QString prefix = dark ? QStringLiteral("dark-") : QStringLiteral("light-");
        for (const Scene& scene : scenes) {
            QImage image = canvas(theme.background);
            QPainter painter(&image);
            MarkPainter().paint(painter, centerOf(image), kSide,
                                frameOf(theme, scene.progress, scene.bloomMs, scene.isError));
            painter.end();
            save(image, folder, prefix + QString::fromLatin1(scene.name));
        }
        for (const TunnelState state : {TunnelState::disconnected, TunnelState::connecting,
                                        TunnelState::connected, TunnelState::error}) {
            QWidget window;
            ThemeScope scope(&window, theme);
            auto* button = new PartnerPowerButton(state, &window);
            button->resize(button->sizeHint());
            QImage image(button->sizeHint() * kRatio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(kRatio);
            image.fill(theme.background);
            QPainter painter(&image);
            button->render(&painter, QPoint(), QRegion(), QWidget::RenderFlags());
            painter.end();
            save(image, folder, prefix + QStringLiteral("partner-") + tunnelStateName(state));
        }
    }
    std::printf("pictures written to %s\n", qPrintable(folder));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const bool png = argc >= 3 && qstrcmp(argv[1], "--png") == 0;
    if (png) {
        // Widgets draw at the screen's ratio: a screen of ratio 2 for the pictures.
        qputenv("QT_SCALE_FACTOR", "2");
    }
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (png) {
        return pictures(args.at(2));
    }
    const int rounds = args.size() >= 2 ? std::max(1, args.at(1).toInt()) : 20;
    return bench(rounds);
}
