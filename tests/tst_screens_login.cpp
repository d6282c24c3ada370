// Signing in, as a signed-out user meets it: the login screen's two forms with their checks and
// the texts of every refusal, the server-address dialog, the hand-off scan, the invite-code field,
// and the pages for a code by e-mail and for an account number with its passphrase. Everything
// runs in the real window against the demo world's control plane.

#include "app/auth_gate.h"
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_delegate.h"
#include "screens/shell/main_screen.h"
#include "screens/sign_in/login_code_screen.h"
#include "screens/sign_in/login_screen.h"
#include "screens/sign_in/passphrase_login_screen.h"
#include "screens/sign_in/passphrase_signup_screen.h"
#include "screens/sign_in/referral_code_field.h"
#include "screens/sign_in/sign_in_form.h"
#include "services/account/account_provider.h"
#include "support/answer_timing.h"
#include "support/answer_timing_rows.h"
#include "support/run_task.h"
#include "support/scoped_body_pace.h"
#include "support/screen_world.h"
#include "support/widget_path.h"
#include "theme/tavrik_theme.h"
#include "toolkit/app_fonts.h"
#include "toolkit/busy_button.h"
#include "toolkit/message_host.h"
#include "toolkit/navigator.h"
#include "toolkit/page.h"
#include "toolkit/providers.h"
#include "toolkit/spinner.h"
#include "toolkit/text_field.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;
using Json = nlohmann::json;
using Shown = AuthGate::Shown;
using MessageOf = std::function<QString(const AppLocalizations&)>;
// A screen's table of sign-in error messages.
using ErrorText = QString (*)(const QString&, const AppLocalizations&);
// QTest::addColumn and QFETCH carry values as registered meta-types. The macro has to stand at
// global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(ErrorText)

namespace {

using Refusal = ScreenWorld::Refusal;

// The window signed out, on the login screen (or a page pushed over it).
struct SignedOut : ScreenWorld {
    // Looked up anew on each call and null when the window holds no login screen, so a test can
    // wait for the screen to be gone with `!w.screen()`. Don't keep the pointer across a sign-in.
    LoginScreen* screen() const { return app->window().findChild<LoginScreen*>(); }
};

// Makes a MessageOf that ignores the catalogue, for expectations that are the same in every
// language: the word `required`, or an empty string for no error. The text is captured by value
// because a data row outlives the argument.
MessageOf fixed(const QString& text) {
    return [text](const AppLocalizations&) { return text; };
}

} // namespace

// A test that needs a window builds its own SignedOut on the stack, so requests, settings and
// pushed pages don't pass from one row to the next. What they do share is the two static delays
// set in initTestCase, the application's fonts and the clipboard. Qt Test calls a `_data` slot to
// get the rows of the slot with the same name.
class ScreensLoginTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other slots, and runs none of them if it fails, so no
    // label is measured with the wrong fonts.
    void initTestCase() {
        // The client's faces and fallbacks, so a Persian or Chinese label measures as it shows.
        QVERIFY(loadApplicationFonts());
        // Both delays are static members and stay short for the whole run. Tests derive their
        // waits from them rather than repeat the numbers: referralPreview waits three times this
        // one, 120 ms.
        ReferralCodeField::previewDelay = std::chrono::milliseconds(40);
        // logoLongPress waits twice this value, 160 ms, to show that a short press has not started
        // the dialog late.
        LoginScreen::longPress = std::chrono::milliseconds(80);
    }

    // Fields built before they join the window (a page before its push) write in the window's
    // theme, dark included.
    void fieldsTakeTheWindowsTheme() {
        SignedOut w;
        // The theme mode is stored before start(), so the window comes up dark. Set later, it
        // would test a change of theme instead of the fields' first colours.
        w.world.settings.setString(u"theme_mode"_s, u"dark"_s);
        QVERIFY(w.start());
        const QColor ink = tavrikDarkTheme().colors.onSurface;
        QCOMPARE(w.field(u"login-email"_s)->lineEdit()->palette().color(QPalette::Text), ink);
        // The click pushes the code page, whose field is the case of one built before it joins the
        // window. The login form's field, checked above, is there from the start.
        w.click(u"login-method-code"_s);
        QCOMPARE(w.field(u"code-email"_s)->lineEdit()->palette().color(QPalette::Text), ink);
    }

    void frontsList_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QStringList>("fronts");
        // An empty setting gives an empty list, not a list holding one empty address.
        QTest::addRow("empty") << QString() << QStringList();
        QTest::addRow("one") << u"https://a.test/api"_s << QStringList{u"https://a.test/api"_s};
        // Cut at its commas the text has five parts: the b address, a blank, the a address and two
        // empty ones. Two remain, and b stays ahead of a, so the list is neither sorted nor
        // padded.
        QTest::addRow("trimmed, blanks dropped, order kept")
            << u" https://b.test/api , ,https://a.test/api,,"_s
            << QStringList{u"https://b.test/api"_s, u"https://a.test/api"_s};
    }
    // The parser is a static function of the text alone, so the rows need no window.
    void frontsList() {
        QFETCH(QString, setting);
        QFETCH(QStringList, fronts);
        QCOMPARE(LoginScreen::parseFrontsList(setting), fronts);
    }

    // The field rules of the sign-in forms, without a window. `weak` stands for the catalogue's
    // text of a password that is too short.
    void fieldRules_data() {
        // `rule` picks the function under test in fieldRules, and an empty `error` means that the
        // value passes.
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("error");
        QTest::addRow("e-mail empty") << u"email"_s << QString() << u"invalid"_s;
        QTest::addRow("e-mail without an at sign") << u"email"_s << u"a.example"_s << u"invalid"_s;
        // The rule looks for an at sign and nothing more, so a lone one passes. Whether the
        // address exists is left to the server.
        QTest::addRow("e-mail only an at sign") << u"email"_s << u"@"_s << QString();
        QTest::addRow("e-mail with blanks round it") << u"email"_s << u" a@b "_s << QString();
        QTest::addRow("required, empty") << u"required"_s << QString() << u"required"_s;
        // The value is not trimmed before the check: blanks count as filled in, because a password
        // may consist of them. A page that wants to refuse blanks must trim first, as the code
        // page does with its address.
        QTest::addRow("required, blanks pass") << u"required"_s << u"   "_s << QString();
        // Emptiness is tested before length, so an empty new password reads as `required` and not
        // as too weak.
        QTest::addRow("new password empty") << u"signUp"_s << QString() << u"required"_s;
        QTest::addRow("new password of 1") << u"signUp"_s << u"a"_s << u"weak"_s;
        // Seven and eight characters are the two sides of the limit: 1234567 is refused and
        // 12345678 passes.
        QTest::addRow("new password of 7") << u"signUp"_s << u"1234567"_s << u"weak"_s;
        QTest::addRow("new password of 8") << u"signUp"_s << u"12345678"_s << QString();
    }
    void fieldRules() {
        QFETCH(QString, rule);
        QFETCH(QString, value);
        QFETCH(QString, error);
        const auto en = AppLocalizations::delegate.load(QLocale(u"en"_s));
        // A data row has no catalogue at hand, so it writes the word `weak`, which is exchanged
        // here for the real text. `invalid` and `required` are compared as they stand, since those
        // rules return the same word whatever the language.
        if (error == u"weak"_s) {
            error = en->passwordTooWeak();
        }
        // A rule name other than `email` or `required` falls through to the sign-up password
        // check, so a row with a misspelt rule would test the wrong function without saying so.
        const QString shown = rule == u"email"_s      ? emailError(value)
                              : rule == u"required"_s ? requiredError(value)
                                                      : signUpPasswordError(value, *en);
        QCOMPARE(shown, error);
    }

    // Four of the interface's five languages are the service's; Kazakh sends nothing.
    void signInLanguageOfTheInterface_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("sent");
        QTest::addRow("en") << u"en"_s << u"en"_s;
        QTest::addRow("fa") << u"fa"_s << u"fa"_s;
        QTest::addRow("ru") << u"ru"_s << u"ru"_s;
        QTest::addRow("zh") << u"zh"_s << u"zh"_s;
        // Kazakh is a language of the interface but not one the service writes in, so the result
        // is empty rather than a substitute such as English.
        QTest::addRow("kk") << u"kk"_s << QString();
        // The locale's case doesn't matter: FA is folded to the lower-case code the service
        // expects.
        QTest::addRow("upper case") << u"FA"_s << u"fa"_s;
        QTest::addRow("none") << QString() << QString();
    }
    void signInLanguageOfTheInterface() {
        QFETCH(QString, locale);
        QFETCH(QString, sent);
        QCOMPARE(signInLanguage(locale), sent);
    }

    // The message of each sign-in error code, screen by screen, in the order the codes are
    // tested; a code of another screen's table falls to the screen's generic text.
    void errorTexts_data() {
        // The expected text is a function of the catalogue, not a string, because the catalogue is
        // only loaded in errorTexts.
        QTest::addColumn<ErrorText>("errorText");
        QTest::addColumn<QString>("code");
        QTest::addColumn<MessageOf>("expected");
        // The typed parameters turn each plain lambda into a MessageOf. Streamed into a row
        // directly it would have its own closure type, which doesn't match the column. The name
        // goes through `%s` because addRow takes a printf format.
        const auto row = [](const char* name, ErrorText errorText, const QString& code,
                            MessageOf expected) {
            QTest::addRow("%s", name) << errorText << code << expected;
        };
        // The login screen's table. Two spellings of a sign-up proof error, `signup_proof_*` and
        // `captcha_*`, share one text each, and a missing server address reads as an unreachable
        // server.
        const ErrorText login = &LoginScreen::_errorText;
        row("login, invalid_credentials", login, u"invalid_credentials"_s,
            [](const AppLocalizations& l) { return l.errInvalidCredentials(); });
        row("login, device_limit_reached", login, u"device_limit_reached"_s,
            [](const AppLocalizations& l) { return l.errDeviceLimit(); });
        row("login, refresh_rejected", login, u"refresh_rejected"_s,
            [](const AppLocalizations& l) { return l.errSessionExpired(); });
        row("login, handoff_expired", login, u"handoff_expired"_s,
            [](const AppLocalizations& l) { return l.errHandoffExpired(); });
        row("login, email_taken", login, u"email_taken"_s,
            [](const AppLocalizations& l) { return l.emailAlreadyRegistered(); });
        row("login, weak_password", login, u"weak_password"_s,
            [](const AppLocalizations& l) { return l.passwordTooWeak(); });
        row("login, signup_proof_required", login, u"signup_proof_required"_s,
            [](const AppLocalizations& l) { return l.errSignupProofRequired(); });
        row("login, captcha_required", login, u"captcha_required"_s,
            [](const AppLocalizations& l) { return l.errSignupProofRequired(); });
        row("login, signup_proof_failed", login, u"signup_proof_failed"_s,
            [](const AppLocalizations& l) { return l.errSignupProofFailed(); });
        row("login, captcha_failed", login, u"captcha_failed"_s,
            [](const AppLocalizations& l) { return l.errSignupProofFailed(); });
        row("login, server_url_missing", login, u"server_url_missing"_s,
            [](const AppLocalizations& l) { return l.errServerUnreachable(); });
        row("login, network_error", login, u"network_error"_s,
            [](const AppLocalizations& l) { return l.errNetworkError(); });
        row("login, server_error", login, u"server_error"_s,
            [](const AppLocalizations& l) { return l.errServerError(); });
        row("login, unexpected_error", login, u"unexpected_error"_s,
            [](const AppLocalizations& l) { return l.errUnexpectedError(); });
        // `invalid_code` belongs to the code page, so here it takes the generic text, which
        // carries the code itself. tabsKeepTextAndClearTheError meets this case in the window.
        row("login, invalid_code", login, u"invalid_code"_s,
            [](const AppLocalizations& l) { return l.errLoginFailedGeneric(u"invalid_code"_s); });

        // The code page has its own text for too many requests. It has none for the device limit,
        // which falls to the generic text with the code in it, although the login screen does word
        // that one.
        const ErrorText code = &LoginCodeScreen::_errorText;
        row("code, invalid_code", code, u"invalid_code"_s,
            [](const AppLocalizations& l) { return l.lcInvalidCode(); });
        row("code, code_exhausted", code, u"code_exhausted"_s,
            [](const AppLocalizations& l) { return l.lcCodeExhausted(); });
        row("code, rate_limited", code, u"rate_limited"_s,
            [](const AppLocalizations& l) { return l.lcRateLimited(); });
        row("code, server_url_missing", code, u"server_url_missing"_s,
            [](const AppLocalizations& l) { return l.authErrorServerUrlMissing(); });
        row("code, network_error", code, u"network_error"_s,
            [](const AppLocalizations& l) { return l.authErrorNetwork(); });
        row("code, server_error", code, u"server_error"_s,
            [](const AppLocalizations& l) { return l.authErrorServer(); });
        row("code, device_limit_reached", code, u"device_limit_reached"_s,
            [](const AppLocalizations& l) { return l.pliLoginFailed(u"device_limit_reached"_s); });
        row("code, unexpected_error", code, u"unexpected_error"_s,
            [](const AppLocalizations& l) { return l.pliLoginFailed(u"unexpected_error"_s); });

        // The account-number page shares the connection and server texts with the code page. An
        // `invalid_code` is not in its table and ends in the generic text.
        const ErrorText passphrase = &PassphraseLoginScreen::_errorText;
        row("passphrase, invalid_credentials", passphrase, u"invalid_credentials"_s,
            [](const AppLocalizations& l) { return l.pliInvalidCredentials(); });
        row("passphrase, server_url_missing", passphrase, u"server_url_missing"_s,
            [](const AppLocalizations& l) { return l.authErrorServerUrlMissing(); });
        row("passphrase, network_error", passphrase, u"network_error"_s,
            [](const AppLocalizations& l) { return l.authErrorNetwork(); });
        row("passphrase, server_error", passphrase, u"server_error"_s,
            [](const AppLocalizations& l) { return l.authErrorServer(); });
        row("passphrase, device_limit_reached", passphrase, u"device_limit_reached"_s,
            [](const AppLocalizations& l) { return l.pliLoginFailed(u"device_limit_reached"_s); });
        row("passphrase, invalid_code", passphrase, u"invalid_code"_s,
            [](const AppLocalizations& l) { return l.pliLoginFailed(u"invalid_code"_s); });

        // The anonymous sign-up page words the connection and server errors with texts of its own,
        // but takes the sign-up proof texts from the same catalogue entries as the login screen.
        const ErrorText signup = &PassphraseSignupScreen::_errorText;
        row("sign-up, server_url_missing", signup, u"server_url_missing"_s,
            [](const AppLocalizations& l) { return l.psuErrorServerUrlMissing(); });
        row("sign-up, network_error", signup, u"network_error"_s,
            [](const AppLocalizations& l) { return l.psuErrorNetwork(); });
        row("sign-up, server_error", signup, u"server_error"_s,
            [](const AppLocalizations& l) { return l.psuErrorServer(); });
        row("sign-up, device_limit_reached", signup, u"device_limit_reached"_s,
            [](const AppLocalizations& l) { return l.psuErrorDeviceLimit(); });
        row("sign-up, signup_proof_required", signup, u"signup_proof_required"_s,
            [](const AppLocalizations& l) { return l.errSignupProofRequired(); });
        row("sign-up, captcha_required", signup, u"captcha_required"_s,
            [](const AppLocalizations& l) { return l.errSignupProofRequired(); });
        row("sign-up, signup_proof_failed", signup, u"signup_proof_failed"_s,
            [](const AppLocalizations& l) { return l.errSignupProofFailed(); });
        row("sign-up, captcha_failed", signup, u"captcha_failed"_s,
            [](const AppLocalizations& l) { return l.errSignupProofFailed(); });
        row("sign-up, unexpected_error", signup, u"unexpected_error"_s,
            [](const AppLocalizations& l) { return l.psuErrorGeneric(u"unexpected_error"_s); });
    }
    // The function under test and the expectation read the same catalogue, so rewording a message
    // doesn't break the test. Mapping a code to another message does.
    void errorTexts() {
        QFETCH(ErrorText, errorText);
        QFETCH(QString, code);
        QFETCH(MessageOf, expected);
        const auto en = AppLocalizations::delegate.load(QLocale(u"en"_s));
        QCOMPARE(errorText(code, *en), expected(*en));
    }

    // The sign-in form checks only on submit: an e-mail needs an at sign, a password anything at
    // all. What passes is sent with the e-mail trimmed and the password exactly as typed.
    void signInForm_data() {
        // `sentEmail` also serves as a switch: left empty, the row expects that no request is made
        // at all.
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("emailError");
        QTest::addColumn<QString>("passwordError");
        QTest::addColumn<QString>("sentEmail");
        QTest::addRow("no at sign")
            << u"demo.tavrik.test"_s << u"pw"_s << u"invalid"_s << QString() << QString();
        // Both fields show their error after one click, so the check doesn't stop at the first
        // field that fails.
        QTest::addRow("nothing") << QString() << QString() << u"invalid"_s << u"required"_s
                                 << QString();
        QTest::addRow("no password")
            << u"a@b"_s << QString() << QString() << u"required"_s << QString();
        QTest::addRow("only an at sign passes")
            << u"@"_s << u"pw"_s << QString() << QString() << u"@"_s;
        // The password has no column for what is sent, because it must arrive exactly as typed:
        // the two leading blanks and the trailing one are part of it.
        QTest::addRow("spaces: e-mail trimmed, password kept")
            << u"  someone@tavrik.test "_s << u"  pass word "_s << QString() << QString()
            << u"someone@tavrik.test"_s;
        QTest::addRow("a password of spaces passes")
            << u"x@y"_s << u"   "_s << QString() << QString() << u"x@y"_s;
    }
    void signInForm() {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, emailError);
        QFETCH(QString, passwordError);
        QFETCH(QString, sentEmail);
        SignedOut w;
        QVERIFY(w.start());
        w.type(u"login-email"_s, email);
        w.type(u"login-password"_s, password);
        w.click(u"login-submit"_s);
        // The errors are read straight after the click, without waiting: the check of the fields
        // runs inside the click, before anything goes out.
        QCOMPARE(w.field(u"login-email"_s)->errorText(), emailError);
        QCOMPARE(w.field(u"login-password"_s)->errorText(), passwordError);
        if (sentEmail.isEmpty()) {
            // Time for a request to arrive if one had been sent by mistake. Counting zero straight
            // after the click would prove nothing, because requests leave asynchronously.
            settle();
            QCOMPARE(w.server().requestsTo("/v1/auth/login").size(), 0);
            return;
        }
        QTRY_COMPARE(w.server().requestsTo("/v1/auth/login").size(), 1);
        const auto body = w.server().requestsTo("/v1/auth/login").first().json();
        QCOMPARE(body["email"].get<std::string>(), sentEmail.toStdString());
        QCOMPARE(body["password"].get<std::string>(), password.toStdString());
        // The label and the language are added by the client and come from no field of the form.
        QCOMPARE(body["device_label"].get<std::string>(), "Windows");
        QCOMPARE(body["language"].get<std::string>(), "en");
        // The rows' credentials belong to no account, so each row that is sent ends in this
        // refusal. Waiting for it also lets the request finish before the window goes away.
        QTRY_COMPARE(w.shownText(u"login-error-text"_s), w.l10n().errInvalidCredentials());
    }

    // Both forms send the interface's language when the service writes in it, else nothing.
    void languageSent_data() {
        // `system` is the locale of the system the client starts under, and `sent` the value both
        // requests must carry.
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("sent");
        QTest::addRow("Kazakh sends nothing") << u"kk-KZ"_s << QString();
        QTest::addRow("Persian") << u"fa-IR"_s << u"fa"_s;
        QTest::addRow("Russian") << u"ru-RU"_s << u"ru"_s;
        QTest::addRow("Chinese") << u"zh-CN"_s << u"zh"_s;
        QTest::addRow("English") << u"en-GB"_s << u"en"_s;
    }
    void languageSent() {
        QFETCH(QString, system);
        QFETCH(QString, sent);
        SignedOut w;
        QVERIFY(w.start(system));
        w.type(u"login-email"_s, DemoWorld::kEmail);
        // The wrong password keeps the login screen in place, so the same window can go on to the
        // sign-up form.
        w.type(u"login-password"_s, u"wrong"_s);
        w.enter(u"login-password"_s);
        QTRY_COMPARE(w.server().requestsTo("/v1/auth/login").size(), 1);
        // The other form is used only after the first request has ended, because while a sign-in
        // runs the screen's controls are inert (see busyForm).
        QTRY_VERIFY(!w.account().busy());
        QTest::mouseClick(w.find<QWidget>(u"login-tab-signup"_s), Qt::LeftButton);
        w.type(u"signup-email"_s, DemoWorld::kEmail);
        w.type(u"signup-password"_s, u"long enough"_s);
        w.click(u"signup-submit"_s);
        // Just the request matters here. What the server answers to this registration is not
        // looked at.
        QTRY_COMPARE(w.server().requestsTo("/v1/auth/register").size(), 1);
        for (const QByteArray path : {"/v1/auth/login", "/v1/auth/register"}) {
            const auto body = w.server().requestsTo(path).first().json();
            // For Kazakh the key is still in the body, with an empty string as its value: reading
            // a string from a missing key would not work.
            QCOMPARE(QString::fromStdString(body["language"].get<std::string>()), sent);
        }
    }

    // `status` and `code` describe an answer the server gives. For a dropped connection or an
    // absent server nothing is answered, so they are 0 and empty.
    void signInRefusals_data() {
        QTest::addColumn<Refusal>("refusal");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<MessageOf>("expected");
        const auto row = [](const char* name, Refusal refusal, int status, QByteArray code,
                            MessageOf expected) {
            QTest::addRow("%s", name) << refusal << status << code << expected;
        };
        row("401", Refusal::answer, 401, "invalid_credentials",
            [](const AppLocalizations& l) { return l.errInvalidCredentials(); });
        row("403", Refusal::answer, 403, "device_limit_reached",
            [](const AppLocalizations& l) { return l.errDeviceLimit(); });
        // 400, 409 and 429 have no wording of their own at sign-in and all read as a server error,
        // even when the body says `rate_limited`. The code page does have a text for that one.
        row("400", Refusal::answer, 400, "bad_request",
            [](const AppLocalizations& l) { return l.errServerError(); });
        row("409", Refusal::answer, 409, "conflict",
            [](const AppLocalizations& l) { return l.errServerError(); });
        row("429", Refusal::answer, 429, "rate_limited",
            [](const AppLocalizations& l) { return l.errServerError(); });
        row("dropped connection", Refusal::dropped, 0, {},
            [](const AppLocalizations& l) { return l.errNetworkError(); });
        // The answer begins as a success, with status 200, but its body comes too slowly. It must
        // end as a network error and not as a sign-in.
        row("answer that drips", Refusal::drips, 200, {},
            [](const AppLocalizations& l) { return l.errNetworkError(); });
        row("no server", Refusal::noServer, 0, {},
            [](const AppLocalizations& l) { return l.errServerUnreachable(); });
    }
    void signInRefusals() {
        QFETCH(Refusal, refusal);
        QFETCH(int, status);
        QFETCH(QByteArray, code);
        QFETCH(MessageOf, expected);
        // A window far shorter than the client's own, behind which the drip falls.
        std::optional<ScopedBodyPace> pace;
        // `pace` is declared before `w` and therefore destroyed after it, so the short limit holds
        // for as long as the window and its requests live.
        if (refusal == Refusal::drips) {
            pace.emplace(std::chrono::milliseconds(800));
        }
        SignedOut w;
        QVERIFY(w.start());
        // Set after start() and before the click, so it meets the sign-in request alone and not
        // the start of the client.
        w.refuse("POST", "/v1/auth/login", refusal, status, {{"error", code.toStdString()}});
        w.type(u"login-email"_s, DemoWorld::kEmail);
        w.type(u"login-password"_s, DemoWorld::kPassword);
        w.click(u"login-submit"_s);
        // Ten seconds instead of Qt Test's usual five, as a refused connection or a dripping body
        // is noticed later than a plain answer.
        QTRY_COMPARE_WITH_TIMEOUT(w.shownText(u"login-error-text"_s), expected(w.l10n()), 10000);
        // A refusal has to leave the screen ready for another try: the account idle, the gate
        // still on the login screen and the button enabled.
        QVERIFY(!w.account().busy());
        QCOMPARE(w.app->gate().shown(), Shown::login);
        QVERIFY(w.find<QPushButton>(u"login-submit"_s)->isEnabled());
        // A screen reader hears the refusal as it comes on screen: a notification of its words.
        QAccessibleInterface* banner =
            QAccessible::queryAccessibleInterface(w.find<QWidget>(u"login-error"_s));
        QVERIFY(banner);
        QCOMPARE(banner->role(), QAccessible::Notification);
        QCOMPARE(banner->text(QAccessible::Name), expected(w.l10n()));
        // The banner's role and name could be right while it is hidden, so its state is checked as
        // well.
        QVERIFY(!banner->state().invisible);
    }

    // The sign-up form: the password needs eight characters, the invite code 4 to 32 of its
    // own; what passes goes out with the e-mail trimmed, the password as typed and the code in
    // upper case.
    void signUpForm_data() {
        // `passwordError` is a function because the weak text comes from the window's catalogue.
        // For the invite code a flag is enough, as it has one error text.
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("referral");
        QTest::addColumn<MessageOf>("passwordError");
        QTest::addColumn<bool>("referralError");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("sentReferral");
        const MessageOf none = fixed(QString());
        const MessageOf weak = [](const AppLocalizations& l) { return l.passwordTooWeak(); };
        QTest::addRow("7 characters are too weak")
            << u"a@b.c"_s << u"1234567"_s << QString() << weak << false << false << QString();
        QTest::addRow("8 characters pass")
            << u" a@b.c "_s << u"12345678"_s << QString() << none << false << true << QString();
        // An empty password is `required`, not weak, just as in fieldRules.
        QTest::addRow("empty password") << u"a@b.c"_s << QString() << QString()
                                        << fixed(u"required"_s) << false << false << QString();
        // The e-mail and the password are fine here. The three-character code alone, one short of
        // the minimum, keeps the request from going out.
        QTest::addRow("a 3-character code stops it")
            << u"a@b.c"_s << u"12345678"_s << u"abc"_s << none << true << false << QString();
        // The field drops the blanks and raises the letters as they are typed, so ` friend15 `
        // arrives as FRIEND15. The password keeps its leading blank.
        QTest::addRow("a code typed in lower case with blanks goes out in upper case")
            << u"a@b.c"_s << u" pass word"_s << u" friend15 "_s << none << false << true
            << u"FRIEND15"_s;
    }
    void signUpForm() {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, referral);
        QFETCH(MessageOf, passwordError);
        QFETCH(bool, referralError);
        QFETCH(bool, sent);
        QFETCH(QString, sentReferral);
        SignedOut w;
        QVERIFY(w.start());
        w.click(u"login-tab-signup"_s);
        QCOMPARE(w.screen()->currentTab(), int(LoginScreen::signUpTab));
        w.type(u"signup-email"_s, email);
        w.type(u"signup-password"_s, password);
        QWidget* form = w.find<QWidget>(u"login-signup-form"_s);
        // Searched for inside the form and not in the whole window, since other pages may have an
        // invite field too.
        auto* code = form->findChild<ReferralCodeField*>();
        if (!referral.isEmpty()) {
            // The invite field is folded behind its link, and the line edit takes typing only once
            // the link has been clicked. Rows without a code leave it folded, which shows that the
            // form can be sent that way.
            QTest::mouseClick(code->link(), Qt::LeftButton);
            QVERIFY(code->isExpanded());
            QTest::keyClicks(code->field()->lineEdit(), referral);
        }
        w.click(u"signup-submit"_s);
        QCOMPARE(w.field(u"signup-password"_s)->errorText(), passwordError(w.l10n()));
        QCOMPARE(code->field()->errorText(),
                 referralError ? w.l10n().referralCodeInvalidFormat() : QString());
        if (!sent) {
            // Gives a request sent by mistake the time to arrive, so that the zero below means
            // something.
            settle();
            QCOMPARE(w.server().requestsTo("/v1/auth/register").size(), 0);
            return;
        }
        QTRY_COMPARE(w.server().requestsTo("/v1/auth/register").size(), 1);
        const auto body = w.server().requestsTo("/v1/auth/register").first().json();
        QCOMPARE(QString::fromStdString(body["email"].get<std::string>()), email.trimmed());
        QCOMPARE(QString::fromStdString(body["password"].get<std::string>()), password);
        // When no code was typed the key is still present, with an empty value.
        QCOMPARE(QString::fromStdString(body["referral_code"].get<std::string>()), sentReferral);
        // A new account is signed in at once.
        QTRY_COMPARE(w.app->gate().shown(), Shown::signedIn);
    }

    // The rows hold whole bodies, not just an error word, because the key matters: the 403 answers
    // name their reason under `code`, the others under `error`.
    void signUpRefusals_data() {
        QTest::addColumn<Refusal>("refusal");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<MessageOf>("expected");
        const auto row = [](const char* name, Refusal refusal, int status, QByteArray body,
                            MessageOf expected) {
            QTest::addRow("%s", name) << refusal << status << body << expected;
        };
        row("409 e-mail taken", Refusal::answer, 409, R"({"error":"email_taken"})",
            [](const AppLocalizations& l) { return l.emailAlreadyRegistered(); });
        // Two 400 answers are told apart by their wording: one that speaks of the password becomes
        // the weak-password text, any other becomes `invalid_input`.
        row("400 about the password", Refusal::answer, 400, R"({"error":"Password too short"})",
            [](const AppLocalizations& l) { return l.passwordTooWeak(); });
        // The login table has no entry for `invalid_input`, so the generic text appears with that
        // code in it.
        row("400 other", Refusal::answer, 400, R"({"error":"bad e-mail"})",
            [](const AppLocalizations& l) { return l.errLoginFailedGeneric(u"invalid_input"_s); });
        row("403 signup proof required", Refusal::answer, 403,
            R"({"code":"signup_proof_required"})",
            [](const AppLocalizations& l) { return l.errSignupProofRequired(); });
        row("403 captcha failed", Refusal::answer, 403, R"({"code":"captcha_failed"})",
            [](const AppLocalizations& l) { return l.errSignupProofFailed(); });
        // A 403 whose code is not one of the sign-up proof codes is taken to mean the device
        // limit.
        row("403 other", Refusal::answer, 403, R"({"code":"nope"})",
            [](const AppLocalizations& l) { return l.errDeviceLimit(); });
        row("429", Refusal::answer, 429, R"({"error":"slow_down"})",
            [](const AppLocalizations& l) { return l.errServerError(); });
        row("dropped connection", Refusal::dropped, 0, {},
            [](const AppLocalizations& l) { return l.errNetworkError(); });
        row("answer that drips", Refusal::drips, 200, {},
            [](const AppLocalizations& l) { return l.errNetworkError(); });
        row("no server", Refusal::noServer, 0, {},
            [](const AppLocalizations& l) { return l.errServerUnreachable(); });
    }
    void signUpRefusals() {
        QFETCH(Refusal, refusal);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(MessageOf, expected);
        std::optional<ScopedBodyPace> pace;
        // As in signInRefusals, the short limit is set before the window is built and outlives it.
        if (refusal == Refusal::drips) {
            pace.emplace(std::chrono::milliseconds(800));
        }
        SignedOut w;
        QVERIFY(w.start());
        // Rows without an answer have an empty body. That becomes an empty object, because parsing
        // an empty text as JSON throws.
        w.refuse("POST", "/v1/auth/register", refusal, status,
                 body.isEmpty() ? Json::object() : Json::parse(body.toStdString()));
        w.click(u"login-tab-signup"_s);
        w.type(u"signup-email"_s, u"new@tavrik.test"_s);
        w.type(u"signup-password"_s, u"long enough"_s);
        // Sent with Enter in the password field, while signUpForm uses the button, so both ways
        // are covered.
        w.enter(u"signup-password"_s);
        QTRY_COMPARE_WITH_TIMEOUT(w.shownText(u"signup-error-text"_s), expected(w.l10n()), 10000);
        QVERIFY(!w.account().busy());
        // The form is usable again.
        QVERIFY(w.find<QPushButton>(u"signup-submit"_s)->isEnabled());
        QVERIFY(w.find<QWidget>(u"signup-method-passphrase"_s)->isEnabled());
        QVERIFY(
            w.find<QWidget>(u"login-signup-form"_s)->findChild<ReferralCodeField*>()->isEnabled());
    }

    // While a sign-in runs the shown form's button spins and is disabled, the other ways are
    // inert, the invite field is disabled and Enter sends nothing more.
    void busyForm() {
        SignedOut w;
        QVERIFY(w.start());
        // The 300 ms delay keeps the sign-in running while the checks below read the busy state.
        // An immediate answer could end it before they are done.
        w.server().on(
            "POST", "/v1/auth/login",
            FakeResponse::json(401, {{"error", "x"}}).after(std::chrono::milliseconds(300)));
        w.type(u"login-email"_s, DemoWorld::kEmail);
        w.type(u"login-password"_s, u"wrong"_s);
        auto* submit = w.find<BusyButton>(u"login-submit"_s);
        // The button is given the focus and pressed by key, so the focus is on it at the moment it
        // becomes disabled.
        submit->setFocus(Qt::TabFocusReason);
        QTest::keyClick(submit, Qt::Key_Space);
        // Busy is set within the key press itself, before the event loop runs again, so a second
        // press finds the form already locked.
        QVERIFY(w.account().busy());
        // The disabled button keeps the focus from moving on to a control a key could trigger.
        QCOMPARE(QApplication::focusWidget(), nullptr);
        QVERIFY(!submit->isEnabled());
        QVERIFY(submit->spinner()->isVisible());
        // The label gives way to the spinner and comes back when the request ends, as checked
        // further down.
        QVERIFY(submit->text().isEmpty());
        for (const QString& cell : {u"login-method-code"_s, u"login-method-passphrase"_s,
                                    u"login-method-qr"_s, u"login-method-scan"_s}) {
            QVERIFY2(!w.find<QWidget>(cell)->isEnabled(), qPrintable(cell));
        }
        QTest::mouseClick(w.find<QWidget>(u"login-method-code"_s), Qt::LeftButton);
        // The navigator counts pages pushed over the login screen, not the screen itself, so 0
        // means that the click opened nothing.
        QCOMPARE(w.navigator().routes().size(), 0);
        // Two more attempts to submit while the first one runs. The count of 1 below shows that
        // neither went out, and it is taken after the request has ended.
        w.enter(u"login-password"_s);
        w.enter(u"login-password"_s);
        // The invite field is on the other tab, which isn't shown, yet it is locked as well: busy
        // applies to the whole screen and not just to the visible form.
        QVERIFY(
            !w.find<QWidget>(u"login-signup-form"_s)->findChild<ReferralCodeField*>()->isEnabled());
        QTRY_VERIFY(!w.account().busy());
        QCOMPARE(w.server().requestsTo("/v1/auth/login").size(), 1);
        QVERIFY(submit->isEnabled());
        // The focus that the disabled button gave up is put back on it, so a keyboard user can try
        // again at once.
        QCOMPARE(QApplication::focusWidget(), submit);
        QCOMPARE(submit->text(), w.l10n().lgSignIn());
        QVERIFY(w.find<QWidget>(u"login-method-code"_s)->isEnabled());
    }

    // Typed text stays with its tab; switching tabs clears the sign-in error, which a page
    // pushed over the screen may also have left.
    void tabsKeepTextAndClearTheError() {
        // Both tabs are filled with different texts and each is left and entered again, so a form
        // that was rebuilt or that shared its fields would show.
        SignedOut w;
        QVERIFY(w.start());
        w.type(u"login-email"_s, u"in@tavrik.test"_s);
        w.type(u"login-password"_s, u"secret-in"_s);
        w.click(u"login-tab-signup"_s);
        w.type(u"signup-email"_s, u"up@tavrik.test"_s);
        w.type(u"signup-password"_s, u"secret-up"_s);
        w.click(u"login-tab-signin"_s);
        QCOMPARE(w.field(u"login-email"_s)->text(), u"in@tavrik.test"_s);
        QCOMPARE(w.field(u"login-password"_s)->text(), u"secret-in"_s);
        w.click(u"login-tab-signup"_s);
        QCOMPARE(w.field(u"signup-email"_s)->text(), u"up@tavrik.test"_s);
        QCOMPARE(w.field(u"signup-password"_s)->text(), u"secret-up"_s);
        w.click(u"login-tab-signin"_s);

        // An error left by the code page, mapped by this screen's table.
        w.server().on("POST", "/v1/auth/login-code/verify",
                      FakeResponse::json(401, {{"error", "wrong"}}));
        // Calls the account directly, as the code page would, and leaves its error behind. The
        // login screen shows the account's last error wherever it came from, through its own
        // table, so `invalid_code` reads as the generic text.
        QVERIFY(!runTask(w.account().loginWithCode(u"1"_s, u"a@b"_s)).get());
        QCOMPARE(w.shownText(u"login-error-text"_s),
                 w.l10n().errLoginFailedGeneric(u"invalid_code"_s));
        w.click(u"login-tab-signup"_s);
        // Switching has to clear the error in the account and not merely hide the banner, or the
        // sign-up form would show the same error.
        QVERIFY(!w.account().loginError());
        QCOMPARE(w.shownText(u"signup-error-text"_s), QString());
    }

    // The two tabs are one Tab stop, the chosen one; the arrow towards the other tab (Right, or
    // Left in a right-to-left language) switches the form, as a click does.
    void tabsByKeyboard_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("towardsSignUp");
        // The sign-in tab comes first in reading order, so the arrow to sign-up points right in
        // English and left in Persian.
        QTest::addRow("left to right") << u"en-US"_s << int(Qt::Key_Right);
        QTest::addRow("right to left") << u"fa-IR"_s << int(Qt::Key_Left);
    }
    void tabsByKeyboard() {
        QFETCH(QString, language);
        QFETCH(int, towardsSignUp);
        // The arrow back is whichever of the two the row does not name.
        const int towardsSignIn = towardsSignUp == Qt::Key_Right ? Qt::Key_Left : Qt::Key_Right;
        SignedOut w;
        QVERIFY(w.start(language));
        auto* signIn = w.find<QWidget>(u"login-tab-signin"_s);
        auto* signUp = w.find<QWidget>(u"login-tab-signup"_s);
        // Just the chosen tab takes the focus by Tab, and the policy moves along with the choice.
        // The pair is checked again after each switch.
        QCOMPARE(signIn->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        QCOMPARE(signUp->focusPolicy() & Qt::TabFocus, 0);
        signIn->setFocus(Qt::TabFocusReason);
        // At the first tab the arrow away from the other one does nothing: the choice does not
        // wrap round.
        QTest::keyClick(signIn, Qt::Key(towardsSignIn));
        QCOMPARE(w.screen()->currentTab(), int(LoginScreen::signInTab));
        QTest::keyClick(signIn, Qt::Key(towardsSignUp));
        QCOMPARE(w.screen()->currentTab(), int(LoginScreen::signUpTab));
        // The focus follows the choice, which is why the key that goes back is sent to the sign-up
        // tab.
        QVERIFY(signUp->hasFocus());
        QVERIFY(w.find<QWidget>(u"login-signup-form"_s)->isVisible());
        QCOMPARE(signIn->focusPolicy() & Qt::TabFocus, 0);
        QTest::keyClick(signUp, Qt::Key(towardsSignIn));
        QCOMPARE(w.screen()->currentTab(), int(LoginScreen::signInTab));
        QVERIFY(w.find<QWidget>(u"login-signin-form"_s)->isVisible());
    }

    // The long press on the logo opens the server-address dialog; only a new, non-blank
    // address is stored (and said so), whatever way the dialog closes otherwise.
    void serverDialog_data() {
        // An empty `typed` leaves the field as it opened, and `=` stands for the address in use.
        // An empty `result` expects the default after a reset and the unchanged address otherwise.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("message");
        const QString other = u"https://other.tavrik.test/api"_s;
        // A reset while the default is already in use changes nothing, so no message appears. The
        // next row starts from another address and does get one.
        QTest::addRow("reset at the default")
            << QString() << QString() << u"server-reset"_s << QString() << false;
        QTest::addRow("reset from another address")
            << other << QString() << u"server-reset"_s << QString() << true;
        QTest::addRow("blank") << QString() << u"   "_s << u"server-save"_s << QString() << false;
        QTest::addRow("unchanged") << QString() << u"="_s << u"server-save"_s << QString() << false;
        QTest::addRow("cancel") << QString() << other << u"server-cancel"_s << QString() << false;
        // The address is stored without its blanks, and the message confirms the change.
        QTest::addRow("a new address, trimmed")
            << QString() << u"  "_s + other + u" "_s << u"server-save"_s << other << true;
    }
    void serverDialog() {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(QString, button);
        QFETCH(QString, result);
        QFETCH(bool, message);
        SignedOut w;
        QVERIFY(w.start());
        const QString fallback = w.account().defaultBaseUrl();
        // The other address has to be in place before the dialog opens, since the dialog shows the
        // address in use both in its field and in its label.
        if (!stored.isEmpty()) {
            runTask(w.account().setServerUrl(stored));
        }
        const QString before = w.account().serverUrl().value_or(QString());
        // A context-menu request opens the same dialog without a wait. The press held with the
        // mouse is tested by itself in logoLongPress.
        QContextMenuEvent press(QContextMenuEvent::Mouse, QPoint(10, 10), QPoint(10, 10));
        QApplication::sendEvent(w.find<QWidget>(u"login-logo"_s), &press);
        QCOMPARE(w.topName(), u"server-dialog"_s);
        TextField* field = w.field(u"server-address"_s);
        QCOMPARE(field->text(), before);
        QCOMPARE(w.find<QLabel>(u"server-current"_s)->text(), w.l10n().qaServerCurrent(before));
        // The address in use is known only now, after the start, so the row's `=` is replaced
        // here.
        if (typed == u"=") {
            typed = before;
        }
        if (!typed.isEmpty()) {
            // The text is selected first so that the typing replaces it. In the blank row this
            // leaves three spaces in the field, which must count as no address.
            field->lineEdit()->selectAll();
            QTest::keyClicks(field->lineEdit(), typed);
        }
        w.click(button);
        QTRY_COMPARE(w.navigator().routes().size(), 0);
        // A message or a change that should not come gets the time to show up. Without it the rows
        // that expect none would pass too early.
        settle();
        // For example, `reset from another address` has an empty result and the reset button, so
        // the default is expected, while `cancel` expects the address from before.
        const QString expected =
            result.isEmpty() ? (button == u"server-reset" ? fallback : before) : result;
        // A new address is taken once the old session has been dropped from the stores.
        QTRY_COMPARE(w.account().serverUrl().value_or(QString()), expected);
        // The stored setting must agree with the address the account reports, also in the rows
        // where nothing was changed.
        QCOMPARE(w.world.settings.getString(u"tavrik.account.server_url"_s).value_or(QString()),
                 expected);
        QTRY_COMPARE(w.message(), message ? w.l10n().qaServerChanged() : QString());
    }

    // Only a press held long enough opens the dialog.
    void logoLongPress() {
        SignedOut w;
        QVERIFY(w.start());
        QWidget* logo = w.find<QWidget>(u"login-logo"_s);
        QTest::mousePress(logo, Qt::LeftButton);
        QTest::mouseRelease(logo, Qt::LeftButton);
        // Twice the long-press time, so the wait goes past the moment at which the dialog would
        // open had the release not ended the press.
        settle(LoginScreen::longPress * 2);
        QCOMPARE(w.navigator().routes().size(), 0);
        QTest::mousePress(logo, Qt::LeftButton);
        // The dialog opens while the button is still held down. The release that follows comes
        // after the check.
        QTRY_COMPARE(w.topName(), u"server-dialog"_s);
        QTest::mouseRelease(logo, Qt::LeftButton);
    }

    // The other ways open their pages; the QR display and the scanner stand in as pages of
    // their name.
    void methodsOpenTheirPages_data() {
        // `page` is the name of the route on top of the navigator, so each row tells which page
        // its cell must open.
        QTest::addColumn<bool>("signUp");
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("page");
        QTest::addRow("code") << false << u"login-method-code"_s << u"LoginCodeScreen"_s;
        QTest::addRow("passphrase")
            << false << u"login-method-passphrase"_s << u"PassphraseLoginScreen"_s;
        QTest::addRow("QR") << false << u"login-method-qr"_s << u"QrLoginDisplayScreen"_s;
        QTest::addRow("scan") << false << u"login-method-scan"_s << u"QrScannerScreen"_s;
        QTest::addRow("anonymous sign-up")
            << true << u"signup-method-passphrase"_s << u"PassphraseSignupScreen"_s;
    }
    void methodsOpenTheirPages() {
        QFETCH(bool, signUp);
        QFETCH(QString, cell);
        QFETCH(QString, page);
        SignedOut w;
        QVERIFY(w.start());
        if (signUp) {
            // The anonymous sign-up is offered on the second tab, so its cell can be clicked only
            // after the switch.
            w.click(u"login-tab-signup"_s);
        }
        w.click(cell);
        QCOMPARE(w.topName(), page);
        // One click opens exactly one page.
        QCOMPARE(w.navigator().routes().size(), 1);
    }

    // A method label cut short by the cell's width is there whole as the tooltip; one that fits
    // has none.
    void cutMethodLabelsShowWhole() {
        SignedOut w;
        // The narrow window is what makes the English code label too long for its cell.
        QVERIFY(w.start(u"en-US"_s, false, QSize(420, 860)));
        auto* code = w.find<QAbstractButton>(u"login-method-code"_s);
        auto* scan = w.find<QAbstractButton>(u"login-method-scan"_s);
        // The two cells are equally wide, so the differing tooltips can only come from the lengths
        // of their labels.
        QCOMPARE(code->width(), scan->width());
        const QFontMetricsF metrics(TavrikTheme::of(code).font(TextStyle::labelLarge, 600), code);
        // Confirms with the label's own font that the text really doesn't fit. The same width less
        // 52 is reported in translatedMethodLabelsFit, so both places must change together if the
        // cell's layout does.
        QVERIFY(metrics.horizontalAdvance(w.l10n().lcEntry()) > code->width() - 52);
        QCOMPARE(code->toolTip(), w.l10n().lcEntry());
        QCOMPARE(scan->toolTip(), QString());
        // A screen reader is given the full wording, whatever is cut on screen.
        QCOMPARE(code->accessibleName(), w.l10n().lcEntry());
    }

    // Only the English wording is cut: the translations of the ways show whole in both widths.
    void translatedMethodLabelsFit_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        // Each language gets a wide and a narrow window, since the width of the cells depends on
        // the window's.
        for (const char* language : {"fa-IR", "kk-KZ", "ru-RU", "zh-CN"}) {
            QTest::addRow("%s wide", language) << QString::fromLatin1(language) << QSize(1280, 800);
            QTest::addRow("%s narrow", language)
                << QString::fromLatin1(language) << QSize(420, 860);
        }
    }
    void translatedMethodLabelsFit() {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        SignedOut w;
        QVERIFY(w.start(language, false, size));
        // Makes sure that the language took effect: `fa-IR` must give `fa`. If the client had
        // fallen back to English, the wrong labels would be measured.
        QCOMPARE(w.l10n().localeName(), language.left(2));
        // The cut labels are collected first, so that one run names them all instead of stopping
        // at the first.
        QStringList cut;
        const auto check = [&](const QStringList& cells) {
            // QVERIFY2 returns from the lambda alone. The test is marked as failed, but the code
            // after the call still runs.
            for (const QString& name : cells) {
                auto* cell = w.find<QAbstractButton>(name);
                QVERIFY2(cell && cell->isVisible(), qPrintable(name));
                // The tooltip serves as the sign of a cut label, a link that
                // cutMethodLabelsShowWhole establishes. The measured widths go only into the
                // failure text.
                if (!cell->toolTip().isEmpty()) {
                    const QFontMetricsF metrics(
                        TavrikTheme::of(cell).font(TextStyle::labelLarge, 600), cell);
                    cut.append(u"%1: %2 (%3 of %4)"_s.arg(
                        name, cell->text(),
                        QString::number(metrics.horizontalAdvance(cell->text())),
                        QString::number(cell->width() - 52)));
                }
            }
        };
        check({u"login-method-code"_s, u"login-method-passphrase"_s, u"login-method-qr"_s,
               u"login-method-scan"_s});
        // The sign-up cell has to be on screen before it is checked, because the lambda demands
        // that the cell is visible.
        w.click(u"login-tab-signup"_s);
        settle();
        check({u"signup-method-passphrase"_s});
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u" | "_s)));
    }

    // A scanned hand-off text loses its prefix and blanks; an empty token or a cancelled scan
    // sends nothing.
    void scanHandoff_data() {
        // The optional keeps a cancelled scan (no value) apart from a scan that contains nothing
        // but the prefix. Neither may send a request.
        QTest::addColumn<std::optional<QString>>("scanned");
        QTest::addColumn<QString>("token");
        QTest::addRow("hand-off link") << std::optional(u"tavrik-handoff://n0nce"_s) << u"n0nce"_s;
        // Trimming is needed both before and after the prefix is taken off: the first round
        // exposes the prefix, the second turns ` abc` into `abc`.
        QTest::addRow("blanks around")
            << std::optional(u"  tavrik-handoff:// abc \n"_s) << u"abc"_s;
        // The prefix is not required, and a text without it is taken as the token itself.
        QTest::addRow("a bare token") << std::optional(u"plain"_s) << u"plain"_s;
        QTest::addRow("only the prefix") << std::optional(u"tavrik-handoff://"_s) << QString();
        QTest::addRow("cancelled") << std::optional<QString>() << QString();
    }
    void scanHandoff() {
        QFETCH(std::optional<QString>, scanned);
        QFETCH(QString, token);
        SignedOut w;
        QVERIFY(w.start());
        // The exchange is answered with a 410, so a row that sends its token also shows how an
        // expired hand-off is reported.
        w.server().on("POST", "/v1/auth/web-handoff/exchange",
                      FakeResponse::json(410, {{"error", "gone"}}));
        w.click(u"login-method-scan"_s);
        Route* scanner = w.navigator().top();
        QCOMPARE(scanner->objectName(), u"QrScannerScreen"_s);
        if (scanned) {
            // Closing the scanner with a value stands for a successful scan. The other branch goes
            // back without a result, as a user who cancels does.
            w.navigator().pop(scanner, *scanned);
        } else {
            w.navigator().maybePop();
        }
        if (token.isEmpty()) {
            // Waits before counting, because a request wrongly sent for an empty token would take
            // a moment to arrive.
            settle();
            QCOMPARE(w.server().requestsTo("/v1/auth/web-handoff/exchange").size(), 0);
            return;
        }
        QTRY_COMPARE(w.server().requestsTo("/v1/auth/web-handoff/exchange").size(), 1);
        const auto body = w.server().requestsTo("/v1/auth/web-handoff/exchange").first().json();
        QCOMPARE(QString::fromStdString(body["token"].get<std::string>()), token);
        QTRY_COMPARE(w.shownText(u"login-error-text"_s), w.l10n().errHandoffExpired());
    }

    // The shared helper adds one row for each timing of the server's answers, so the change of
    // screens is tried under each of them.
    void signInSwapsToTheMainScreen_data() { addAnswerTimingRows(); }
    void signInSwapsToTheMainScreen() {
        QFETCH(AnswerTiming, timing);
        SignedOut w;
        // Set before start(), so that the requests made while the client starts follow the timing
        // too.
        w.world.setAnswerTiming(timing);
        QVERIFY(w.start());
        w.type(u"login-email"_s, DemoWorld::kEmail);
        w.type(u"login-password"_s, DemoWorld::kPassword);
        w.click(u"login-submit"_s);
        QTRY_COMPARE(w.app->gate().shown(), Shown::signedIn);
        // The gate reports the new state first and the old screen goes afterwards, hence the
        // second wait. The lookup becomes null once the login screen has left the window.
        QTRY_VERIFY(!w.screen());
    }

    // However the form is sent (Enter in the password field, Enter or Space on the focused Sign
    // in button, whose busy state lets go of the focus), the main screen that replaces the login
    // screen has the focus on one of its controls, in sight.
    void signInByKeyboardLeavesTheFocusOnTheMainScreen_data() {
        // `from` names the widget that has the focus and `key` is what is pressed there. Space
        // isn't tried in the password field, where it would be typed as a character.
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("key");
        QTest::addRow("Enter in the password field") << u"login-password"_s << int(Qt::Key_Return);
        QTest::addRow("Enter on Sign in") << u"login-submit"_s << int(Qt::Key_Return);
        QTest::addRow("Space on Sign in") << u"login-submit"_s << int(Qt::Key_Space);
    }
    void signInByKeyboardLeavesTheFocusOnTheMainScreen() {
        QFETCH(QString, from);
        QFETCH(int, key);
        SignedOut w;
        QVERIFY(w.start());
        // Qt reports a focused widget for the application only while one of its windows is active,
        // so the checks at the end depend on this wait.
        w.app->window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.app->window()));
        w.type(u"login-email"_s, DemoWorld::kEmail);
        w.type(u"login-password"_s, DemoWorld::kPassword);
        QWidget* start = w.app->window().findChild<QWidget*>(from);
        QVERIFY(start);
        // The row's name may belong to a text field or to a button. A TextField wraps a line edit,
        // and it is the line edit that must have the focus to get the key.
        if (auto* field = qobject_cast<TextField*>(start)) {
            field->lineEdit()->setFocus(Qt::TabFocusReason);
        } else {
            start->setFocus(Qt::TabFocusReason);
        }
        // The key goes to whichever widget the window has focused, as a real key press would, and
        // not to one picked by the test.
        QTest::keyClick(w.app->window().focusWidget(), Qt::Key(key));
        QTRY_COMPARE(w.app->gate().shown(), Shown::signedIn);
        QTRY_VERIFY(!w.screen());
        auto* main = w.app->window().findChild<MainScreen*>();
        QVERIFY(main);
        // The focus may reach the new screen a little after the screen itself, so it is waited for
        // before the pointer is read.
        QTRY_VERIFY(QApplication::focusWidget());
        QWidget* focus = QApplication::focusWidget();
        QVERIFY2(main->isAncestorOf(focus), qPrintable(describeWidget(focus)));
        QVERIFY(focus->isVisible() && focus->isEnabled());
        // A widget that Tab can't reach would leave a keyboard user without a proper starting
        // point.
        QVERIFY(focus->focusPolicy() & Qt::TabFocus);
    }

    // The invite-code field.

    void referralOpensWithAGivenCode_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expanded");
        QTest::addRow("empty") << QString() << false;
        // A text of blanks counts as no code, so the field stays folded behind its link.
        QTest::addRow("blanks") << u"   "_s << false;
        QTest::addRow("a code") << u" FRIEND15"_s << true;
    }
    void referralOpensWithAGivenCode() {
        QFETCH(QString, text);
        QFETCH(bool, expanded);
        // Built without a window or a parent, because the state set by the constructor is all that
        // is checked.
        ReferralCodeField field(text);
        QCOMPARE(field.isExpanded(), expanded);
        // isHidden() and not isVisible(): the parent was never shown, so isVisible() would be
        // false for both children whatever the constructor did.
        QCOMPARE(field.field()->isHidden(), !expanded);
        QCOMPARE(field.link()->isHidden(), expanded);
    }

    // Characters outside the code's set are dropped and the rest kept, typed or pasted alike
    // (a regular-expression validator would refuse a paste whole).
    void referralInput_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("paste");
        QTest::addColumn<QString>("text");
        // The same inputs go through both ways, since typing arrives one character at a time and a
        // paste arrives whole.
        for (const bool paste : {false, true}) {
            const char* how = paste ? "pasted" : "typed";
            QTest::addRow("%s lower case", how) << u"friend15"_s << paste << u"FRIEND15"_s;
            // The three blanks and the exclamation mark go, while the dash and the underscore
            // belong to the set: FRIEND-1_5 is left.
            QTest::addRow("%s with blanks and punctuation", how)
                << u" fri end-1_5! "_s << paste << u"FRIEND-1_5"_s;
            // Filtering has to come before the change to upper case. In upper case ß becomes SS,
            // two letters that would pass the filter, and the result would be SS42 instead of 42.
            QTest::addRow("%s letters of other scripts", how) << u"ßüкод€42"_s << paste << u"42"_s;
        }
    }
    void referralInput() {
        QFETCH(QString, input);
        QFETCH(bool, paste);
        QFETCH(QString, text);
        SignedOut w;
        QVERIFY(w.start());
        w.click(u"login-tab-signup"_s);
        auto* code = w.find<QWidget>(u"login-signup-form"_s)->findChild<ReferralCodeField*>();
        QTest::mouseClick(code->link(), Qt::LeftButton);
        QLineEdit* edit = code->field()->lineEdit();
        if (paste) {
            // This writes to the clipboard that the whole application shares, so a test that
            // pastes must set its own text first, as codeSignIn does.
            QApplication::clipboard()->setText(input);
            QTest::keySequence(edit, QKeySequence::Paste);
        } else {
            // One key per character, whatever its script.
            for (const QChar c : input) {
                // QTest::keyClicks turns each character into Latin-1 and would lose the Cyrillic
                // letters and the euro sign. An event with an explicit text carries them.
                QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c),
                                    Qt::NoModifier);
            }
        }
        QCOMPARE(code->text(), text);
        // The filter function must give the same result as the field that uses it.
        QCOMPARE(ReferralCodeField::filterInput(input), text);
    }

    void referralLength_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        // The code is optional, so an empty field is valid. The limits of 4 and 32 apply only once
        // something has been typed.
        QTest::addRow("empty") << QString() << true;
        QTest::addRow("3") << u"ABC"_s << false;
        QTest::addRow("4") << u"ABCD"_s << true;
        QTest::addRow("32") << QString(32, u'A') << true;
        QTest::addRow("33") << QString(33, u'A') << false;
    }
    void referralLength() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        SignedOut w;
        QVERIFY(w.start());
        w.click(u"login-tab-signup"_s);
        auto* code = w.find<QWidget>(u"login-signup-form"_s)->findChild<ReferralCodeField*>();
        QTest::mouseClick(code->link(), Qt::LeftButton);
        // The field accepts a 33rd character and does not cut the text at 32. The length is judged
        // in validate(), which shows the error.
        QTest::keyClicks(code->field()->lineEdit(), text);
        QCOMPARE(code->validate(), valid);
        QCOMPARE(code->field()->errorText(),
                 valid ? QString() : w.l10n().referralCodeInvalidFormat());
    }

    void referralPercent_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // A whole percentage is written without a decimal point and a fraction with no trailing
        // zeros.
        QTest::addRow("whole") << 15.0 << u"15"_s;
        QTest::addRow("half") << 12.5 << u"12.5"_s;
        QTest::addRow("small") << 0.5 << u"0.5"_s;
    }
    void referralPercent() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(ReferralCodeField::formatPercent(value), text);
    }

    // The discount is asked once typing pauses, only for codes of four characters or more; an
    // edit hides it at once, and only a new answer shows it again.
    void referralPreview() {
        SignedOut w;
        QVERIFY(w.start());
        // The two discount values disagree on purpose: no basis points, yet 20 percent. Nothing
        // may be shown, so the percentage alone is not enough to bring up a discount.
        w.server().on("GET", "/v1/referrals/preview/ZERO",
                      FakeResponse::json(200, {{"discount_bps", 0}, {"discount_pct", 20}}));
        w.click(u"login-tab-signup"_s);
        auto* code = w.find<QWidget>(u"login-signup-form"_s)->findChild<ReferralCodeField*>();
        QTest::mouseClick(code->link(), Qt::LeftButton);
        QLineEdit* edit = code->field()->lineEdit();
        // Counts the questions for any code, not for one in particular, so that a request for a
        // half-typed code is noticed as well. Each comparison adds 0 or 1.
        const auto previews = [&] {
            qsizetype count = 0;
            for (const RecordedRequest& r : w.server().requests()) {
                count += r.path().startsWith("/v1/referrals/preview/");
            }
            return count;
        };
        QTest::keyClicks(edit, u"fri"_s);
        // Three times the pause, so a question about the three characters would have been sent by
        // now.
        settle(ReferralCodeField::previewDelay * 3);
        QCOMPARE(previews(), 0);
        // Completes FRIEND15. The burst of five keys leads to one request, although the text has
        // been long enough since FRIE: the question waits for a pause in the typing.
        QTest::keyClicks(edit, u"end15"_s);
        QTRY_COMPARE(code->previewText(), w.l10n().referralPreviewDiscount(u"15"_s));
        QCOMPARE(previews(), 1);
        QCOMPARE(w.server().requestsTo("/v1/referrals/preview/FRIEND15").size(), 1);
        // The preview is asked by someone who isn't signed in, so it carries no credentials.
        QVERIFY(!w.server()
                     .requestsTo("/v1/referrals/preview/FRIEND15")
                     .first()
                     .hasHeader("Authorization"));

        // Leaves FRIEND1, seven characters and long enough to be asked about. The old discount is
        // gone in the same moment, which is why it is read without waiting.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(code->previewText(), QString());
        // Typed before the pause is over, so FRIEND1 is not asked about and the total becomes 2,
        // not 3. FRIEND15 is asked a second time: its earlier answer isn't reused.
        QTest::keyClicks(edit, u"5"_s);
        QCOMPARE(code->previewText(), QString());
        QTRY_COMPARE(previews(), 2);
        QTRY_COMPARE(code->previewText(), w.l10n().referralPreviewDiscount(u"15"_s));

        edit->clear();
        QTest::keyClicks(edit, u"zero"_s);
        QTRY_COMPARE(w.server().requestsTo("/v1/referrals/preview/ZERO").size(), 1);
        // The request has been seen, but its answer must also be handled before the empty text
        // proves anything.
        settle();
        QCOMPARE(code->previewText(), QString());

        edit->clear();
        QTest::keyClicks(edit, u"spring125"_s);
        // A discount that is not a whole number keeps its fraction in the shown text.
        QTRY_COMPARE(code->previewText(), w.l10n().referralPreviewDiscount(u"12.5"_s));
    }

    // An answer for a code the user has since changed is dropped, however late it lands.
    void referralLateAnswer() {
        SignedOut w;
        QVERIFY(w.start());
        w.server().on("GET", "/v1/referrals/preview/SLOW",
                      FakeResponse::json(200, {{"discount_bps", 1000}, {"discount_pct", 10}})
                          .after(std::chrono::milliseconds(250)));
        w.click(u"login-tab-signup"_s);
        auto* code = w.find<QWidget>(u"login-signup-form"_s)->findChild<ReferralCodeField*>();
        QTest::mouseClick(code->link(), Qt::LeftButton);
        QLineEdit* edit = code->field()->lineEdit();
        QTest::keyClicks(edit, u"slow"_s);
        // The request for SLOW has to be on its way before the typing goes on. Otherwise the
        // longer code would replace it before it was ever asked, and no late answer would come.
        QTRY_COMPARE(w.server().requestsTo("/v1/referrals/preview/SLOW").size(), 1);
        QTest::keyClicks(edit, u"er"_s);
        QTRY_COMPARE(w.server().requestsTo("/v1/referrals/preview/SLOWER").size(), 1);
        // Longer than the 250 ms by which the answer for SLOW is delayed, so it has arrived by
        // now. Its 10 percent must not appear beside the code SLOWER.
        settle(std::chrono::milliseconds(400));
        QCOMPARE(code->previewText(), QString());
    }

    // Sign-in by a code from an e-mail.

    void codeFormatter_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("code");
        // Once the letter, the dash and the blank are gone 1234567 is left, and that is cut to the
        // six digits of a code.
        QTest::addRow("mixed") << u"12a3-45 67"_s << u"123456"_s;
        QTest::addRow("a seventh digit") << u"1234567"_s << u"123456"_s;
        QTest::addRow("no digits") << u"abc"_s << QString();
        // Only the digits 0 to 9 count. A general Unicode digit test would let the Persian ones
        // through as well.
        QTest::addRow("other scripts' digits") << u"۱۲۳123"_s << u"123"_s;
    }
    void codeFormatter() {
        QFETCH(QString, input);
        QFETCH(QString, code);
        QCOMPARE(LoginCodeScreen::formatCode(input), code);
    }

    // The whole course: a blank address is refused, any other is sent as it stands; the code
    // stage resends for the same address, the wrong code keeps the stage, the address can be
    // changed; the right code signs in and closes the page.
    void codeSignIn() {
        SignedOut w;
        QVERIFY(w.start());
        w.click(u"login-method-code"_s);
        auto* page = qobject_cast<LoginCodeScreen*>(w.navigator().top());
        QVERIFY(page);
        // Turns null when the page is deleted, which is how the end of the test sees that the page
        // has closed. `page` itself must not be used after that.
        QPointer<LoginCodeScreen> alive(page);
        QCOMPARE(page->title(), w.l10n().lcTitle());
        // This page looks at the trimmed address, so blanks are refused here, although the plain
        // `required` rule lets them pass.
        w.type(u"code-email"_s, u"   "_s);
        w.enter(u"code-email"_s);
        QCOMPARE(w.field(u"code-email"_s)->errorText(), u"required"_s);
        settle();
        QCOMPARE(w.server().requestsTo("/v1/auth/login-code/request").size(), 0);

        w.field(u"code-email"_s)->setText(QString());
        // Unlike the sign-in form, this page doesn't ask for an at sign and leaves the judgement
        // of the address to the server.
        w.type(u"code-email"_s, u"no-at-sign"_s);
        w.click(u"code-send"_s);
        QTRY_COMPARE(page->stage(), LoginCodeScreen::Stage::code);
        QCOMPARE(w.server()
                     .requestsTo("/v1/auth/login-code/request")
                     .first()
                     .json()["email"]
                     .get<std::string>(),
                 "no-at-sign");
        w.click(u"code-change-email"_s);
        QCOMPARE(page->stage(), LoginCodeScreen::Stage::email);
        // Going back keeps the address, so that it can be corrected and need not be typed again.
        QCOMPARE(w.field(u"code-email"_s)->text(), u"no-at-sign"_s);

        // The leading blank must be gone from the intro text and from the later requests, both of
        // which are compared with the plain address.
        w.field(u"code-email"_s)->setText(u" "_s + DemoWorld::kEmail);
        w.click(u"code-send"_s);
        QTRY_COMPARE(page->stage(), LoginCodeScreen::Stage::code);
        QCOMPARE(w.find<QLabel>(u"code-intro"_s)->text(), w.l10n().lcIntroCode(DemoWorld::kEmail));
        QVERIFY(w.field(u"code-code"_s)->lineEdit()->hasFocus());
        // Enter on an empty code gives an error and sends nothing. That is confirmed below, where
        // the first verify request carries 000000.
        w.enter(u"code-code"_s);
        QCOMPARE(w.field(u"code-code"_s)->errorText(), u"required"_s);
        w.type(u"code-code"_s, u"000000"_s);
        w.enter(u"code-code"_s);
        QTRY_COMPARE(w.shownText(u"code-code-error"_s), w.l10n().lcInvalidCode());
        QCOMPARE(page->stage(), LoginCodeScreen::Stage::code);
        const auto verify = w.server().requestsTo("/v1/auth/login-code/verify").first().json();
        QCOMPARE(verify["email"].get<std::string>(), DemoWorld::kEmail.toStdString());
        QCOMPARE(verify["code"].get<std::string>(), "000000");

        w.click(u"code-resend"_s);
        // The third request: one for `no-at-sign`, one for the demo address and this resend.
        QTRY_COMPARE(w.server().requestsTo("/v1/auth/login-code/request").size(), 3);
        // A resend empties the field, since the code typed before no longer applies. The clearing
        // follows the answer, so it is waited for.
        QTRY_COMPARE(w.field(u"code-code"_s)->text(), QString());
        QCOMPARE(page->stage(), LoginCodeScreen::Stage::code);
        QCOMPARE(w.server()
                     .requestsTo("/v1/auth/login-code/request")
                     .last()
                     .json()["email"]
                     .get<std::string>(),
                 DemoWorld::kEmail.toStdString());

        // The paste goes through the same formatter as typing: `12a3-45 67` becomes 123456, which
        // is the code the demo server accepts.
        QApplication::clipboard()->setText(u"12a3-45 67"_s);
        QTest::keySequence(w.field(u"code-code"_s)->lineEdit(), QKeySequence::Paste);
        QCOMPARE(w.field(u"code-code"_s)->text(), u"123456"_s);
        w.click(u"code-submit"_s);
        // The page must be deleted, not just covered by the main screen, and no route may be left
        // on the navigator.
        QTRY_VERIFY(alive.isNull());
        QTRY_COMPARE(w.app->gate().shown(), Shown::signedIn);
        QCOMPARE(w.navigator().routes().size(), 0);
    }

    void codeRefusals_data() {
        // `atRequest` tells which of the page's two requests is refused: the one that asks for a
        // code or the one that checks it.
        QTest::addColumn<bool>("atRequest");
        QTest::addColumn<Refusal>("refusal");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<MessageOf>("expected");
        const auto row = [](const char* name, bool atRequest, Refusal refusal, int status,
                            QByteArray body, MessageOf expected) {
            QTest::addRow("%s", name) << atRequest << refusal << status << body << expected;
        };
        row("request 429", true, Refusal::answer, 429, "{}",
            [](const AppLocalizations& l) { return l.lcRateLimited(); });
        row("request 500", true, Refusal::answer, 500, "{}",
            [](const AppLocalizations& l) { return l.authErrorServer(); });
        row("request dropped", true, Refusal::dropped, 0, {},
            [](const AppLocalizations& l) { return l.authErrorNetwork(); });
        row("request without a server", true, Refusal::noServer, 0, {},
            [](const AppLocalizations& l) { return l.authErrorServerUrlMissing(); });
        row("verify 401", false, Refusal::answer, 401, R"({"error":"bad code"})",
            [](const AppLocalizations& l) { return l.lcInvalidCode(); });
        // Both rows are a 401. The text of the error decides between a wrong code, which can be
        // typed again, and a used-up one, for which a new code is needed.
        row("verify 401, exhausted", false, Refusal::answer, 401,
            R"({"error":"too many tries, request a new one"})",
            [](const AppLocalizations& l) { return l.lcCodeExhausted(); });
        row("verify 429", false, Refusal::answer, 429, "{}",
            [](const AppLocalizations& l) { return l.lcRateLimited(); });
        // A 403 becomes `device_limit_reached` even with an empty body, and this page shows it
        // through the generic text.
        row("verify 403", false, Refusal::answer, 403, "{}",
            [](const AppLocalizations& l) { return l.pliLoginFailed(u"device_limit_reached"_s); });
        row("verify dropped", false, Refusal::dropped, 0, {},
            [](const AppLocalizations& l) { return l.authErrorNetwork(); });
    }
    void codeRefusals() {
        QFETCH(bool, atRequest);
        QFETCH(Refusal, refusal);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(MessageOf, expected);
        SignedOut w;
        QVERIFY(w.start());
        w.click(u"login-method-code"_s);
        auto* page = qobject_cast<LoginCodeScreen*>(w.navigator().top());
        // Rows that get no answer have no body to parse, so they pass an empty object.
        const Json json = body.isEmpty() ? Json::object() : Json::parse(body.toStdString());
        w.type(u"code-email"_s, DemoWorld::kEmail);
        if (atRequest) {
            w.refuse("POST", "/v1/auth/login-code/request", refusal, status, json);
            w.click(u"code-send"_s);
            QTRY_COMPARE(w.shownText(u"code-email-error"_s), expected(w.l10n()));
            QCOMPARE(page->stage(), LoginCodeScreen::Stage::email);
            QVERIFY(w.find<QWidget>(u"code-send"_s)->isEnabled());
            // A refused request leaves the page on the address stage with the button usable. The
            // rest of the test belongs to the verify rows.
            return;
        }
        w.click(u"code-send"_s);
        QTRY_COMPARE(page->stage(), LoginCodeScreen::Stage::code);
        // Set only after the code stage is reached, so that the request for the code still
        // succeeds. Set earlier, a dropped connection might never let the page get this far.
        w.refuse("POST", "/v1/auth/login-code/verify", refusal, status, json);
        w.type(u"code-code"_s, u"654321"_s);
        w.click(u"code-submit"_s);
        QTRY_COMPARE(w.shownText(u"code-code-error"_s), expected(w.l10n()));
        // After a failed check the page stays where it is with its three actions enabled, so the
        // user can retry, ask for another code or change the address.
        QCOMPARE(page->stage(), LoginCodeScreen::Stage::code);
        QCOMPARE(w.topName(), u"LoginCodeScreen"_s);
        for (const QString& name : {u"code-submit"_s, u"code-resend"_s, u"code-change-email"_s}) {
            QVERIFY2(w.find<QWidget>(name)->isEnabled(), qPrintable(name));
        }
    }

    void codeStageBusy() {
        SignedOut w;
        QVERIFY(w.start());
        w.click(u"login-method-code"_s);
        auto* page = qobject_cast<LoginCodeScreen*>(w.navigator().top());
        w.type(u"code-email"_s, DemoWorld::kEmail);
        w.click(u"code-send"_s);
        QTRY_COMPARE(page->stage(), LoginCodeScreen::Stage::code);
        // The late answer holds the page in its busy state while the buttons are checked, as in
        // busyForm.
        w.server().on(
            "POST", "/v1/auth/login-code/verify",
            FakeResponse::json(401, {{"error", "no"}}).after(std::chrono::milliseconds(300)));
        w.type(u"code-code"_s, u"111111"_s);
        w.enter(u"code-code"_s);
        QVERIFY(w.account().busy());
        for (const QString& name : {u"code-submit"_s, u"code-resend"_s, u"code-change-email"_s}) {
            QVERIFY2(!w.find<QWidget>(name)->isEnabled(), qPrintable(name));
        }
        // A second Enter while the check is running. The count below, taken after the answer, must
        // still be 1.
        w.enter(u"code-code"_s);
        QTRY_VERIFY(!w.account().busy());
        QCOMPARE(w.server().requestsTo("/v1/auth/login-code/verify").size(), 1);
        QVERIFY(w.find<QWidget>(u"code-resend"_s)->isEnabled());
    }

    // Sign-in by account number and passphrase.

    void accountNumberFormatter_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("number");
        QTest::addRow("typed in lower case") << u"k7m3x2ya"_s << u"K7M3-X2YA"_s;
        QTest::addRow("a ninth character") << u"k7m3x2yaq"_s << u"K7M3-X2YA"_s;
        // The characters 0, 1, 8, 9 and the exclamation mark are not in the number's set. What
        // remains is abcde, which is shown as ABCD-E.
        QTest::addRow("0, 1, 8, 9 and others dropped") << u"0a1b8c9d!e"_s << u"ABCD-E"_s;
        // Typed dashes are dropped before the cut to eight characters, so they take no place:
        // abcdefghij gives ABCD-EFGH, with the dash after the fourth.
        QTest::addRow("pasted with dashes") << u"ab-cd-ef-gh-ij"_s << u"ABCD-EFGH"_s;
        // The dash comes with the fifth character and not after the fourth. Otherwise it would
        // return each time the user tried to delete back past it.
        QTest::addRow("four: no dash") << u"abcd"_s << u"ABCD"_s;
        QTest::addRow("five: dash") << u"abcde"_s << u"ABCD-E"_s;
    }
    void accountNumberFormatter() {
        QFETCH(QString, input);
        QFETCH(QString, number);
        QCOMPARE(PassphraseLoginScreen::formatAccountNumber(input), number);
    }

    // The field formats as the user types: a deleted dash comes back while more than four
    // characters remain.
    void accountNumberField() {
        SignedOut w;
        QVERIFY(w.start());
        w.click(u"login-method-passphrase"_s);
        QLineEdit* edit = w.field(u"passphrase-account-number"_s)->lineEdit();
        // The letter q is a ninth character and 9 is outside the set, so neither gets into the
        // field.
        QTest::keyClicks(edit, u"k7m3x2yaq9"_s);
        QCOMPARE(edit->text(), u"K7M3-X2YA"_s);
        // Position 5 is just behind the dash, so Backspace takes away the dash alone. Eight
        // characters are left and the formatter puts it back.
        edit->setCursorPosition(5);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(edit->text(), u"K7M3-X2YA"_s);
        edit->clear();
        QTest::keyClicks(edit, u"abcde"_s);
        QCOMPARE(edit->text(), u"ABCD-E"_s);
        edit->end(false);
        // Removes the E. The four characters left need no dash, so it disappears too and the text
        // is ABCD, not `ABCD-`.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(edit->text(), u"ABCD"_s);
    }

    void passphraseSignIn_data() {
        // The timing column is declared first and the helper fills it, so the values streamed
        // after `row(...)` belong to the two columns below. Each language is combined with each
        // timing.
        addAnswerTimingColumn();
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("language");
        addAnswerTimingRows([&](const auto& row) {
            row("English") << u"en-US"_s << u"en"_s;
            row("Kazakh") << u"kk-KZ"_s << QString();
        });
    }
    void passphraseSignIn() {
        QFETCH(AnswerTiming, timing);
        QFETCH(QString, system);
        QFETCH(QString, language);
        SignedOut w;
        w.world.setAnswerTiming(timing);
        QVERIFY(w.start(system));
        w.click(u"login-method-passphrase"_s);
        QPointer<Route> page = w.navigator().top();
        // Enter in the passphrase field submits, and both empty fields show their error together.
        w.enter(u"passphrase-passphrase"_s);
        QCOMPARE(w.field(u"passphrase-account-number"_s)->errorText(), u"required"_s);
        QCOMPARE(w.field(u"passphrase-passphrase"_s)->errorText(), u"required"_s);
        w.type(u"passphrase-account-number"_s, u"demo7k3m"_s);
        // In the number field Enter doesn't submit but moves on to the passphrase.
        w.enter(u"passphrase-account-number"_s);
        QVERIFY(w.field(u"passphrase-passphrase"_s)->lineEdit()->hasFocus());
        // The leading blank makes the passphrase wrong. It has to be sent untrimmed, so the
        // refusal is the expected outcome.
        w.type(u"passphrase-passphrase"_s, u" "_s + DemoWorld::kPassphrase);
        w.enter(u"passphrase-passphrase"_s);
        QTRY_COMPARE(w.shownText(u"passphrase-error"_s), w.l10n().pliInvalidCredentials());
        // As this is the very first login request, the Enter on the empty form has sent nothing.
        const auto body = w.server().requestsTo("/v1/auth/passphrase/login").first().json();
        // The number goes out in the form shown in the field, in upper case and with its dash,
        // although it was typed without either.
        QCOMPARE(body["account_number"].get<std::string>(), "DEMO-7K3M");
        QCOMPARE(body["passphrase"].get<std::string>(), " " + DemoWorld::kPassphrase.toStdString());
        QCOMPARE(QString::fromStdString(body["language"].get<std::string>()), language);
        QCOMPARE(body["device_label"].get<std::string>(), "Windows");

        // Replaces the wrong passphrase as a whole. The number is left as it was, so a failed
        // attempt must not have cleared it.
        w.field(u"passphrase-passphrase"_s)->setText(DemoWorld::kPassphrase);
        w.click(u"passphrase-submit"_s);
        QTRY_VERIFY(page.isNull());
        QTRY_COMPARE(w.app->gate().shown(), Shown::signedIn);
    }

    void passphraseRefusals_data() {
        QTest::addColumn<Refusal>("refusal");
        QTest::addColumn<int>("status");
        QTest::addColumn<MessageOf>("expected");
        // The lambdas are wrapped in MessageOf by hand, because here they are streamed straight
        // into the row and must have the column's exact type.
        QTest::addRow("401") << Refusal::answer << 401 << MessageOf([](const AppLocalizations& l) {
            return l.pliInvalidCredentials();
        });
        // Like the code page, this one has no text of its own for the device limit and shows the
        // generic one with the code.
        QTest::addRow("403") << Refusal::answer << 403 << MessageOf([](const AppLocalizations& l) {
            return l.pliLoginFailed(u"device_limit_reached"_s);
        });
        QTest::addRow("500") << Refusal::answer << 500 << MessageOf([](const AppLocalizations& l) {
            return l.authErrorServer();
        });
        QTest::addRow("dropped") << Refusal::dropped << 0
                                 << MessageOf([](const AppLocalizations& l) {
                                        return l.authErrorNetwork();
                                    });
        QTest::addRow("no server")
            << Refusal::noServer << 0
            << MessageOf([](const AppLocalizations& l) { return l.authErrorServerUrlMissing(); });
    }
    void passphraseRefusals() {
        QFETCH(Refusal, refusal);
        QFETCH(int, status);
        QFETCH(MessageOf, expected);
        SignedOut w;
        QVERIFY(w.start());
        w.click(u"login-method-passphrase"_s);
        w.refuse("POST", "/v1/auth/passphrase/login", refusal, status, {{"error", "x"}});
        w.type(u"passphrase-account-number"_s, DemoWorld::kAccountNumber);
        w.type(u"passphrase-passphrase"_s, DemoWorld::kPassphrase);
        w.click(u"passphrase-submit"_s);
        QTRY_COMPARE(w.shownText(u"passphrase-error"_s), expected(w.l10n()));
        // A refusal keeps the number and the page, so only the passphrase needs attention on the
        // next try.
        QCOMPARE(w.field(u"passphrase-account-number"_s)->text(), DemoWorld::kAccountNumber);
        QCOMPARE(w.topName(), u"PassphraseLoginScreen"_s);
        QVERIFY(w.find<QWidget>(u"passphrase-submit"_s)->isEnabled());
    }
};

// Supplies main() with the application object that the widgets need. The moc output is included
// after it because a class with Q_OBJECT in a .cpp file has no header from which it would be
// built.
QTEST_MAIN(ScreensLoginTest)
#include "tst_screens_login.moc"
