#pragma once

#include <QImage>

// A blurred copy of `image` as a shadow or glow of blur radius `radius` would draw it (a Gaussian
// of standard deviation 0.57735 · radius + 0.5), with `radius` in logical pixels: it is scaled by
// the image's device pixel ratio. Three box blurs in each direction approximate the Gaussian in
// time independent of the radius; pixels beyond the edges count as transparent. The result is
// premultiplied ARGB32 at the image's size and ratio.
QImage blurredImage(const QImage& image, qreal radius);
