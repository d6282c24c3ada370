#pragma once

#include <QKeyEvent>
#include <QObject>

// Enter and Return press the focused push or tool button, as Space does, wherever it stands:
// Qt gives them that meaning only inside a QDialog, and the client's dialogs and forms are drawn
// inside the window. One filter for the whole application, installed once.
class ButtonKeys : public QObject {
    Q_OBJECT

public:
    static void install();
    // Enter or Return with no modifier but the keypad's: what presses a button or confirms.
    static bool isPlainEnter(const QKeyEvent* event) {
        return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
               (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
