#include "toolkit/elided_label.h"

#include <QEvent>
#include <QResizeEvent>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

ElidedLabel::ElidedLabel(const QString& text, TextStyle style, QWidget* parent)
    : ThemedLabel(QString(), style, parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) {
    _full = text;
    setAccessibleName(text);
    updateGeometry();
    _elide();
}

QSize ElidedLabel::sizeHint() const {
    // Measured in fractional pixels and rounded up, so a text that fits is never cut.
    const QFontMetricsF metrics(font());
    const QMargins margins = contentsMargins();
    // As tall as the line is drawn: letters the face lacks (Arabic script, Han) come from a
    // fallback face whose line runs taller than the face's own metrics say.
    QTextLayout layout(_full, font());
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    const qreal height =
        line.isValid() ? std::max(metrics.height(), line.height()) : metrics.height();
    return {int(std::ceil(metrics.horizontalAdvance(_full))) + margins.left() + margins.right() + 1,
            int(std::ceil(height)) + margins.top() + margins.bottom()};
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    ThemedLabel::resizeEvent(event);
    _elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    ThemedLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        _elide();
    }
}

void ElidedLabel::_elide() {
    const QString shown =
        QFontMetricsF(font()).elidedText(_full, Qt::ElideRight, contentsRect().width());
    if (text() != shown) {
        setText(shown);
    }
    setToolTip(shown == _full ? QString() : _full);
}
