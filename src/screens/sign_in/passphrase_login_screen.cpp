/*
 * Signs in with an account number and a passphrase on a page of its own. The number passes through
 * a formatter, and the button, or Enter in the passphrase, starts a coroutine that checks both
 * fields and calls the account provider. A success closes the page; a failure arrives as the
 * provider's state and is shown by _refresh(). attach() sets the provider, so it has to run before
 * a submit.
 */
#include "screens/sign_in/passphrase_login_screen.h"

#include "l10n/app_localizations.h"
#include "screens/sign_in/form_column.h"
#include "screens/sign_in/login_screen.h"
#include "screens/sign_in/sign_in_form.h"
#include "services/account/account_provider.h"
#include "toolkit/bindings.h"
#include "toolkit/busy_button.h"
#include "toolkit/providers.h"
#include "toolkit/text_field.h"
#include "toolkit/themed_label.h"

#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kMaxWidth = 480;
constexpr int kNumberLength = 8;
constexpr int kDashAfter = 4;

// Accepts capitals only, so the caller has to convert the text to upper case first.
bool isBase32(QChar c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'2' && c <= u'7');
}

} // namespace

PassphraseLoginScreen::PassphraseLoginScreen(QWidget* parent)
    : Page(parent) {
    setObjectName(u"PassphraseLoginScreen"_s);
    auto* column = new FormColumn(kMaxWidth, 24);
    QWidget* content = column->content();
    QVBoxLayout* rows = column->column();
    rows->setSpacing(16);

    _intro = new ThemedLabel(QString(), TextStyle::bodyMedium, content);
    _intro->setObjectName(u"passphrase-intro"_s);
    _intro->setColorRole(theme_color::muted);
    _intro->setAlignment(Qt::AlignCenter);
    _intro->setWordWrap(true);

    _number = new TextField(QString(), content);
    _number->setObjectName(u"passphrase-account-number"_s);
    _number->setLeadingIcon(Icon(u"account_circle"_s, IconStyle::outlined));
    _number->setHint(u"K7M3-X9YA"_s);
    _number->setFilter(&PassphraseLoginScreen::formatAccountNumber);
    _number->lineEdit()->setInputMethodHints(Qt::ImhPreferUppercase | Qt::ImhNoPredictiveText);

    _passphrase = new TextField(QString(), content);
    _passphrase->setObjectName(u"passphrase-passphrase"_s);
    _passphrase->setLeadingIcon(Icon(u"key"_s, IconStyle::outlined));
    _passphrase->setHint(u"word-word-word-word-word"_s);
    _passphrase->setPasswordMode(true);
    _passphrase->lineEdit()->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText |
                                                 Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData);

    _error = new ThemedLabel(QString(), TextStyle::bodyMedium, content);
    _error->setObjectName(u"passphrase-error"_s);
    _error->setColorRole(theme_color::error);
    _error->setAlignment(Qt::AlignCenter);
    _error->setWordWrap(true);
    _error->setTextFormat(Qt::PlainText);
    // A hidden widget takes no room in the layout, so there is no empty line above the button
    // until _refresh() has a message to show.
    _error->hide();

    _signIn = new BusyButton(QString(), content);
    _signIn->setObjectName(u"passphrase-submit"_s);
    _signIn->setProperty("variant", u"filled"_s);
    _signIn->setCursor(Qt::PointingHandCursor);
    _signIn->setMinimumHeight(48);
    _signIn->setOperation([this] { return _submit(); });

    for (TextField* field : {_number, _passphrase}) {
        // An edit clears that field's own error only. The message below the fields mirrors the
        // provider and stays until _refresh() finds the error gone.
        connect(field, &TextField::textEdited, field, [field] { field->setErrorText(QString()); });
    }
    connect(_number, &TextField::returnPressed, this,
            [this] { _passphrase->setFocus(Qt::TabFocusReason); });
    connect(_passphrase, &TextField::returnPressed, this, [this] { _signIn->trigger(); });

    rows->addWidget(_intro);
    rows->addWidget(_number);
    rows->addWidget(_passphrase);
    rows->addWidget(_error);
    rows->addWidget(_signIn);
    setBody(column);
}

// Rebuilds the number from scratch on each call: "k7m3x2ya5" becomes "K7M3X2YA", the ninth
// character being dropped, and then "K7M3-X2YA". Formatting that result again gives the same text.
QString PassphraseLoginScreen::formatAccountNumber(const QString& text) {
    QString kept;
    for (const QChar c : text.toUpper()) {
        // Dashes, blanks and other foreign characters are dropped before they count, so a number
        // pasted with its dash still keeps all eight characters.
        if (isBase32(c) && kept.size() < kNumberLength) {
            kept.append(c);
        }
    }
    // Four characters get no dash yet. If they did, deleting the dash in "K7M3-" would bring it
    // straight back, and the user could not erase past it.
    if (kept.size() > kDashAfter) {
        kept.insert(kDashAfter, u'-');
    }
    return kept;
}

// Only wrong credentials are worded specially for this page; other codes get the shared sign-in
// texts.
QString PassphraseLoginScreen::_errorText(const QString& code, const AppLocalizations& l10n) {
    if (code == u"invalid_credentials") {
        return l10n.pliInvalidCredentials();
    }
    return authErrorText(code, l10n);
}

QCoro::Task<> PassphraseLoginScreen::_submit() {
    QPointer self(this);
    // Trimmed for the check alone, so that a field of nothing but blanks counts as empty.
    _number->setErrorText(requiredError(_number->text().trimmed()));
    _passphrase->setErrorText(requiredError(_passphrase->text().trimmed()));
    if (_number->hasError() || _passphrase->hasError()) {
        co_return;
    }
    QPointer<AccountProvider> account = _account;
    // Both as the field holds them: the number with its dash, the passphrase with any blanks.
    const bool signedIn = co_await account->passphraseLogin(
        _number->text(), LoginScreen::currentLanguage(this), _passphrase->text());
    // The page may have been closed during the call, hence the check before pop(). After a failure
    // it stays open with the input in place for another try.
    if (self && signedIn) {
        pop();
    }
}

void PassphraseLoginScreen::attach(Providers& providers) {
    _account = &providers.get<AccountProvider>();
    connect(_account, &AccountProvider::changed, this, &PassphraseLoginScreen::_refresh);
    bindTexts(this, [this](const AppLocalizations& l10n) { _applyTexts(l10n); });
}

// Runs on each change of the provider and after new texts, and needs _account to be set.
void PassphraseLoginScreen::_refresh() {
    const AppLocalizations* l10n = AppLocalizations::of(this);
    const std::optional<QString> error = _account->loginError();
    const QString message = error && l10n ? _errorText(*error, *l10n) : QString();
    _error->setText(message);
    _error->setVisible(!message.isEmpty());
    // Follows the provider and not this page's own call, so a sign-in started elsewhere keeps the
    // button busy too.
    _signIn->setBusy(_account->busy());
}

void PassphraseLoginScreen::_applyTexts(const AppLocalizations& l10n) {
    setTitle(l10n.pliTitle());
    _intro->setText(l10n.pliIntro());
    _number->setLabel(l10n.pliAccountNumber());
    _passphrase->setLabel(l10n.pliPassphrase());
    // The constructor turned the mode on without captions; this call adds them in the current
    // language.
    _passphrase->setPasswordMode(true, l10n.showPassword(), l10n.hidePassword());
    _signIn->setText(l10n.pliSignIn());
    _signIn->setAccessibleName(l10n.pliSignIn());
    // Comes last so that an error already on show is worded again in the new language.
    _refresh();
}
