/*
 * Tells whether a form still has the focus, and lets a control be disabled without passing its
 * focus on. A dynamic property on the control remembers the parked focus between the two calls.
 */
#include "toolkit/form_focus.h"

#include <QApplication>
#include <QVariant>
#include <QWidget>

bool focusIsWithin(const QWidget* area) {
    const QWidget* focus = QApplication::focusWidget();
    if (!focus) {
        return area->isActiveWindow() && !area->window()->focusWidget();
    }
    return focus == area || area->isAncestorOf(focus);
}

namespace {

constexpr char kParked[] = "tavrikParkedFocus";

} // namespace

void setEnabledKeepingFocus(QWidget* control, bool enabled) {
    if (!enabled && control->hasFocus()) {
        control->setProperty(kParked, true);
        control->clearFocus();
    }
    control->setEnabled(enabled);
    // The control is enabled first, as a disabled one cannot take the focus. The mark goes even
    // when the focus stays elsewhere, so a later call does not pull it back.
    if (enabled && control->property(kParked).toBool()) {
        control->setProperty(kParked, QVariant());
        // Back here also from the page around it, which a click beside a control gives it to.
        const QWidget* now = control->window()->focusWidget();
        if (control->isVisible() && (!now || now->isAncestorOf(control))) {
            control->setFocus(Qt::OtherFocusReason);
        }
    }
}
