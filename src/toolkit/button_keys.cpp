/*
 * Watches key presses for the whole application and turns a plain Enter on a focused push or tool
 * button into a click; presses that do not qualify go on to their usual handling.
 */
#include "toolkit/button_keys.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

void ButtonKeys::install() {
    static const bool installed = [] {
        qApp->installEventFilter(new ButtonKeys(qApp));
        return true;
    }();
    Q_UNUSED(installed);
}

bool ButtonKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (!isPlainEnter(key)) {
        return false;
    }
    auto* button = qobject_cast<QAbstractButton*>(watched);
    const bool pushOrTool =
        qobject_cast<QPushButton*>(button) || qobject_cast<QToolButton*>(button);
    // A QDialog's own buttons keep Qt's meaning of Enter (its default button).
    if (!pushOrTool || !button->hasFocus() || qobject_cast<QDialog*>(button->window())) {
        return false;
    }
    // Auto-repeats are consumed as well but do not click, so holding Enter presses the button
    // once.
    if (button->isEnabled() && !key->isAutoRepeat()) {
        button->click();
    }
    return true;
}
