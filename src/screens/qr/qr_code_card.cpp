/*
 * Draws a QR code on a rounded card with a soft shadow. setText does the encoding, and painting
 * only uses the stored result. sizeHint and _cardRect work from the same figures, so the card
 * stays centred in a larger widget and codeRect matches what is drawn. The blurred shadow is kept
 * between paints and made again only when the device pixel ratio changes.
 */
#include "screens/qr/qr_code_card.h"

#include "toolkit/blur.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kCardSide = QrCodeCard::kCodeSide + 2 * QrCodeCard::kPadding;
// Room round the card for the shadow's blur.
constexpr int kBleed = QrCodeCard::kShadowBlur;
// The card is white in either theme, for the camera; its soft shadow is black at 8 %.
const QColor kCardColor = Qt::white;
// 255 * 0.08 = 20.4, which rounds to an alpha of 20.
const QColor kShadowColor(0, 0, 0, qRound(255 * 0.08));

} // namespace

QrCodeCard::QrCodeCard(QWidget* parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void QrCodeCard::setText(const QString& text) {
    if (text == _text) {
        return;
    }
    _text = text;
    // Without a code the card is still painted, but blank.
    _code = text.isEmpty() ? std::nullopt : QrCode::encode(text);
    update();
}

QSize QrCodeCard::sizeHint() const {
    // The extra height makes room for the shadow, which is drawn lower than the card by the
    // offset.
    return {kCardSide + 2 * kBleed, kCardSide + 2 * kBleed + kShadowOffset};
}

QRect QrCodeCard::_cardRect() const {
    const QSize hint = sizeHint();
    const int left = (width() - hint.width()) / 2 + kBleed;
    const int top = (height() - hint.height()) / 2 + kBleed;
    return {left, top, kCardSide, kCardSide};
}

QRect QrCodeCard::codeRect() const {
    return _cardRect().adjusted(kPadding, kPadding, -kPadding, -kPadding);
}

void QrCodeCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect card = _cardRect();
    const qreal ratio = devicePixelRatioF();
    if (_shadow.isNull() || !qFuzzyCompare(_shadow.devicePixelRatio(), ratio)) {
        const QSize side(kCardSide + 2 * kBleed, kCardSide + 2 * kBleed);
        // The image has device pixels but keeps logical coordinates: at a ratio of 1.5, 100 units
        // become 150 pixels.
        QImage shape(side * ratio, QImage::Format_ARGB32_Premultiplied);
        shape.setDevicePixelRatio(ratio);
        shape.fill(Qt::transparent);
        QPainter shapePainter(&shape);
        shapePainter.setRenderHint(QPainter::Antialiasing);
        shapePainter.setPen(Qt::NoPen);
        shapePainter.setBrush(kShadowColor);
        shapePainter.drawRoundedRect(QRectF(kBleed, kBleed, kCardSide, kCardSide), kRadius,
                                     kRadius);
        // The painter has to finish before the image it draws on is read for the blur.
        shapePainter.end();
        _shadow = blurredImage(shape, kShadowBlur);
    }
    painter.drawImage(QPoint(card.left() - kBleed, card.top() - kBleed + kShadowOffset), _shadow);

    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(card), kRadius, kRadius);
    painter.fillPath(shape, kCardColor);
    if (_code) {
        _code->paint(painter, QRectF(codeRect()), kQuietMargin);
    }
}
