/*
 * Runs the lock screen: keypad taps and keyboard keys both end in _onDigit or _onBackspace, which
 * change _entry, and _refresh then copies that state to the dots, the message and the fingerprint
 * key. From the fourth digit on, each accepted digit starts a PIN check through LockProvider
 * without a confirm key. The biometric prompt opens by itself once and again from its key, and a
 * forgotten PIN leads to signing out after a confirmation. attach must come before the screen is
 * shown, as the handlers use the providers without a test.
 */
#include "screens/lock/pin_lock_screen.h"

#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "screens/lock/pin_dots.h"
#include "screens/lock/pin_keypad.h"
#include "services/account/account_provider.h"
#include "services/account/sign_out.h"
#include "services/lock/lock_provider.h"
#include "services/tunnel/tunnel_provider.h"
#include "theme/tavrik_theme.h"
#include "toolkit/accessible_controls.h"
#include "toolkit/bindings.h"
#include "toolkit/confirm_dialog.h"
#include "toolkit/icon.h"
#include "toolkit/icon_view.h"
#include "toolkit/providers.h"
#include "toolkit/themed_label.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

PinLockScreen::PinLockScreen(QWidget* parent)
    : QWidget(parent) {
    setObjectName(u"PinLockScreen"_s);
    // The screen itself takes the focus, so that typed digits reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    column->addStretch(1);

    auto* icon = new IconView(Icon(u"lock"_s, IconStyle::outlined), 56, this);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(16);

    _title = new ThemedLabel({}, TextStyle::titleLarge, this);
    _title->setTextStyle(TextStyle::titleLarge, 600);
    _title->setObjectName(u"pin-lock-title"_s);
    _title->setAlignment(Qt::AlignCenter);
    _title->setWordWrap(true);
    column->addWidget(_title);
    column->addSpacing(24);

    _dots = new PinDots(this);
    column->addWidget(_dots, 0, Qt::AlignHCenter);
    column->addSpacing(12);

    auto* message = new ThemedLabel({}, TextStyle::bodyMedium, this);
    message->setColorRole(theme_color::error);
    message->setObjectName(u"pin-lock-message"_s);
    message->setAlignment(Qt::AlignCenter);
    // The height is fixed so that the keypad does not move when the message appears or goes.
    message->setFixedHeight(24);
    _message = message;
    column->addWidget(_message);
    column->addStretch(1);

    _keypad = new PinKeypad(
        [this](QChar digit) { _onDigit(digit); }, [this] { _onBackspace(); },
        [this] { fireAndForget(_biometricAttempt(), u"PinLockScreen.biometric"_s); }, this);
    column->addWidget(_keypad, 0, Qt::AlignHCenter);
    column->addSpacing(16);

    _forgot = new QPushButton(this);
    _forgot->setObjectName(u"pin-lock-forgot"_s);
    _forgot->setProperty("variant", u"text"_s);
    _forgot->setCursor(Qt::PointingHandCursor);
    connect(_forgot, &QPushButton::clicked, this,
            [this] { fireAndForget(_onForgotPin(), u"PinLockScreen.forgotPin"_s); });
    column->addWidget(_forgot, 0, Qt::AlignHCenter);
}

void PinLockScreen::attach(Providers& providers) {
    _lock = &providers.get<LockProvider>();
    _account = &providers.get<AccountProvider>();
    _tunnel = &providers.get<TunnelProvider>();
    // A change in the lock settings, such as biometric unlock being turned off, updates the
    // fingerprint key through _refresh.
    connect(_lock, &LockProvider::changed, this, &PinLockScreen::_refresh);
    // Comes after the providers are stored, because applying the texts calls _refresh, which reads
    // _lock.
    bindTexts(this, [this](const AppLocalizations& t) { _applyTexts(t); });
}

void PinLockScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    setFocus(Qt::OtherFocusReason);
    // After the first frame, so the prompt opens over a drawn lock screen.
    QTimer::singleShot(
        0, this, [this] { fireAndForget(_maybeBiometric(), u"PinLockScreen.maybeBiometric"_s); });
}

void PinLockScreen::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    // Going by the text and not the key code treats the number row and the numeric keypad alike.
    if (text.size() == 1 && text.at(0) >= u'0' && text.at(0) <= u'9') {
        _onDigit(text.at(0));
        return;
    }
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
        _onBackspace();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PinLockScreen::_applyTexts(const AppLocalizations& t) {
    _title->setText(t.lockEnterPin());
    setScreenName(this, t.lockEnterPin());
    _forgot->setText(t.lockForgotPin());
    _forgot->setAccessibleName(t.lockForgotPin());
    _keypad->setTexts(t.lockBiometric(), t.lockBackspace());
    _refresh();
}

// Sets the widgets from the current state alone, so it can be called at any time after attach and
// as often as needed.
void PinLockScreen::_refresh() {
    _keypad->setFingerprintShown(_lock->biometricEnabled());
    _dots->setFilled(static_cast<int>(_entry.digits().size()));
    _dots->setShifted(_shaking);
    const AppLocalizations* t = AppLocalizations::of(this);
    _message->setText(_entry.showsWrongPin() && t ? t->lockWrongPin() : QString());
}

void PinLockScreen::_onDigit(QChar digit) {
    // A digit that was dropped, because a check runs or six are entered, changes nothing and must
    // not start another check.
    if (!_entry.press(digit)) {
        return;
    }
    _refresh();
    // With the PIN 12345, the check after 1234 fails quietly and the one after 5 unlocks.
    if (_entry.wantsCheck()) {
        fireAndForget(_maybeSubmit(), u"PinLockScreen.check"_s);
    }
}

void PinLockScreen::_onBackspace() {
    if (_entry.backspace()) {
        _refresh();
    }
}

// Takes one PIN from startCheck to finishCheck. The keys stay blocked between the two, so the
// digits cannot change under the running check.
QCoro::Task<> PinLockScreen::_maybeSubmit() {
    QPointer self(this);
    const std::optional<QString> pin = _entry.startCheck();
    if (!pin) {
        co_return;
    }
    const bool unlocked = co_await _lock->tryUnlockWithPin(*pin);
    // The screen can be destroyed while the check is pending, for instance once it is unlocked, so
    // _entry is out of reach without this test.
    if (!self) {
        co_return;
    }
    switch (_entry.finishCheck(unlocked)) {
    case PinEntry::Answer::unlocked:
        _refresh();
        break;
    case PinEntry::Answer::keepTyping:
        // The digits stay and no message is due, so there is nothing to redraw.
        break;
    case PinEntry::Answer::wrongPin:
        // Set before _refresh, which reads it to move the dots aside; the entry is already empty,
        // so they drain at the same time.
        _shaking = true;
        _refresh();
        // Brings the dots back to rest. With `this` as the context, the timer does not fire into a
        // destroyed screen.
        QTimer::singleShot(shakeDuration, this, [this] {
            _shaking = false;
            _refresh();
        });
        break;
    }
}

QCoro::Task<> PinLockScreen::_maybeBiometric() {
    // Each show event leads here, but the prompt may open by itself only once in the life of the
    // screen; the fingerprint key skips this test.
    if (_autoAttempted) {
        co_return;
    }
    // Set before the wait, so another show event during the prompt does not open a second one, and
    // set even when biometric unlock is off.
    _autoAttempted = true;
    if (_lock->biometricEnabled()) {
        co_await _biometricAttempt();
    }
}

QCoro::Task<> PinLockScreen::_biometricAttempt() {
    // A refused or cancelled prompt leaves the keypad as it was; a confirmed one unlocks and the
    // gate removes this screen.
    co_await _lock->tryUnlockWithBiometric(AppLocalizations::of(this)->lockUnlockReason());
}

QCoro::Task<> PinLockScreen::_onForgotPin() {
    QPointer self(this);
    const AppLocalizations* t = AppLocalizations::of(this);
    ConfirmOptions options(t->lockForgotPinTitle(), t->lockForgotPinBody(),
                           t->lockForgotPinConfirm(), t->cancel());
    const bool yes = co_await confirm(this, options);
    // The screen may be gone by the time the dialog is answered, and the providers are members of
    // it.
    if (!self || !yes) {
        co_return;
    }
    co_await performSignOut(*_account, *_tunnel, _lock);
}
