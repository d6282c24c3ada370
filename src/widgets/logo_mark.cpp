#include "widgets/logo_mark.h"

#include "theme/tavrik_theme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace {

constexpr double kUnits = 1024.0;
constexpr double kSweep = 4.869468613064179;
constexpr double kStroke = 0.075;
constexpr double kCornerRadius = 0.26;
constexpr QRgb kSquareColor = 0xFF1A1A2E;

struct Ring {
    double radius;
    double start;
};
constexpr Ring kRings[] = {{372, -0.873}, {252, 0.698}, {132, 2.269}};
constexpr double kDotRadius = 55;

} // namespace

void LabyrinthPainter::paint(QPainter& painter, const QRectF& square, const QColor& color) {
    const double unit = square.width() / kUnits;
    const QPointF centre = square.center();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, kStroke * square.width(), Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (const Ring& ring : kRings) {
        const double r = ring.radius * unit;
        const QRectF box(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
        // Qt counts degrees counter-clockwise from the x axis; the mark's angles run clockwise on
        // screen.
        const double startDegrees = -ring.start * 180.0 / std::numbers::pi;
        const double sweepDegrees = -kSweep * 180.0 / std::numbers::pi;
        painter.drawArc(box, static_cast<int>(std::lround(startDegrees * 16)),
                        static_cast<int>(std::lround(sweepDegrees * 16)));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(centre, kDotRadius * unit, kDotRadius * unit);
    painter.restore();
}

LogoMark::LogoMark(int size, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("logo-mark"));
    setFixedSize(size, size);
}

void LogoMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kSquareColor));
    const double radius = kCornerRadius * square.width();
    painter.drawRoundedRect(square, radius, radius);
    LabyrinthPainter::paint(painter, square, TavrikTheme::of(this).colors.primary);
}
