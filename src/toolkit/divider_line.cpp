#include "toolkit/divider_line.h"

#include "theme/tavrik_theme.h"

#include <QPainter>

DividerLine::DividerLine(int indent, QWidget* parent)
    : QWidget(parent)
    , _indent(indent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DividerLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect().adjusted(_indent, 0, -_indent, 0),
                     TavrikTheme::of(this).colors.outlineVariant);
}
