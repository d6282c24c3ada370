#include "screens/settings/locale_flag.h"

#include "theme/tavrik_theme.h"
#include "toolkit/country_flag.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <initializer_list>
#include <numbers>

using namespace Qt::StringLiterals;

namespace {

// A flag's colours are the flag's own: the same in every theme, so they are no colour roles.
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kRussianBlue = 0xFF0039A6;
constexpr QRgb kRussianRed = 0xFFD52B1E;
constexpr QRgb kIranianGreen = 0xFF239F40;
constexpr QRgb kIranianRed = 0xFFDA0000;
constexpr QRgb kUnionBlue = 0xFF012169;
constexpr QRgb kUnionRed = 0xFFC8102E;
constexpr QRgb kChineseRed = 0xFFDE2910;
constexpr QRgb kChineseYellow = 0xFFFFDE00;
constexpr QRgb kKazakhBlue = 0xFF00AFCA;
constexpr QRgb kKazakhGold = 0xFFFEC50C;

// Horizontal bands of equal height, top to bottom. Each band reaches down to the bottom edge and
// the next one covers it, so a band edge that falls inside a pixel is blended with the colour
// above it, never with what lies under the flag.
void paintBands(QPainter& painter, const QRectF& area, std::initializer_list<QRgb> colours) {
    const qreal band = area.height() / qreal(colours.size());
    qreal top = area.top();
    for (const QRgb colour : colours) {
        painter.fillRect(QRectF(area.left(), top, area.width(), area.bottom() - top),
                         QColor::fromRgba(colour));
        top += band;
    }
}

// Both diagonals as lines with flat ends.
void paintDiagonals(QPainter& painter, const QRectF& area, QRgb colour, qreal width) {
    painter.setPen(QPen(QColor::fromRgba(colour), width, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(area.topLeft(), area.bottomRight());
    painter.drawLine(area.topRight(), area.bottomLeft());
}

// An upright bar over the full height and a cross bar over the full width, as fractions of the
// width and the height.
void paintCross(QPainter& painter, const QRectF& area, QRgb colour, qreal left, qreal right,
                qreal top, qreal bottom) {
    const qreal w = area.width();
    const qreal h = area.height();
    const QColor fill = QColor::fromRgba(colour);
    painter.fillRect(QRectF(area.left() + left * w, area.top(), (right - left) * w, h), fill);
    painter.fillRect(QRectF(area.left(), area.top() + top * h, w, (bottom - top) * h), fill);
}

void paintUnionJack(QPainter& painter, const QRectF& area) {
    const qreal h = area.height();
    painter.fillRect(area, QColor::fromRgba(kUnionBlue));
    paintDiagonals(painter, area, kWhite, 0.2 * h);
    paintDiagonals(painter, area, kUnionRed, 0.1 * h);
    paintCross(painter, area, kWhite, 0.42, 0.58, 0.37, 0.63);
    paintCross(painter, area, kUnionRed, 0.45, 0.55, 0.42, 0.58);
}

// A five-pointed star, first point straight up, inner points at 0.382 of the radius.
void paintStar(QPainter& painter, QPointF centre, qreal radius) {
    QPainterPath star;
    for (int i = 0; i < 5; ++i) {
        const qreal outer = 2 * i * std::numbers::pi / 5 - std::numbers::pi / 2;
        const qreal inner = outer + std::numbers::pi / 5;
        const QPointF outerPoint = centre + radius * QPointF(std::cos(outer), std::sin(outer));
        if (i == 0) {
            star.moveTo(outerPoint);
        } else {
            star.lineTo(outerPoint);
        }
        star.lineTo(centre + 0.382 * radius * QPointF(std::cos(inner), std::sin(inner)));
    }
    star.closeSubpath();
    painter.drawPath(star);
}

void paintChina(QPainter& painter, const QRectF& area) {
    const qreal w = area.width();
    const qreal h = area.height();
    painter.fillRect(area, QColor::fromRgba(kChineseRed));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kChineseYellow));
    const auto at = [&](qreal x, qreal y) {
        return QPointF(area.left() + x * w, area.top() + y * h);
    };
    paintStar(painter, at(0.17, 0.25), 0.18 * h);
    for (const QPointF small : {at(0.35, 0.10), at(0.42, 0.22), at(0.42, 0.40), at(0.35, 0.52)}) {
        paintStar(painter, small, 0.06 * h);
    }
}

void paintKazakhstan(QPainter& painter, const QRectF& area) {
    const qreal h = area.height();
    const QColor gold = QColor::fromRgba(kKazakhGold);
    painter.fillRect(area, QColor::fromRgba(kKazakhBlue));
    const QPointF centre(area.left() + 0.5 * area.width(), area.top() + 0.45 * h);
    const qreal r = 0.16 * h;
    painter.setPen(QPen(gold, 0.03 * h, Qt::SolidLine, Qt::FlatCap));
    for (int k = 0; k < 16; ++k) {
        const qreal angle = k * std::numbers::pi / 8;
        const QPointF direction(std::cos(angle), std::sin(angle));
        painter.drawLine(centre + 1.2 * r * direction, centre + 1.7 * r * direction);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(gold);
    painter.drawEllipse(centre, r, r);
}

void paintFallback(QPainter& painter, const QRectF& area, const QString& code) {
    // The tile of a language without a flag of its own, as a country's.
    painter.fillRect(area, CountryFlag::fallbackColor());
    const QString letters = code.isEmpty() ? u"?"_s : code.left(2).toUpper();
    // QFont takes whole pixel sizes only: the letters are laid out at a large size and scaled
    // down to half the flag's height.
    constexpr int kLayoutPixels = 100;
    const qreal scale = 0.5 * area.height() / kLayoutPixels;
    QFont font(TavrikTheme::kFontFamily);
    font.setPixelSize(kLayoutPixels);
    font.setWeight(QFont::DemiBold);
    painter.save();
    painter.setFont(font);
    painter.setPen(QColor::fromRgba(kWhite));
    painter.setLayoutDirection(Qt::LeftToRight);
    painter.translate(area.center());
    painter.scale(scale, scale);
    const QSizeF laidOut = area.size() / scale;
    painter.drawText(QRectF(QPointF(-laidOut.width() / 2, -laidOut.height() / 2), laidOut),
                     Qt::AlignCenter, letters);
    painter.restore();
}

void paintFlag(QPainter& painter, const QRectF& area, const QString& code) {
    if (code == u"ru") {
        paintBands(painter, area, {kWhite, kRussianBlue, kRussianRed});
    } else if (code == u"fa") {
        paintBands(painter, area, {kIranianGreen, kWhite, kIranianRed});
    } else if (code == u"en") {
        paintUnionJack(painter, area);
    } else if (code == u"zh") {
        paintChina(painter, area);
    } else if (code == u"kk") {
        paintKazakhstan(painter, area);
    } else {
        paintFallback(painter, area, code);
    }
}

} // namespace

LocaleFlag::LocaleFlag(const QString& languageCode, int width, QWidget* parent)
    : QWidget(parent)
    , _languageCode(languageCode) {
    setFixedSize(width, int(std::ceil(width * kAspect)));
}

QRectF LocaleFlag::flagRect() const {
    const qreal h = width() * kAspect;
    return QRectF(0, (height() - h) / 2, width(), h);
}

void LocaleFlag::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = flagRect();
    QPainterPath corners;
    corners.addRoundedRect(area, kCornerRadius, kCornerRadius);
    painter.setClipPath(corners);
    paintFlag(painter, area, _languageCode);
}
