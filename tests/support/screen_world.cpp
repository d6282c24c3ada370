/*
 * Puts the app in a known state and then works it from both ends. Starting it fills the `app`
 * pointer, through which the lookups, readings and key or mouse events reach the window, so a
 * successful start has to come first. Controls are looked up by objectName on each call and no
 * widget is kept between calls. Refusals work from the other side, through rules on the fake
 * server or the account's server address.
 */
#include "support/screen_world.h"

#include "app/auth_gate.h"
#include "l10n/app_localizations.h"
#include "services/account/account_provider.h"
#include "support/run_task.h"
#include "toolkit/message_host.h"
#include "toolkit/navigator.h"
#include "toolkit/providers.h"
#include "toolkit/text_field.h"

#include <QLabel>
#include <QTest>

// The language and session are put in place before the world starts, so the app comes up with
// them. The waits short-circuit: a failed load skips the gate and window checks.
bool ScreenWorld::start(const QString& language, bool signedIn, QSize size) {
    world.systemLanguages = {language};
    if (signedIn) {
        world.storeSession();
    }
    app = &world.start(size);
    const AuthGate::Shown wanted = signedIn ? AuthGate::Shown::signedIn : AuthGate::Shown::login;
    // Keys and focus reach an active window only; with every answer at once the screen is up
    // before the window is.
    return world.waitLoaded() &&
           QTest::qWaitFor([this, wanted] { return app->gate().shown() == wanted; }, 3000) &&
           QTest::qWaitForWindowActive(&app->window());
}

TextField* ScreenWorld::field(const QString& name) const {
    return find<TextField>(name);
}

AccountProvider& ScreenWorld::account() const {
    return app->providers().get<AccountProvider>();
}

Navigator& ScreenWorld::navigator() const {
    return app->navigator();
}

const AppLocalizations& ScreenWorld::l10n() const {
    return *AppLocalizations::of(&app->window());
}

QString ScreenWorld::message() const {
    return MessageHost::of(&app->window())->currentText();
}

QString ScreenWorld::topName() const {
    return navigator().top()->objectName();
}

// A missing label and a hidden one both give an empty string, so a test can't tell them apart
// here.
QString ScreenWorld::shownText(const QString& name) const {
    auto* label = find<QLabel>(name);
    return label && label->isVisible() ? label->text() : QString();
}

// The name must match an existing TextField; the keys go to its inner line edit.
void ScreenWorld::type(const QString& name, const QString& text) {
    QTest::keyClicks(field(name)->lineEdit(), text);
}

void ScreenWorld::click(const QString& name) {
    QTest::mouseClick(find<QWidget>(name), Qt::LeftButton);
}

void ScreenWorld::enter(const QString& name) {
    QTest::keyClick(field(name)->lineEdit(), Qt::Key_Return);
}

// Only `answer` uses `status`: with `dropped`, passing 503 still cuts the connection, and `drips`
// sends 200.
void ScreenWorld::refuse(const QByteArray& method, const QByteArray& path, Refusal refusal,
                         int status, const nlohmann::json& body) {
    switch (refusal) {
    case Refusal::answer:
        server().on(method, path, FakeResponse::json(status, body));
        break;
    case Refusal::dropped:
        server().on(method, path, FakeResponse::fail(FakeResponse::Fault::dropBeforeHead));
        break;
    case Refusal::drips:
        server().on(method, path,
                    FakeResponse::json(200, body)
                        .withFault(FakeResponse::Fault::endlessBody)
                        .dripping(std::chrono::milliseconds(50)));
        break;
    case Refusal::noServer:
        // `method` and `path` play no part here, as the account's own setting changes instead of a
        // server rule.
        runTask(account().setServerUrl(QString()));
        break;
    }
}
