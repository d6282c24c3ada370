// Signing in: the login screen's two tabs (empty, refused, busy), the server-address dialog, the
// pages for a code by e-mail and for a passphrase, the anonymous sign-up before and after, and
// the login methods of a signed-in account with its dialogs.
#include "app/auth_gate.h"
#include "app/tavrik_app.h"
#include "app_scene.h"
#include "screens/auth_methods_screen.h"
#include "services/account/account_provider.h"
#include "support/app_world.h"
#include "toolkit/navigator.h"
#include "toolkit/text_field.h"
#include "widgets/referral_code_field.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;
using Json = nlohmann::json;

namespace {

QWidget* find(AppSceneContext& scene, const QString& name) {
    QWidget* widget = nullptr;
    waitInGallery([&] {
        widget = scene.app.window().findChild<QWidget*>(name);
        return widget && widget->isVisible();
    });
    return widget;
}

void click(AppSceneContext& scene, const QString& name) {
    if (QWidget* widget = find(scene, name)) {
        QTest::mouseClick(widget, Qt::LeftButton);
    }
}

void type(AppSceneContext& scene, const QString& name, const QString& text) {
    if (auto* field = qobject_cast<TextField*>(find(scene, name))) {
        QTest::keyClicks(field->lineEdit(), text);
    }
}

void waitForLogin(AppSceneContext& scene) {
    waitInGallery([&] { return scene.app.gate().shown() == AuthGate::Shown::login; });
}

AccountProvider& account(AppSceneContext& scene) {
    return scene.app.providers().get<AccountProvider>();
}

bool notBusy(AppSceneContext& scene) {
    return waitInGallery([&] { return !account(scene).busy(); });
}

const AppSceneRegistration signIn({u"login-signin"_s, false,
                                   [](AppSceneContext& scene) { waitForLogin(scene); }});

const AppSceneRegistration signInChecked({u"login-signin-checked"_s, false,
                                          [](AppSceneContext& scene) {
                                              waitForLogin(scene);
                                              type(scene, u"login-email"_s, u"demo.tavrik.test"_s);
                                              click(scene, u"login-submit"_s);
                                          }});

const AppSceneRegistration
    signInRefused({u"login-signin-refused"_s, false, [](AppSceneContext& scene) {
                       waitForLogin(scene);
                       type(scene, u"login-email"_s, DemoWorld::kEmail);
                       type(scene, u"login-password"_s, u"not-the-password"_s);
                       click(scene, u"login-submit"_s);
                       notBusy(scene);
                   }});

const AppSceneRegistration signInBusy({u"login-signin-busy"_s, false, [](AppSceneContext& scene) {
                                           waitForLogin(scene);
                                           scene.world.world.server().on(
                                               "POST", "/v1/auth/login",
                                               FakeResponse::fail(FakeResponse::Fault::holdHead));
                                           type(scene, u"login-email"_s, DemoWorld::kEmail);
                                           type(scene, u"login-password"_s, DemoWorld::kPassword);
                                           click(scene, u"login-submit"_s);
                                       }});

const AppSceneRegistration signUp({u"login-signup"_s, false, [](AppSceneContext& scene) {
                                       waitForLogin(scene);
                                       click(scene, u"login-tab-signup"_s);
                                       type(scene, u"signup-email"_s, u"new@tavrik.test"_s);
                                       type(scene, u"signup-password"_s, u"short"_s);
                                       click(scene, u"referral-code-link"_s);
                                       type(scene, u"signup-referral-code"_s, u"friend15"_s);
                                       auto* code = scene.app.window()
                                                        .findChild<QWidget*>(u"login-signup-form"_s)
                                                        ->findChild<ReferralCodeField*>();
                                       waitInGallery(
                                           [&] { return !code->previewText().isEmpty(); });
                                       click(scene, u"signup-submit"_s);
                                   }});

const AppSceneRegistration signUpTaken({u"login-signup-taken"_s, false, [](AppSceneContext& scene) {
                                            waitForLogin(scene);
                                            click(scene, u"login-tab-signup"_s);
                                            type(scene, u"signup-email"_s, DemoWorld::kEmail);
                                            type(scene, u"signup-password"_s, u"long enough"_s);
                                            click(scene, u"signup-submit"_s);
                                            notBusy(scene);
                                        }});

const AppSceneRegistration
    serverDialog({u"login-server-dialog"_s, false, [](AppSceneContext& scene) {
                      waitForLogin(scene);
                      QContextMenuEvent press(QContextMenuEvent::Mouse, QPoint(10, 10),
                                              QPoint(10, 10));
                      QCoreApplication::sendEvent(find(scene, u"login-logo"_s), &press);
                      find(scene, u"server-address"_s);
                  }});

const AppSceneRegistration codeEmail({u"login-code-email"_s, false, [](AppSceneContext& scene) {
                                          waitForLogin(scene);
                                          click(scene, u"login-method-code"_s);
                                          type(scene, u"code-email"_s, u"demo@tavrik.test"_s);
                                      }});

const AppSceneRegistration codeCode({u"login-code-code"_s, false, [](AppSceneContext& scene) {
                                         waitForLogin(scene);
                                         click(scene, u"login-method-code"_s);
                                         type(scene, u"code-email"_s, DemoWorld::kEmail);
                                         click(scene, u"code-send"_s);
                                         type(scene, u"code-code"_s, u"000000"_s);
                                         click(scene, u"code-submit"_s);
                                         notBusy(scene);
                                     }});

const AppSceneRegistration
    passphrase({u"login-passphrase"_s, false, [](AppSceneContext& scene) {
                    waitForLogin(scene);
                    click(scene, u"login-method-passphrase"_s);
                    type(scene, u"passphrase-account-number"_s, u"k7m3x9ya"_s);
                    type(scene, u"passphrase-passphrase"_s, u"wrong-words"_s);
                    click(scene, u"passphrase-submit"_s);
                    notBusy(scene);
                }});

const AppSceneRegistration signupIntro({u"signup-intro"_s, false, [](AppSceneContext& scene) {
                                            waitForLogin(scene);
                                            click(scene, u"login-tab-signup"_s);
                                            click(scene, u"signup-method-passphrase"_s);
                                            scene.world.world.server().on(
                                                "POST", "/v1/auth/passphrase/signup",
                                                FakeResponse::json(
                                                    403, {{"code", "signup_proof_required"}}));
                                            click(scene, u"signup-generate"_s);
                                            notBusy(scene);
                                        }});

const AppSceneRegistration
    signupDisclosure({u"signup-disclosure"_s, false, [](AppSceneContext& scene) {
                          waitForLogin(scene);
                          click(scene, u"login-tab-signup"_s);
                          click(scene, u"signup-method-passphrase"_s);
                          Json answer = scene.world.world.issueSession();
                          answer["account_number"] = "K7M3-X9YA";
                          answer["passphrase"] = "amber-river-candle-orbit-maple";
                          answer["trial"] = {{"granted", false}, {"reason", "device_reused"}};
                          scene.world.world.server().on("POST", "/v1/auth/passphrase/signup",
                                                        FakeResponse::json(200, answer));
                          click(scene, u"signup-generate"_s);
                          find(scene, u"signup-saved"_s);
                          notBusy(scene);
                      }});

void openMethods(AppSceneContext& scene) {
    scene.app.navigator().show(new AuthMethodsScreen);
    waitInGallery([&] { return account(scene).me().has_value(); });
}

const AppSceneRegistration methods({u"auth-methods"_s, true,
                                    [](AppSceneContext& scene) { openMethods(scene); }});

const AppSceneRegistration methodsEmailDialog(
    {u"auth-methods-email-dialog"_s, true, [](AppSceneContext& scene) {
         scene.world.world.server().on("GET", "/v1/me",
                                       FakeResponse::json(200, {{"account_id", "demo-account"},
                                                                {"account_number", "DEMO-7K3M"},
                                                                {"has_passphrase", true},
                                                                {"oauth_provider", "google"}}));
         openMethods(scene);
         click(scene, u"auth-email-link"_s);
         type(scene, u"attach-email-address"_s, u"me@tavrik.test"_s);
         type(scene, u"attach-email-password"_s, u"short"_s);
         click(scene, u"attach-email-submit"_s);
     }});

const AppSceneRegistration
    methodsDisclosure({u"auth-methods-passphrase"_s, true, [](AppSceneContext& scene) {
                           openMethods(scene);
                           click(scene, u"auth-passphrase-detach"_s);
                           click(scene, u"dialog-confirm"_s);
                           waitInGallery([&] { return !account(scene).me()->hasPassphrase; });
                           click(scene, u"auth-passphrase-link"_s);
                           find(scene, u"passphrase-saved"_s);
                       }});

} // namespace
