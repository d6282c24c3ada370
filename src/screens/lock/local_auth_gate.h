#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class QWidget;

// Asks the person at the keyboard to prove once more that they own this installation before a
// sensitive action: Windows Hello while biometric unlock is on, else (or when Hello is refused)
// the PIN in a dialog; without a PIN only a confirmation that they want to go on unprotected.
// True when proven or, without a PIN, confirmed; false otherwise, and false when `context` is
// gone before the PIN dialog opens. `reason` is shown by the system's prompt.
QCoro::Task<bool> showLocalAuthGate(QWidget* context, QString reason);
