#pragma once

#include <QString>

#include <optional>

// The digits typed on the lock screen's keypad and what a key or a PIN check does to them. The
// entry is tried after its fourth, fifth and sixth digit, so PINs of 4, 5 and 6 digits need no
// confirm key; only a wrong full-length entry is told, and it empties the entry. One check runs at
// a time: keys pressed meanwhile are dropped.
class PinEntry {
public:
    static constexpr int kMinDigits = 4;
    static constexpr int kMaxDigits = 6;

    enum class Answer {
        // The PIN was right: the entry is empty again.
        unlocked,
        // Wrong, but a longer PIN may start with it: the digits stay and nothing is told.
        keepTyping,
        // Wrong at full length: the entry is empty and the failure told.
        wrongPin,
    };

    QString digits() const { return _digits; }
    bool checking() const { return _checking; }
    // The failure of the last full-length entry is to be shown (until the next key).
    bool showsWrongPin() const { return _wrongShown; }

    // A digit key: appended unless a check runs or the entry is full. False when dropped.
    bool press(QChar digit);
    // The backspace key: false when nothing changed (a check runs, or no digits).
    bool backspace();
    // Whether the entry is long enough to be tried.
    bool wantsCheck() const { return !_checking && _digits.size() >= kMinDigits; }

    // Starts a check of the digits entered: the PIN to try, or none while a check runs.
    std::optional<QString> startCheck();
    // The answer to the check started last.
    Answer finishCheck(bool right);

private:
    QString _digits;
    QString _checked;
    bool _checking = false;
    bool _wrongShown = false;
};
