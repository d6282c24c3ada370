#include "util/qr_code.h"

#include <QPainter>
#include <QRectF>

#include <qrencode.h>

#include <memory>

std::optional<QrCode> QrCode::encode(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // Version 0 asks for the smallest that fits; the mode hint lets libqrencode pick the densest
    // segments for the bytes, and case stays as it is.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> symbol(
        QRcode_encodeString(bytes.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1), &QRcode_free);
    if (!symbol) {
        return std::nullopt;
    }
    const int side = symbol->width;
    std::vector<bool> modules(static_cast<std::size_t>(side * side));
    for (int i = 0; i < side * side; ++i) {
        // The lowest bit of each byte is the module's colour; the others say what it belongs to.
        modules[static_cast<std::size_t>(i)] = (symbol->data[i] & 1) != 0;
    }
    return QrCode(side, std::move(modules));
}

void QrCode::paint(QPainter& painter, const QRectF& target, qreal margin) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Black modules on white in every theme: scanners look for dark on light, with a light border.
    painter.fillRect(target, Qt::white);
    const QRectF area = target.adjusted(margin, margin, -margin, -margin);
    const qreal module = area.width() / _size;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (int y = 0; y < _size; ++y) {
        for (int x = 0; x < _size; ++x) {
            if (isDark(x, y)) {
                // Edges on shared coordinates, so neighbouring modules leave no seams.
                const QPointF topLeft(area.left() + x * module, area.top() + y * module);
                const QPointF bottomRight(area.left() + (x + 1) * module,
                                          area.top() + (y + 1) * module);
                painter.drawRect(QRectF(topLeft, bottomRight));
            }
        }
    }
    painter.restore();
}

QImage QrCode::toImage(int side, int margin) const {
    QImage image(side, side, QImage::Format_RGB32);
    QPainter painter(&image);
    paint(painter, QRectF(0, 0, side, side), margin);
    return image;
}
