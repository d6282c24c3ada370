/*
 * Runs a one-way, two-stage page: an intro with a referral code and a generate button, then the
 * new credentials. _generate awaits the account service and stores its answer in _result, and that
 * optional alone decides what stage() returns. From then on the intro widgets are on their way
 * out, so _refresh and _applyTexts test the stage before touching them. attach has to run before
 * the button is used, since _generate and _refresh work through _account.
 */
#include "screens/sign_in/passphrase_signup_screen.h"

#include "core/tagged_log.h"
#include "l10n/app_localizations.h"
#include "l10n/word_wrap.h"
#include "platform/user_text_file.h"
#include "screens/sign_in/form_column.h"
#include "screens/sign_in/login_screen.h"
#include "screens/sign_in/referral_code_field.h"
#include "screens/sign_in/saved_check.h"
#include "screens/sign_in/sign_in_form.h"
#include "screens/sign_in/tinted_panel.h"
#include "services/account/account_provider.h"
#include "theme/tavrik_theme.h"
#include "toolkit/accessible_controls.h"
#include "toolkit/back_button.h"
#include "toolkit/bindings.h"
#include "toolkit/busy_button.h"
#include "toolkit/icon_view.h"
#include "toolkit/message_host.h"
#include "toolkit/painted_button.h"
#include "toolkit/providers.h"
#include "toolkit/start_end_margins.h"
#include "toolkit/themed_label.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <variant>

using namespace Qt::StringLiterals;

namespace {

constexpr int kMaxWidth = 480;

const TaggedLog signupLog(u"[passphrase_signup] "_s);

// Compares against ASCII ranges because QChar's own letter test would also let accented and
// non-Latin letters into a file name. Dots and slashes fail it.
bool isAccountNumberCharacter(QChar c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
           c == u'-';
}

// Credentials are Latin whatever the language: they line up with their caption.
void alignWithCaption(QLabel* value) {
    // AlignAbsolute keeps Qt from swapping left and right by text direction, so the side picked
    // here is the one seen. In a right-to-left layout a Latin value would otherwise stay at the
    // left while its caption sits at the right. The direction is read once, when the card is
    // built.
    value->setAlignment(
        (value->layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) |
        Qt::AlignAbsolute | Qt::AlignVCenter);
}

} // namespace

PassphraseSignupScreen::PassphraseSignupScreen(QWidget* parent)
    : Page(parent) {
    setObjectName(u"PassphraseSignupScreen"_s);
    auto* column = new FormColumn(kMaxWidth, 24);
    _rows = column->column();
    _intro = _buildIntro();
    _intro->setParent(column->content());
    _rows->addWidget(_intro);
    setBody(column);
}

// Creates the intro's widgets with empty texts, which _applyTexts fills in. The members set here
// have to exist before attach runs, since _refresh and _applyTexts use them without null checks.
QWidget* PassphraseSignupScreen::_buildIntro() {
    auto* intro = new QWidget;
    intro->setObjectName(u"signup-intro"_s);
    auto* layout = new QVBoxLayout(intro);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    auto* shield = new IconView(Icon(u"shield"_s, IconStyle::outlined), 64, intro);
    shield->setColorRole(theme_color::primary);
    layout->addWidget(shield, 0, Qt::AlignHCenter);
    _introTitle = centredLabel(u"signup-intro-title"_s, TextStyle::titleLarge, intro);
    _introTitle->setTextStyle(TextStyle::titleLarge, 700);
    layout->addWidget(_introTitle);
    _introBody = centredLabel(u"signup-intro-body"_s, TextStyle::bodyMedium, intro);
    _introBody->setColorRole(theme_color::muted);
    layout->addWidget(_introBody);

    auto* warning = new TintedPanel(theme_color::error, intro);
    warning->setObjectName(u"signup-intro-warning"_s);
    auto* warningLayout = new QHBoxLayout(warning);
    warningLayout->setContentsMargins(14, 12, 14, 12);
    warningLayout->setSpacing(12);
    auto* warningIcon = new IconView(Icon(u"warning"_s, IconStyle::outlined), 22, warning);
    warningIcon->setColorRole(theme_color::error);
    _introWarning = new ThemedLabel(QString(), TextStyle::bodyMedium, warning);
    _introWarning->setWordWrap(true);
    _introWarning->setTextFormat(Qt::PlainText);
    warningLayout->addWidget(warningIcon, 0, Qt::AlignTop);
    warningLayout->addWidget(_introWarning, 1);
    layout->addSpacing(4);
    layout->addWidget(warning);

    _referral = new ReferralCodeField(QString(), intro);
    // Enter in the code field goes through the button, so it starts the same operation as a click.
    // The lambda reads _generateButton only when it runs, which is why the button can be created
    // further down.
    connect(_referral, &ReferralCodeField::returnPressed, this,
            [this] { _generateButton->trigger(); });
    layout->addWidget(_referral);

    _error = centredLabel(u"signup-error"_s, TextStyle::bodyMedium, intro);
    _error->setColorRole(theme_color::error);
    _error->hide();
    layout->addWidget(_error);

    _generateButton = new BusyButton(QString(), intro);
    _generateButton->setObjectName(u"signup-generate"_s);
    _generateButton->setProperty("variant", u"filled"_s);
    _generateButton->setCursor(Qt::PointingHandCursor);
    _generateButton->setMinimumHeight(48);
    _generateButton->setOperation([this] { return _generate(); });
    layout->addWidget(_generateButton);
    return intro;
}

// Filters first, then adds the fixed prefix and extension. "K7M3-X2YA" gives
// "tavrik-account-K7M3-X2YA.txt", and "../K7M3" loses its dots and slash and gives
// "tavrik-account-K7M3.txt". An empty number gives "tavrik-account-.txt".
QString PassphraseSignupScreen::accountFileName(const QString& accountNumber) {
    QString kept;
    for (const QChar c : accountNumber) {
        if (isAccountNumberCharacter(c)) {
            kept.append(c);
        }
    }
    return u"tavrik-account-"_s + kept + u".txt"_s;
}

// Turns a code from AccountProvider::loginError into a message. A code without its own branch
// falls through to the generic text, which receives the code itself, so a new code still shows
// something the user can quote.
QString PassphraseSignupScreen::_errorText(const QString& code, const AppLocalizations& l10n) {
    if (code == u"server_url_missing") {
        return l10n.psuErrorServerUrlMissing();
    }
    if (code == u"network_error") {
        return l10n.psuErrorNetwork();
    }
    if (code == u"server_error") {
        return l10n.psuErrorServer();
    }
    if (code == u"device_limit_reached") {
        return l10n.psuErrorDeviceLimit();
    }
    if (code == u"signup_proof_required" || code == u"captcha_required") {
        return l10n.errSignupProofRequired();
    }
    if (code == u"signup_proof_failed" || code == u"captcha_failed") {
        return l10n.errSignupProofFailed();
    }
    return l10n.psuErrorGeneric(code);
}

QCoro::Task<> PassphraseSignupScreen::_generate() {
    // The page may be destroyed while the request is pending, and the coroutine would then resume
    // with a dangling `this`. The QPointer turns null in that case and ends it before any member
    // is used.
    QPointer self(this);
    // Runs before the page is locked, so a malformed code, say three characters long, returns here
    // with back still working and no request sent.
    if (!_referral->validate()) {
        co_return;
    }
    QPointer<AccountProvider> account = _account;
    // The service makes the account and signs it in before it answers: leaving now would lose
    // the only copy of its passphrase, so the page stays until the answer is here.
    setRefusesBack(true);
    backButton()->setEnabled(false);
    const std::optional<PassphraseSignupResult> result =
        co_await account->passphraseSignup(LoginScreen::currentLanguage(this), _referral->code());
    if (!self) {
        co_return;
    }
    // Undone before the result is looked at, so a failed attempt also gives the user the way back.
    // A return for a missing result placed above these two lines would leave the page locked.
    setRefusesBack(false);
    backButton()->setEnabled(true);
    if (!result) {
        // The error line shows why; the referral code stays for another try.
        co_return;
    }
    // Storing the result switches stage() to disclosure. It has to come before _buildDisclosure,
    // which reads the credentials from _result, and it stops _refresh from touching the intro that
    // is about to be deleted.
    _result = result;
    _buildDisclosure();
}

void PassphraseSignupScreen::_buildDisclosure() {
    const AppLocalizations* l10n = AppLocalizations::of(this);
    if (!l10n || !_result) {
        return;
    }
    const PassphraseSignupResult& result = *_result;
    auto* disclosure = new QWidget(_intro->parentWidget());
    disclosure->setObjectName(u"signup-disclosure"_s);
    auto* layout = new QVBoxLayout(disclosure);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    auto* headline = centredLabel(u"signup-save-headline"_s, TextStyle::headlineSmall, disclosure);
    headline->setTextStyle(TextStyle::headlineSmall, 800);
    headline->setColorRole(theme_color::error);
    headline->setText(l10n->psuSaveHeadline());
    layout->addWidget(headline);
    auto* subtitle = centredLabel(u"signup-save-subtitle"_s, TextStyle::bodyMedium, disclosure);
    subtitle->setColorRole(theme_color::muted);
    subtitle->setText(l10n->psuSaveSubtitle());
    layout->addWidget(subtitle);

    // The verdict is optional: with none, or with a granted trial, no card appears.
    if (result.trial && !result.trial->granted) {
        layout->addWidget(_trialWithheldCard(*result.trial));
    }
    layout->addWidget(_credentialCard(u"signup-account-number"_s, l10n->psuAccountNumber(),
                                      l10n->copyAccountNumber(), result.accountNumber));
    layout->addWidget(_credentialCard(u"signup-passphrase"_s, l10n->psuPassphrase(),
                                      l10n->copyPassphrase(), result.passphrase));

    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    auto* copyBoth = new QPushButton(l10n->passphraseCopyBoth(), disclosure);
    copyBoth->setObjectName(u"signup-copy-both"_s);
    copyBoth->setProperty("variant", u"outlined"_s);
    copyBoth->setCursor(Qt::PointingHandCursor);
    connect(copyBoth, &QPushButton::clicked, this, &PassphraseSignupScreen::_copyBoth);
    auto* download = new QPushButton(l10n->passphraseDownload(), disclosure);
    download->setObjectName(u"signup-download"_s);
    download->setProperty("variant", u"outlined"_s);
    download->setCursor(Qt::PointingHandCursor);
    connect(download, &QPushButton::clicked, this, &PassphraseSignupScreen::_downloadFile);
    // The lambda keeps raw pointers to two buttons inside the disclosure, while the binding is
    // made on the page. The disclosure must therefore not be deleted before the page, or a theme
    // change would reach freed buttons.
    bindTheme(this, [copyBoth, download](const TavrikTheme& theme) {
        copyBoth->setIcon(Icon(u"content_copy"_s, IconStyle::outlined).icon(theme.colors.primary));
        download->setIcon(Icon(u"download"_s, IconStyle::filled).icon(theme.colors.primary));
    });
    for (QPushButton* button : {copyBoth, download}) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        actions->addWidget(button, 1);
    }
    layout->addLayout(actions);

    auto* savedRow = new QHBoxLayout;
    savedRow->setSpacing(10);
    _saved = new SavedCheck(disclosure);
    _saved->setObjectName(u"signup-saved"_s);
    _saved->setAccessibleName(spokenText(l10n->psuSavedCheckbox()));
    auto* savedText = new ClickableLabel(_saved, disclosure);
    savedText->setObjectName(u"signup-saved-text"_s);
    savedText->setText(l10n->psuSavedCheckbox());
    savedRow->addWidget(_saved, 0, Qt::AlignTop);
    savedRow->addWidget(savedText, 1);
    layout->addSpacing(4);
    layout->addLayout(savedRow);

    _continue = new QPushButton(l10n->psuContinue(), disclosure);
    _continue->setObjectName(u"signup-continue"_s);
    _continue->setProperty("variant", u"filled"_s);
    _continue->setCursor(Qt::PointingHandCursor);
    _continue->setMinimumHeight(48);
    // Starts disabled to match the unticked box, because toggled fires only on a change. After
    // that the box's state is passed straight on, so unticking it disables the button again.
    _continue->setEnabled(false);
    connect(_saved, &QAbstractButton::toggled, _continue, &QPushButton::setEnabled);
    connect(_continue, &QPushButton::clicked, this, [this] { pop(true); });
    layout->addWidget(_continue);

    // No way back to the intro: the account exists now.
    _rows->removeWidget(_intro);
    // _generate is still running here, started by a button inside _intro. Deleting the intro
    // directly would destroy that button in the middle of its operation; deleteLater waits for the
    // event loop, and hiding the intro covers the time until then.
    _intro->deleteLater();
    _intro->hide();
    _rows->addWidget(disclosure);
    _disclosure = disclosure;
    disclosure->show();
    _saved->setFocus(Qt::OtherFocusReason);
}

// The card is made without a parent and gets one when the caller adds it to its layout. The object
// name is also the stem for the children: "signup-passphrase" gives "signup-passphrase-value" and
// "signup-passphrase-copy".
QWidget* PassphraseSignupScreen::_credentialCard(const QString& objectName, const QString& label,
                                                 const QString& copyName, const QString& value) {
    const AppLocalizations* l10n = AppLocalizations::of(this);
    auto* card = new TintedPanel(theme_color::muted);
    card->setObjectName(objectName);
    auto* layout = new QHBoxLayout(card);
    setStartEndMargins(layout, QMargins(16, 12, 8, 12));
    layout->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* caption = new ThemedLabel(label, TextStyle::labelMedium, card);
    caption->setColorRole(theme_color::muted);
    auto* shown = new ThemedLabel(value, TextStyle::titleMedium, card);
    shown->setObjectName(objectName + u"-value"_s);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(18);
    mono.setWeight(QFont::DemiBold);
    shown->setFont(mono);
    shown->setTextFormat(Qt::PlainText);
    shown->setWordWrap(true);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    shown->setAccessibleName(label);
    alignWithCaption(shown);
    texts->addWidget(caption);
    texts->addWidget(shown);
    layout->addLayout(texts, 1);
    auto* copy = new QToolButton(card);
    copy->setObjectName(objectName + u"-copy"_s);
    copy->setCursor(Qt::PointingHandCursor);
    copy->setIconSize(QSize(20, 20));
    bindTheme(this, [copy](const TavrikTheme& theme) {
        copy->setIcon(
            Icon(u"content_copy"_s, IconStyle::outlined).icon(theme.colors.onSurfaceVariant));
    });
    if (l10n) {
        copy->setToolTip(l10n->copyLabel());
        copy->setAccessibleName(copyName);
    }
    // The lambda holds its own copy of the value, so it does not depend on _result or on the
    // label. Localizations are looked up at click time, so the message follows the language then
    // in use.
    connect(copy, &QToolButton::clicked, this, [this, value] {
        QApplication::clipboard()->setText(value);
        if (const AppLocalizations* texts = AppLocalizations::of(this)) {
            _showMessage(texts->copied());
        }
    });
    layout->addWidget(copy, 0, Qt::AlignVCenter);
    return card;
}

// Expects localizations to be present: it uses l10n without a check, and its caller
// _buildDisclosure has already returned if there are none. The reason "device_reused" has a text
// of its own; any other reason, an empty one included, gets the generic text.
QWidget* PassphraseSignupScreen::_trialWithheldCard(const TrialVerdict& verdict) {
    const AppLocalizations* l10n = AppLocalizations::of(this);
    auto* card = new TintedPanel([](const TavrikTheme& t) { return t.colors.tertiary; });
    card->setObjectName(u"signup-trial-withheld"_s);
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(12);
    auto* icon = new IconView(Icon(u"hourglass_top"_s, IconStyle::outlined), 22, card);
    icon->setColorRole([](const TavrikTheme& theme) { return theme.colors.tertiary; });
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* title = new ThemedLabel(l10n->trialWithheldTitle(), TextStyle::titleSmall, card);
    title->setTextStyle(TextStyle::titleSmall, 600);
    title->setWordWrap(true);
    auto* body =
        new ThemedLabel(verdict.reason == u"device_reused" ? l10n->trialWithheldDeviceReused()
                                                           : l10n->trialWithheldGeneric(),
                        TextStyle::bodySmall, card);
    body->setObjectName(u"signup-trial-withheld-text"_s);
    body->setColorRole(theme_color::muted);
    body->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(body);
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addLayout(texts, 1);
    return card;
}

// Copies the same body that _downloadFile writes, not just the two bare values. withoutWordJoiners
// runs over it first, since invisible joiners would otherwise be pasted along with the
// credentials.
void PassphraseSignupScreen::_copyBoth() {
    const AppLocalizations* l10n = AppLocalizations::of(this);
    if (!l10n || !_result) {
        return;
    }
    QApplication::clipboard()->setText(
        withoutWordJoiners(l10n->passphraseFileBody(_result->accountNumber, _result->passphrase)));
    _showMessage(l10n->passphraseBothCopied());
}

// Reports the outcome either way. A failure changes nothing else: the page stays open, so the user
// can save again or copy instead.
void PassphraseSignupScreen::_downloadFile() {
    const AppLocalizations* l10n = AppLocalizations::of(this);
    if (!l10n || !_result) {
        return;
    }
    const auto outcome = saveUserTextFile(
        accountFileName(_result->accountNumber),
        withoutWordJoiners(l10n->passphraseFileBody(_result->accountNumber, _result->passphrase)));
    if (const auto* saved = std::get_if<SavedFile>(&outcome)) {
        _showMessage(l10n->passphraseFileSaved(QDir::toNativeSeparators(saved->path)));
    } else {
        // std::get throws if outcome holds anything but a SaveFailure, so a further alternative in
        // the variant would need a branch of its own above.
        const QString error = std::get<SaveFailure>(outcome).error;
        signupLog.line(u"account file not saved: %1"_s, error);
        _showMessage(l10n->passphraseFileSaveFailed(error));
    }
}

// Without a message host around the page the text is dropped silently, so callers need no check.
void PassphraseSignupScreen::_showMessage(const QString& text) {
    if (MessageHost* messages = MessageHost::of(this)) {
        messages->showMessage(text);
    }
}

// _account comes first because _refresh, reached through the changed signal and through
// _applyTexts, dereferences it without a check. The referral field gets the same account for its
// discount previews.
void PassphraseSignupScreen::attach(Providers& providers) {
    _account = &providers.get<AccountProvider>();
    connect(_account, &AccountProvider::changed, this, &PassphraseSignupScreen::_refresh);
    _referral->setAccount(*_account);
    bindTexts(this, [this](const AppLocalizations& l10n) { _applyTexts(l10n); });
}

// Brings the error line and the controls in step with the account. Once the disclosure stage
// begins it returns at once, because the intro's widgets are being deleted and the pointers to
// them go stale.
void PassphraseSignupScreen::_refresh() {
    if (stage() != Stage::intro) {
        return;
    }
    const AppLocalizations* l10n = AppLocalizations::of(this);
    const bool busy = _account->busy();
    const std::optional<QString> error = _account->loginError();
    // An empty message hides the line, so a cleared loginError also removes the old text.
    const QString message = error && l10n ? _errorText(*error, *l10n) : QString();
    _error->setText(message);
    _error->setVisible(!message.isEmpty());
    _generateButton->setBusy(busy);
    _referral->setEnabled(!busy);
}

// The title belongs to both stages, while the other texts are set only during the intro, whose
// labels do not outlive it. The closing _refresh renders the current error again, so it appears in
// the new language too.
void PassphraseSignupScreen::_applyTexts(const AppLocalizations& l10n) {
    setTitle(l10n.psuAppBarTitle());
    if (stage() == Stage::intro) {
        _introTitle->setText(l10n.psuIntroTitle());
        _introBody->setText(l10n.psuIntroBody());
        _introWarning->setText(l10n.psuIntroWarning());
        _generateButton->setText(l10n.psuGenerate());
        _generateButton->setAccessibleName(l10n.psuGenerate());
    }
    _refresh();
}
