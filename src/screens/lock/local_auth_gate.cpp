/*
 * Settles with one bool whether a sensitive action may go on. Without a PIN a plain confirmation
 * decides; otherwise the biometric prompt is tried first if it is enabled, and anything but
 * success there falls through to the PIN dialog. The dialog checks the PIN itself through
 * LockProvider, stays open after a wrong one, and pops true or false as its answer. Both
 * coroutines hold their widgets weakly, because a widget can be destroyed while they wait.
 */
#include "screens/lock/local_auth_gate.h"

#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "screens/lock/pin_entry.h"
#include "services/lock/lock_provider.h"
#include "toolkit/accessible_controls.h"
#include "toolkit/confirm_dialog.h"
#include "toolkit/dialog.h"
#include "toolkit/navigator.h"
#include "toolkit/providers.h"
#include "toolkit/spinner.h"
#include "toolkit/text_field.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Keeps ASCII 0 to 9 and drops the rest, so a pasted "12-34" becomes "1234". QChar::isDigit would
// also let through the digits of other scripts.
QString digitsOnly(const QString& text) {
    QString digits;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9') {
            digits.append(c);
        }
    }
    return digits;
}

// The PIN prompt: answers true for the right PIN, false for cancel; it cannot be tapped away.
class PinPromptDialog : public Dialog {
public:
    // `t` is the caller's catalogue: the dialog is not in the window until it is pushed.
    PinPromptDialog(LockProvider& lock, const AppLocalizations* t)
        : _lock(&lock)
        , _nextLabel(t->lockNext()) {
        setObjectName(u"pin-prompt-dialog"_s);
        setClosesOnScrimTap(false);
        setTitle(t->lockEnterPin());
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        _field = new TextField(t->lockEnterPin(), content);
        _field->setObjectName(u"pin-prompt-field"_s);
        _field->setFilter(digitsOnly);
        _field->setMaxLength(PinEntry::kMaxDigits);
        QLineEdit* edit = _field->lineEdit();
        edit->setObjectName(u"pin-prompt-input"_s);
        edit->setAccessibleName(spokenText(t->lockEnterPin()));
        edit->setEchoMode(QLineEdit::Password);
        edit->setStyleSheet(u"lineedit-password-character: 8226;"_s);
        edit->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData);
        column->addWidget(_field);
        setContent(content);
        _cancel = addButton(t->cancel(), ButtonStyle::text, u"pin-prompt-cancel"_s);
        _submit = addButton(t->lockNext(), ButtonStyle::filled, u"pin-prompt-submit"_s);
        _spinner = new Spinner(_submit, 18, 2.5);
        _spinner->hide();
        connect(_cancel, &QPushButton::clicked, this, [this] { pop(false); });
        connect(_submit, &QPushButton::clicked, this,
                [this] { fireAndForget(_onSubmit(), u"PinPromptDialog.submit"_s); });
        connect(_field, &TextField::returnPressed, this,
                [this] { fireAndForget(_onSubmit(), u"PinPromptDialog.submit"_s); });
        setInitialFocus(edit);
    }

private:
    QCoro::Task<> _onSubmit() {
        QPointer<PinPromptDialog> self(this);
        // The buttons are disabled during a check but the field is not, so a second Return still
        // arrives here and is dropped.
        if (_checking || !_lock) {
            co_return;
        }
        const AppLocalizations* t = AppLocalizations::of(this);
        const QString pin = _field->text();
        // A length outside 4 to 6 cannot be a PIN, so "123" gets the format error and no attempt
        // is made with the provider.
        if (pin.size() < PinEntry::kMinDigits || pin.size() > PinEntry::kMaxDigits) {
            _field->setErrorText(t->lockPinFormatError());
            co_return;
        }
        _setChecking(true);
        const bool right = co_await _lock->tryUnlockWithPin(pin);
        // The dialog may have been destroyed during the check; no member may be touched before
        // this test.
        if (!self) {
            co_return;
        }
        if (right) {
            pop(true);
            co_return;
        }
        // The buttons are enabled again only after a wrong PIN; a right one has already closed the
        // dialog above.
        _setChecking(false);
        _field->setText({});
        // Read now: a change of language during the check replaced the catalogue.
        t = AppLocalizations::of(this);
        _field->setErrorText(t ? t->lockWrongPin() : QString());
        _field->lineEdit()->setFocus(Qt::OtherFocusReason);
    }

    void _setChecking(bool checking) {
        _checking = checking;
        if (checking) {
            // The button keeps the size its label gave it while the spinner stands in.
            _submit->setMinimumSize(_submit->size());
        }
        _cancel->setEnabled(!checking);
        _submit->setEnabled(!checking);
        // The label is emptied so that the spinner is not drawn over it, and comes back from the
        // copy saved at construction.
        _submit->setText(checking ? QString() : _nextLabel);
        // Centred by hand, as the spinner is in no layout: a button 100 wide and a spinner 18 wide
        // give x = (100 - 18) / 2 = 41.
        _spinner->move((_submit->width() - _spinner->width()) / 2,
                       (_submit->height() - _spinner->height()) / 2);
        _spinner->setVisible(checking);
    }

    QPointer<LockProvider> _lock;
    QString _nextLabel;
    TextField* _field;
    QPushButton* _cancel;
    QPushButton* _submit;
    Spinner* _spinner;
    bool _checking = false;
};

} // namespace

// `context` must be alive at the call, since its provider and catalogue are read before the first
// wait. `reason` is taken by value so that it stays valid while the coroutine is suspended.
QCoro::Task<bool> showLocalAuthGate(QWidget* context, QString reason) {
    QPointer<QWidget> caller(context);
    LockProvider& lock = providerOf<LockProvider>(context);
    const AppLocalizations* t = AppLocalizations::of(context);
    // Tested first, so without a PIN neither the biometric prompt nor the PIN dialog is reached.
    if (!lock.hasPin()) {
        ConfirmOptions options(t->localAuthNoLockTitle(), t->localAuthNoLockBody(),
                               t->localAuthContinue(), t->cancel());
        co_return co_await confirm(context, options);
    }
    // The prompt is awaited only when biometric unlock is on; a false result goes on to the PIN
    // instead of ending the gate.
    if (lock.biometricEnabled() && co_await lock.tryUnlockWithBiometric(reason)) {
        co_return true;
    }
    // The biometric prompt may have outlasted the widget, and the navigator is looked up through
    // it.
    if (!caller) {
        co_return false;
    }
    Navigator* navigator = Navigator::of(caller);
    if (!navigator) {
        co_return false;
    }
    const std::optional<bool> answer =
        co_await navigator->push<bool>(new PinPromptDialog(lock, AppLocalizations::of(caller)));
    // A dialog that closes without an answer leaves the optional empty, which counts as not
    // proven.
    co_return answer.value_or(false);
}
