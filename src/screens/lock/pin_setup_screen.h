#pragma once

#include "toolkit/page.h"

class QPushButton;
class TextField;
class ThemedLabel;

// The page on which a new PIN is typed twice. Opened with Navigator::push<QString>, it completes
// with the PIN once both entries match, or with none when the user leaves it; it stores nothing
// itself, so leaving it or a mismatch never changes the lock.
class PinSetupScreen : public Page {
    Q_OBJECT

public:
    enum class Stage { entry, confirmation };

    explicit PinSetupScreen(QWidget* parent = nullptr);

    Stage stage() const { return _stage; }
    TextField* field() const { return _field; }

    // 4 to 6 characters, each an ASCII digit.
    static bool _validFormat(const QString& text);

    // What the button (and Enter in the field) runs in the current stage.
    void submit();

private:
    void _next();
    void _confirm();
    void _applyTexts();

    Stage _stage = Stage::entry;
    QString _first;
    // Kept as a kind, so a language change re-reads its text.
    enum class Error { none, format, mismatch };
    Error _error = Error::none;
    ThemedLabel* _hint;
    TextField* _field;
    QPushButton* _button;
};
