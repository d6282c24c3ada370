#pragma once

#include "toolkit/painted_button.h"

#include <QList>
#include <QWidget>

#include <functional>

class IconButton;

// A round, outlined key with a digit.
class DigitKey : public PaintedButton {
    Q_OBJECT

public:
    static constexpr int kCell = 72;

    DigitKey(QChar digit, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Four rows of three: 1 2 3, 4 5 6, 7 8 9, then the fingerprint (or an empty cell), 0 and
// backspace. It keeps the telephone order in either writing direction.
class PinKeypad : public QWidget {
    Q_OBJECT

public:
    PinKeypad(std::function<void(QChar)> onDigit, std::function<void()> onBackspace,
              std::function<void()> onFingerprint, QWidget* parent = nullptr);

    void setFingerprintShown(bool shown);
    void setTexts(const QString& fingerprint, const QString& backspace);

private:
    QList<DigitKey*> _digitKeys;
    IconButton* _fingerprint;
    IconButton* _backspace;
};
