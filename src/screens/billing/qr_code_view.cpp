/*
 * Paints a text as a QR code at the screen's real resolution, encoding it again on each paint, so
 * a new text only has to be stored and a repaint asked for.
 */
#include "screens/billing/qr_code_view.h"

#include "util/qr_code.h"

#include <QPainter>
#include <QPainterPath>

#include <optional>

namespace {

constexpr qreal kRadius = 12;
// White under the code in either theme, for the camera.
const QColor kQrBackground = Qt::white;

} // namespace

QrCodeView::QrCodeView(int codeSize, int margin, QWidget* parent)
    : QWidget(parent)
    , _codeSize(codeSize)
    , _margin(margin) {
    // Needs both sizes already set by the initialisers: a code of 168 with a margin of 12 gives a
    // square of 192.
    setFixedSize(sizeHint());
}

void QrCodeView::setText(const QString& text) {
    if (text == _text) {
        return;
    }
    _text = text;
    setAccessibleDescription(text);
    update();
}

QImage QrCodeView::render(const QString& text, int size) {
    const std::optional<QrCode> code = QrCode::encode(text);
    if (!code || size <= 0) {
        return {};
    }
    return code->toImage(size, 0);
}

QSize QrCodeView::sizeHint() const {
    return {_codeSize + 2 * _margin, _codeSize + 2 * _margin};
}

void QrCodeView::paintEvent(QPaintEvent*) {
    if (_text.isEmpty()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath square;
    square.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    painter.fillPath(square, kQrBackground);
    const qreal ratio = devicePixelRatioF();
    // At a ratio of 2, a code of 168 is rendered 336 pixels wide, and the ratio set on the image
    // brings it back to 168 units, with sharp modules. A null image draws nothing and leaves the
    // white square bare.
    QImage code = render(_text, qRound(_codeSize * ratio));
    code.setDevicePixelRatio(ratio);
    painter.drawImage(QPoint(_margin, _margin), code);
}
