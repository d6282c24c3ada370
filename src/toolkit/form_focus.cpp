#include "toolkit/form_focus.h"

#include <QApplication>
#include <QWidget>

bool focusIsWithin(const QWidget* area) {
    const QWidget* focus = QApplication::focusWidget();
    if (!focus) {
        return area->isActiveWindow() && !area->window()->focusWidget();
    }
    return focus == area || area->isAncestorOf(focus);
}
