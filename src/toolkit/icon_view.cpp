/*
 * Shows an icon as a plain widget of fixed size, in a theme role or a fixed colour that is
 * resolved at each paint.
 */
#include "toolkit/icon_view.h"

#include "theme/tavrik_theme.h"

#include <QPainter>

IconView::IconView(const Icon& icon, int size, QWidget* parent)
    : QWidget(parent)
    , _icon(icon)
    , _size(size)
    , _role(theme_color::muted) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void IconView::setIcon(const Icon& icon) {
    _icon = icon;
    update();
}

void IconView::setColorRole(ThemeColor role) {
    _role = std::move(role);
    // Without this the earlier fixed colour would go on hiding the role.
    _fixed.reset();
    update();
}

void IconView::setColor(const QColor& color) {
    _fixed = color;
    update();
}

QColor IconView::color() const {
    return _fixed ? *_fixed : _role(TavrikTheme::of(this));
}

QSize IconView::sizeHint() const {
    return {_size, _size};
}

void IconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!isEnabled()) {
        painter.setOpacity(0.38);
    }
    // Keeps the icon at its own size in the middle when the widget is larger.
    const QRectF box((width() - _size) / 2.0, (height() - _size) / 2.0, _size, _size);
    _icon.paint(painter, box, color(), layoutDirection());
}
