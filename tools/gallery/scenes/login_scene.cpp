// Signing in: the login screen's two tabs (empty, checked, refused, busy), the server-address
// dialog, the pages for a code by e-mail and for a passphrase, the anonymous sign-up before and
// after, and the login methods of a signed-in account with its dialogs.
#include "app/auth_gate.h"
#include "app/tavrik_app.h"
#include "app_scene.h"
#include "screens/sign_in/auth_methods_screen.h"
#include "screens/sign_in/referral_code_field.h"
#include "services/account/account_provider.h"
#include "services/account/device_id_service.h"
#include "support/app_world.h"
#include "toolkit/navigator.h"
#include "toolkit/providers.h"
#include "toolkit/text_field.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;
using Json = nlohmann::json;

namespace {

// Drives the sign-in pages as a user would, by mouse and keys on widgets found by object name.
// find waits for a widget to exist and be visible, and click and type go through it, so a scene
// can name a control on the next page without a wait of its own. Scenes first wait for the login
// page or open the methods page; a scene that needs a special server reply installs it before the
// step that asks for it. Those that end in a server's answer then wait for the account to be idle.
// The registrations at the end tie each function to its picture.
QWidget* find(AppSceneContext& scene, const QString& name) {
    QWidget* widget = nullptr;
    waitInGallery([&] {
        widget = scene.app.window().findChild<QWidget*>(name);
        return widget && widget->isVisible();
    });
    return widget;
}

// Presses the middle of the widget. If the widget was not found, the step is skipped and the scene
// goes on.
void click(AppSceneContext& scene, const QString& name) {
    if (QWidget* widget = find(scene, name)) {
        QTest::mouseClick(widget, Qt::LeftButton);
    }
}

// The keys go to the line edit inside the field, so they pass through its normal input handling
// and add to any text already there. A widget that is not a TextField is left alone.
void type(AppSceneContext& scene, const QString& name, const QString& text) {
    if (auto* field = qobject_cast<TextField*>(find(scene, name))) {
        QTest::keyClicks(field->lineEdit(), text);
    }
}

AccountProvider& account(AppSceneContext& scene) {
    return scene.app.providers().get<AccountProvider>();
}

void waitForLogin(AppSceneContext& scene) {
    waitInGallery([&] { return scene.app.gate().shown() == AuthGate::Shown::login; });
}

// Returns at once if nothing is running, so it belongs after the click that starts the work.
void waitNotBusy(AppSceneContext& scene) {
    waitInGallery([&] { return !account(scene).busy(); });
}

void signIn(AppSceneContext& scene) {
    waitForLogin(scene);
}

void signInChecked(AppSceneContext& scene) {
    waitForLogin(scene);
    // The address has no @ and the password stays empty, so submitting brings up the form's own
    // checks.
    type(scene, u"login-email"_s, u"demo.tavrik.test"_s);
    click(scene, u"login-submit"_s);
}

void signInRefused(AppSceneContext& scene) {
    waitForLogin(scene);
    type(scene, u"login-email"_s, DemoWorld::kEmail);
    // The account exists and the form is complete, so the refusal comes from the server and not
    // from the form; hence the wait for the answer.
    type(scene, u"login-password"_s, u"not-the-password"_s);
    click(scene, u"login-submit"_s);
    waitNotBusy(scene);
}

void signInBusy(AppSceneContext& scene) {
    waitForLogin(scene);
    // Busy before any request: the device identity is still being read when the picture is
    // taken, so no request is left on its way when the scene's world goes.
    scene.world.secrets.setReadDelay(DeviceIdService::kStoredIdKey, std::chrono::hours(1));
    type(scene, u"login-email"_s, DemoWorld::kEmail);
    type(scene, u"login-password"_s, DemoWorld::kPassword);
    // No waitNotBusy here: the scene returns while the sign-in is still held up by the delayed
    // read, which must be set before this click.
    click(scene, u"login-submit"_s);
}

void signUp(AppSceneContext& scene) {
    waitForLogin(scene);
    click(scene, u"login-tab-signup"_s);
    type(scene, u"signup-email"_s, u"new@tavrik.test"_s);
    type(scene, u"signup-password"_s, u"short"_s);
    click(scene, u"referral-code-link"_s);
    type(scene, u"signup-referral-code"_s, u"friend15"_s);
    // Searched for inside the sign-up form, so that a referral field elsewhere in the window is
    // not picked up by mistake.
    auto* code = scene.app.window()
                     .findChild<QWidget*>(u"login-signup-form"_s)
                     ->findChild<ReferralCodeField*>();
    // The preview of the referral code arrives on its own time. Waiting for it before submitting
    // puts the preview and the complaint about the short password in the same picture.
    waitInGallery([&] { return !code->previewText().isEmpty(); });
    click(scene, u"signup-submit"_s);
}

void signUpTaken(AppSceneContext& scene) {
    waitForLogin(scene);
    click(scene, u"login-tab-signup"_s);
    // This address already belongs to the demo account, while the password is long enough for the
    // form, so the request reaches the server and is turned down there.
    type(scene, u"signup-email"_s, DemoWorld::kEmail);
    type(scene, u"signup-password"_s, u"long enough"_s);
    click(scene, u"signup-submit"_s);
    waitNotBusy(scene);
}

void serverDialog(AppSceneContext& scene) {
    waitForLogin(scene);
    // The dialog opens on a context menu request, which is built by hand and sent straight to the
    // logo. sendEvent delivers before it returns, so the event can live on the stack.
    QContextMenuEvent press(QContextMenuEvent::Mouse, QPoint(10, 10), QPoint(10, 10));
    QCoreApplication::sendEvent(find(scene, u"login-logo"_s), &press);
    // Called only for its wait; the dialog is up once its address field is visible.
    find(scene, u"server-address"_s);
}

void codeEmail(AppSceneContext& scene) {
    waitForLogin(scene);
    click(scene, u"login-method-code"_s);
    type(scene, u"code-email"_s, DemoWorld::kEmail);
}

void codeCode(AppSceneContext& scene) {
    waitForLogin(scene);
    click(scene, u"login-method-code"_s);
    type(scene, u"code-email"_s, DemoWorld::kEmail);
    click(scene, u"code-send"_s);
    // The code field appears after the send click has been dealt with; the wait inside type covers
    // that gap.
    type(scene, u"code-code"_s, u"000000"_s);
    click(scene, u"code-submit"_s);
    waitNotBusy(scene);
}

void passphrase(AppSceneContext& scene) {
    waitForLogin(scene);
    click(scene, u"login-method-passphrase"_s);
    type(scene, u"passphrase-account-number"_s, u"k7m3x2ya"_s);
    type(scene, u"passphrase-passphrase"_s, u"wrong-words"_s);
    click(scene, u"passphrase-submit"_s);
    waitNotBusy(scene);
}

void openSignup(AppSceneContext& scene) {
    waitForLogin(scene);
    click(scene, u"login-tab-signup"_s);
    click(scene, u"signup-method-passphrase"_s);
}

void signupIntro(AppSceneContext& scene) {
    openSignup(scene);
    // Set before the click that sends the request. The refusal leaves the scene on the page before
    // sign-up, with the server's reason for it.
    scene.world.world.server().on("POST", "/v1/auth/passphrase/signup",
                                  FakeResponse::json(403, {{"code", "signup_proof_required"}}));
    click(scene, u"signup-generate"_s);
    waitNotBusy(scene);
}

void signupDisclosure(AppSceneContext& scene) {
    openSignup(scene);
    // The reply starts as a full session from the demo world, and the account number, the
    // passphrase and the trial's outcome are added to it, so that one answer both signs in and
    // fills the disclosure page.
    Json answer = scene.world.world.issueSession();
    answer["account_number"] = "K7M3-X9YA";
    answer["passphrase"] = "amber-river-candle-orbit-maple";
    answer["trial"] = {{"granted", false}, {"reason", "device_reused"}};
    scene.world.world.server().on("POST", "/v1/auth/passphrase/signup",
                                  FakeResponse::json(200, answer));
    click(scene, u"signup-generate"_s);
    // The control on the disclosure page is awaited first, so an idle moment before the request
    // cannot pass for the end of the sign-up.
    find(scene, u"signup-saved"_s);
    waitNotBusy(scene);
}

void openMethods(AppSceneContext& scene) {
    scene.app.navigator().show(new AuthMethodsScreen);
    // Account data must be present before a scene continues: methodsPassphrase reads through me()
    // without a check of its own.
    waitInGallery([&] { return account(scene).me().has_value(); });
}

void methodsEmailDialog(AppSceneContext& scene) {
    // This account has a passphrase and an outside provider but no e-mail address, so the page
    // offers to link one.
    const Json me = {{"account_id", "demo-account"},
                     {"account_number", "DEMO-7K3M"},
                     {"has_passphrase", true},
                     {"oauth_provider", "google"}};
    scene.world.world.server().on("GET", "/v1/me", FakeResponse::json(200, me));
    openMethods(scene);
    click(scene, u"auth-email-link"_s);
    type(scene, u"attach-email-address"_s, u"me@tavrik.test"_s);
    type(scene, u"attach-email-password"_s, u"short"_s);
    click(scene, u"attach-email-submit"_s);
}

void methodsPassphrase(AppSceneContext& scene) {
    openMethods(scene);
    click(scene, u"auth-passphrase-detach"_s);
    click(scene, u"dialog-confirm"_s);
    // Detaching needs the server's answer. The link button is pressed only once the account data
    // says that the passphrase is gone.
    waitInGallery([&] { return !account(scene).me()->hasPassphrase; });
    click(scene, u"auth-passphrase-link"_s);
    find(scene, u"passphrase-saved"_s);
}

// Each registration runs as this static object is constructed, before any scene is drawn; the
// function itself is only stored for later.
const AppSceneRegistration signInScene({u"login-signin"_s, false, signIn});
const AppSceneRegistration signInCheckedScene({u"login-signin-checked"_s, false, signInChecked});
const AppSceneRegistration signInRefusedScene({u"login-signin-refused"_s, false, signInRefused});
const AppSceneRegistration signInBusyScene({u"login-signin-busy"_s, false, signInBusy});
const AppSceneRegistration signUpScene({u"login-signup"_s, false, signUp});
const AppSceneRegistration signUpTakenScene({u"login-signup-taken"_s, false, signUpTaken});
const AppSceneRegistration serverDialogScene({u"login-server-dialog"_s, false, serverDialog});
const AppSceneRegistration codeEmailScene({u"login-code-email"_s, false, codeEmail});
const AppSceneRegistration codeCodeScene({u"login-code-code"_s, false, codeCode});
const AppSceneRegistration passphraseScene({u"login-passphrase"_s, false, passphrase});
const AppSceneRegistration signupIntroScene({u"signup-intro"_s, false, signupIntro});
const AppSceneRegistration signupDisclosureScene({u"signup-disclosure"_s, false, signupDisclosure});
const AppSceneRegistration methodsScene({u"auth-methods"_s, true, openMethods});
const AppSceneRegistration methodsEmailScene({u"auth-methods-email-dialog"_s, true,
                                              methodsEmailDialog});
const AppSceneRegistration methodsPassphraseScene({u"auth-methods-passphrase"_s, true,
                                                   methodsPassphrase});

} // namespace
