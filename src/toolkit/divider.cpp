/*
 * Paints a line one pixel high, reading the theme's colour at each paint rather than storing it,
 * and lets mouse events through to the widget underneath.
 */
#include "toolkit/divider.h"

#include "theme/tavrik_theme.h"

#include <QPainter>

Divider::Divider(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("divider"));
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize Divider::sizeHint() const {
    return {0, 1};
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), TavrikTheme::of(this).colors.outlineVariant);
}
