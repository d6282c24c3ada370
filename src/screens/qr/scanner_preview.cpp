/*
 * Paints a live picture with a sighting frame and a one-line hint over it. The setters store a
 * value and schedule a repaint, and paintEvent draws from the stored values in layers: black,
 * picture, frame, hint. A later layer covers an earlier one, so the order of the steps matters.
 */
#include "screens/qr/scanner_preview.h"

#include "theme/tavrik_theme.h"

#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

ScannerPreview::ScannerPreview(QWidget* parent)
    : QWidget(parent) {
    setObjectName(u"scanner-preview"_s);
    // This tells Qt that paintEvent covers the whole widget, so Qt clears nothing beforehand; the
    // black fill there must stay, or old pixels would show.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ScannerPreview::setImage(const QImage& image) {
    _image = image;
    update();
}

void ScannerPreview::setHint(const QString& hint) {
    _hint = hint;
    setAccessibleDescription(hint);
    update();
}

void ScannerPreview::paintEvent(QPaintEvent*) {
    // The camera's picture and what is drawn over it look the same in either theme: black where
    // there is no picture yet, the hint white with a black shadow so it reads on any picture.
    const QColor kNoPicture = Qt::black;
    const QColor kHint = Qt::white;
    const QColor kHintShadow(0, 0, 0, 40);
    const TavrikTheme& theme = TavrikTheme::of(this);
    QPainter painter(this);
    painter.fillRect(rect(), kNoPicture);
    if (!_image.isNull()) {
        // Expanding takes the larger scale factor: a 640 by 480 picture in a 400 by 600 widget
        // grows by 1.25 to 800 by 600, and target starts at x = -200, cropping 200 from each side.
        const QSizeF scaled = QSizeF(_image.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2,
                            scaled.width(), scaled.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, _image);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame((width() - kFrameSide) / 2.0, (height() - kFrameSide) / 2.0, kFrameSide,
                       kFrameSide);
    painter.setPen(QPen(TavrikTheme::withOpacity(theme.colors.primary, 0.7), 2));
    painter.setBrush(Qt::NoBrush);
    // The pen is 2 wide and centred on its path, so the inset of 1 keeps the stroke inside the
    // frame's square.
    painter.drawRoundedRect(frame.adjusted(1, 1, -1, -1), 16, 16);

    QFont font = theme.font(TextStyle::bodyMedium);
    painter.setFont(font);
    const QRect line(16, height() - kHintFromBottom - 24, width() - 32, 24);
    QPainterPath path;
    const QFontMetrics metrics(font);
    const QString text = metrics.elidedText(_hint, Qt::ElideRight, line.width());
    const int textWidth = metrics.horizontalAdvance(text);
    path.addText(line.left() + (line.width() - textWidth) / 2.0,
                 line.top() + (line.height() + metrics.ascent() - metrics.descent()) / 2.0, font,
                 text);
    // The shadow's blur: strokes of the shadow colour, widest first.
    for (int spread = 4; spread >= 1; --spread) {
        painter.setPen(QPen(kHintShadow, spread * 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(path);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(kHint);
    painter.drawPath(path);
}
