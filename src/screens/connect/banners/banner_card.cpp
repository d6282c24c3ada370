/*
 * Draws a rounded card whose colour can fade, and prepares blurred shadows that are painted
 * through a painter supplied by the caller. Two colours are kept: the target given to setColor,
 * and the one paintEvent fills with, which the animation moves towards the target. Shadows take a
 * separate route: setRadius and setShadows drop the cached images, and the next paintShadows
 * builds them again for the current size and pixel ratio. The clickable flag governs hit testing,
 * focus, keys, cursor and hover layer together.
 */
#include "screens/connect/banners/banner_card.h"

#include "theme/tavrik_theme.h"
#include "toolkit/blur.h"
#include "toolkit/motion.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

BannerCard::BannerCard(QWidget* parent)
    : PaintedButton(parent) {
    setObjectName(QStringLiteral("banner-card"));
    // The card's layout lies inside the room.
    setContentsMargins(kOuterMargins);
    setClickable(false);
    _fade.setDuration(kFadeMs);
    connect(&_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _drawn = value.value<QColor>();
        update();
    });
}

void BannerCard::setRaised() {
    setRadius(kRaisedRadius);
    setShadows(elevationShadows(kRaisedElevation, kRaisedShadow));
}

void BannerCard::setRadius(qreal radius) {
    _radius = radius;
    _shadowImages.clear();
    update();
}

// Compares with the target, not the drawn colour, so that repeating a colour during its fade
// doesn't restart it. The first colour, and one set while the card is invisible or motion is off,
// is taken at once. A fade cut short by another starts from the colour on screen at that moment,
// so there is no jump.
void BannerCard::setColor(const QColor& color) {
    if (color == _target) {
        return;
    }
    _target = color;
    _fade.stop();
    if (!_drawn.isValid() || !isVisible() || !Motion::enabled()) {
        _drawn = color;
        update();
        return;
    }
    _fade.setStartValue(_drawn);
    _fade.setEndValue(color);
    _fade.start();
}

void BannerCard::setBorderColor(const std::optional<QColor>& color) {
    _border = color;
    update();
}

void BannerCard::setShadows(const QList<BannerShadow>& shadows) {
    const auto same = [](const BannerShadow& a, const BannerShadow& b) {
        return a.color == b.color && a.offset == b.offset && a.blurRadius == b.blurRadius;
    };
    if (std::equal(shadows.begin(), shadows.end(), _shadows.begin(), _shadows.end(), same)) {
        return;
    }
    _shadows = shadows;
    _shadowImages.clear();
}

QList<BannerShadow> BannerCard::elevationShadows(qreal elevation, const QColor& color) {
    // A key light from above that casts the longer, softer shadow, and an ambient one close
    // around the edge, as raised surfaces of the platform's own design language look.
    QColor key = color;
    key.setAlphaF(color.alphaF() * 0.6);
    QColor ambient = color;
    ambient.setAlphaF(color.alphaF() * 0.35);
    return {BannerShadow{key, QPointF(0, elevation * 0.7), elevation * 2.2},
            BannerShadow{ambient, QPointF(0, elevation * 0.2), elevation * 0.8}};
}

void BannerCard::setClickable(bool clickable) {
    _clickable = clickable;
    setFocusPolicy(clickable ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAttribute(Qt::WA_Hover, clickable);
    update();
}

bool BannerCard::hitButton(const QPoint& pos) const {
    // The outer margins belong to the widget but not to the card, so a press there is no hit.
    return _clickable && cardRect().contains(pos);
}

void BannerCard::keyPressEvent(QKeyEvent* event) {
    if (!_clickable) {
        event->ignore();
        return;
    }
    PaintedButton::keyPressEvent(event);
}

void BannerCard::paintShadows(QPainter& painter, const QPoint& origin) {
    const QRect card = cardRect();
    if (_shadows.isEmpty() || card.isEmpty()) {
        return;
    }
    const qreal ratio = painter.device()->devicePixelRatioF();
    // Blurring is costly, so the images are kept between paints. An empty list also stands for a
    // changed radius or shadow set, as those setters clear it.
    if (card.size() != _shadowSize || ratio != _shadowRatio || _shadowImages.isEmpty()) {
        _shadowImages.clear();
        _shadowSize = card.size();
        _shadowRatio = ratio;
        for (const BannerShadow& shadow : _shadows) {
            // Room for the blur's tail: three standard deviations of its Gaussian.
            const int reach = int(std::ceil(3 * (0.57735 * shadow.blurRadius + 0.5)));
            // The blur radius 6.6 gives a reach of 13 (12.93 rounded up), so a card of 300 by 60
            // needs an image of 326 by 86, times the pixel ratio.
            QImage shape(QSize(card.width() + 2 * reach, card.height() + 2 * reach) * ratio,
                         QImage::Format_ARGB32_Premultiplied);
            shape.setDevicePixelRatio(ratio);
            shape.fill(Qt::transparent);
            {
                // The inner scope ends this painter before the image is handed to the blur.
                QPainter shapePainter(&shape);
                shapePainter.setRenderHint(QPainter::Antialiasing);
                QPainterPath path;
                path.addRoundedRect(QRectF(reach, reach, card.width(), card.height()), _radius,
                                    _radius);
                shapePainter.fillPath(path, shadow.color);
            }
            // Taking the reach off the offset puts the shape, not the image's padding, under the
            // card: an offset of (0, 2.1) with reach 13 becomes (-13, -10.9).
            _shadowImages.append(ShadowImage{blurredImage(shape, shadow.blurRadius),
                                             shadow.offset - QPointF(reach, reach)});
        }
    }
    for (const ShadowImage& shadow : _shadowImages) {
        painter.drawImage(QPointF(origin + card.topLeft()) + shadow.offset, shadow.image);
    }
}

void BannerCard::paintEvent(QPaintEvent*) {
    const TavrikTheme& theme = TavrikTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(cardRect());
    QPainterPath shape;
    shape.addRoundedRect(card, _radius, _radius);
    // Until a colour has been set, the theme's card colour stands in.
    painter.fillPath(shape, _drawn.isValid() ? _drawn : theme.cardColor);
    if (_clickable) {
        painter.fillPath(shape, stateLayer(theme.colors.onSurface));
    }
    if (_border) {
        // The line's centre half a pixel inside, so the 1-wide border stays crisp.
        QPainterPath line;
        line.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), _radius - 0.5, _radius - 0.5);
        painter.setPen(QPen(*_border, 1));
        painter.drawPath(line);
    }
    if (_clickable && isFocusVisible()) {
        QPainterPath ring;
        ring.addRoundedRect(card.adjusted(1, 1, -1, -1), _radius - 1, _radius - 1);
        paintFocusRing(painter, ring, theme);
    }
}
