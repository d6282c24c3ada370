// Every screen of the real window as a keyboard and a screen-reader user meets it: each control a
// user can work has a fixed object name and an accessible name, Tab reaches it, and Esc closes the
// page on top when it may be left.

#include "app/auth_gate.h"
#include "app/tavrik_app.h"
#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "screens/auth_methods_screen.h"
#include "screens/main_screen.h"
#include "screens/qr_approve_confirm_screen.h"
#include "screens/qr_link_device_screen.h"
#include "screens/qr_login_display_screen.h"
#include "screens/qr_scanner_screen.h"
#include "screens/referral_screen.h"
#include "screens/referral_stats_screen.h"
#include "screens/routes_screen.h"
#include "screens/speed_test_screen.h"
#include "screens/stats_screen.h"
#include "screens/subscription_screen.h"
#include "screens/support_screen.h"
#include "screens/support_tickets_screen.h"
#include "screens/ticket_thread_screen.h"
#include "services/account/account_provider.h"
#include "services/lock/lock_provider.h"
#include "services/policy/policy_provider.h"
#include "services/tunnel/tunnel_provider.h"
#include "support/app_world.h"
#include "support/run_task.h"
#include "toolkit/card.h"
#include "toolkit/list_row.h"
#include "toolkit/motion.h"
#include "toolkit/navigation_group.h"
#include "toolkit/navigator.h"
#include "toolkit/painted_list.h"
#include "toolkit/pending_load_view.h"
#include "toolkit/providers.h"
#include "toolkit/roving_focus.h"
#include "toolkit/segmented_button.h"
#include "widgets/banner_card.h"
#include "widgets/pin_setup_screen.h"
#include "widgets/power_button.h"
#include "widgets/qr_frame_source.h"
#include "widgets/security_settings_screen.h"
#include "widgets/setup_wizard.h"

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
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QTextEdit>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// How a screen is reached: from a fresh profile, signed in or not, the steps that bring it on top.
struct ScreenCase {
    QString name;
    bool signedIn = true;
    // A widget that is on screen in the top route once it is open (the route itself counts).
    QString shows;
    std::function<void(AppWorld&, TavrikApp&)> open;
};

bool waitFor(const std::function<bool()>& done, int limitMs = 3000) {
    return QTest::qWaitFor(done, limitMs);
}

MainScreen* mainScreen(TavrikApp& app) {
    MainScreen* main = nullptr;
    waitFor([&] {
        main = app.window().findChild<MainScreen*>();
        return main && main->isVisible();
    });
    return main;
}

void onTab(TavrikApp& app, int tab) {
    if (MainScreen* main = mainScreen(app)) {
        main->_onSelectTab(tab);
    }
}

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
        button->click();
    }
}

// Clicks `button` on `tab` and waits for the route `routeName` on top.
void openFromTab(TavrikApp& app, int tab, const QString& button, const QString& routeName) {
    onTab(app, tab);
    click(app, button);
    waitFor([&] { return app.navigator().top()->objectName() == routeName; });
}

void push(TavrikApp& app, Route* route) {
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
    waitFor([&] {
        const QList<PendingLoadView*> loads = top->findChildren<PendingLoadView*>();
        return std::none_of(loads.begin(), loads.end(), [](PendingLoadView* load) {
            return load->isVisible() && load->state() == PendingLoadView::State::loading;
        });
    });
    QTest::qWait(50);
    return top;
}

// The Connect tab of a trial account, its banner shown.
void openTrial(AppWorld& world, TavrikApp& app) {
    world.world.setTrial(true, 2, 0);
    onTab(app, MainScreen::connectTab);
    fireAndForget(accountOf(app).refreshMe(), u"test refreshMe"_s);
    shown(app, u"trial-banner"_s);
}

// The policies view of the Routes tab, its categories in and some rules of the user's own.
void openPolicies(AppWorld& world, TavrikApp& app) {
    onTab(app, MainScreen::routesTab);
    auto* routes = app.window().findChild<RoutesScreen*>();
    if (!routes) {
        return;
    }
    routes->setSegment(RoutesScreen::policiesSegment);
    auto& policy = app.providers().get<PolicyProvider>();
    waitFor([&] { return !policy.status().categories().isEmpty(); });
    // Rules added before the account's own rules are read would be replaced by them.
    FakeControlPlane& server = world.world.server();
    waitFor([&] { return !server.requestsTo("/v1/me/policy", "GET").isEmpty(); });
    QTest::qWait(150);
    runTask(policy.addPersonalRule(u"bank.example"_s, u"bypass"_s));
    runTask(policy.addPersonalRule(u"tracker.example"_s, u"block"_s));
    waitFor([&] { return app.window().findChild<QWidget*>(u"policies-rule-edit-bank.example"_s); });
}

// Clicks `button` and waits for a route above the one on top now.
void openOver(TavrikApp& app, const QString& button) {
    const int depth = int(app.navigator().routes().size());
    click(app, button);
    waitFor([&] { return app.navigator().routes().size() > depth; });
}

// A camera that is there and shows nothing.
class BlankCamera final : public QrFrameSource {
public:
    bool isAvailable() const override { return true; }
    void start() override {}
    void stop() override {}
};

const QList<ScreenCase>& screenCases() {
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
             click(app, u"referral-code-link"_s);
             shown(app, u"signup-referral-code"_s);
         }},
        {u"login, server address dialog"_s, false, u"server-dialog"_s,
         [](AppWorld&, TavrikApp& app) {
             waitForLogin(app);
             QWidget* logo = shown(app, u"login-logo"_s);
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
             app.window().resize(420, 860);
             onTab(app, MainScreen::connectTab);
         }},
        {u"connect tab, trial"_s, true, u"trial-banner"_s,
         [](AppWorld& world, TavrikApp& app) { openTrial(world, app); }},
        {u"connect tab, trial ended"_s, true, u"trial-banner-promo"_s,
         [](AppWorld& world, TavrikApp& app) {
             world.world.setPlan(u"free"_s);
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
             openOver(app, u"policies-rule-edit-bank.example"_s);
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
             settledTop(app);
             openOver(app, u"device-remove"_s);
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
             waitFor([&] { return accountOf(app).me().has_value(); });
         }},
        {u"subscription"_s, true, u"SubscriptionScreen"_s,
         [](AppWorld& world, TavrikApp& app) {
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
             push(app, new QrScannerScreen(QrScanMode::either, std::make_unique<BlankCamera>()));
         }},
        {u"support form"_s, true, u"SupportScreen"_s,
         [](AppWorld&, TavrikApp& app) { push(app, new SupportScreen); }},
        {u"support tickets"_s, true, u"SupportTicketsScreen"_s,
         [](AppWorld&, TavrikApp& app) { push(app, new SupportTicketsScreen); }},
        {u"support ticket thread"_s, true, u"TicketThreadScreen"_s,
         [](AppWorld&, TavrikApp& app) { push(app, new TicketThreadScreen(u"t-1042"_s)); }},
        {u"setup wizard"_s, true, u"wizard-page-region"_s,
         [](AppWorld& world, TavrikApp& app) {
             mainScreen(app);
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
             for (int page = 0; page < 5; ++page) {
                 click(app, u"wizard-skip"_s);
                 QTest::qWait(20);
             }
         }},
    };
    return cases;
}

const ScreenCase* findCase(const QString& name) {
    for (const ScreenCase& screen : screenCases()) {
        if (screen.name == name) {
            return &screen;
        }
    }
    return nullptr;
}

// Composite controls whose inner parts a user never reaches one by one.
bool insideComposite(const QWidget* widget, const QWidget* top) {
    for (const QWidget* parent = widget->parentWidget(); parent && parent != top;
         parent = parent->parentWidget()) {
        if (qobject_cast<const QComboBox*>(parent) || qobject_cast<const QLineEdit*>(parent) ||
            qobject_cast<const QAbstractItemView*>(parent)) {
            return true;
        }
    }
    return false;
}

bool isInteractive(const QWidget* widget) {
    if (auto* card = qobject_cast<const Card*>(widget)) {
        return card->isClickable();
    }
    if (auto* row = qobject_cast<const ListRow*>(widget)) {
        return row->isClickable();
    }
    if (auto* banner = qobject_cast<const BannerCard*>(widget)) {
        return banner->isClickable();
    }
    if (qobject_cast<const QScrollBar*>(widget)) {
        return false;
    }
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget) ||
           qobject_cast<const QComboBox*>(widget) || qobject_cast<const PaintedList*>(widget) ||
           qobject_cast<const QAbstractItemView*>(widget) ||
           qobject_cast<const QAbstractSlider*>(widget);
}

// Every control of `top` a user can work right now.
QList<QWidget*> controlsOf(QWidget* top) {
    QList<QWidget*> controls;
    const QList<QWidget*> children = top->findChildren<QWidget*>();
    for (QWidget* widget : children) {
        if (widget->isVisible() && widget->isEnabled() && isInteractive(widget) &&
            !insideComposite(widget, top)) {
            controls.append(widget);
        }
    }
    return controls;
}

// A name the toolkit gives every control of a kind (or derives from one): no test or tool can
// tell two such controls apart by it.
bool isToolkitDefault(const QString& name) {
    static const QStringList defaults{
        u"card"_s,      u"chip"_s, u"list-row"_s, u"toggle-switch"_s, u"segmented-button"_s,
        u"text-field"_s};
    return std::any_of(defaults.begin(), defaults.end(), [&](const QString& fallback) {
        return name == fallback || name.startsWith(fallback + u"-"_s);
    });
}

// The control's own fixed name, or the one of the field it is the editor of; empty when it has
// none or only the toolkit's default.
QString fixedName(const QWidget* widget) {
    QString name = widget->objectName();
    for (const QWidget* parent = widget->parentWidget(); name.isEmpty() && parent;
         parent = parent->parentWidget()) {
        if (parent->focusProxy() == widget) {
            name = parent->objectName();
        }
    }
    return isToolkitDefault(name) ? QString() : name;
}

// The control and the named widgets it sits in, up to its route: "ListRow#settings-dns in
// QScrollArea#settings-scroll in AppSettingsScreen".
QString describe(const QWidget* widget) {
    QStringList parts{QString::fromLatin1(widget->metaObject()->className()) + u"#"_s +
                      widget->objectName()};
    for (const QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (qobject_cast<const Route*>(parent) || parent->objectName().endsWith(u"Screen"_s)) {
            parts.append(parent->objectName());
            break;
        }
        if (!parent->objectName().isEmpty() && !parent->objectName().startsWith(u"qt_"_s)) {
            parts.append(QString::fromLatin1(parent->metaObject()->className()) + u"#"_s +
                         parent->objectName());
        }
    }
    return parts.join(u" in "_s);
}

QString accessibleText(QWidget* widget, QAccessible::Text text) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(text) : QString();
}

// The buttons that share one Tab stop with `control` and pass the focus by arrow keys: an
// exclusive choice (Tab reaches the checked one), a tab bar, a segmented button.
QList<QAbstractButton*> arrowGroupOf(QWidget* control) {
    auto* button = qobject_cast<QAbstractButton*>(control);
    if (!button) {
        return {};
    }
    if (button->group() && button->group()->exclusive()) {
        return button->group()->buttons();
    }
    QWidget* parent = button->parentWidget();
    const bool selectorParent =
        qobject_cast<NavigationGroup*>(parent) || qobject_cast<SegmentedButton*>(parent);
    if (!selectorParent && !(button->isCheckable() && button->autoExclusive())) {
        return {};
    }
    QList<QAbstractButton*> group;
    const QList<QAbstractButton*> siblings =
        parent->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly);
    for (QAbstractButton* sibling : siblings) {
        if (selectorParent || (sibling->isCheckable() && sibling->autoExclusive())) {
            group.append(sibling);
        }
    }
    return group;
}

// The widgets Tab gives the focus to, in the order it does, pressing it from the focused control
// until the focus comes round again. A control Tab cannot leave ends the walk and is named in
// `stuck`.
QList<QWidget*> tabChain(Route* top, QString& stuck) {
    QWidget* window = top->window();
    QApplication::setActiveWindow(window);
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !top->isAncestorOf(focus)) {
        QTest::keyClick(focus ? focus : window, Qt::Key_Tab);
        focus = QApplication::focusWidget();
    }
    QList<QWidget*> chain;
    while (focus && !chain.contains(focus) && chain.size() < 500) {
        chain.append(focus);
        QTest::keyClick(focus, Qt::Key_Tab);
        QWidget* next = QApplication::focusWidget();
        if (next == focus) {
            // One stop comes round to itself; among more, the control kept the Tab key.
            if (chain.size() > 1) {
                stuck = describe(focus);
            }
            break;
        }
        focus = next;
    }
    return chain;
}

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

private:
    void screenRows() {
        QTest::addColumn<QString>("screen");
        for (const ScreenCase& screen : screenCases()) {
            QTest::newRow(qPrintable(screen.name)) << screen.name;
        }
    }

    // The screen of the current row, on top of a fresh window.
    Route* openScreen(AppWorld& world) {
        QFETCH(QString, screen);
        const ScreenCase* found = findCase(screen);
        if (!found) {
            return nullptr;
        }
        if (found->signedIn) {
            world.storeSession();
        }
        TavrikApp& app = world.start();
        if (!world.waitLoaded()) {
            return nullptr;
        }
        found->open(world, app);
        Route* top = settledTop(app);
        const QList<QWidget*> named = top->findChildren<QWidget*>(found->shows);
        const bool shows = top->objectName() == found->shows ||
                           std::any_of(named.begin(), named.end(),
                                       [](QWidget* widget) { return widget->isVisible(); });
        return shows ? top : nullptr;
    }

private slots:
    void initTestCase() { Motion::setEnabled(false); }

    void everyControlIsNamed_data() { screenRows(); }
    void everyControlIsNamed() {
        AppWorld world;
        Route* top = openScreen(world);
        QVERIFY(top);
        const QList<QWidget*> controls = controlsOf(top);
        QVERIFY(!controls.isEmpty());
        QStringList unnamed;
        QStringList silent;
        for (QWidget* control : controls) {
            if (fixedName(control).isEmpty()) {
                unnamed.append(describe(control));
            }
            if (accessibleText(control, QAccessible::Name).trimmed().isEmpty()) {
                silent.append(describe(control));
            }
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(u"no object name: "_s + unnamed.join(u"; "_s)));
        QVERIFY2(silent.isEmpty(), qPrintable(u"no accessible name: "_s + silent.join(u"; "_s)));
    }

    void tabReachesEveryControl_data() { screenRows(); }
    void tabReachesEveryControl() {
        AppWorld world;
        Route* top = openScreen(world);
        QVERIFY(top);
        const QList<QWidget*> controls = controlsOf(top);
        QString stuck;
        const QList<QWidget*> chain = tabChain(top, stuck);
        QVERIFY2(stuck.isEmpty(), qPrintable(u"Tab does not leave "_s + stuck));
        const QSet<QWidget*> stops(chain.begin(), chain.end());
        const QList<RovingFocus*> groups = top->window()->findChildren<RovingFocus*>();
        QStringList missed;
        for (QWidget* control : controls) {
            QWidget* target = control;
            while (target->focusProxy()) {
                target = target->focusProxy();
            }
            if (stops.contains(target)) {
                continue;
            }
            const bool groupReached =
                std::any_of(groups.begin(), groups.end(), [&](RovingFocus* group) {
                    return group->contains(target) && stops.contains(group->stop());
                });
            const QList<QAbstractButton*> arrowGroup = arrowGroupOf(target);
            const bool arrowGroupReached =
                std::any_of(arrowGroup.begin(), arrowGroup.end(),
                            [&](QAbstractButton* button) { return stops.contains(button); });
            if (!groupReached && !arrowGroupReached) {
                missed.append(describe(control));
            }
        }
        QVERIFY2(missed.isEmpty(), qPrintable(u"Tab never reaches: "_s + missed.join(u"; "_s)));
    }

    // A page, dialog or sheet that may be left goes with Esc, wherever the focus is in it.
    void escapeClosesTheTopRoute_data() { screenRows(); }
    void escapeClosesTheTopRoute() {
        AppWorld world;
        QPointer<Route> top = openScreen(world);
        QVERIFY(top);
        Navigator& navigator = world.app().navigator();
        if (top == navigator.home() || top->refusesBack()) {
            QSKIP("the home, or a route that may not be left");
        }
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus && top->isAncestorOf(focus) ? focus : top.data(), Qt::Key_Escape);
        QTRY_VERIFY(top.isNull() || !navigator.routes().contains(top) || top->isLeaving());
    }

    // The power button is announced by its label and what the connection is doing.
    void powerButtonIsAnnouncedWithItsState() {
        AppWorld world;
        world.storeSession();
        TavrikApp& app = world.start();
        QVERIFY(world.waitLoaded());
        onTab(app, MainScreen::connectTab);
        auto* power = app.window().findChild<PowerButton*>();
        QVERIFY(power);
        QTRY_VERIFY(power->isVisible());
        const AppLocalizations* t = AppLocalizations::of(power);
        QVERIFY(t);
        QList<QAbstractButton*> buttons = power->findChildren<QAbstractButton*>();
        QCOMPARE(buttons.size(), 1);
        QAbstractButton* button = buttons.first();
        QVERIFY(accessibleText(button, QAccessible::Name).contains(t->cnPowerLabel()));
        const QString announced = accessibleText(button, QAccessible::Name) + u" "_s +
                                  accessibleText(button, QAccessible::Description);
        QVERIFY2(announced.contains(t->notConnected()), qPrintable(announced));
    }
};

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
