/*
 * Paints a rounded dark square with three open rings and a dot on it, at a fixed size. All
 * measures are shares of the side, so the drawing scales with it. paintLabyrinth() is static and
 * needs no widget, and paintEvent() uses it on top of the background.
 */
#include "widgets/logo_mark.h"

#include "theme/tavrik_theme.h"

#include <QPainter>
#include <QPainterPath>

#include <array>
#include <numbers>

namespace {

// The labyrinth is laid out in units of 1/1024 of its side.
constexpr qreal kUnitsAcross = 1024;
constexpr qreal kStrokeShare = 0.075;
// About 279 degrees, which leaves a gap of 81 in each ring before the round caps narrow it.
constexpr qreal kSweepRadians = 4.869468613064179;
constexpr qreal kDotRadius = 55;
constexpr qreal kCornerShare = 0.26;

struct Ring {
    qreal radius;
    // Clockwise on screen from the positive x axis.
    qreal startRadians;
};
// The starts are about -50, 40 and 130 degrees, so the gap turns by a quarter from one ring to the
// next.
constexpr std::array<Ring, 3> kRings{{{372, -0.873}, {252, 0.698}, {132, 2.269}}};

qreal degrees(qreal radians) {
    return radians * 180 / std::numbers::pi;
}

} // namespace

LogoMark::LogoMark(int size, QWidget* parent)
    : QWidget(parent)
    , _size(size) {
    setObjectName(QStringLiteral("logo-mark"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize LogoMark::sizeHint() const {
    return {_size, _size};
}

QSize LogoMark::minimumSizeHint() const {
    return sizeHint();
}

void LogoMark::paintLabyrinth(QPainter& painter, const QRectF& square, const QColor& color) {
    // With a side of 512 a unit is 0.5, and the outer ring gets a radius of 186.
    const qreal unit = square.width() / kUnitsAcross;
    const QPointF center = square.center();
    // The painter belongs to the caller, so its pen, brush and hints are put back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, kStrokeShare * square.width());
    pen.setCapStyle(Qt::RoundCap);
    for (const Ring& ring : kRings) {
        const qreal radius = ring.radius * unit;
        const QRectF box(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius);
        // The path has to be moved to the start of the arc first; arcTo() alone would draw a line
        // to it from the origin.
        QPainterPath arc;
        // Qt counts angles anticlockwise.
        arc.arcMoveTo(box, -degrees(ring.startRadians));
        arc.arcTo(box, -degrees(ring.startRadians), -degrees(kSweepRadians));
        painter.strokePath(arc, pen);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(center, kDotRadius * unit, kDotRadius * unit);
    painter.restore();
}

void LogoMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, 0, _size, _size);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kBackground);
    painter.drawRoundedRect(square, kCornerShare * _size, kCornerShare * _size);
    paintLabyrinth(painter, square, TavrikTheme::of(this).colors.primary);
}
