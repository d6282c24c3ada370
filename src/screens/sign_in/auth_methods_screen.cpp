/*
 * Shows which sign-in methods the account has and lets the user add or remove a passphrase and an
 * e-mail with password; Google is display only. A click starts a coroutine that asks for
 * confirmation or input where needed, calls the account provider and reports the outcome through
 * the window's message host. _busy locks both tiles during the call, and _refresh redraws the rows
 * from the provider's account data and that flag. Since the page can be destroyed during an await,
 * the coroutines hold guarded pointers and check them before touching members again.
 */
#include "screens/sign_in/auth_methods_screen.h"

#include "core/async/fire_and_forget.h"
#include "core/state_error.h"
#include "l10n/app_localizations.h"
#include "screens/sign_in/auth_method_tile.h"
#include "screens/sign_in/tinted_panel.h"
#include "services/account/account_provider.h"
#include "theme/tavrik_theme.h"
#include "toolkit/back_button.h"
#include "toolkit/bindings.h"
#include "toolkit/card.h"
#include "toolkit/confirm_dialog.h"
#include "toolkit/dialog.h"
#include "toolkit/divider.h"
#include "toolkit/icon_view.h"
#include "toolkit/list_row.h"
#include "toolkit/message_host.h"
#include "toolkit/navigator.h"
#include "toolkit/providers.h"
#include "toolkit/text_field.h"
#include "toolkit/themed_label.h"
#include "util/failure_words.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

constexpr int kMaxWidth = 640;
// Not taken from the catalogue, so _applyTexts leaves this title alone.
const QString kGoogleTitle = u"Google"_s;

} // namespace

// Builds the widgets without their translated texts and states; those come from _applyTexts and
// _refresh once attach() has supplied the account.
AuthMethodsScreen::AuthMethodsScreen(QWidget* parent)
    : Page(parent) {
    setObjectName(u"AuthMethodsScreen"_s);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget;
    auto* across = new QHBoxLayout(holder);
    across->setContentsMargins(16, 16, 16, 16);
    auto* content = new QWidget(holder);
    // In a wider window the layout centres the column instead of stretching it.
    content->setMaximumWidth(kMaxWidth);
    across->addWidget(content);
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(16);

    _intro = new ThemedLabel(QString(), TextStyle::bodyMedium, content);
    _intro->setObjectName(u"auth-intro"_s);
    _intro->setColorRole(theme_color::muted);
    _intro->setWordWrap(true);
    rows->addWidget(_intro);

    auto* card = new Card(content);
    card->setObjectName(u"auth-methods"_s);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 4, 0, 4);
    cardLayout->setSpacing(0);
    _passphrase =
        new AuthMethodTile(u"auth-passphrase"_s, Icon(u"password"_s, IconStyle::outlined), card);
    _email = new AuthMethodTile(u"auth-email"_s, Icon(u"mail"_s, IconStyle::outlined), card);
    _google = new ListRow(kGoogleTitle, card);
    _google->setObjectName(u"auth-google"_s);
    _google->setLeadingIcon(Icon(u"account_circle"_s, IconStyle::outlined));
    // Made and undone on the service's own sign-in, not here: the row has no action.
    _google->setClickable(false);
    _googleLinked = new IconView(Icon(u"check_circle"_s, IconStyle::filled), 22);
    _googleLinked->setObjectName(u"auth-google-linked"_s);
    _googleLinked->setColorRole(theme_color::primary);
    _google->setTrailingWidget(_googleLinked);
    // A slot cannot await, so each click hands its coroutine to fireAndForget with a name for the
    // operation. The coroutines check _busy themselves.
    connect(_passphrase->linkButton(), &QPushButton::clicked, this,
            [this] { fireAndForget(_attachPassphrase(), u"attach passphrase"_s); });
    connect(_passphrase->detachButton(), &QPushButton::clicked, this,
            [this] { fireAndForget(_detachPassphrase(), u"detach passphrase"_s); });
    connect(_email->linkButton(), &QPushButton::clicked, this,
            [this] { fireAndForget(_attachEmail(), u"attach e-mail"_s); });
    connect(_email->detachButton(), &QPushButton::clicked, this,
            [this] { fireAndForget(_detachEmail(), u"detach e-mail"_s); });
    cardLayout->addWidget(_passphrase);
    cardLayout->addWidget(new Divider);
    cardLayout->addWidget(_email);
    cardLayout->addWidget(new Divider);
    cardLayout->addWidget(_google);
    rows->addWidget(card);
    // Takes the spare height, so the intro and the card stay at the top of a tall window.
    rows->addStretch(1);
    scroll->setWidget(holder);
    setBody(scroll);
}

// Rethrows the stored exception to pick the words by its type. Two API messages have sentences of
// their own, and other API errors are put into the general one. The last handler takes whatever is
// left, such as the runtime_error _attachPassphrase makes for an empty answer.
QString AuthMethodsScreen::_errorText(const std::exception_ptr& failure,
                                      const AppLocalizations& l10n) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& error) {
        if (error.message() == u"last_auth_method") {
            return l10n.amLastAuthMethod();
        }
        if (error.message() == u"email_taken") {
            return l10n.amEmailTaken();
        }
        return l10n.amActionFailed(error.toString());
    } catch (const AuthException& error) {
        return l10n.amAuthError(error.code());
    } catch (const StateError& error) {
        // "server_url_missing", as it stands.
        return error.code();
    } catch (...) {
        return l10n.amActionFailed(failureWords(failure, l10n));
    }
}

// A failure wins over the success text. With neither, or with the message host gone, nothing is
// shown. Success is a pointer to a catalogue method and not a finished string, so it is worded
// only here.
void AuthMethodsScreen::_tell(const QPointer<MessageHost>& messages,
                              const std::exception_ptr& failure, Message success) {
    // The catalogue of this moment, found through the window: the page may have gone meanwhile,
    // and a change of language replaces the catalogue the operation started with.
    const AppLocalizations* l10n = messages ? AppLocalizations::of(messages) : nullptr;
    if (!l10n || (!failure && !success)) {
        return;
    }
    messages->showMessage(failure ? _errorText(failure, *l10n) : (l10n->*success)());
}

// The shared path of the changes that bring back no value: lock the tiles, run the operation, tell
// the outcome, unlock. The operation is taken by value, so the coroutine's own frame keeps it
// alive while suspended.
QCoro::Task<> AuthMethodsScreen::_change(std::function<QCoro::Task<>(AccountProvider&)> operation,
                                         Message success) {
    QPointer self(this);
    QPointer<AccountProvider> account = _account;
    // Taken first: the message still shows when this page has gone meanwhile.
    QPointer<MessageHost> messages = MessageHost::of(this);
    _setBusy(true);
    std::exception_ptr failure;
    try {
        co_await operation(*account);
    } catch (...) {
        // Kept for later, so that success and failure go through the same message and unlocking
        // steps below.
        failure = std::current_exception();
    }
    _tell(messages, failure, success);
    // The message needs only the host, but unlocking touches members and must be skipped once the
    // page is gone.
    if (self) {
        _setBusy(false);
    }
}

// Does not go through _change, because the answer carries a passphrase that has to be shown and
// the page must refuse to go back until it arrives.
QCoro::Task<> AuthMethodsScreen::_attachPassphrase() {
    QPointer self(this);
    QPointer<AccountProvider> account = _account;
    if (_busy) {
        co_return;
    }
    QPointer<MessageHost> messages = MessageHost::of(this);
    _setBusy(true);
    // The service sets the new passphrase before it answers: the page stays until the answer
    // is here, so the passphrase is always shown.
    setRefusesBack(true);
    backButton()->setEnabled(false);
    QString passphrase;
    std::exception_ptr failure;
    try {
        passphrase = co_await account->attachPassphrase();
    } catch (...) {
        failure = std::current_exception();
    }
    // This check has to come before the first use of a member after the await.
    if (!self) {
        co_return;
    }
    setRefusesBack(false);
    backButton()->setEnabled(true);
    // An empty passphrase is turned into a failure, so it is reported as one instead of opening a
    // dialog with nothing in it.
    if (!failure && passphrase.isEmpty()) {
        failure = std::make_exception_ptr(std::runtime_error("the answer holds no passphrase"));
    }
    if (failure) {
        // No success text is needed: this branch has a failure, and on success the dialog itself
        // is the answer.
        _tell(messages, failure, nullptr);
        _setBusy(false);
        co_return;
    }
    // Still busy here, so the tiles stay locked until the dialog is closed.
    co_await _showPassphraseDisclosure(passphrase);
    if (self) {
        _setBusy(false);
    }
}

// The catalogue pointer is used only before the first suspension, as a change of language may
// replace the catalogue while the question is open.
QCoro::Task<> AuthMethodsScreen::_detachPassphrase() {
    QPointer self(this);
    const AppLocalizations* l10n = AppLocalizations::of(this);
    if (_busy || !l10n) {
        co_return;
    }
    const bool confirmed =
        co_await _confirm(l10n->amDetachPassphraseTitle(), l10n->amDetachPassphraseBody());
    if (!self || !confirmed) {
        co_return;
    }
    // Passes the catalogue method, not its text, so the message is in the language current when
    // the operation ends.
    co_await _change([](AccountProvider& account) { return account.detachPassphrase(); },
                     &AppLocalizations::amPassphraseDeleted);
}

QCoro::Task<> AuthMethodsScreen::_attachEmail() {
    QPointer self(this);
    if (_busy) {
        co_return;
    }
    const std::optional<EmailFormResult> form = co_await _askEmail();
    // An empty form means the dialog was closed without a submit, so the account is not touched.
    if (!self || !form) {
        co_return;
    }
    // Captures a copy of the form, so the operation carries its own address and password into
    // _change.
    std::function<QCoro::Task<>(AccountProvider&)> attach = [form](AccountProvider& account) {
        return account.attachEmail(form->email, form->password);
    };
    co_await _change(std::move(attach), &AppLocalizations::amEmailLinkedCheckInbox);
}

// Same order as _detachPassphrase: question first, then the check that the page is still there,
// then _change.
QCoro::Task<> AuthMethodsScreen::_detachEmail() {
    QPointer self(this);
    const AppLocalizations* l10n = AppLocalizations::of(this);
    if (_busy || !l10n) {
        co_return;
    }
    const bool confirmed = co_await _confirm(l10n->amDetachEmailTitle(), l10n->amDetachEmailBody());
    if (!self || !confirmed) {
        co_return;
    }
    co_await _change([](AccountProvider& account) { return account.detachEmail(); },
                     &AppLocalizations::amEmailDeleted);
}

// Without a catalogue the question cannot be put, and that counts as a refusal: nothing is
// detached unconfirmed. Title and body are taken by value, so they do not depend on the caller's
// strings.
QCoro::Task<bool> AuthMethodsScreen::_confirm(QString title, QString body) {
    const AppLocalizations* l10n = AppLocalizations::of(this);
    if (!l10n) {
        co_return false;
    }
    const ConfirmOptions options(std::move(title), std::move(body), l10n->amDetach(),
                                 l10n->cancel());
    co_return co_await confirm(this, options);
}

// Finishes only when the dialog has been popped, which is what lets _attachPassphrase hold its
// lock until then.
QCoro::Task<> AuthMethodsScreen::_showPassphraseDisclosure(QString passphrase) {
    Navigator* navigator = Navigator::of(this);
    const AppLocalizations* l10n = AppLocalizations::of(this);
    if (!navigator || !l10n) {
        co_return;
    }
    auto* dialog = new Dialog;
    dialog->setObjectName(u"passphrase-disclosure"_s);
    // Shown once: only its button closes it.
    dialog->setClosesOnScrimTap(false);
    dialog->setRefusesBack(true);
    dialog->setTitle(l10n->amSavePassphraseTitle());
    dialog->setText(l10n->amPassphraseDisclosureBody());
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* panel = new TintedPanel(theme_color::primary, content);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(14, 12, 14, 12);
    auto* shown = new ThemedLabel(passphrase, TextStyle::bodyLarge, panel);
    shown->setObjectName(u"passphrase-disclosure-value"_s);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(17);
    mono.setWeight(QFont::DemiBold);
    // Set after construction to replace the font of the label's text style; the fixed-width face
    // makes single characters easier to tell apart.
    shown->setFont(mono);
    // Keeps Qt from reading characters such as < in the passphrase as markup.
    shown->setTextFormat(Qt::PlainText);
    shown->setWordWrap(true);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Latin in every language: it starts where the dialog's texts start.
    shown->setAlignment(
        (QApplication::layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) |
        Qt::AlignAbsolute | Qt::AlignVCenter);
    panelLayout->addWidget(shown);
    layout->addWidget(panel);
    auto* copy = new QPushButton(l10n->copyLabel(), content);
    copy->setObjectName(u"passphrase-disclosure-copy"_s);
    copy->setAccessibleName(l10n->copyPassphrase());
    copy->setProperty("variant", u"text"_s);
    copy->setCursor(Qt::PointingHandCursor);
    // The icon is rendered in a given colour, so this is done in a theme callback and not once at
    // construction.
    bindTheme(content, [copy](const TavrikTheme& theme) {
        copy->setIcon(Icon(u"content_copy"_s, IconStyle::outlined).icon(theme.colors.primary));
    });
    QPointer<MessageHost> messages = MessageHost::of(this);
    const QString copied = l10n->copied();
    // The slot owns copies of what it needs, and the connection ends with the dialog's content.
    // The host is checked at the click, since it may have gone while the dialog was open.
    connect(copy, &QPushButton::clicked, content, [passphrase, messages, copied] {
        QApplication::clipboard()->setText(passphrase);
        if (messages) {
            messages->showMessage(copied);
        }
    });
    layout->addWidget(copy, 0, Qt::AlignTrailing);
    dialog->setContent(content);
    QPushButton* saved =
        dialog->addButton(l10n->amIveSaved(), Dialog::ButtonStyle::filled, u"passphrase-saved"_s);
    connect(saved, &QPushButton::clicked, dialog, [dialog] { dialog->pop(); });
    dialog->setInitialFocus(saved);
    co_await navigator->push(dialog);
}

// Yields the form only after a valid submit; Cancel pops the dialog without a value, which the
// caller receives as nullopt.
QCoro::Task<std::optional<EmailFormResult>> AuthMethodsScreen::_askEmail() {
    Navigator* navigator = Navigator::of(this);
    const AppLocalizations* l10n = AppLocalizations::of(this);
    if (!navigator || !l10n) {
        co_return std::nullopt;
    }
    auto* dialog = new Dialog;
    dialog->setObjectName(u"attach-email-dialog"_s);
    dialog->setTitle(l10n->amLinkEmailTitle());
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* email = new TextField(l10n->amEmailLabel(), content);
    email->setObjectName(u"attach-email-address"_s);
    email->setLeadingIcon(Icon(u"mail"_s, IconStyle::outlined));
    email->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText |
                                           Qt::ImhNoAutoUppercase);
    auto* password = new TextField(l10n->amPasswordLabel(), content);
    password->setObjectName(u"attach-email-password"_s);
    password->setLeadingIcon(Icon(u"lock"_s, IconStyle::outlined));
    password->setPasswordMode(true, l10n->showPassword(), l10n->hidePassword());
    layout->addWidget(email);
    layout->addWidget(password);
    dialog->setContent(content);
    // Typing in a field clears that field's error only; the next submit checks both again.
    for (TextField* field : {email, password}) {
        connect(field, &TextField::textEdited, field, [field] { field->setErrorText(QString()); });
    }
    QPushButton* cancel =
        dialog->addButton(l10n->cancel(), Dialog::ButtonStyle::text, u"attach-email-cancel"_s);
    QPushButton* link =
        dialog->addButton(l10n->amLink(), Dialog::ButtonStyle::filled, u"attach-email-submit"_s);
    // Copied out as strings, so the submit handler does not hold a catalogue pointer that a change
    // of language could leave dangling.
    const QString invalidEmail = l10n->amInvalidEmail();
    const QString shortPassword = l10n->amPasswordTooShort();
    // Both fields are checked on each submit, so two mistakes show together. With a@b and a
    // password one character too short, the address loses its error, the password gets one and the
    // dialog stays open. The address is trimmed on the way out, while the password is passed as
    // typed because spaces may belong to it.
    const auto submit = [dialog, email, password, invalidEmail, shortPassword] {
        const bool emailValid = email->text().contains(u'@');
        const bool passwordValid = password->text().size() >= kMinPasswordLength;
        email->setErrorText(emailValid ? QString() : invalidEmail);
        password->setErrorText(passwordValid ? QString() : shortPassword);
        if (emailValid && passwordValid) {
            dialog->pop(EmailFormResult(email->text().trimmed(), password->text()));
        }
    };
    connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->pop(); });
    connect(link, &QPushButton::clicked, dialog, submit);
    // Enter in the address moves on to the password; Enter there submits, as the link button does.
    connect(email, &TextField::returnPressed, dialog,
            [password] { password->setFocus(Qt::TabFocusReason); });
    connect(password, &TextField::returnPressed, dialog, submit);
    dialog->setInitialFocus(email->lineEdit());
    co_return co_await navigator->push<EmailFormResult>(dialog);
}

// The flag alone changes nothing on screen: _refresh passes it on to the tiles.
void AuthMethodsScreen::_setBusy(bool busy) {
    _busy = busy;
    _refresh();
}

// _account has to be set before the texts are bound, because the text callback ends in _refresh,
// which uses the account without a null check.
void AuthMethodsScreen::attach(Providers& providers) {
    _account = &providers.get<AccountProvider>();
    connect(_account, &AccountProvider::changed, this, &AuthMethodsScreen::_refresh);
    bindTexts(this, [this](const AppLocalizations& l10n) { _applyTexts(l10n); });
}

// Runs on account changes, busy changes and new texts, and sets the rows afresh from current data
// each time. While there is no account data, each method shows as not linked.
void AuthMethodsScreen::_refresh() {
    const AppLocalizations* l10n = AppLocalizations::of(this);
    const std::optional<MeResponse> me = _account->me();
    const bool hasPassphrase = me && me->hasPassphrase;
    const bool hasPassword = me && me->hasPassword;
    const bool google = me && me->oauthProvider == u"google";
    _passphrase->setState(hasPassphrase, _busy);
    _email->setState(hasPassword, _busy);
    // Whether e-mail counts as linked depends on hasPassword, not on the address: an address
    // without a password still shows the link button and no subtitle.
    _email->setSubtitle(hasPassword && !me->email.isEmpty() ? me->email : QString());
    // Without a catalogue only this subtitle keeps its old text; the rest of the row states is
    // still updated.
    if (l10n) {
        _google->setSubtitle(google ? l10n->amLinked() : l10n->amLinkViaGoogleSignin());
    }
    _googleLinked->setVisible(google);
}

void AuthMethodsScreen::_applyTexts(const AppLocalizations& l10n) {
    setTitle(l10n.amTitle());
    _intro->setText(l10n.amIntro());
    _passphrase->setLabels(l10n.amPassphrase(), l10n.amDetach(), l10n.amLink());
    _email->setLabels(l10n.amEmailPassword(), l10n.amDetach(), l10n.amLink());
    // The Google subtitle depends on both language and account state, so it is set in _refresh and
    // has to be renewed after a change of texts.
    _refresh();
}
