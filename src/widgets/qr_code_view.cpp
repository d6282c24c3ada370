/*
 * Draws a text as a black-on-white QR code on a rounded white square. setText stores the text and
 * schedules a repaint, and each paint encodes it afresh through render at the screen's own pixel
 * size. The widget's size is fixed at construction, so the text's length changes only the size of
 * the modules, not the layout.
 */
#include "widgets/qr_code_view.h"

#include <QPainter>
#include <QPainterPath>

#include <qrencode.h>

#include <memory>

namespace {

constexpr qreal kRadius = 12;

} // namespace

QrCodeView::QrCodeView(int codeSize, int margin, QWidget* parent)
    : QWidget(parent)
    , _codeSize(codeSize)
    , _margin(margin) {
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
    const QByteArray data = text.toUtf8();
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(data.constData(), 0, QR_ECLEVEL_M), &QRcode_free);
    // The encoder gives null when it cannot encode the text, for instance when it is too long; the
    // null image then leaves the white square blank.
    if (!code || size <= 0) {
        return {};
    }
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    const int modules = code->width;
    // Rarely a whole number: at size 100 with 21 modules it is about 4.76, so columns start at 0,
    // 5, 10 and 14, and widths vary between 5 and 4.
    const qreal module = qreal(size) / modules;
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            if (code->data[y * modules + x] & 1) {
                // Whole-pixel edges: neighbouring modules meet without hairline gaps.
                const int left = qRound(x * module);
                const int top = qRound(y * module);
                painter.drawRect(QRect(left, top, qRound((x + 1) * module) - left,
                                       qRound((y + 1) * module) - top));
            }
        }
    }
    return image;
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
    painter.fillPath(square, Qt::white);
    const qreal ratio = devicePixelRatioF();
    // Rendered in device pixels and then tagged with the ratio, so 200 at ratio 1.5 becomes 300
    // sharp pixels drawn 200 wide.
    QImage code = render(_text, qRound(_codeSize * ratio));
    code.setDevicePixelRatio(ratio);
    painter.drawImage(QPoint(_margin, _margin), code);
}
