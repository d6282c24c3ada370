#pragma once

#include <QObject>

// Enter and Return press the focused push or tool button, as Space does, wherever it stands:
// Qt gives them that meaning only inside a QDialog, and the client's dialogs and forms are drawn
// inside the window. One filter for the whole application, installed once.
class ButtonKeys : public QObject {
    Q_OBJECT

public:
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
