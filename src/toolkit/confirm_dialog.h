#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <utility>

class QWidget;

// The option records have constructors on purpose: GCC 12 destroys an aggregate temporary twice
// when it is handed to a coroutine inside a co_await (`co_await confirm(this, {...})`).
struct ConfirmOptions {
    ConfirmOptions(QString title, QString body, QString confirmLabel, QString cancelLabel,
                   bool destructive = false)
        : title(std::move(title))
        , body(std::move(body))
        , confirmLabel(std::move(confirmLabel))
        , cancelLabel(std::move(cancelLabel))
        , destructive(destructive) {}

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
    AlertOptions(QString title, QString body, QString closeLabel)
        : title(std::move(title))
        , body(std::move(body))
        , closeLabel(std::move(closeLabel)) {}

    QString title;
    QString body;
    QString closeLabel;
};

// Tells something in a dialog with one button; completes when the dialog has closed, however.
QCoro::Task<> showAlert(QWidget* context, AlertOptions options);
