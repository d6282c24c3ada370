#include "toolkit/elided_label.h"

#include <QEvent>

ElidedLabel::ElidedLabel(const QString& text, TextStyle style, QWidget* parent)
    : ThemedLabel(QString(), style, parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) {
    _fullText = text;
    setAccessibleName(text);
    updateGeometry();
    _elide();
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

QSize ElidedLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(_fullText) + 1, fontMetrics().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    ThemedLabel::resizeEvent(event);
    _elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    ThemedLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        _elide();
    }
}

void ElidedLabel::_elide() {
    const QString shown = fontMetrics().elidedText(_fullText, Qt::ElideRight, width());
    if (shown != text()) {
        setText(shown);
    }
    setToolTip(shown == _fullText ? QString() : _fullText);
}
