/*
 * Keeps the typed digits and the check state in step: startCheck blocks the keys and finishCheck
 * frees them, so each started check needs its finish.
 */
#include "screens/lock/pin_entry.h"

bool PinEntry::press(QChar digit) {
    if (_checking || _digits.size() >= kMaxDigits) {
        return false;
    }
    _digits.append(digit);
    _wrongShown = false;
    return true;
}

bool PinEntry::backspace() {
    if (_checking || _digits.isEmpty()) {
        return false;
    }
    _digits.chop(1);
    _wrongShown = false;
    return true;
}

std::optional<QString> PinEntry::startCheck() {
    if (_checking) {
        return std::nullopt;
    }
    _checking = true;
    _checked = _digits;
    return _checked;
}

PinEntry::Answer PinEntry::finishCheck(bool right) {
    _checking = false;
    if (right) {
        _digits.clear();
        return Answer::unlocked;
    }
    // A wrong "1234" stays, as the PIN may be "12345"; a wrong "123456" cannot grow.
    if (_checked.size() < kMaxDigits) {
        return Answer::keepTyping;
    }
    _digits.clear();
    _wrongShown = true;
    return Answer::wrongPin;
}
