#pragma once

#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

class QColor;

// Country flags by ISO 3166 code, as the location lists show them: 26 × 18 with corners of
// radius 3. A code without a flag gets a neutral tile with the code's letters, so a row never
// shows a hole.
class CountryFlag {
public:
    static constexpr QSize kSize{26, 18};
    static constexpr qreal kRadius = 3;

    // Whether a flag is bundled for `code` (any case).
    static bool exists(const QString& code);

    // The flag of `code` (any case) at `devicePixelRatio`, or the fallback tile; one pixmap per
    // code and ratio is made and then served from the cache.
    static QPixmap pixmap(const QString& code, qreal devicePixelRatio = 1.0);
    // The picture `pixmap` makes, without the cache: callable on any thread, so a list of
    // hundreds of countries can ready its flags (some take tens of milliseconds) off the window's
    // thread.
    static QImage image(const QString& code, qreal devicePixelRatio = 1.0);
    // Whether `pixmap` serves this flag from the cache; `remember` puts one made by `image` there.
    static bool isCached(const QString& code, qreal devicePixelRatio);
    static void remember(const QString& code, qreal devicePixelRatio, const QImage& image);

    // Fill of the fallback tile; its letters are drawn in white.
    static QColor fallbackColor();
};
