/*
 * Lays out the rows and switches of the lock settings and turns clicks into coroutines that call
 * LockProvider. State flows one way: a click starts a request, the provider changes, and
 * _refresh() draws the page again from what the provider reports. The page itself holds just the
 * answers about biometrics and whether the PIN rows were showing. attach() has to run before a
 * click or a redraw, since both use _lock. Coroutines that touch the page after a wait check a
 * QPointer first, because the page may have been closed meanwhile.
 */
#include "screens/lock/security_settings_screen.h"

#include "core/async/fire_and_forget.h"
#include "core/tagged_log.h"
#include "l10n/app_localizations.h"
#include "platform/storage_error.h"
#include "screens/lock/pin_setup_screen.h"
#include "services/lock/lock_provider.h"
#include "theme/tavrik_theme.h"
#include "toolkit/bindings.h"
#include "toolkit/card.h"
#include "toolkit/confirm_dialog.h"
#include "toolkit/divider.h"
#include "toolkit/elided_label.h"
#include "toolkit/icon.h"
#include "toolkit/icon_view.h"
#include "toolkit/list_row.h"
#include "toolkit/message_host.h"
#include "toolkit/navigator.h"
#include "toolkit/providers.h"
#include "toolkit/sheet.h"
#include "toolkit/themed_label.h"
#include "toolkit/toggle_switch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

const TaggedLog securityLog{u"[security_settings] "_s};

// Used for the success messages alone; the failure messages are shown without it and keep the
// message host's own duration.
constexpr std::chrono::milliseconds kPinMessageDuration{2000};
// The order in which the picker lists the choices. A new LockPolicy value needs an entry here to
// be offered and a case in _labelFor() to have a label.
constexpr LockPolicy kPolicies[] = {LockPolicy::immediate, LockPolicy::after1m, LockPolicy::after5m,
                                    LockPolicy::after15m, LockPolicy::onStartupOnly};

// The switch comes out checkable, so it flips itself when clicked, before the click handler runs.
// The handlers in the constructor rely on _refresh() to set it to the lock's state again.
ToggleSwitch* switchFor(ListRow* row, const QString& name) {
    auto* toggle = new ToggleSwitch;
    toggle->setObjectName(name);
    toggle->setCheckable(true);
    row->setTrailingWidget(toggle);
    return toggle;
}

QVBoxLayout* cardLayout(Card* card) {
    // A button's policy would take the card's natural width as its least and push a long label
    // out of a narrow window.
    card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(0);
    return layout;
}

} // namespace

SecuritySettingsScreen::SecuritySettingsScreen(QWidget* parent)
    : Page(parent) {
    setObjectName(u"SecuritySettingsScreen"_s);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(u"security-scroll"_s);
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 32);
    column->setSpacing(0);

    auto* lockCard = new Card(content);
    lockCard->setObjectName(u"security-lock-card"_s);
    QVBoxLayout* lockColumn = cardLayout(lockCard);
    _appLock = new ListRow({}, lockCard);
    _appLock->setObjectName(u"security-app-lock"_s);
    _appLock->setLeadingIcon(Icon(u"lock"_s, IconStyle::outlined));
    _appLockSwitch = switchFor(_appLock, u"security-app-lock-switch"_s);
    lockColumn->addWidget(_appLock);

    // The rows that make sense only with a PIN share this one container with their dividers, so
    // _refresh() shows or hides them together.
    _pinRows = new QWidget(lockCard);
    auto* pinColumn = new QVBoxLayout(_pinRows);
    pinColumn->setContentsMargins(0, 0, 0, 0);
    pinColumn->setSpacing(0);
    pinColumn->addWidget(new Divider);
    _changePin = new ListRow({}, _pinRows);
    _changePin->setObjectName(u"security-change-pin"_s);
    _changePin->setLeadingIcon(Icon(u"password"_s, IconStyle::filled));
    pinColumn->addWidget(_changePin);
    pinColumn->addWidget(new Divider);
    _biometric = new ListRow({}, _pinRows);
    _biometric->setObjectName(u"security-biometric"_s);
    _biometric->setLeadingIcon(Icon(u"fingerprint"_s, IconStyle::filled));
    _biometricSwitch = switchFor(_biometric, u"security-biometric-switch"_s);
    pinColumn->addWidget(_biometric);
    pinColumn->addWidget(new Divider);
    _policy = new ListRow({}, _pinRows);
    _policy->setObjectName(u"security-lock-policy"_s);
    _policy->setLeadingIcon(Icon(u"timer"_s, IconStyle::outlined));
    auto* policyEnd = new QWidget;
    auto* policyEndRow = new QHBoxLayout(policyEnd);
    policyEndRow->setContentsMargins(0, 0, 0, 0);
    policyEndRow->setSpacing(4);
    // A long label gives way to the row's title on a narrow window.
    _policyLabel = new ElidedLabel({}, TextStyle::bodyMedium, policyEnd);
    _policyLabel->setObjectName(u"security-lock-policy-value"_s);
    _policyLabel->setColorRole(theme_color::muted);
    policyEndRow->addWidget(_policyLabel, 1);
    policyEndRow->addWidget(new IconView(
        Icon(ListRow::chevronIconName(layoutDirection()), IconStyle::filled), 24, policyEnd));
    _policy->setTrailingWidget(policyEnd);
    pinColumn->addWidget(_policy);
    lockColumn->addWidget(_pinRows);
    column->addWidget(lockCard);

    _warning = new ThemedLabel({}, TextStyle::bodySmall, content);
    _warning->setObjectName(u"security-no-recovery"_s);
    _warning->setColorRole(theme_color::muted);
    _warning->setWordWrap(true);
    _warning->setContentsMargins(8, 12, 8, 0);
    column->addWidget(_warning);
    column->addSpacing(24);

    auto* connectCard = new Card(content);
    connectCard->setObjectName(u"security-connect-card"_s);
    QVBoxLayout* connectColumn = cardLayout(connectCard);
    _connectBiometric = new ListRow({}, connectCard);
    _connectBiometric->setObjectName(u"security-biometric-connect"_s);
    _connectBiometric->setLeadingIcon(Icon(u"lock_clock"_s, IconStyle::outlined));
    _connectSwitch = switchFor(_connectBiometric, u"security-biometric-connect-switch"_s);
    connectColumn->addWidget(_connectBiometric);
    column->addWidget(connectCard);
    column->addStretch(1);

    scroll->setWidget(content);
    setBody(scroll);

    // A switch shows the lock's state, never its own: a click asks for the change and the state
    // that follows is drawn at the lock's notification.
    const auto onAppLock = [this] {
        // The clicked switch has already flipped, so it is put back first. With a PIN set, a click
        // turns it off, this line turns it on again, and it stays right if the user then cancels
        // the dialog.
        _refresh();
        // Decided by the lock and not by the switch's position, so a click on the row, which flips
        // nothing, does the same as one on the switch.
        if (_lock->hasPin()) {
            fireAndForget(_disableLock(), u"SecuritySettingsScreen.disableLock"_s);
        } else {
            fireAndForget(_setupPin(false), u"SecuritySettingsScreen.setupPin"_s);
        }
    };
    connect(_appLockSwitch, &QAbstractButton::clicked, this, onAppLock);
    connect(_appLock, &QAbstractButton::clicked, this, onAppLock);
    connect(_changePin, &QAbstractButton::clicked, this,
            [this] { fireAndForget(_setupPin(true), u"SecuritySettingsScreen.changePin"_s); });
    const auto onBiometric = [this] {
        // An unanswered question counts as no here: the request goes out only after the device has
        // said that biometrics are available.
        if (_unlockAvailable.value_or(false)) {
            fireAndForget(_setBiometric(!_lock->biometricEnabled()),
                          u"SecuritySettingsScreen.setBiometric"_s);
        }
        // Needed on both paths, since the switch has flipped itself even when no request was made.
        // The coroutine runs up to its first suspension inside the call above, so this already
        // draws whatever the provider changed at once.
        _refresh();
    };
    connect(_biometricSwitch, &QAbstractButton::clicked, this, onBiometric);
    connect(_biometric, &QAbstractButton::clicked, this, onBiometric);
    const auto onConnect = [this] {
        // Follows the same pattern as the unlock switch, with the answer kept for this tile and
        // independent of a PIN.
        if (_connectAvailable.value_or(false)) {
            fireAndForget(_setConnectBiometric(!_lock->requireBiometricOnConnect()),
                          u"SecuritySettingsScreen.setConnectBiometric"_s);
        }
        _refresh();
    };
    connect(_connectSwitch, &QAbstractButton::clicked, this, onConnect);
    connect(_connectBiometric, &QAbstractButton::clicked, this, onConnect);
    connect(_policy, &QAbstractButton::clicked, this,
            [this] { fireAndForget(_showPicker(), u"SecuritySettingsScreen.policy"_s); });
}

// The switch has no default, so a compiler that checks enumerations can point out a missing case.
// The empty string after it serves a value outside the enumerators.
QString SecuritySettingsScreen::_labelFor(const AppLocalizations& t, LockPolicy policy) {
    switch (policy) {
    case LockPolicy::immediate:
        return t.lockPolicyImmediate();
    case LockPolicy::after1m:
        return t.lockPolicy1m();
    case LockPolicy::after5m:
        return t.lockPolicy5m();
    case LockPolicy::after15m:
        return t.lockPolicy15m();
    case LockPolicy::onStartupOnly:
        return t.lockPolicyStartup();
    }
    return {};
}

void SecuritySettingsScreen::attach(Providers& providers) {
    // Must come before bindTexts(): its callback ends in _refresh(), which reads the lock.
    _lock = &providers.get<LockProvider>();
    connect(_lock, &LockProvider::changed, this, &SecuritySettingsScreen::_refresh);
    bindTexts(this, [this](const AppLocalizations& t) { _applyTexts(t); });
    // After the first drawing: an answer that comes at once draws the page again.
    fireAndForget(_askBiometric(false), u"SecuritySettingsScreen.biometricAvailable"_s);
}

// Sets the texts that depend on the language alone. Subtitles and the policy's label also depend
// on state and belong to _refresh(), so the call at the end carries a language change to them too.
void SecuritySettingsScreen::_applyTexts(const AppLocalizations& t) {
    setTitle(t.security());
    _appLock->setTitle(t.lockAppLock());
    _appLock->setSubtitle(t.lockAppLockDesc());
    _changePin->setTitle(t.lockChangePin());
    _changePin->setSubtitle(t.lockChangePinDesc());
    _biometric->setTitle(t.lockBiometric());
    _policy->setTitle(t.lockPolicy());
    _warning->setText(t.lockNoRecoveryWarning());
    _connectBiometric->setTitle(t.biometricConnectTitle());
    _appLockSwitch->setAccessibleName(t.lockAppLock());
    _biometricSwitch->setAccessibleName(t.lockBiometric());
    _connectSwitch->setAccessibleName(t.biometricConnectTitle());
    _refresh();
}

void SecuritySettingsScreen::_refresh() {
    const AppLocalizations* t = AppLocalizations::of(this);
    const bool hasPin = _lock->hasPin();
    // setChecked() emits toggled but not clicked, and the handlers listen to clicked, so drawing
    // the state here can't start a request.
    _appLockSwitch->setChecked(hasPin);
    // True only on the step from hidden to shown. If a PIN exists when the page opens, the first
    // call counts as that step, because _pinRowsShown starts false; later calls with the same PIN
    // don't ask again. Removing the PIN and setting a new one does.
    const bool pinRowsAppear = hasPin && !_pinRowsShown;
    // Before the question below goes out: an authenticator may answer at once, and its answer
    // draws the page again from inside this call.
    _pinRowsShown = hasPin;
    if (pinRowsAppear) {
        // The unlock tile asks again each time it appears.
        _unlockAvailable.reset();
        fireAndForget(_askBiometric(true), u"SecuritySettingsScreen.biometricAvailable"_s);
    }
    _pinRows->setVisible(hasPin);
    _warning->setVisible(hasPin);

    // Three cases are told apart: without an answer the row shows its ordinary description but is
    // disabled, a no shows the unavailable text and stays disabled, a yes shows the description
    // and enables it.
    const bool unlockUnavailable = _unlockAvailable.has_value() && !*_unlockAvailable;
    _biometric->setSubtitle(unlockUnavailable ? t->lockBiometricUnavailable()
                                              : t->lockBiometricDesc());
    // The stored choice is shown even while the switch is disabled, so it may appear checked on a
    // device that has answered no.
    _biometricSwitch->setChecked(_lock->biometricEnabled());
    _biometricSwitch->setEnabled(_unlockAvailable.value_or(false));
    _biometric->setClickable(_unlockAvailable.value_or(false));
    _policyLabel->setFullText(_labelFor(*t, _lock->policy()));

    const bool connectUnavailable = _connectAvailable.has_value() && !*_connectAvailable;
    _connectBiometric->setSubtitle(connectUnavailable ? t->lockBiometricUnavailable()
                                                      : t->biometricConnectDesc());
    _connectSwitch->setChecked(_lock->requireBiometricOnConnect());
    _connectSwitch->setEnabled(_connectAvailable.value_or(false));
    _connectBiometric->setClickable(_connectAvailable.value_or(false));
}

// Both tiles put the same question but keep separate answers, since the unlock tile's is thrown
// away each time the PIN rows appear. The redraw at the end doesn't lead to another question,
// because _refresh() records the rows as shown before it asks.
QCoro::Task<> SecuritySettingsScreen::_askBiometric(bool forUnlockTile) {
    QPointer self(this);
    const bool available = co_await _lock->biometricAvailable();
    if (!self) {
        co_return;
    }
    (forUnlockTile ? _unlockAvailable : _connectAvailable) = available;
    _refresh();
}

// Opens the PIN page, waits for its result and stores it. The flag selects the wording of the
// messages; setting a first PIN and changing one otherwise run the same steps.
QCoro::Task<> SecuritySettingsScreen::_setupPin(bool changing) {
    QPointer self(this);
    Navigator* navigator = Navigator::of(this);
    if (!navigator) {
        co_return;
    }
    const std::optional<QString> pin = co_await navigator->push<QString>(new PinSetupScreen);
    // No value means the user left the PIN page, and then the lock isn't touched.
    if (!self || !pin) {
        co_return;
    }
    // Together with the failure text this gives three outcomes: true leads to the success message,
    // an exception to the failure message with its text, and false without an exception ends
    // silently.
    bool stored = false;
    std::optional<QString> failure;
    try {
        stored = co_await _lock->setPin(*pin);
    } catch (const StorageError& error) {
        // Nothing new is in force: no PIN, or the one from before.
        failure = QString::fromUtf8(error.what());
        securityLog.line(u"PIN not stored: %1"_s, *failure);
    }
    if (!self || (!stored && !failure)) {
        co_return;
    }
    // Looked up after the waits and not before them: the language may have changed while the PIN
    // page was open, and an earlier pointer could then be out of date.
    const AppLocalizations* t = AppLocalizations::of(this);
    MessageHost* messages = MessageHost::of(this);
    if (!t || !messages) {
        co_return;
    }
    if (failure) {
        messages->showMessage(changing ? t->lockPinNotChanged(*failure)
                                       : t->lockPinNotSaved(*failure));
        co_return;
    }
    messages->showMessage(changing ? t->lockPinChanged() : t->lockPinSetSuccess(),
                          kPinMessageDuration);
}

// Asks for confirmation and then resets the lock. Success draws nothing here; the switch and the
// PIN rows follow from the provider's changed signal.
QCoro::Task<> SecuritySettingsScreen::_disableLock() {
    QPointer self(this);
    const AppLocalizations* t = AppLocalizations::of(this);
    ConfirmOptions options(t->lockDisableTitle(), t->lockDisableBody(), t->lockDisableConfirm(),
                           t->cancel());
    const bool yes = co_await confirm(this, options);
    if (!self || !yes) {
        co_return;
    }
    // Guarded separately from the page, because the provider too may be gone by the time reset()
    // fails and the handler wants to ask it about the PIN.
    const QPointer<LockProvider> lock = _lock;
    try {
        co_await lock->reset();
    } catch (const StorageError& error) {
        const QString failure = QString::fromUtf8(error.what());
        securityLog.line(u"lock not reset: %1"_s, failure);
        // Once the PIN hash is gone the lock is off, as asked; what a later step left behind (the
        // salt, the stored Windows Hello choice) does nothing without a PIN. A PIN still there
        // still locks the application: that the user must hear of.
        if (self && lock && lock->hasPin()) {
            const AppLocalizations* t = AppLocalizations::of(this);
            if (MessageHost* messages = MessageHost::of(this); messages && t) {
                messages->showMessage(t->lockNotDisabled(failure));
            }
        }
    }
}

// A failure goes to the log and isn't shown as a message; what the user sees is the switch in the
// position the provider reports.
QCoro::Task<> SecuritySettingsScreen::_setBiometric(bool enabled) {
    QPointer self(this);
    try {
        co_await _lock->setBiometricEnabled(enabled);
    } catch (const StorageError& error) {
        securityLog.line(u"biometric unlock not stored: %1"_s.arg(QString::fromUtf8(error.what())));
    }
    // Runs after success and failure alike, so the switch is redrawn even if a failed write
    // brought no notification.
    if (self) {
        _refresh();
    }
}

// The same steps as _setBiometric(), for the confirmation before a connection: log a failed write,
// then redraw if the page is still there.
QCoro::Task<> SecuritySettingsScreen::_setConnectBiometric(bool required) {
    QPointer self(this);
    try {
        co_await _lock->setRequireBiometricOnConnect(required);
    } catch (const StorageError& error) {
        securityLog.line(
            u"connect confirmation not stored: %1"_s.arg(QString::fromUtf8(error.what())));
    }
    if (self) {
        _refresh();
    }
}

// Success needs no drawing here, because the picker's click handler redraws the page right after
// starting this coroutine.
QCoro::Task<> SecuritySettingsScreen::_setPolicy(LockPolicy policy) {
    QPointer self(this);
    const QPointer<LockProvider> lock = _lock;
    try {
        co_await lock->setPolicy(policy);
    } catch (const StorageError& error) {
        const QString failure = QString::fromUtf8(error.what());
        securityLog.line(u"lock policy not stored: %1"_s, failure);
        // The lock follows the new policy until the application ends, and the row says so; the
        // next start reads the stored one again.
        if (self) {
            _refresh();
            const AppLocalizations* t = AppLocalizations::of(this);
            if (MessageHost* messages = MessageHost::of(this); messages && t) {
                messages->showMessage(t->lockPolicyNotSaved(failure));
            }
        }
    }
}

// The sheet is built anew each time it opens, so the checked row reflects the policy at that
// moment. Nothing follows the wait at the end that uses the page, so no guard is held for it here.
QCoro::Task<> SecuritySettingsScreen::_showPicker() {
    Navigator* navigator = Navigator::of(this);
    if (!navigator) {
        co_return;
    }
    auto* sheet = new Sheet;
    sheet->setObjectName(u"lock-policy-sheet"_s);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 16);
    column->setSpacing(0);
    for (const LockPolicy policy : kPolicies) {
        const bool current = policy == _lock->policy();
        auto* row = new ListRow(_labelFor(*AppLocalizations::of(this), policy), content);
        row->setObjectName(u"lock-policy-"_s + LockPolicyExt::key(policy));
        auto* radio =
            new IconView(Icon(current ? u"radio_button_checked"_s : u"radio_button_unchecked"_s,
                              IconStyle::filled),
                         24, row);
        radio->setColorRole(current ? theme_color::primary : theme_color::muted);
        row->setLeadingWidget(radio);
        row->setShowsChevron(false);
        // Read out as a checked or unchecked choice.
        row->setCheckable(true);
        row->setChecked(current, false);
        // The sheet is the connection's context, so the handler goes when the sheet does. The page
        // is held through a QPointer instead, since it may be gone while the sheet is still open.
        connect(row, &QAbstractButton::clicked, sheet, [screen = QPointer(this), sheet, policy] {
            if (screen) {
                fireAndForget(screen->_setPolicy(policy), u"SecuritySettingsScreen.setPolicy"_s);
                // The lock holds the new policy from the call on; its notice waits for the
                // settings file, which takes its time.
                if (screen) {
                    screen->_refresh();
                }
            }
            // Outside the check on the page, so the sheet closes on any choice, including the one
            // already in force.
            sheet->pop();
        });
        column->addWidget(row);
        // The keyboard starts at the policy in force, not at the top of the list.
        if (current) {
            sheet->setInitialFocus(row);
        }
    }
    sheet->setContent(content);
    co_await navigator->push(sheet);
}
