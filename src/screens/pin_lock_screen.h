#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>

class LockProvider;
class QLabel;
class QPushButton;
class ThemedLabel;
class PinDots;
class PinKeypad;

// The full-window lock in front of the signed-in interface while a PIN is set and the
// application is locked. The PIN is tried after its fourth, fifth and sixth digit, so 4-, 5- and
// 6-digit PINs need no confirm key; only a wrong full-length entry is shown. It never navigates:
// unlocking (or the forgotten-PIN sign-out) changes the lock and account state, and the gate
// swaps this screen out. The gate is the window's home, so back never removes it.
class PinLockScreen : public QWidget {
    Q_OBJECT

public:
    explicit PinLockScreen(QWidget* parent = nullptr);

    // How long the dots stay displaced after a wrong full-length PIN; tests shorten it.
    static inline std::chrono::milliseconds shakeDuration{350};
    static constexpr int kMaxDigits = 6;
    static constexpr int kMinDigits = 4;

    QString enteredDigits() const { return _digits; }
    bool isBusy() const { return _busy; }
    bool isShaking() const { return _shaking; }

    void _onDigit(QChar digit);
    void _onBackspace();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<> _maybeSubmit();
    QCoro::Task<> _maybeBiometric();
    QCoro::Task<> _biometricAttempt();
    QCoro::Task<> _onForgotPin();
    void _refresh();
    void _applyTexts();

    QPointer<LockProvider> _lock;
    ThemedLabel* _title;
    PinDots* _dots;
    QLabel* _message;
    PinKeypad* _keypad;
    QPushButton* _forgot;

    QString _digits;
    QString _messageText;
    bool _busy = false;
    bool _shaking = false;
    bool _autoAttempted = false;
};
