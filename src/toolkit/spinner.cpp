#include "toolkit/spinner.h"

#include "theme/tavrik_theme.h"
#include "toolkit/motion.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace {

// One frame at 60 Hz; the arc's position comes from the elapsed time, so a late frame only skips.
constexpr std::chrono::milliseconds kFrame{16};
// A full turn of the arc's start, and one grow-and-shrink of its length.
constexpr qreal kTurnMs = 1568.0;
constexpr qreal kBreathMs = 1333.0;
constexpr qreal kMinSweep = 12.0;
constexpr qreal kMaxSweep = 280.0;
constexpr qreal kStillSweep = 270.0;

} // namespace

Spinner::Spinner(QWidget* parent, int diameter, qreal strokeWidth)
    : QWidget(parent)
    , _diameter(diameter)
    , _strokeWidth(strokeWidth) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resize(diameter, diameter);
    _frames.setTimerType(Qt::PreciseTimer);
    _frames.setInterval(kFrame);
    connect(&_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    _clock.start();
}

void Spinner::setDiameter(int diameter) {
    _diameter = diameter;
    resize(diameter, diameter);
    updateGeometry();
    update();
}

void Spinner::setStrokeWidth(qreal width) {
    _strokeWidth = width;
    update();
}

void Spinner::setColor(std::optional<QColor> color) {
    _color = std::move(color);
    update();
}

QSize Spinner::sizeHint() const {
    return {_diameter, _diameter};
}

void Spinner::showEvent(QShowEvent* event) {
    if (Motion::enabled()) {
        _frames.start();
    }
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent* event) {
    _frames.stop();
    QWidget::hideEvent(event);
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintArc(painter, QRectF(rect()), _color.value_or(TavrikTheme::of(this).colors.primary),
             _strokeWidth, _clock.elapsed());
}

void Spinner::paintArc(QPainter& painter, const QRectF& bounds, const QColor& color,
                       qreal strokeWidth, qint64 elapsedMs) {
    qreal start = 0;
    // Without motion (tests, reduced motion, still renderings) a still three-quarter ring.
    qreal sweep = kStillSweep;
    if (Motion::enabled()) {
        const qreal t = qreal(elapsedMs);
        // The arc's length eases between its shortest and longest once per breath, and its start
        // runs ahead while it grows, so the leading end never stands still.
        const qreal phase = std::fmod(t, kBreathMs) / kBreathMs;
        const qreal eased = (1.0 - std::cos(phase * 2.0 * std::numbers::pi)) / 2.0;
        sweep = kMinSweep + (kMaxSweep - kMinSweep) * eased;
        start = std::fmod(t / kTurnMs * 360.0, 360.0) + phase * 360.0;
    }

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, strokeWidth);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const qreal side = std::min(bounds.width(), bounds.height()) - strokeWidth;
    const QRectF ring(bounds.x() + (bounds.width() - side) / 2.0,
                      bounds.y() + (bounds.height() - side) / 2.0, side, side);
    // Qt counts angles anticlockwise in sixteenths of a degree; the arc turns clockwise.
    painter.drawArc(ring, int(-start * 16), int(-sweep * 16));
    painter.restore();
}
