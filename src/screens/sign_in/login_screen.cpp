/*
 * Builds a card with two tabbed forms and turns their controls into calls on one account provider.
 * The constructor makes the widgets without texts or provider; attach() supplies the provider,
 * subscribes to its changes and binds texts and theme, so it has to come before a tab change, a
 * submit or the first show. The sign-in actions are coroutines that check their input, call the
 * provider and leave the outcome to its state. _refresh() copies that state into both forms and
 * translates the error code, so a change of language rewrites a visible error too.
 */
#include "screens/sign_in/login_screen.h"

#include "build_config.h"
#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "screens/qr/qr_login_display_screen.h"
#include "screens/qr/qr_scanner_screen.h"
#include "screens/sign_in/form_column.h"
#include "screens/sign_in/login_code_screen.h"
#include "screens/sign_in/login_error_banner.h"
#include "screens/sign_in/login_hero.h"
#include "screens/sign_in/login_method_cell.h"
#include "screens/sign_in/login_or_divider.h"
#include "screens/sign_in/passphrase_login_screen.h"
#include "screens/sign_in/passphrase_signup_screen.h"
#include "screens/sign_in/referral_code_field.h"
#include "screens/sign_in/sign_in_form.h"
#include "services/account/account_provider.h"
#include "services/brand/brand_provider.h"
#include "toolkit/accessible_controls.h"
#include "toolkit/bindings.h"
#include "toolkit/busy_button.h"
#include "toolkit/card.h"
#include "toolkit/dialog.h"
#include "toolkit/icon.h"
#include "toolkit/message_host.h"
#include "toolkit/navigator.h"
#include "toolkit/providers.h"
#include "toolkit/segmented_button.h"
#include "toolkit/text_field.h"
#include "toolkit/themed_label.h"

#include <QHBoxLayout>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kMethodGap = 10;

const QString kHandoffPrefix = u"tavrik-handoff://"_s;
// A fixed label in every language.
const QString kQrLabel = u"QR"_s;

// The row is returned without a parent; the form layout that receives it through addLayout() takes
// ownership.
QHBoxLayout* methodRow() {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kMethodGap);
    return row;
}

// Writes the result into the field first and reads it back from there, so a valid address also
// clears the message of an earlier attempt.
bool validateEmail(TextField* field) {
    field->setErrorText(emailError(field->text()));
    return !field->hasError();
}

} // namespace

LoginScreen::LoginScreen(QWidget* parent)
    : QWidget(parent) {
    setObjectName(u"LoginScreen"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* column = new FormColumn(kMaxWidth, 24, this);
    outer->addWidget(column);
    QVBoxLayout* rows = column->column();

    _hero = new LoginHero(longPress, column->content());
    _hero->mark()->onLongPress = [this] {
        // The callback is a plain function and can't await, so the coroutine is started detached.
        fireAndForget(_showServerDialog(), u"server address dialog"_s);
    };
    rows->addWidget(_hero);
    rows->addSpacing(24);

    auto* card = new Card(column->content());
    card->setObjectName(u"login-card"_s);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(20, 20, 20, 20);
    cardLayout->setSpacing(18);
    _tabs = new SegmentedButton(SegmentedButton::Look::pill, card);
    _tabs->setObjectName(u"login-tabs"_s);
    // The order has to match Tab, because the segment's index goes to setCurrentTab() unchanged: 0
    // is signInTab, 1 is signUpTab. The labels stay empty until _applyTexts().
    _tabs->setSegments({{QString(), std::nullopt, u"login-tab-signin"_s},
                        {QString(), std::nullopt, u"login-tab-signup"_s}});
    // setCurrentTab() uses _account, which is null until attach(). Connecting after setSegments()
    // keeps a signal raised by filling the segments from reaching it.
    connect(_tabs, &SegmentedButton::currentIndexChanged, this, &LoginScreen::setCurrentTab);
    cardLayout->addWidget(_tabs);
    _signInForm = _buildSignInForm();
    _signUpForm = _buildSignUpForm();
    // The builders return forms without a parent; from here on the card owns them.
    _signInForm->setParent(card);
    _signUpForm->setParent(card);
    cardLayout->addWidget(_signInForm);
    cardLayout->addWidget(_signUpForm);
    // Matches the initial _tab. setCurrentTab() returns early for the tab already current, so it
    // can't be used to set this first state.
    _signUpForm->hide();
    rows->addWidget(card);
}

LoginScreen::~LoginScreen() = default;

// Creates the children in reading order, which is also Qt's default order for the Tab key.
// _refresh() and _applyTexts() use the widgets made here without null checks, so each one has to
// exist before attach().
QWidget* LoginScreen::_buildSignInForm() {
    auto* form = new QWidget;
    form->setObjectName(u"login-signin-form"_s);
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    _loginEmail = emailField(u"login-email"_s, form);
    _loginPassword = passwordField(u"login-password"_s, form);
    clearErrorOnEdit(_loginEmail);
    clearErrorOnEdit(_loginPassword);
    connect(_loginEmail, &TextField::returnPressed, this,
            [this] { _loginPassword->setFocus(Qt::TabFocusReason); });
    // Enter takes the same path as a click on the button. The lambda reads _loginSubmit when it
    // runs, so the connection can be made before the button is created below.
    connect(_loginPassword, &TextField::returnPressed, this, [this] { _loginSubmit->trigger(); });
    layout->addWidget(_loginEmail);
    layout->addWidget(_loginPassword);

    _loginError = new LoginErrorBanner(u"login-error"_s, form);
    layout->addWidget(_loginError);

    _loginSubmit = signInButton(u"login-submit"_s, form);
    _loginSubmit->setOperation([this] { return _submit(); });
    layout->addWidget(_loginSubmit);

    auto* divider = new LoginOrDivider(form);
    _loginDivider = divider->label();
    layout->addWidget(divider);

    _codeCell =
        new LoginMethodCell(u"login-method-code"_s, Icon(u"mail"_s, IconStyle::outlined), form);
    _passphraseCell = new LoginMethodCell(u"login-method-passphrase"_s,
                                          Icon(u"password"_s, IconStyle::outlined), form);
    _qrCell =
        new LoginMethodCell(u"login-method-qr"_s, Icon(u"qr_code"_s, IconStyle::filled), form);
    _scanCell = new LoginMethodCell(u"login-method-scan"_s,
                                    Icon(u"qr_code_scanner"_s, IconStyle::filled), form);
    connect(_codeCell, &QAbstractButton::clicked, this, &LoginScreen::_pushCodeLogin);
    connect(_passphraseCell, &QAbstractButton::clicked, this, &LoginScreen::_pushPassphraseLogin);
    connect(_qrCell, &QAbstractButton::clicked, this, &LoginScreen::_pushQrDisplay);
    // Unlike the other three cells, this one starts a coroutine, because the scanner hands back a
    // result that still has to be sent.
    connect(_scanCell, &QAbstractButton::clicked, this,
            [this] { fireAndForget(_signInByScanningQr(), u"scan hand-off QR"_s); });
    QHBoxLayout* first = methodRow();
    first->addWidget(_codeCell, 1);
    first->addWidget(_passphraseCell, 1);
    layout->addLayout(first);
    QHBoxLayout* second = methodRow();
    second->addWidget(_qrCell, 1);
    second->addWidget(_scanCell, 1);
    layout->addLayout(second);
    return form;
}

// Follows the sign-in form, with a referral code added and a single other method. The same rule
// holds: its widgets have to exist before attach().
QWidget* LoginScreen::_buildSignUpForm() {
    auto* form = new QWidget;
    form->setObjectName(u"login-signup-form"_s);
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    _signupEmail = emailField(u"signup-email"_s, form);
    _signupPassword = passwordField(u"signup-password"_s, form);
    clearErrorOnEdit(_signupEmail);
    clearErrorOnEdit(_signupPassword);
    connect(_signupEmail, &TextField::returnPressed, this,
            [this] { _signupPassword->setFocus(Qt::TabFocusReason); });
    // Enter in the password submits at once rather than moving on to the referral code, whose own
    // Enter submits as well.
    connect(_signupPassword, &TextField::returnPressed, this, [this] { _signupSubmit->trigger(); });
    layout->addWidget(_signupEmail);
    layout->addWidget(_signupPassword);

    _referral = new ReferralCodeField(QString(), form);
    _referral->field()->setFillRole(&fieldOnCard);
    connect(_referral, &ReferralCodeField::returnPressed, this,
            [this] { _signupSubmit->trigger(); });
    layout->addWidget(_referral);

    _signupError = new LoginErrorBanner(u"signup-error"_s, form);
    layout->addWidget(_signupError);

    _signupSubmit = signInButton(u"signup-submit"_s, form);
    _signupSubmit->setOperation([this] { return _submitSignup(); });
    layout->addWidget(_signupSubmit);

    auto* divider = new LoginOrDivider(form);
    _signupDivider = divider->label();
    layout->addWidget(divider);

    _signupPassphraseCell = new LoginMethodCell(u"signup-method-passphrase"_s,
                                                Icon(u"password"_s, IconStyle::outlined), form);
    connect(_signupPassphraseCell, &QAbstractButton::clicked, this,
            &LoginScreen::_pushPassphraseSignup);
    QHBoxLayout* row = methodRow();
    row->addWidget(_signupPassphraseCell, 1);
    layout->addLayout(row);
    return form;
}

// For example " a, ,b," splits into four pieces, two of them blank, and gives "a" and "b". An
// empty setting gives an empty list, and duplicates are kept.
QStringList LoginScreen::parseFrontsList(const QString& setting) {
    QStringList fronts;
    for (const QString& piece : setting.split(u',')) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty()) {
            fronts.append(trimmed);
        }
    }
    return fronts;
}

QStringList LoginScreen::serverFrontsList() {
    return parseFrontsList(QString::fromUtf8(build_config::kFrontAddresses));
}

// Gives a null string when no catalogue is found for the widget; the sign-in calls pass that on as
// it is.
QString LoginScreen::currentLanguage(const QWidget* widget) {
    const AppLocalizations* l10n = AppLocalizations::of(widget);
    return l10n ? signInLanguage(l10n->localeName()) : QString();
}

// Compares whole codes, so the order of the cases doesn't matter. Two pairs of codes share a
// message, and a code without a case here ends in the generic text, which includes the code so
// that it can still be reported.
QString LoginScreen::_errorText(const QString& code, const AppLocalizations& l10n) {
    if (code == u"invalid_credentials") {
        return l10n.errInvalidCredentials();
    }
    if (code == u"device_limit_reached") {
        return l10n.errDeviceLimit();
    }
    if (code == u"refresh_rejected") {
        return l10n.errSessionExpired();
    }
    if (code == u"handoff_expired") {
        return l10n.errHandoffExpired();
    }
    if (code == u"email_taken") {
        return l10n.emailAlreadyRegistered();
    }
    if (code == u"weak_password") {
        return l10n.passwordTooWeak();
    }
    if (code == u"signup_proof_required" || code == u"captcha_required") {
        return l10n.errSignupProofRequired();
    }
    if (code == u"signup_proof_failed" || code == u"captcha_failed") {
        return l10n.errSignupProofFailed();
    }
    if (code == u"server_url_missing") {
        return l10n.errServerUnreachable();
    }
    if (code == u"network_error") {
        return l10n.errNetworkError();
    }
    if (code == u"server_error") {
        return l10n.errServerError();
    }
    if (code == u"unexpected_error") {
        return l10n.errUnexpectedError();
    }
    return l10n.errLoginFailedGeneric(code);
}

void LoginScreen::setCurrentTab(int tab) {
    // Besides a repeated choice of the same tab, this turns away an index that is neither form,
    // which would otherwise hide both.
    if (tab == _tab || (tab != signInTab && tab != signUpTab)) {
        return;
    }
    // The banner belongs to the tab the user leaves.
    _account->clearLoginError();
    // Stored before setCurrentIndex(), whose signal leads back into this method: a nested call
    // then finds tab == _tab and returns.
    _tab = tab;
    _tabs->setCurrentIndex(tab);
    _signInForm->setVisible(tab == signInTab);
    _signUpForm->setVisible(tab == signUpTab);
    // Clearing the error may already have caused a refresh, but with the old _tab. This one gives
    // the screen the name of the new tab.
    _refresh();
}

QCoro::Task<> LoginScreen::_submit() {
    // Both fields are checked before the method gives up, so an empty form shows both errors at
    // once.
    const bool emailValid = validateEmail(_loginEmail);
    _loginPassword->setErrorText(requiredError(_loginPassword->text()));
    if (!emailValid || _loginPassword->hasError()) {
        co_return;
    }
    QPointer<AccountProvider> account = _account;
    // The address is trimmed, since a pasted one often brings blanks along. The password is sent
    // exactly as typed, because a blank can be part of it.
    const QString email = _loginEmail->text().trimmed();
    const QString password = _loginPassword->text();
    // The outcome reaches the screen as the account's state: the gate on success, the banner on
    // failure.
    co_await account->login(email, currentLanguage(this), password);
}

// Has no use of the screen after the co_await, just as _submit() has none, so the gate may replace
// the screen while the call is still finishing.
QCoro::Task<> LoginScreen::_submitSignup() {
    const bool emailValid = validateEmail(_signupEmail);
    const QString password = _signupPassword->text();
    _signupPassword->setErrorText(signUpPasswordError(password, *AppLocalizations::of(this)));
    // Run ahead of the condition and not inside it, where || would skip this check after an
    // earlier error and the user would learn of a bad code only on the next attempt.
    const bool referralValid = _referral->validate();
    if (!emailValid || _signupPassword->hasError() || !referralValid) {
        co_return;
    }
    QPointer<AccountProvider> account = _account;
    co_await account->registerAccount(_signupEmail->text().trimmed(), currentLanguage(this),
                                      password, _referral->code());
}

QCoro::Task<> LoginScreen::_signInByScanningQr() {
    QPointer self(this);
    Navigator* navigator = Navigator::of(this);
    // The cell is disabled while the provider is busy, but the action is public and can be called
    // without the cell.
    if (!navigator || _account->busy()) {
        co_return;
    }
    QPointer<AccountProvider> account = _account;
    // The scanner in hand-off mode closes with the scanned text.
    const std::optional<QString> scanned =
        co_await navigator->push<QString>(new QrScannerScreen(QrScanMode::handoff));
    // The scanner can stay open for long, so the screen and the provider may both be gone by now.
    // An empty result means it closed without a scanned text.
    if (!self || !scanned || !account) {
        co_return;
    }
    QString token = *scanned;
    const qsizetype prefix = token.indexOf(kHandoffPrefix);
    if (prefix >= 0) {
        token.remove(prefix, kHandoffPrefix.size());
    }
    token = token.trimmed();
    // A code holding nothing but the prefix or blanks ends here, with no call to the provider.
    if (token.isEmpty()) {
        co_return;
    }
    co_await account->loginWithHandoff(token);
}

// Asks for an address in a dialog and stores it afterwards. The dialog itself changes nothing: its
// buttons only close it with a value, and the code after the co_await decides what to do with that
// value.
QCoro::Task<> LoginScreen::_showServerDialog() {
    QPointer self(this);
    Navigator* navigator = Navigator::of(this);
    const AppLocalizations* l10n = AppLocalizations::of(this);
    if (!navigator || !l10n) {
        co_return;
    }
    QPointer<AccountProvider> account = _account;
    const QString fallback = account->defaultBaseUrl();
    QString current = account->serverUrl().value_or(QString()).trimmed();
    // With no stored address, or a blank one, the dialog shows the default. The same value is what
    // the answer is compared with at the end.
    if (current.isEmpty()) {
        current = fallback;
    }

    auto* dialog = new Dialog;
    dialog->setObjectName(u"server-dialog"_s);
    dialog->setTitle(l10n->qaServerTitle());
    dialog->setText(l10n->qaServerBody());
    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(8);
    auto* field = new TextField(QString(), content);
    field->setObjectName(u"server-address"_s);
    field->setText(current);
    field->lineEdit()->setAccessibleName(spokenText(l10n->qaServerTitle()));
    field->lineEdit()->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoPredictiveText |
                                           Qt::ImhNoAutoUppercase);
    auto* now = new ThemedLabel(l10n->qaServerCurrent(current), TextStyle::bodySmall, content);
    now->setObjectName(u"server-current"_s);
    now->setColorRole(theme_color::muted);
    now->setWordWrap(true);
    // The address is free text typed by a user; as plain text any markup in it is shown literally
    // instead of being interpreted.
    now->setTextFormat(Qt::PlainText);
    contentLayout->addWidget(field);
    contentLayout->addWidget(now);
    dialog->setContent(content);
    QPushButton* reset =
        dialog->addButton(l10n->qaServerReset(), Dialog::ButtonStyle::text, u"server-reset"_s);
    QPushButton* cancel =
        dialog->addButton(l10n->cancel(), Dialog::ButtonStyle::text, u"server-cancel"_s);
    QPushButton* save =
        dialog->addButton(l10n->save(), Dialog::ButtonStyle::filled, u"server-save"_s);
    // Reset closes the dialog with the default address, Save and Enter with the field's text,
    // Cancel with no value. The dialog is the context object of each connection, so they end with
    // it and the captured pointers are not used afterwards.
    connect(reset, &QPushButton::clicked, dialog, [dialog, fallback] { dialog->pop(fallback); });
    connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->pop(); });
    connect(save, &QPushButton::clicked, dialog, [dialog, field] { dialog->pop(field->text()); });
    connect(field, &TextField::returnPressed, dialog,
            [dialog, field] { dialog->pop(field->text()); });
    dialog->setInitialFocus(field->lineEdit());

    const std::optional<QString> chosen = co_await navigator->push<QString>(dialog);
    // Cancel ends here. The screen is not checked yet, because storing the address needs only the
    // provider.
    if (!chosen || !account) {
        co_return;
    }
    const QString next = chosen->trimmed();
    // An unchanged address is neither stored nor announced. Reset while the default is already
    // shown therefore does nothing.
    if (next.isEmpty() || next == current) {
        co_return;
    }
    co_await account->setServerUrl(next);
    // Only the message needs the screen; the address is stored even if the screen was closed
    // meanwhile.
    if (self) {
        // Read now: a change of language while the dialog was open replaced the catalogue.
        l10n = AppLocalizations::of(self);
        if (MessageHost* messages = MessageHost::of(self); messages && l10n) {
            messages->showMessage(l10n->qaServerChanged());
        }
    }
}

// This method and the three after it open a screen without waiting for a result. With no Navigator
// found the click does nothing, and the new screen isn't even created.
void LoginScreen::_pushCodeLogin() {
    if (Navigator* navigator = Navigator::of(this)) {
        navigator->show(new LoginCodeScreen);
    }
}

void LoginScreen::_pushPassphraseLogin() {
    if (Navigator* navigator = Navigator::of(this)) {
        navigator->show(new PassphraseLoginScreen);
    }
}

void LoginScreen::_pushPassphraseSignup() {
    if (Navigator* navigator = Navigator::of(this)) {
        navigator->show(new PassphraseSignupScreen);
    }
}

void LoginScreen::_pushQrDisplay() {
    if (Navigator* navigator = Navigator::of(this)) {
        navigator->show(new QrLoginDisplayScreen);
    }
}

// Sets _account before anything is bound, because the text callback ends in _refresh(), which uses
// the provider without a null check.
void LoginScreen::attach(Providers& providers) {
    _account = &providers.get<AccountProvider>();
    connect(_account, &AccountProvider::changed, this, &LoginScreen::_refresh);
    _referral->setAccount(*_account);
    _hero->mark()->setNetwork(providers.find<QNetworkAccessManager>());
    // A brand source is optional. Without one there is nothing to follow, and _refresh() still
    // asks brandOf() each time it runs.
    if (BrandProvider* brand = BrandProvider::nearest(this)) {
        connect(brand, &BrandProvider::changed, this, &LoginScreen::_refresh);
    }
    bindTexts(this, [this](const AppLocalizations& l10n) { _applyTexts(l10n); });
    bindTheme(this, [this](const TavrikTheme&) {
        styleSignInButton(_loginSubmit);
        styleSignInButton(_signupSubmit);
    });
}

void LoginScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt sends a show event each time the widget becomes visible again, while the default address
    // is a matter for the first time only.
    if (_firstShown) {
        return;
    }
    _firstShown = true;
    // After the first frame: a client without an address gets the build's.
    QTimer::singleShot(0, this, [this] {
        // Asked when the timer fires, so an address stored since the show event is kept. The timer
        // has this screen as its context and lapses if the screen is destroyed first.
        if (!_account->hasServerUrl()) {
            fireAndForget(_account->setServerUrl(_account->defaultBaseUrl()),
                          u"default server address"_s);
        }
    });
}

// Brings the screen in line with the provider, the brand and the current tab. It works from their
// present state and not from what changed, so it can be run at any time after attach() and as
// often as needed.
void LoginScreen::_refresh() {
    _hero->setBrand(brandOf(this));
    const AppLocalizations* l10n = AppLocalizations::of(this);
    const bool busy = _account->busy();
    const std::optional<QString> error = _account->loginError();
    // Without an error, or without a catalogue to word it, the message is empty, and passing it on
    // replaces an older one. Both banners get the same text because the provider holds a single
    // error for both forms.
    const QString message = error && l10n ? _errorText(*error, *l10n) : QString();
    _loginError->setMessage(message);
    _signupError->setMessage(message);
    if (l10n) {
        setScreenName(this, _tab == signInTab ? l10n->tabSignIn() : l10n->tabSignUp());
    }
    // Both forms are blocked, also the hidden one: otherwise a switch of tabs would allow a second
    // request while the first is running.
    _loginSubmit->setBusy(busy);
    _signupSubmit->setBusy(busy);
    for (LoginMethodCell* cell :
         {_codeCell, _passphraseCell, _qrCell, _scanCell, _signupPassphraseCell}) {
        cell->setEnabled(!busy);
    }
    _referral->setEnabled(!busy);
}

// Fills in the texts the constructor left empty and replaces them when the language changes.
void LoginScreen::_applyTexts(const AppLocalizations& l10n) {
    _tabs->setSegmentLabel(signInTab, l10n.tabSignIn());
    _tabs->setSegmentLabel(signUpTab, l10n.tabSignUp());
    for (TextField* field : {_loginPassword, _signupPassword}) {
        // The mode is already meant to be on; the call is repeated because it carries the captions
        // for showing and hiding the password.
        field->setPasswordMode(true, l10n.showPassword(), l10n.hidePassword());
    }
    _loginSubmit->setText(l10n.lgSignIn());
    _loginSubmit->setAccessibleName(l10n.lgSignIn());
    _signupSubmit->setText(l10n.signUpEmailButton());
    _signupSubmit->setAccessibleName(l10n.signUpEmailButton());
    _loginDivider->setText(l10n.lgOtherWays());
    _signupDivider->setText(l10n.signUpDividerOr());
    _codeCell->setLabel(l10n.lcEntry());
    _passphraseCell->setLabel(l10n.lgPassphrase());
    _qrCell->setLabel(kQrLabel);
    _scanCell->setLabel(l10n.lgScanQr());
    _signupPassphraseCell->setLabel(l10n.lgPassphrase());
    // A field keeps its error as finished text, not as a code, so it has to be replaced in the new
    // language. Anything except kRequiredError is taken to be the weak-password message; another
    // kind of error from signUpPasswordError() would need a case of its own here.
    if (_signupPassword->hasError() && _signupPassword->errorText() != kRequiredError) {
        _signupPassword->setErrorText(l10n.passwordTooWeak());
    }
    // The error banners and the screen name depend on the catalogue too, and are reworded there.
    _refresh();
}
