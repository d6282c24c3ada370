#include "toolkit/icon_button.h"

#include <QEvent>

IconButton::IconButton(const Icon& icon, int iconSize, QWidget* parent)
    : QToolButton(parent)
    , _icon(icon) {
    setIconSize(QSize(iconSize, iconSize));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    _applyIcon();
}

void IconButton::setIcon(const Icon& icon) {
    _icon = icon;
    _applyIcon();
}

void IconButton::setColorRole(ThemeColor role) {
    _role = std::move(role);
    _applyIcon();
}

void IconButton::setLabel(const QString& label) {
    setToolTip(label);
    setAccessibleName(label);
}

void IconButton::changeEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::ParentChange:
    case QEvent::StyleChange:
        _applyIcon();
        break;
    default:
        break;
    }
    QToolButton::changeEvent(event);
}

void IconButton::_applyIcon() {
    QToolButton::setIcon(_icon.icon(_role(TavrikTheme::of(this))));
}
