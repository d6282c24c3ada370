#pragma once

#include "screens/lock/pin_entry.h"
#include "toolkit/needs_providers.h"

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>

class AccountProvider;
class AppLocalizations;
class LockProvider;
class PinDots;
class PinKeypad;
class QLabel;
class QPushButton;
class ThemedLabel;
class TunnelProvider;

// The full-window lock in front of the signed-in interface while a PIN is set and the
// application is locked (the keys' rules are PinEntry's). It never navigates: unlocking (or the
// forgotten-PIN sign-out) changes the lock and account state, and the gate swaps this screen out.
// The gate is the window's home, so back never removes it.
class PinLockScreen : public QWidget, public NeedsProviders {
    Q_OBJECT

public:
    explicit PinLockScreen(QWidget* parent = nullptr);

    // How long the dots stay displaced after a wrong full-length PIN; tests shorten it.
    static inline std::chrono::milliseconds shakeDuration{350};

    QString enteredDigits() const { return _entry.digits(); }
    bool isBusy() const { return _entry.checking(); }
    bool isShaking() const { return _shaking; }

    void _onDigit(QChar digit);
    void _onBackspace();

protected:
    void attach(Providers& providers) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QCoro::Task<> _maybeSubmit();
    QCoro::Task<> _maybeBiometric();
    QCoro::Task<> _biometricAttempt();
    QCoro::Task<> _onForgotPin();
    void _refresh();
    void _applyTexts(const AppLocalizations& t);

    LockProvider* _lock = nullptr;
    AccountProvider* _account = nullptr;
    TunnelProvider* _tunnel = nullptr;
    ThemedLabel* _title;
    PinDots* _dots;
    QLabel* _message;
    PinKeypad* _keypad;
    QPushButton* _forgot;

    PinEntry _entry;
    bool _shaking = false;
    bool _autoAttempted = false;
};
