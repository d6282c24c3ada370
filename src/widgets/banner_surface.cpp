#include "widgets/banner_surface.h"

#include "theme/tavrik_theme.h"

QColor bannerSurface(const QWidget* context, const QColor& tint) {
    return bannerSurface(TavrikTheme::of(context), tint);
}

QColor bannerSurface(const TavrikTheme& theme, const QColor& tint) {
    const QColor surface = theme.colors.surface;
    const qreal a = tint.alphaF();
    return QColor::fromRgbF(tint.redF() * a + surface.redF() * (1 - a),
                            tint.greenF() * a + surface.greenF() * (1 - a),
                            tint.blueF() * a + surface.blueF() * (1 - a), 1.0);
}

QList<BannerShadow> bannerShadow() {
    return {BannerShadow{QColor::fromRgbF(0, 0, 0, 0.16), QPointF(0, 3), 10}};
}
