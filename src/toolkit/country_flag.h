#pragma once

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

    // Fill of the fallback tile; its letters are drawn in white.
    static QColor fallbackColor();
};
