#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class QWidget;

struct ConfirmOptions {
    QString title;
    QString body;
    QString confirmLabel;
    QString cancelLabel;
    // The confirm button in the error colours (deleting, signing out).
    bool destructive = false;
};

// Asks in a dialog over `context`'s window. True only when the confirm button was pressed; Esc,
// the cancel button, a tap on the scrim and the window's routes being popped all answer false,
// and so does a window without a navigator.
QCoro::Task<bool> confirm(QWidget* context, ConfirmOptions options);

struct AlertOptions {
    QString title;
    QString body;
    QString closeLabel;
};

// Tells something in a dialog with one button; completes when the dialog has closed, however.
QCoro::Task<> showAlert(QWidget* context, AlertOptions options);
