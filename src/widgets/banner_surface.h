#pragma once

#include <QColor>
#include <QList>
#include <QPointF>

class QWidget;
class TavrikTheme;

// One shadow under a banner card: its colour, how far it falls, and its blur radius.
struct BannerShadow {
    QColor color;
    QPointF offset;
    qreal blurRadius = 0;
};

// The opaque colour of a banner card: `tint` laid over the surface colour of `context`'s theme,
// so what lies under the banner never shows through it.
QColor bannerSurface(const QWidget* context, const QColor& tint);
QColor bannerSurface(const TavrikTheme& theme, const QColor& tint);

// The shadow of the kill-switch banners.
QList<BannerShadow> bannerShadow();
