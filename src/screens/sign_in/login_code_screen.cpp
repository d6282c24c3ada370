/*
 * Runs the code sign-in as two stages of one page, both built in the constructor and shown one at
 * a time. The buttons and the return key start coroutines that call the account provider, and the
 * page moves on only when the awaited answer is a success. Errors and the busy state take another
 * path: the provider's changed signal leads to _refresh, which copies them into the controls of
 * both stages. attach() has to run before any action, since it sets the provider they use.
 */
#include "screens/sign_in/login_code_screen.h"

#include "l10n/app_localizations.h"
#include "screens/sign_in/form_column.h"
#include "screens/sign_in/sign_in_form.h"
#include "services/account/account_provider.h"
#include "theme/tavrik_theme.h"
#include "toolkit/bindings.h"
#include "toolkit/busy_button.h"
#include "toolkit/providers.h"
#include "toolkit/text_field.h"
#include "toolkit/themed_label.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int kMaxWidth = 480;

// The button starts without a caption; _applyTexts gives it one in the current language.
BusyButton* filledButton(const QString& objectName, QWidget* parent) {
    auto* button = new BusyButton(QString(), parent);
    button->setObjectName(objectName);
    button->setProperty("variant", u"filled"_s);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(48);
    return button;
}

QPushButton* textButton(const QString& objectName, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setProperty("variant", u"text"_s);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

LoginCodeScreen::LoginCodeScreen(QWidget* parent)
    : Page(parent) {
    setObjectName(u"LoginCodeScreen"_s);
    auto* column = new FormColumn(kMaxWidth, 24);
    QWidget* content = column->content();

    _emailStage = new QWidget(content);
    _emailStage->setObjectName(u"code-email-stage"_s);
    auto* emailLayout = new QVBoxLayout(_emailStage);
    emailLayout->setContentsMargins(0, 0, 0, 0);
    emailLayout->setSpacing(16);
    _emailIntro = centredLabel(u"code-email-intro"_s, TextStyle::bodyMedium, _emailStage);
    _emailIntro->setColorRole(theme_color::muted);
    _email = new TextField(QString(), _emailStage);
    _email->setObjectName(u"code-email"_s);
    _email->setLeadingIcon(Icon(u"mail"_s, IconStyle::outlined));
    _email->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText |
                                            Qt::ImhNoAutoUppercase);
    // An edit takes back the error of the last check, which no longer describes what is in the
    // field.
    connect(_email, &TextField::textEdited, this, [this] { _email->setErrorText(QString()); });
    // Return goes through the button instead of calling _requestCode directly, so the key and a
    // click share one operation.
    connect(_email, &TextField::returnPressed, this, [this] { _send->trigger(); });
    _emailError = centredLabel(u"code-email-error"_s, TextStyle::bodyMedium, _emailStage);
    _emailError->setColorRole(theme_color::error);
    _send = filledButton(u"code-send"_s, _emailStage);
    _send->setOperation([this] { return _requestCode(); });
    emailLayout->addWidget(_emailIntro);
    emailLayout->addWidget(_email);
    emailLayout->addWidget(_emailError);
    emailLayout->addWidget(_send);

    _codeStage = new QWidget(content);
    _codeStage->setObjectName(u"code-code-stage"_s);
    auto* codeLayout = new QVBoxLayout(_codeStage);
    codeLayout->setContentsMargins(0, 0, 0, 0);
    codeLayout->setSpacing(12);
    _sentNotice = centredLabel(u"code-sent-notice"_s, TextStyle::bodyLarge, _codeStage);
    _codeIntro = centredLabel(u"code-intro"_s, TextStyle::bodySmall, _codeStage);
    _codeIntro->setColorRole(theme_color::muted);
    _code = new TextField(QString(), _codeStage);
    _code->setObjectName(u"code-code"_s);
    _code->setHint(u"000000"_s);
    // The filter reduces input to the bare code, so one pasted as "123-456" becomes "123456".
    _code->setFilter(&LoginCodeScreen::formatCode);
    _code->lineEdit()->setAlignment(Qt::AlignCenter);
    _code->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText);
    // The font is set again from each theme handed in, but the size stays at 24 pixels and the
    // digits 8 pixels apart whatever the text style says.
    bindTheme(_code, [this](const TavrikTheme& theme) {
        QFont codeFont = theme.font(TextStyle::headlineSmall, 600);
        codeFont.setPixelSize(24);
        codeFont.setLetterSpacing(QFont::AbsoluteSpacing, 8);
        _code->setEditorFont(codeFont);
    });
    connect(_code, &TextField::textEdited, this, [this] { _code->setErrorText(QString()); });
    connect(_code, &TextField::returnPressed, this, [this] { _signIn->trigger(); });
    _codeError = centredLabel(u"code-code-error"_s, TextStyle::bodyMedium, _codeStage);
    _codeError->setColorRole(theme_color::error);
    _signIn = filledButton(u"code-submit"_s, _codeStage);
    _signIn->setOperation([this] { return _submitCode(); });
    _resend = textButton(u"code-resend"_s, _codeStage);
    // Resending runs the send button's operation. _requestCode sees from the stage that the
    // address was already checked.
    connect(_resend, &QPushButton::clicked, this, [this] { _send->trigger(); });
    _changeEmailButton = textButton(u"code-change-email"_s, _codeStage);
    connect(_changeEmailButton, &QPushButton::clicked, this, &LoginCodeScreen::_changeEmail);
    codeLayout->addWidget(_sentNotice);
    codeLayout->addWidget(_codeIntro);
    codeLayout->addSpacing(4);
    codeLayout->addWidget(_code);
    codeLayout->addWidget(_codeError);
    codeLayout->addSpacing(4);
    codeLayout->addWidget(_signIn);
    codeLayout->addWidget(_resend, 0, Qt::AlignHCenter);
    codeLayout->addWidget(_changeEmailButton, 0, Qt::AlignHCenter);

    column->column()->addWidget(_emailStage);
    column->column()->addWidget(_codeStage);
    // Matches the initial value of _stage, as _setStage has not run yet.
    _codeStage->hide();
    setBody(column);
}

QString LoginCodeScreen::formatCode(const QString& text) {
    QString digits;
    for (const QChar c : text) {
        // Compares with ASCII digits, so digits of other scripts are dropped along with letters
        // and signs. Once six are held the rest is ignored: "00 12-34567" gives "001234".
        if (c >= u'0' && c <= u'9' && digits.size() < kCodeLength) {
            digits.append(c);
        }
    }
    return digits;
}

// Translates the codes that have a wording of their own on this page and leaves the others to the
// shared sign-in texts.
QString LoginCodeScreen::_errorText(const QString& code, const AppLocalizations& l10n) {
    if (code == u"invalid_code") {
        return l10n.lcInvalidCode();
    }
    if (code == u"code_exhausted") {
        return l10n.lcCodeExhausted();
    }
    if (code == u"rate_limited") {
        return l10n.lcRateLimited();
    }
    return authErrorText(code, l10n);
}

// Serves both the first request and a resend. The page may be destroyed while the answer is
// awaited, so `self` is tested before any member is touched again.
QCoro::Task<> LoginCodeScreen::_requestCode() {
    QPointer self(this);
    // The resend action uses the address given before; only the e-mail stage checks it.
    if (_stage == Stage::email) {
        // Trimmed first, so an address of spaces alone is checked as an empty one.
        _email->setErrorText(requiredError(_email->text().trimmed()));
        if (_email->hasError()) {
            co_return;
        }
    }
    QPointer<AccountProvider> account = _account;
    const bool sent = co_await account->requestLoginCode(_email->text().trimmed());
    // On a refusal the stage and the typed code stay as they are; the message comes from the
    // provider's loginError() through _refresh.
    if (!self || !sent) {
        co_return;
    }
    // A new code has been sent, so whatever was typed for an earlier one is cleared, after a
    // resend too.
    _code->setText(QString());
    _setStage(Stage::code);
}

// The check covers an empty code only; a short one such as "123" still goes to loginWithCode. The
// address is read from the e-mail field, which keeps its text while its stage is hidden.
QCoro::Task<> LoginCodeScreen::_submitCode() {
    QPointer self(this);
    _code->setErrorText(requiredError(_code->text().trimmed()));
    if (_code->hasError()) {
        co_return;
    }
    QPointer<AccountProvider> account = _account;
    const bool signedIn =
        co_await account->loginWithCode(_code->text().trimmed(), _email->text().trimmed());
    // The page closes only on success, and only if it still exists after the wait.
    if (self && signedIn) {
        pop();
    }
}

// Keeps the address in its field, so it can be corrected instead of typed again.
void LoginCodeScreen::_changeEmail() {
    _code->setText(QString());
    _setStage(Stage::email);
}

// The one place that changes _stage after construction, which keeps the visible half, the stored
// stage and the focus in step.
void LoginCodeScreen::_setStage(Stage stage) {
    _stage = stage;
    _emailStage->setVisible(stage == Stage::email);
    _codeStage->setVisible(stage == Stage::code);
    // The intro names the address, which may have been edited since the texts were last applied.
    _codeIntro->setText(AppLocalizations::of(this)->lcIntroCode(_email->text().trimmed()));
    (stage == Stage::code ? _code : _email)->setFocus(Qt::OtherFocusReason);
}

void LoginCodeScreen::attach(Providers& providers) {
    // Set before the texts are bound, because _applyTexts ends in _refresh, which reads the
    // provider.
    _account = &providers.get<AccountProvider>();
    connect(_account, &AccountProvider::changed, this, &LoginCodeScreen::_refresh);
    bindTexts(this, [this](const AppLocalizations& l10n) { _applyTexts(l10n); });
}

// Rebuilds everything that depends on the provider's state, so it can be called at any time after
// attach() has set the provider.
void LoginCodeScreen::_refresh() {
    const AppLocalizations* l10n = AppLocalizations::of(this);
    const bool busy = _account->busy();
    const std::optional<QString> error = _account->loginError();
    const QString message = error && l10n ? _errorText(*error, *l10n) : QString();
    // Both stages get the same message, the hidden one included, so a switch of stage shows the
    // current state. An empty message hides the line, which then takes no room in the layout.
    for (ThemedLabel* line : {_emailError, _codeError}) {
        line->setText(message);
        line->setVisible(!message.isEmpty());
    }
    _send->setBusy(busy);
    _signIn->setBusy(busy);
    // While the account is busy these two are disabled, so they cannot start a second request or
    // change the stage under a running one.
    _resend->setEnabled(!busy);
    _changeEmailButton->setEnabled(!busy);
}

void LoginCodeScreen::_applyTexts(const AppLocalizations& l10n) {
    setTitle(l10n.lcTitle());
    _emailIntro->setText(l10n.lcIntroEmail());
    _email->setLabel(l10n.lcEmail());
    _send->setText(l10n.lcSendCode());
    _send->setAccessibleName(l10n.lcSendCode());
    _sentNotice->setText(l10n.lcSentNotice());
    _codeIntro->setText(l10n.lcIntroCode(_email->text().trimmed()));
    _code->setLabel(l10n.lcCode());
    _signIn->setText(l10n.lcSignIn());
    _signIn->setAccessibleName(l10n.lcSignIn());
    _resend->setText(l10n.lcResend());
    _changeEmailButton->setText(l10n.lcChangeEmail());
    // The error line is translated text as well, so it is built again in the new language.
    _refresh();
}
