#pragma once

#include <QImage>
#include <QPointF>

#include <functional>

class QPainter;

// A soft light around a shape: `draw` paints the shape, opaque, with the origin at the centre of a
// square reaching `reach` logical pixels out on every side; the result is that square blurred with
// a Gaussian of standard deviation `sigma` logical pixels, at `devicePixelRatio`. Blur removes the
// detail that resolution would keep, so the blur runs on a copy reduced by as much as it hides,
// and the result is scaled back up once: callers keep it and draw it as often as they like.
QImage glowImage(qreal reach, qreal sigma, qreal devicePixelRatio,
                 const std::function<void(QPainter&)>& draw);

// Draws an image made by glowImage with its centre at `center` (logical coordinates).
void drawGlowImage(QPainter& painter, const QPointF& center, const QImage& image);
