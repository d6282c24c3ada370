/*
 * Turns icon names into resource paths and draws them in two steps: the SVG as a black shape at
 * its pixel size, then that shape in a colour. `tinted` does both and keeps the results in
 * `QPixmapCache`, so a new colour at a known size needs no SVG rendering. Direct painting, plain
 * pixmaps and the `QIcon` engine all go through it. Mirroring comes after the cache, so both
 * directions share its entries.
 */
#include "toolkit/icon.h"

#include <QFile>
#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSet>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

QString styleFolder(IconStyle style) {
    return style == IconStyle::filled ? u"filled"_s : u"outlined"_s;
}

// Names as the icon set spells them; anything else (a path) never reaches the resources.
bool isIconName(const QString& name) {
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
    });
}

// An empty path stands for a malformed name; the constructor and `exists` both test for it before
// asking the file system.
QString resourcePath(const QString& name, IconStyle style) {
    return isIconName(name) ? u":/toolkit/icons/%1/%2.svg"_s.arg(styleFolder(style), name)
                            : QString();
}

// The icon's coverage (the SVG drawn in black), whatever colour it will take.
QImage iconShape(const QString& path, QSize pixels) {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new `QImage` holds uninitialised pixels, which would show through wherever the SVG draws
    // nothing.
    image.fill(Qt::transparent);
    QSvgRenderer renderer(path);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    return image;
}

QImage tintedShape(QImage shape, const QColor& color) {
    // Keep the shape's coverage and take the colour.
    QPainter painter(&shape);
    // SourceIn scales the colour by the alpha already there: a half-covered edge pixel gets the
    // colour at half its opacity, and the black is gone.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(shape.rect(), color);
    return shape;
}

// The icons of the list that point along the reading direction.
const QSet<QString>& readingDirectionIcons() {
    static const QSet<QString> names{u"arrow_back"_s,  u"arrow_forward"_s, u"backspace"_s,
                                     u"help"_s,        u"login"_s,         u"logout"_s,
                                     u"open_in_new"_s, u"send"_s};
    return names;
}

class TintedIconEngine : public QIconEngine {
public:
    TintedIconEngine(Icon icon, QColor color)
        : _icon(std::move(icon))
        , _color(color) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        // An icon engine is not told which widget it draws for, so the application's direction
        // decides.
        _icon.paint(*painter, rect, colorFor(mode), QGuiApplication::layoutDirection());
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // The shorter side sets the size: 24 × 16 at scale 2 gives a square of 16 logical and 32 real
    // pixels. The mirrored image is a copy, so the cached pixmap keeps its left-to-right form.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        const QPixmap drawn =
            _icon.pixmap(std::min(size.width(), size.height()), colorFor(mode), scale);
        if (!_icon.followsReadingDirection() ||
            QGuiApplication::layoutDirection() != Qt::RightToLeft) {
            return drawn;
        }
        QPixmap mirrored = QPixmap::fromImage(drawn.toImage().mirrored(true, false));
        mirrored.setDevicePixelRatio(drawn.devicePixelRatio());
        return mirrored;
    }

    QIconEngine* clone() const override { return new TintedIconEngine(_icon, _color); }

private:
    QColor colorFor(QIcon::Mode mode) const {
        if (mode != QIcon::Disabled) {
            return _color;
        }
        QColor muted = _color;
        // Scales the colour's own alpha instead of replacing it: 0.5 becomes 0.19.
        muted.setAlphaF(_color.alphaF() * 0.38);
        return muted;
    }

    Icon _icon;
    QColor _color;
};

} // namespace

Icon::Icon(const QString& name, IconStyle style)
    : _name(name)
    , _style(style)
    , _path(resourcePath(name, style)) {
    // Checked once here, so the drawing methods can use `_path` without testing it.
    if (_path.isEmpty() || !QFile::exists(_path)) {
        throw std::invalid_argument(
            u"no icon \"%1\" (%2) in src/toolkit/icons.txt"_s.arg(name, styleFolder(style))
                .toStdString());
    }
}

bool Icon::exists(const QString& name, IconStyle style) {
    const QString path = resourcePath(name, style);
    return !path.isEmpty() && QFile::exists(path);
}

QPixmap Icon::pixmap(int size, const QColor& color, qreal devicePixelRatio) const {
    return tinted(size, color, devicePixelRatio, IconTint::kept);
}

QPixmap Icon::tinted(int size, const QColor& color, qreal devicePixelRatio, IconTint tint) const {
    // 24 at a ratio of 1.25 makes 30 pixels. At least one pixel is kept, so a size of 0 still
    // gives an image that can be painted on.
    const int pixels = std::max(1, int(std::lround(size * devicePixelRatio)));
    // The shape depends on real pixels alone, so 24 at ratio 2 and 48 at ratio 1 share one. The
    // tint's key adds the ratio because the finished pixmap carries it, and the colour with its
    // alpha.
    const QString shapeKey = u"icon:%1:%2"_s.arg(_path).arg(pixels);
    const QString key = u"%1:%2:%3"_s.arg(shapeKey)
                            .arg(color.rgba(), 8, 16, QLatin1Char('0'))
                            .arg(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) {
        return cached;
    }
    QImage shape;
    if (QPixmapCache::find(shapeKey, &cached)) {
        shape = cached.toImage();
    } else {
        shape = iconShape(_path, QSize(pixels, pixels));
        // The shape is stored for a passing tint too, so the next colour of an animation finds it.
        QPixmapCache::insert(shapeKey, QPixmap::fromImage(shape));
    }
    QPixmap made = QPixmap::fromImage(tintedShape(std::move(shape), color));
    made.setDevicePixelRatio(devicePixelRatio);
    if (tint == IconTint::kept) {
        QPixmapCache::insert(key, made);
    }
    return made;
}

bool Icon::followsReadingDirection() const {
    return readingDirectionIcons().contains(_name);
}

void Icon::paint(QPainter& painter, const QRectF& target, const QColor& color,
                 Qt::LayoutDirection direction, IconTint tint) const {
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const int size = int(std::lround(std::min(target.width(), target.height())));
    const QPixmap image = tinted(size, color, ratio, tint);
    // Centred by the size really drawn, which rounding can change: 24 at a ratio of 1.3 is 31
    // pixels, about 23.85 logical.
    const QSizeF drawn = QSizeF(image.size()) / image.devicePixelRatio();
    const QPointF topLeft = target.center() - QPointF(drawn.width() / 2, drawn.height() / 2);
    if (direction != Qt::RightToLeft || !followsReadingDirection()) {
        painter.drawPixmap(topLeft, image);
        return;
    }
    painter.save();
    // Flips about the target's vertical centre line: with the centre at x = 20, a point at 15
    // lands on 25. The icon stays within its target.
    painter.translate(target.center().x(), 0);
    painter.scale(-1, 1);
    painter.translate(-target.center().x(), 0);
    painter.drawPixmap(topLeft, image);
    painter.restore();
}

QIcon Icon::icon(const QColor& color) const {
    // `QIcon` takes ownership of the engine, which holds its own copy of this icon.
    return QIcon(new TintedIconEngine(*this, color));
}
