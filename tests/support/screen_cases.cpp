/*
 * Brings the running application to a named screen for tests that go through many of them.
 * openScreenCase starts the world, signed in or not, runs the case's own steps, waits for loads to
 * end and then checks that the expected widget is visible. The steps are built from small helpers
 * that click real buttons or push routes and then spin the event loop until the result shows.
 * These waits are bounded and the helpers mostly ignore a time-out, so a step that did not work
 * comes out in the final check, as a null result.
 */
#include "support/screen_cases.h"

#include "app/auth_gate.h"
#include "app/tavrik_app.h"
#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "screens/billing/referral_screen.h"
#include "screens/billing/referral_stats_screen.h"
#include "screens/billing/subscription_screen.h"
#include "screens/connect/banners/banner_card.h"
#include "screens/connect/power_button.h"
#include "screens/lock/pin_setup_screen.h"
#include "screens/lock/security_settings_screen.h"
#include "screens/measure/speed_test_screen.h"
#include "screens/measure/stats_screen.h"
#include "screens/onboarding/setup_wizard.h"
#include "screens/qr/qr_approve_confirm_screen.h"
#include "screens/qr/qr_frame_source.h"
#include "screens/qr/qr_link_device_screen.h"
#include "screens/qr/qr_login_display_screen.h"
#include "screens/qr/qr_scanner_screen.h"
#include "screens/routes/routes_screen.h"
#include "screens/routes/rule_list_view.h"
#include "screens/shell/main_screen.h"
#include "screens/sign_in/auth_methods_screen.h"
#include "screens/support/support_screen.h"
#include "screens/support/support_tickets_screen.h"
#include "screens/support/ticket_thread_screen.h"
#include "services/account/account_provider.h"
#include "services/lock/lock_provider.h"
#include "services/policy/policy_provider.h"
#include "services/tunnel/tunnel_provider.h"
#include "services/update/update_provider.h"
#include "support/app_world.h"
#include "support/run_task.h"
#include "toolkit/card.h"
#include "toolkit/entry_list_view.h"
#include "toolkit/list_row.h"
#include "toolkit/motion.h"
#include "toolkit/navigation_group.h"
#include "toolkit/navigator.h"
#include "toolkit/painted_list.h"
#include "toolkit/pending_load_view.h"
#include "toolkit/providers.h"
#include "toolkit/roving_focus.h"
#include "toolkit/segmented_button.h"
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QTextEdit>
#include <functional>

using namespace Qt::StringLiterals;

namespace {
// Handles events until done holds and returns at once when it does; after limitMs it returns
// false. Most callers drop the result, so a condition that cannot come true costs three seconds
// and the steps after it still run.
bool waitFor(const std::function<bool()>& done, int limitMs = 3000) {
    return QTest::qWaitFor(done, limitMs);
}

// Looks the screen up again in each round, as it may be created while the events are handled.
// After a time-out the result is what the last round found: null, or a main screen that is still
// hidden.
MainScreen* mainScreen(TavrikApp& app) {
    MainScreen* main = nullptr;
    waitFor([&] {
        main = app.window().findChild<MainScreen*>();
        return main && main->isVisible();
    });
    return main;
}

// Waits for the main screen first, so a case can call this right after the start; without a main
// screen nothing is selected.
void onTab(TavrikApp& app, int tab) {
    if (MainScreen* main = mainScreen(app)) {
        main->_onSelectTab(tab);
    }
}

// Finds a widget by type and object name together, so a widget of the right name but another type
// gives null. After a time-out the result may also be a widget that exists but is hidden; callers
// test for null alone.
template <typename T = QWidget> T* shown(TavrikApp& app, const QString& name) {
    T* widget = nullptr;
    waitFor([&] {
        widget = app.window().findChild<T*>(name);
        return widget && widget->isVisible();
    });
    return widget;
}

void click(TavrikApp& app, const QString& name) {
    if (auto* button = shown<QAbstractButton>(app, name)) {
        // Calls the button directly instead of sending a mouse event, so its place in a scrolled
        // area does not matter. A disabled button ignores the call, and then the wait that follows
        // in the caller runs out.
        button->click();
    }
}

// Clicks `button` on `tab` and waits for the route `routeName` on top.
void openFromTab(TavrikApp& app, int tab, const QString& button, const QString& routeName) {
    onTab(app, tab);
    click(app, button);
    // Compares the name of the top route, not the number of routes, so a different route that
    // opens instead does not end the wait.
    waitFor([&] { return app.navigator().top()->objectName() == routeName; });
}

void push(TavrikApp& app, Route* route) {
    // Called for its wait: the route is to open over the signed-in main screen, not before it is
    // there. Signed-out cases must not come through here, as they would wait the full three
    // seconds for a screen they do not have.
    mainScreen(app);
    app.navigator().show(route);
    waitFor([&] { return route->isVisible(); });
}

void waitForLogin(TavrikApp& app) {
    waitFor([&] { return app.gate().shown() == AuthGate::Shown::login; });
}

AccountProvider& accountOf(TavrikApp& app) {
    return app.providers().get<AccountProvider>();
}

// The route on top (the home route when nothing is pushed), once its loads have ended.
Route* settledTop(TavrikApp& app) {
    Route* top = app.navigator().top();
    // The views are looked up anew each round, since one load may bring up another. Hidden views
    // do not count, and a route without loading views passes at the first look.
    waitFor([&] {
        const QList<PendingLoadView*> loads = top->findChildren<PendingLoadView*>();
        return std::none_of(loads.begin(), loads.end(), [](PendingLoadView* load) {
            return load->isVisible() && load->state() == PendingLoadView::State::loading;
        });
    });
    // Another 50 ms of events, for what the last answers have queued.
    QTest::qWait(50);
    return top;
}

// The Connect tab of a trial account, its banner shown.
void openTrial(AppWorld& world, TavrikApp& app) {
    // The server has to hold the trial before refreshMe asks for the account, or the answer would
    // describe the old plan and the banner would not come.
    world.world.setTrial(true, 2, 0);
    onTab(app, MainScreen::connectTab);
    fireAndForget(accountOf(app).refreshMe(), u"test refreshMe"_s);
    shown(app, u"trial-banner"_s);
}

// The policies view of the Routes tab, its categories in and some rules of the user's own.
void openPolicies(AppWorld& world, TavrikApp& app) {
    onTab(app, MainScreen::routesTab);
    auto* routes = shown<RoutesScreen>(app, u"RoutesScreen"_s);
    if (!routes) {
        return;
    }
    routes->setSegment(RoutesScreen::policiesSegment);
    auto& policy = app.providers().get<PolicyProvider>();
    // The categories come with an answer from the control plane, so they tell that the view has
    // its content.
    waitFor([&] { return !policy.status().categories().isEmpty(); });
    // Rules added before the account's own rules are read would be replaced by them.
    FakeControlPlane& server = world.world.server();
    waitFor([&] { return !server.requestsTo("/v1/me/policy", "GET").isEmpty(); });
    // The wait above ends when the request has been recorded, which is before its answer has been
    // applied; this leaves the answer time to land.
    QTest::qWait(150);
    // Each rule is added to its end before the next one starts. The first is the one that the rule
    // edit case looks up later.
    runTask(policy.addPersonalRule(u"bank.example"_s, u"bypass"_s));
    runTask(policy.addPersonalRule(u"tracker.example"_s, u"block"_s));
    // Waits for the row in the list's model as well as for the list, because openRuleEdit looks
    // the rule up once and gives up without it.
    waitFor([&] {
        auto* list = app.window().findChild<RuleListView*>(u"policies-rule-list"_s);
        return list && list->isVisible() && list->model().rowOf(u"bank.example"_s) >= 0;
    });
}

// Clicks the edit button of the rule of `domain` and waits for its dialog on top.
void openRuleEdit(TavrikApp& app, const QString& domain) {
    auto* list = app.window().findChild<RuleListView*>(u"policies-rule-list"_s);
    if (!list) {
        return;
    }
    const int row = list->model().rowOf(domain);
    if (row < 0) {
        return;
    }
    // Taken before the click: the dialog counts as open when there are more routes than now. Read
    // afterwards, the number could include the dialog already and the wait would run out.
    const int depth = int(app.navigator().routes().size());
    // The row has to be scrolled into view first, since the rectangle below is used as a point to
    // click inside the list. The edit button is a part of the row and not a widget, so click()
    // cannot reach it.
    list->reveal(row);
    QTest::mouseClick(list, Qt::LeftButton, {},
                      list->buttonRect(row, RuleListView::editPart).center());
    waitFor([&] { return app.navigator().routes().size() > depth; });
}

// Clicks `button` and waits for a route above the one on top now.
void openOver(TavrikApp& app, const QString& button) {
    // Counting routes fits dialogs and sheets whatever they are called: from a depth of 1 the wait
    // ends at 2. Which route has opened is left to the final check of the case.
    const int depth = int(app.navigator().routes().size());
    click(app, button);
    waitFor([&] { return app.navigator().routes().size() > depth; });
}

// Clicks the button at the end of the first row of the top route's entry list.
void openOverFirstEntry(TavrikApp& app) {
    const int depth = int(app.navigator().routes().size());
    EntryListView* list = nullptr;
    waitFor([&] {
        list = app.navigator().top()->findChild<EntryListView*>();
        // The entries arrive after the list, and without a first row there is no button to click,
        // so both are waited for.
        return list && list->isVisible() && list->rowCount() > 0;
    });
    if (!list) {
        return;
    }
    QTest::mouseClick(list, Qt::LeftButton, {}, list->actionRect(0).center());
    waitFor([&] { return app.navigator().routes().size() > depth; });
}

// A camera that is there and shows nothing.
class BlankCamera final : public QrFrameSource {
public:
    bool isAvailable() const override { return true; }
    // No frame is ever delivered, so the scanner has nothing to read and stays open.
    void start() override {}
    void stop() override {}
};

// A PIN set on the running window, the lock left open.
void setPin(AppWorld& world, TavrikApp& app) {
    LockProvider& lock = app.lock();
    // Set before there is a PIN, so that a system prompt on the lock screen is answered as
    // cancelled and does not open the lock.
    world.localAuth.answer = FakeLocalAuth::Answer::cancelled;
    mainScreen(app);
    // The lambda takes the lock as a parameter and captures nothing: it is a temporary that is
    // gone at the end of this statement, while the coroutine may still be suspended. A parameter
    // is kept in the coroutine's frame, a capture would go with the lambda.
    fireAndForget(
        [](LockProvider& lock) -> QCoro::Task<> { co_await lock.setPin(u"2468"_s); }(lock),
        u"test PIN"_s);
    waitFor([&] { return lock.hasPin(); });
}

// The size of the other layout than the window's: narrow for a wide window, wide for a narrow.
QSize otherLayoutSize(MainScreen& main) {
    return main.isWide() ? QSize(420, 860) : QSize(1280, 800);
}

void resizeTo(TavrikApp& app, MainScreen& main, QSize size) {
    // The limit has to agree with the width at which isWide changes. If the two differ, a size
    // between them makes the wait below run its full time; 420 and 1280 lie well to either side.
    const bool wide = size.width() >= 720;
    app.window().resize(size);
    // Waits until the layout has followed, so that the next resize starts from a finished change
    // and the two do not merge into one.
    waitFor([&] { return main.isWide() == wide; });
}

// `tab`, then `times` resizes of the window to the other layout and back.
void roundTrips(TavrikApp& app, int tab, int times) {
    MainScreen* main = mainScreen(app);
    if (!main) {
        return;
    }
    main->_onSelectTab(tab);
    // Both sizes are fixed before the first resize, because otherLayoutSize depends on the layout
    // at the moment of the call. A 1280 by 800 window goes to 420 by 860 and back on each trip,
    // and ends at the size it had.
    const QSize start = app.window().size();
    const QSize other = otherLayoutSize(*main);
    for (int trip = 0; trip < times; ++trip) {
        resizeTo(app, *main, other);
        resizeTo(app, *main, start);
    }
}

} // namespace

void showTab(TavrikApp& app, int tab) {
    onTab(app, tab);
}

const QList<ScreenCase>& screenCases() {
    // Built at the first call and kept for the whole run, so findScreenCase can hand out pointers
    // into it. An entry gives the name, whether a session is stored first, the object name that
    // must be visible at the end, the steps, and for the resize cases a final true. The object
    // name may be that of the top route or of a widget inside it.
    static const QList<ScreenCase> cases{
        {u"login, sign in"_s, false, u"login-signin-form"_s,
         [](AppWorld&, TavrikApp& app) { waitForLogin(app); }},
        {u"login, sign up"_s, false, u"login-signup-form"_s,
         [](AppWorld&, TavrikApp& app) {
             waitForLogin(app);
             click(app, u"login-tab-signup"_s);
         }},
        {u"login, sign up with an invite code"_s, false, u"signup-referral-code"_s,
         [](AppWorld&, TavrikApp& app) {
             waitForLogin(app);
             click(app, u"login-tab-signup"_s);
             // The code field is reached through this link on the sign-up form, so the tab has to
             // be changed first.
             click(app, u"referral-code-link"_s);
             shown(app, u"signup-referral-code"_s);
         }},
        {u"login, server address dialog"_s, false, u"server-dialog"_s,
         [](AppWorld&, TavrikApp& app) {
             waitForLogin(app);
             QWidget* logo = shown(app, u"login-logo"_s);
             // The dialog opens on a context menu request, not on a click, so the event is made by
             // hand and sent straight to the logo.
             QContextMenuEvent press(QContextMenuEvent::Mouse, QPoint(10, 10), QPoint(10, 10));
             QCoreApplication::sendEvent(logo, &press);
             shown(app, u"server-address"_s);
         }},
        {u"login by code"_s, false, u"LoginCodeScreen"_s,
         [](AppWorld&, TavrikApp& app) {
             waitForLogin(app);
             click(app, u"login-method-code"_s);
             shown(app, u"code-email"_s);
         }},
        {u"login by passphrase"_s, false, u"PassphraseLoginScreen"_s,
         [](AppWorld&, TavrikApp& app) {
             waitForLogin(app);
             click(app, u"login-method-passphrase"_s);
             shown(app, u"passphrase-account-number"_s);
         }},
        {u"passphrase sign-up"_s, false, u"PassphraseSignupScreen"_s,
         [](AppWorld&, TavrikApp& app) {
             waitForLogin(app);
             click(app, u"login-tab-signup"_s);
             click(app, u"signup-method-passphrase"_s);
             shown(app, u"signup-generate"_s);
         }},
        {u"QR login display"_s, false, u"QrLoginDisplayScreen"_s,
         [](AppWorld&, TavrikApp& app) {
             waitForLogin(app);
             // Shown through the navigator and not with push, which would wait for a main screen
             // that a signed-out window does not have.
             app.navigator().show(new QrLoginDisplayScreen);
         }},
        {u"PIN lock"_s, true, u"PinLockScreen"_s,
         [](AppWorld& world, TavrikApp& app) {
             LockProvider& lock = app.lock();
             world.localAuth.answer = FakeLocalAuth::Answer::cancelled;
             mainScreen(app);
             fireAndForget(
                 [](LockProvider& lock) -> QCoro::Task<> { co_await lock.setPin(u"2468"_s); }(lock),
                 u"test PIN"_s);
             // Setting the PIN is asynchronous, and the lock can close on it only when it is
             // there, so lockNow has to wait for it.
             waitFor([&] { return lock.hasPin(); });
             lock.lockNow();
             waitFor([&] { return app.gate().shown() == AuthGate::Shown::pinLock; });
         }},
        {u"PIN lock with biometric unlock"_s, true, u"PinLockScreen"_s,
         [](AppWorld& world, TavrikApp& app) {
             LockProvider& lock = app.lock();
             world.localAuth.answer = FakeLocalAuth::Answer::cancelled;
             mainScreen(app);
             fireAndForget(
                 [](LockProvider& lock) -> QCoro::Task<> {
                     co_await lock.setPin(u"2468"_s);
                     co_await lock.setBiometricEnabled(true);
                 }(lock),
                 u"test PIN"_s);
             // The coroutine sets the PIN first and the biometric unlock second, so waiting for
             // the second covers both.
             waitFor([&] { return lock.biometricEnabled(); });
             lock.lockNow();
             waitFor([&] { return app.gate().shown() == AuthGate::Shown::pinLock; });
         }},
        {u"connect tab"_s, true, u"ConnectScreen"_s,
         [](AppWorld&, TavrikApp& app) { onTab(app, MainScreen::connectTab); }},
        {u"routes tab"_s, true, u"RoutesScreen"_s,
         [](AppWorld&, TavrikApp& app) { onTab(app, MainScreen::routesTab); }},
        {u"account tab"_s, true, u"AccountScreen"_s,
         [](AppWorld&, TavrikApp& app) { onTab(app, MainScreen::accountTab); }},
        {u"settings tab"_s, true, u"AppSettingsScreen"_s,
         [](AppWorld&, TavrikApp& app) { onTab(app, MainScreen::settingsTab); }},
        {u"narrow connect tab"_s, true, u"main-bottom-bar"_s,
         [](AppWorld&, TavrikApp& app) {
             // Resized before the tab is chosen: at 420 the window is below the 720 limit and has
             // the bottom bar that this case looks for.
             app.window().resize(420, 860);
             onTab(app, MainScreen::connectTab);
         }},
        {u"narrow routes tab"_s, true, u"RoutesScreen"_s,
         [](AppWorld&, TavrikApp& app) {
             app.window().resize(420, 860);
             onTab(app, MainScreen::routesTab);
         }},
        {u"connect tab, trial"_s, true, u"trial-banner"_s,
         [](AppWorld& world, TavrikApp& app) { openTrial(world, app); }},
        {u"connect tab, trial ended"_s, true, u"trial-banner-promo"_s,
         [](AppWorld& world, TavrikApp& app) {
             world.world.setPlan(u"free"_s);
             // A free plan without a subscription is how the server describes an account whose
             // trial has ended. Both are set before refreshMe reads them.
             world.world.setSubscription(nullptr);
             onTab(app, MainScreen::connectTab);
             fireAndForget(accountOf(app).refreshMe(), u"test refreshMe"_s);
             shown(app, u"trial-banner-promo"_s);
         }},
        {u"promo code dialog"_s, true, u"trial-promo-dialog"_s,
         [](AppWorld& world, TavrikApp& app) {
             // The code is offered once the trial has ended.
             world.world.setPlan(u"free"_s);
             world.world.setSubscription(nullptr);
             onTab(app, MainScreen::connectTab);
             fireAndForget(accountOf(app).refreshMe(), u"test refreshMe"_s);
             openOver(app, u"trial-banner-promo"_s);
         }},
        {u"connect tab, connected"_s, true, u"ConnectScreen"_s,
         [](AppWorld&, TavrikApp& app) {
             onTab(app, MainScreen::connectTab);
             TunnelProvider& tunnel = app.tunnel();
             // Connecting needs a configuration to connect with, and these are loaded after the
             // start.
             waitFor([&] { return !tunnel.configs().empty(); });
             fireAndForget(tunnel.connect(), u"test connect"_s);
             waitFor([&] { return tunnel.state() == TunnelState::connected; });
         }},
        {u"routes policies"_s, true, u"policies-add-rule"_s,
         [](AppWorld& world, TavrikApp& app) { openPolicies(world, app); }},
        {u"routes rule dialog"_s, true, u"policies-rule-dialog"_s,
         [](AppWorld& world, TavrikApp& app) {
             openPolicies(world, app);
             openOver(app, u"policies-add-rule"_s);
         }},
        {u"routes rule edit dialog"_s, true, u"policies-rule-dialog"_s,
         [](AppWorld& world, TavrikApp& app) {
             openPolicies(world, app);
             openRuleEdit(app, u"bank.example"_s);
         }},
        {u"DNS picker"_s, true, u"dns-picker"_s,
         [](AppWorld&, TavrikApp& app) {
             onTab(app, MainScreen::settingsTab);
             openOver(app, u"dns-row"_s);
         }},
        {u"DNS help sheet"_s, true, u"help-sheet"_s,
         [](AppWorld&, TavrikApp& app) {
             onTab(app, MainScreen::settingsTab);
             openOver(app, u"dns-help"_s);
         }},
        {u"theme picker"_s, true, u"theme-picker"_s,
         [](AppWorld&, TavrikApp& app) {
             openFromTab(app, MainScreen::settingsTab, u"settings-theme"_s, u"theme-picker"_s);
         }},
        {u"language picker"_s, true, u"language-picker"_s,
         [](AppWorld&, TavrikApp& app) {
             openFromTab(app, MainScreen::settingsTab, u"settings-language"_s,
                         u"language-picker"_s);
         }},
        {u"engine log"_s, true, u"LogViewerScreen"_s,
         [](AppWorld&, TavrikApp& app) {
             openFromTab(app, MainScreen::settingsTab, u"settings-logs"_s, u"LogViewerScreen"_s);
         }},
        {u"licences"_s, true, u"LicensesScreen"_s,
         [](AppWorld&, TavrikApp& app) {
             openFromTab(app, MainScreen::settingsTab, u"settings-licenses"_s, u"LicensesScreen"_s);
         }},
        {u"licence text"_s, true, u"LicenseTextPage"_s,
         [](AppWorld&, TavrikApp& app) {
             openFromTab(app, MainScreen::settingsTab, u"settings-licenses"_s, u"LicensesScreen"_s);
             // The first entry of the list. The click does not wait for a route by itself, so the
             // text page is waited for by name below.
             click(app, u"license-0"_s);
             waitFor([&] { return app.navigator().top()->objectName() == u"LicenseTextPage"_s; });
         }},
        {u"speed test"_s, true, u"SpeedTestScreen"_s,
         [](AppWorld&, TavrikApp& app) {
             openFromTab(app, MainScreen::settingsTab, u"settings-speed-test"_s,
                         u"SpeedTestScreen"_s);
         }},
        {u"speed test history"_s, true, u"SpeedTestScreen"_s,
         [](AppWorld&, TavrikApp& app) {
             auto* screen = new SpeedTestScreen;
             push(app, screen);
             // The history is the second tab; it is chosen after the screen is up, so the case
             // also passes through the first one.
             screen->setCurrentTab(1);
         }},
        {u"statistics"_s, true, u"StatsScreen"_s,
         [](AppWorld&, TavrikApp& app) { push(app, new StatsScreen); }},
        {u"devices"_s, true, u"DevicesScreen"_s,
         [](AppWorld&, TavrikApp& app) {
             openFromTab(app, MainScreen::accountTab, u"account-devices"_s, u"DevicesScreen"_s);
         }},
        {u"sessions"_s, true, u"SessionsScreen"_s,
         [](AppWorld&, TavrikApp& app) {
             openFromTab(app, MainScreen::accountTab, u"account-sessions"_s, u"SessionsScreen"_s);
         }},
        {u"sign-out confirmation"_s, true, u"confirm-dialog"_s,
         [](AppWorld&, TavrikApp& app) {
             openFromTab(app, MainScreen::accountTab, u"account-sign-out"_s, u"confirm-dialog"_s);
         }},
        {u"delete-account confirmation"_s, true, u"confirm-dialog"_s,
         [](AppWorld&, TavrikApp& app) {
             openFromTab(app, MainScreen::accountTab, u"account-delete"_s, u"confirm-dialog"_s);
         }},
        {u"device removal confirmation"_s, true, u"confirm-dialog"_s,
         [](AppWorld&, TavrikApp& app) {
             openFromTab(app, MainScreen::accountTab, u"account-devices"_s, u"DevicesScreen"_s);
             // The list is filled by a load, so that has to end before the first row is clicked.
             settledTop(app);
             openOverFirstEntry(app);
         }},
        {u"sessions, add by QR"_s, true, u"QrScannerScreen"_s,
         [](AppWorld&, TavrikApp& app) {
             openFromTab(app, MainScreen::accountTab, u"account-sessions"_s, u"SessionsScreen"_s);
             settledTop(app);
             openOver(app, u"sessions-add-by-qr"_s);
         }},
        {u"sign-in methods"_s, true, u"AuthMethodsScreen"_s,
         [](AppWorld&, TavrikApp& app) {
             push(app, new AuthMethodsScreen);
             // The route can be visible before the account has been read, and the screen shows
             // sign-in methods of that account.
             waitFor([&] { return accountOf(app).me().has_value(); });
         }},
        {u"subscription"_s, true, u"SubscriptionScreen"_s,
         [](AppWorld& world, TavrikApp& app) {
             // Takes the world's clock, so that time on this screen is under the test's control.
             push(app, new SubscriptionScreen(accountOf(app), world.clock));
         }},
        {u"referral"_s, true, u"ReferralScreen"_s,
         [](AppWorld&, TavrikApp& app) { push(app, new ReferralScreen(accountOf(app))); }},
        {u"referral statistics"_s, true, u"ReferralStatsScreen"_s,
         [](AppWorld&, TavrikApp& app) { push(app, new ReferralStatsScreen(accountOf(app))); }},
        {u"security"_s, true, u"SecuritySettingsScreen"_s,
         [](AppWorld&, TavrikApp& app) { push(app, new SecuritySettingsScreen); }},
        {u"PIN setup"_s, true, u"pin-setup-screen"_s,
         [](AppWorld&, TavrikApp& app) { push(app, new PinSetupScreen); }},
        {u"link a device by QR"_s, true, u"QrLinkDeviceScreen"_s,
         [](AppWorld&, TavrikApp& app) { push(app, new QrLinkDeviceScreen); }},
        {u"approve a QR login"_s, true, u"QrApproveConfirmScreen"_s,
         [](AppWorld&, TavrikApp& app) { push(app, new QrApproveConfirmScreen(u"n"_s)); }},
        {u"QR scanner"_s, true, u"QrScannerScreen"_s,
         [](AppWorld&, TavrikApp& app) {
             // The blank camera stands in for a real one, so the case does not depend on the
             // machine it runs on.
             push(app, new QrScannerScreen(QrScanMode::either, std::make_unique<BlankCamera>()));
         }},
        {u"support form"_s, true, u"SupportScreen"_s,
         [](AppWorld&, TavrikApp& app) { push(app, new SupportScreen); }},
        {u"support tickets"_s, true, u"SupportTicketsScreen"_s,
         [](AppWorld&, TavrikApp& app) { push(app, new SupportTicketsScreen); }},
        {u"support ticket thread"_s, true, u"TicketThreadScreen"_s,
         [](AppWorld&, TavrikApp& app) { push(app, new TicketThreadScreen(u"t-1042"_s)); }},
        {u"session end confirmation"_s, true, u"confirm-dialog"_s,
         [](AppWorld&, TavrikApp& app) {
             openFromTab(app, MainScreen::accountTab, u"account-sessions"_s, u"SessionsScreen"_s);
             settledTop(app);
             openOverFirstEntry(app);
         }},
        {u"forgotten-PIN confirmation"_s, true, u"confirm-dialog"_s,
         [](AppWorld& world, TavrikApp& app) {
             setPin(world, app);
             // The same path as the PIN lock case, since the button for a forgotten PIN is on the
             // lock screen.
             app.lock().lockNow();
             waitFor([&] { return app.gate().shown() == AuthGate::Shown::pinLock; });
             openOver(app, u"pin-lock-forgot"_s);
         }},
        {u"lock policy sheet"_s, true, u"lock-policy-sheet"_s,
         [](AppWorld& world, TavrikApp& app) {
             // The lock policy belongs to a lock that is in use, so the PIN comes before the
             // screen is made.
             setPin(world, app);
             push(app, new SecuritySettingsScreen);
             openOver(app, u"security-lock-policy"_s);
         }},
        {u"app lock off confirmation"_s, true, u"confirm-dialog"_s,
         [](AppWorld& world, TavrikApp& app) {
             // With a PIN set the lock is on, and the click below asks to turn it off; that is
             // what brings up the confirmation.
             setPin(world, app);
             push(app, new SecuritySettingsScreen);
             openOver(app, u"security-app-lock"_s);
         }},
        {u"home country picker"_s, true, u"routes-country-picker"_s,
         [](AppWorld&, TavrikApp& app) {
             onTab(app, MainScreen::routesTab);
             openOver(app, u"routes-home-country"_s);
         }},
        {u"direct mode warning"_s, true, u"confirm-dialog"_s,
         [](AppWorld& world, TavrikApp& app) {
             openPolicies(world, app);
             openOver(app, u"policies-mode-1"_s);
         }},
        {u"attach e-mail dialog"_s, true, u"attach-email-dialog"_s,
         [](AppWorld&, TavrikApp& app) {
             push(app, new AuthMethodsScreen);
             // Waits for the account before the click, so that the button acts on the methods as
             // loaded.
             waitFor([&] { return accountOf(app).me().has_value(); });
             openOver(app, u"auth-email-link"_s);
         }},
        {u"support sent dialog"_s, true, u"supportSuccessDialog"_s,
         [](AppWorld&, TavrikApp& app) {
             push(app, new SupportScreen);
             if (auto* editor = shown<QPlainTextEdit>(app, u"supportDescriptionEditor"_s)) {
                 // The text has to be in the editor before the form is submitted. The dialog of
                 // this case appears after the submission, so openOver also waits for the server's
                 // answer.
                 editor->setPlainText(u"The connection drops every few minutes."_s);
             }
             openOver(app, u"supportSubmit"_s);
         }},
        {u"connect tab after three resize round trips"_s, true, u"ConnectScreen"_s,
         [](AppWorld&, TavrikApp& app) { roundTrips(app, MainScreen::connectTab, 3); }, true},
        {u"routes tab after a resize round trip"_s, true, u"RoutesScreen"_s,
         [](AppWorld&, TavrikApp& app) { roundTrips(app, MainScreen::routesTab, 1); }, true},
        {u"account tab after a resize round trip"_s, true, u"AccountScreen"_s,
         [](AppWorld&, TavrikApp& app) { roundTrips(app, MainScreen::accountTab, 1); }, true},
        {u"settings tab after a resize round trip"_s, true, u"AppSettingsScreen"_s,
         [](AppWorld&, TavrikApp& app) { roundTrips(app, MainScreen::settingsTab, 1); }, true},
        {u"connect tab in the other layout after three round trips"_s, true, u"ConnectScreen"_s,
         [](AppWorld&, TavrikApp& app) {
             roundTrips(app, MainScreen::connectTab, 3);
             if (MainScreen* main = mainScreen(app)) {
                 // Three round trips end in the layout they began with; this seventh resize leaves
                 // the window in the other one.
                 resizeTo(app, *main, otherLayoutSize(*main));
             }
         },
         true},
        {u"setup wizard"_s, true, u"wizard-page-region"_s,
         [](AppWorld& world, TavrikApp& app) {
             mainScreen(app);
             // Started without waiting for its end: the case needs the wizard open, so the wait
             // below is for its route and not for the task.
             fireAndForget(SetupWizard::show(&app.window(), app.tunnel(), world.settings),
                           u"test wizard"_s);
             waitFor([&] { return app.navigator().top()->objectName() == u"SetupWizard"_s; });
         }},
        {u"setup wizard summary"_s, true, u"wizard-summary"_s,
         [](AppWorld& world, TavrikApp& app) {
             mainScreen(app);
             fireAndForget(SetupWizard::show(&app.window(), app.tunnel(), world.settings),
                           u"test wizard"_s);
             waitFor([&] { return app.navigator().top()->objectName() == u"SetupWizard"_s; });
             // Five skips lead to the summary. The short wait after each lets the page change
             // before the next click finds the button again.
             for (int page = 0; page < 5; ++page) {
                 click(app, u"wizard-skip"_s);
                 QTest::qWait(20);
             }
         }},
    };
    return cases;
}

void addScreenRows(bool resized) {
    QTest::addColumn<QString>("screen");
    for (const ScreenCase& screen : screenCases()) {
        // Without resized the rows leave out the round-trip cases; with it they hold the whole
        // table. The row carries the case's name, which the test turns back into the case with
        // findScreenCase.
        if (resized || !screen.resized) {
            QTest::newRow(qPrintable(screen.name)) << screen.name;
        }
    }
}

const ScreenCase* findScreenCase(const QString& name) {
    // The first match wins, so names have to be unique. The pointer stays valid, as the table is
    // static and constant.
    for (const ScreenCase& screen : screenCases()) {
        if (screen.name == name) {
            return &screen;
        }
    }
    return nullptr;
}

Route* openScreenCase(AppWorld& world, const ScreenCase& screen, QSize size,
                      const std::function<void(TavrikApp&)>& prepare) {
    // The session has to be stored before the start, when the application decides between the
    // login and the main screen.
    if (screen.signedIn) {
        world.storeSession();
    }
    TavrikApp& app = world.start(size);
    if (!world.waitLoaded()) {
        return nullptr;
    }
    // Runs between the start and the case's steps, so the caller can change the loaded application
    // before the screen is opened.
    if (prepare) {
        prepare(app);
    }
    screen.open(world, app);
    Route* top = settledTop(app);
    // A narrow window slides its tabs in: the case's widget may show a moment after the loads.
    const bool shows = top->objectName() == screen.shows || waitFor([&] {
                           const QList<QWidget*> named = top->findChildren<QWidget*>(screen.shows);
                           return std::any_of(named.begin(), named.end(),
                                              [](QWidget* widget) { return widget->isVisible(); });
                       });
    // An update check still on its way changes the settings row and the connect tab's banners
    // when it lands: a check of the layout waits for its answer, as for the loads above.
    Providers& providers = app.providers();
    // Where the provider has not been created there is no check to wait for, and asking for it
    // here is avoided.
    if (providers.isCreated<UpdateProvider>()) {
        waitFor(
            [&] { return providers.get<UpdateProvider>().state() != UpdateCheckState::checking; });
    }
    // Null means that the expected widget did not show in time, as it means above that the
    // application did not load; callers have to test for it before using the route.
    return shows ? top : nullptr;
}
