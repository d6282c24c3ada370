/*
 * Paints the rounded card that lies behind a route's content, reading the colour from the theme at
 * each paint.
 */
#include "toolkit/route_panel.h"

#include "theme/tavrik_theme.h"

#include <QPainter>
#include <QPainterPath>

RoutePanel::RoutePanel(qreal radius, Corners corners, QWidget* parent)
    : QWidget(parent)
    , _radius(radius)
    , _corners(corners) {}

void RoutePanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(TavrikTheme::of(this).cardColor);
    QRectF area = rect();
    if (_corners == Corners::top) {
        // The lower corners fall below the bottom edge.
        area.setBottom(area.bottom() + _radius);
    }
    // For `top`, a panel 200 high with radius 16 gets a shape 216 high, which the widget clips.
    painter.drawRoundedRect(area, _radius, _radius);
}
