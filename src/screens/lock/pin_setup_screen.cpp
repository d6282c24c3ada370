/*
 * Builds a two-step PIN form around one input field that serves both steps. The first submit
 * checks the format, keeps the text in _first and moves _stage to confirmation; the second
 * compares the field with _first and pops the page with the PIN when they are equal. The texts are
 * drawn from _stage and _error, so each step sets these before it calls _applyTexts(). Nothing
 * here moves the stage back to the first entry.
 */
#include "screens/lock/pin_setup_screen.h"

#include "l10n/app_localizations.h"
#include "screens/lock/pin_entry.h"
#include "theme/tavrik_theme.h"
#include "toolkit/accessible_controls.h"
#include "toolkit/announcer.h"
#include "toolkit/bindings.h"
#include "toolkit/icon.h"
#include "toolkit/icon_view.h"
#include "toolkit/text_field.h"
#include "toolkit/themed_label.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kMaxWidth = 400;

} // namespace

PinSetupScreen::PinSetupScreen(QWidget* parent)
    : Page(parent) {
    setObjectName(u"pin-setup-screen"_s);

    auto* body = new QWidget;
    auto* outer = new QHBoxLayout(body);
    outer->setContentsMargins(24, 24, 24, 24);
    auto* columnHost = new QWidget(body);
    columnHost->setMaximumWidth(kMaxWidth);
    outer->addWidget(columnHost);
    auto* column = new QVBoxLayout(columnHost);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addSpacing(32);
    column->addWidget(new IconView(Icon(u"lock"_s, IconStyle::outlined), 56, columnHost), 0,
                      Qt::AlignHCenter);
    column->addSpacing(16);

    _hint = new ThemedLabel({}, TextStyle::bodyMedium, columnHost);
    _hint->setObjectName(u"pin-setup-hint"_s);
    _hint->setColorRole(theme_color::muted);
    _hint->setAlignment(Qt::AlignCenter);
    _hint->setWordWrap(true);
    column->addWidget(_hint);
    column->addSpacing(32);

    _field = new TextField({}, columnHost);
    _field->setObjectName(u"pin-setup-field"_s);
    _field->setHint(u"••••"_s);
    _field->setMaxLength(PinEntry::kMaxDigits);
    QLineEdit* edit = _field->lineEdit();
    edit->setObjectName(u"pin-setup-input"_s);
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet(u"lineedit-password-character: 8226;"_s);
    // The hints only ask an on-screen keyboard for a digit layout. Letters from a physical
    // keyboard still reach the field, which is why _validFormat() looks at the characters again.
    edit->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    edit->setAlignment(Qt::AlignCenter);
    bindTheme(this, [this](const TavrikTheme& theme) {
        _field->setEditorFont(theme.font(TextStyle::headlineSmall));
    });
    connect(_field, &TextField::returnPressed, this, &PinSetupScreen::submit);
    column->addWidget(_field);
    column->addSpacing(24);

    _button = new QPushButton(columnHost);
    _button->setObjectName(u"pin-setup-submit"_s);
    _button->setProperty("variant", u"filled"_s);
    _button->setCursor(Qt::PointingHandCursor);
    _button->setMinimumHeight(44);
    connect(_button, &QPushButton::clicked, this, &PinSetupScreen::submit);
    column->addWidget(_button);
    column->addStretch(1);

    setBody(body);
    setInitialFocus(edit);
    // The catalogue passed in is ignored: _applyTexts() looks it up itself, because _next() and
    // _confirm() call it without one.
    bindTexts(this, [this](const AppLocalizations&) { _applyTexts(); });
}

bool PinSetupScreen::_validFormat(const QString& text) {
    if (text.size() < PinEntry::kMinDigits || text.size() > PinEntry::kMaxDigits) {
        return false;
    }
    for (const QChar c : text) {
        // Compared with the ASCII range, not with QChar::isDigit(), which also accepts the digits
        // of other scripts: a four-character entry with one Arabic-Indic digit is refused here.
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return true;
}

void PinSetupScreen::submit() {
    if (_stage == Stage::entry) {
        _next();
    } else {
        _confirm();
    }
}

void PinSetupScreen::_next() {
    const QString entry = _field->text();
    if (!_validFormat(entry)) {
        // The stage and the typed text stay as they are, so the user corrects the entry rather
        // than starting over.
        _error = Error::format;
        _applyTexts();
        // Heard as the field's description where the focus is, and typed again there.
        _field->lineEdit()->setFocus(Qt::OtherFocusReason);
        return;
    }
    _first = entry;
    _stage = Stage::confirmation;
    _error = Error::none;
    // Emptied so that the PIN really is typed a second time; left in place, the first entry would
    // confirm itself.
    _field->setText({});
    _applyTexts();
    _field->lineEdit()->setFocus(Qt::OtherFocusReason);
    // The focus stays in the field, now the confirmation's: the new step is told.
    if (const AppLocalizations* t = AppLocalizations::of(this)) {
        announce(this, t->lockPinConfirmTitle() + u"\n"_s + t->lockPinConfirmHint());
    }
}

void PinSetupScreen::_confirm() {
    // No format check is needed here: _first has passed it, so a text equal to _first has too.
    if (_field->text() == _first) {
        pop(_first);
        return;
    }
    // _first and the stage are kept, so the repeat alone is typed again. After 1234 and then 1243
    // the error shows, and typing 1234 next still completes the page.
    _error = Error::mismatch;
    _field->setText({});
    _applyTexts();
    _field->lineEdit()->setFocus(Qt::OtherFocusReason);
}

void PinSetupScreen::_applyTexts() {
    const AppLocalizations* t = AppLocalizations::of(this);
    const bool entry = _stage == Stage::entry;
    setTitle(entry ? t->lockPinSetTitle() : t->lockPinConfirmTitle());
    _hint->setText(entry ? t->lockPinSetHint() : t->lockPinConfirmHint());
    _button->setText(entry ? t->lockNext() : t->save());
    _button->setAccessibleName(_button->text());
    _field->lineEdit()->setAccessibleName(
        spokenText(entry ? t->lockPinSetTitle() : t->lockPinConfirmTitle()));
    // The text is set again for the current kind on each call, so the error of an earlier attempt
    // is taken down once a step has reset _error to none.
    switch (_error) {
    case Error::none:
        _field->setErrorText({});
        break;
    case Error::format:
        _field->setErrorText(t->lockPinFormatError());
        break;
    case Error::mismatch:
        _field->setErrorText(t->lockPinConfirmMismatch());
        break;
    }
}
