/*
 * Asks a question or shows a notice as a coroutine. Both functions find the navigator for the
 * given widget, build a Dialog, connect its buttons to pop() and then await the push, so the
 * caller resumes once the dialog is done.
 */
#include "toolkit/confirm_dialog.h"

#include "toolkit/dialog.h"
#include "toolkit/navigator.h"

#include <QPushButton>

QCoro::Task<bool> confirm(QWidget* context, ConfirmOptions options) {
    Navigator* navigator = Navigator::of(context);
    if (!navigator) {
        // With no navigator there is nowhere to ask, so no dialog is built and the answer is no.
        co_return false;
    }
    auto* dialog = new Dialog;
    dialog->setObjectName(QStringLiteral("confirm-dialog"));
    dialog->setAlert(true);
    dialog->setTitle(options.title);
    dialog->setText(options.body);
    // Cancel comes first, so it is the button that has the focus when the dialog opens.
    QPushButton* cancel = dialog->addButton(options.cancelLabel, Dialog::ButtonStyle::text,
                                            QStringLiteral("dialog-cancel"));
    QPushButton* accept = dialog->addButton(options.confirmLabel,
                                            options.destructive ? Dialog::ButtonStyle::danger
                                                                : Dialog::ButtonStyle::filled,
                                            QStringLiteral("dialog-confirm"));
    // The dialog is also the context object, so the connection ends with it.
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->pop(false); });
    QObject::connect(accept, &QPushButton::clicked, dialog, [dialog] { dialog->pop(true); });
    const std::optional<bool> answer = co_await navigator->push<bool>(dialog);
    // A dialog closed without a value leaves the optional empty, which counts as a refusal.
    co_return answer.value_or(false);
}

QCoro::Task<> showAlert(QWidget* context, AlertOptions options) {
    Navigator* navigator = Navigator::of(context);
    if (!navigator) {
        co_return;
    }
    auto* dialog = new Dialog;
    dialog->setObjectName(QStringLiteral("alert-dialog"));
    dialog->setAlert(true);
    dialog->setTitle(options.title);
    dialog->setText(options.body);
    QPushButton* close = dialog->addButton(options.closeLabel, Dialog::ButtonStyle::text,
                                           QStringLiteral("dialog-close"));
    QObject::connect(close, &QPushButton::clicked, dialog, [dialog] { dialog->pop(); });
    // Neither the dialog nor the context is used after this, so either may be gone on resuming.
    co_await navigator->push(dialog);
}
