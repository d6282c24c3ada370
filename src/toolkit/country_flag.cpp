/*
 * Draws a country's flag from an SVG resource into a rounded image, or a tile with the code's
 * letters where no flag is found. `pixmap` asks QPixmapCache first and, on a miss, has `image`
 * render the flag and stores the result. `image` leaves the cache alone, so a caller may run it
 * elsewhere and then hand the picture to `remember`, which must run on the GUI thread because it
 * creates a QPixmap. Storing and looking up share `cacheKey`, so `pixmap` finds what `remember`
 * stored.
 */
#include "toolkit/country_flag.h"

#include "theme/tavrik_theme.h"

#include <QColor>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Resource paths are case-sensitive, so "DE" and "de" must both lead to `de.svg`.
QString resourcePath(const QString& code) {
    return u":/toolkit/flags/%1.svg"_s.arg(code.toLower());
}

// Codes are two letters; anything else (a path, an empty text) never reaches the resource.
bool isCode(const QString& code) {
    return code.size() == 2 && code.at(0).isLetter() && code.at(1).isLetter() &&
           code.at(0).unicode() < 128 && code.at(1).unicode() < 128;
}

void drawFallback(QPainter& painter, const QRectF& area, const QString& code) {
    painter.fillRect(area, CountryFlag::fallbackColor());
    QFont font(TavrikTheme::kFontFamily);
    font.setPixelSize(9);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(area, Qt::AlignCenter, code.left(2).toUpper());
}

// The ratio belongs in the key because the same flag has a different pixel size at 1.0 and 2.0.
// Lower-casing lets "DE" and "de" share an entry.
QString cacheKey(const QString& code, qreal devicePixelRatio) {
    return u"flag:%1:%2"_s.arg(code.toLower()).arg(devicePixelRatio);
}

} // namespace

bool CountryFlag::exists(const QString& code) {
    return isCode(code) && QFile::exists(resourcePath(code));
}

QColor CountryFlag::fallbackColor() {
    // A slate the white letters read on, and no theme's colour: flags look the same in both.
    constexpr QRgb kFallbackSlate = 0xFF64748B;
    return QColor::fromRgba(kFallbackSlate);
}

QPixmap CountryFlag::pixmap(const QString& code, qreal devicePixelRatio) {
    const QString key = cacheKey(code, devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) {
        return cached;
    }
    QPixmap made = QPixmap::fromImage(image(code, devicePixelRatio));
    QPixmapCache::insert(key, made);
    return made;
}

QImage CountryFlag::image(const QString& code, qreal devicePixelRatio) {
    // Device pixels, rounded to the nearest: at ratio 1.25, 26 × 18 is 32.5 × 22.5 and becomes 33
    // × 23.
    const QSize pixels(int(std::lround(kSize.width() * devicePixelRatio)),
                       int(std::lround(kSize.height() * devicePixelRatio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // Set before painting starts, so the painter below works in logical 26 × 18 units at any
    // ratio.
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF area(QPointF(0, 0), QSizeF(kSize));
        QPainterPath clip;
        clip.addRoundedRect(area, kRadius, kRadius);
        painter.setClipPath(clip);
        if (exists(code)) {
            // The 4:3 artwork is cropped to the wider tile around its centre, as a flag image
            // set to cover its box would be.
            QSvgRenderer renderer(resourcePath(code));
            // 26 wide gives a height of 19.5 and a top of (18 − 19.5) / 2 = −0.75, so the clip
            // cuts 0.75 off above and below.
            const qreal height = area.width() * 3 / 4;
            renderer.render(&painter,
                            QRectF(0, (area.height() - height) / 2, area.width(), height));
        } else {
            drawFallback(painter, area, code);
        }
    }
    return image;
}

bool CountryFlag::isCached(const QString& code, qreal devicePixelRatio) {
    QPixmap cached;
    return QPixmapCache::find(cacheKey(code, devicePixelRatio), &cached);
}

// `image` must have been rendered at this same ratio: the key is built from the argument, not from
// the image.
void CountryFlag::remember(const QString& code, qreal devicePixelRatio, const QImage& image) {
    QPixmapCache::insert(cacheKey(code, devicePixelRatio), QPixmap::fromImage(image));
}
