#pragma once

// Shared by the connect tab's banners and the main screen's connection status strip.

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

// `tint` laid over the opaque `ground`: the opaque colour that shows.
QColor blendOver(const QColor& tint, const QColor& ground);

// The opaque colour of a banner card: `tint` laid over the surface colour of `context`'s theme,
// so what lies under the banner never shows through it.
QColor bannerSurface(const QWidget* context, const QColor& tint);
QColor bannerSurface(const TavrikTheme& theme, const QColor& tint);

// How far two colours stand apart, from 1 (the same) to 21 (black and white), as the web's
// contrast guidelines measure it.
qreal contrastRatio(const QColor& a, const QColor& b);

// `ink` itself when it reads on `card` (a ratio of at least 4.5), else `ink` moved towards black
// or white, whichever stands further from the card, just far enough that it does.
QColor legibleOn(const QColor& ink, const QColor& card);

// The shadow of the kill-switch banners.
QList<BannerShadow> bannerShadow();
