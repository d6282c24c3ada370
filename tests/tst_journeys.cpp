// The whole client as its users meet it: each journey starts from a fresh profile and drives the
// real window through its controls only (found by objectName, clicked and typed into), against
// the demo world's control plane and the stand-in engine. The state objects and the fixtures are
// read only to check what happened.

#include "app/auth_gate.h"
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_delegate.h"
#include "screens/connect/connect_screen.h"
#include "screens/connect/power_button.h"
#include "screens/lock/pin_lock_screen.h"
#include "screens/measure/speed_test_screen.h"
#include "screens/routes/country_list_view.h"
#include "screens/shell/main_screen.h"
#include "screens/sign_in/referral_code_field.h"
#include "screens/support/support_tickets_screen.h"
#include "services/account/account_provider.h"
#include "services/engine/engine_log_file.h"
#include "services/engine/tavrik_bridge.h"
#include "services/lock/lock_provider.h"
#include "services/tunnel/tunnel_provider.h"
#include "support/app_world.h"
#include "support/echo_server.h"
#include "support/run_task.h"
#include "support/sanitized_build.h"
#include "support/socket_client.h"
#include "support/stall_watchdog.h"
#include "support/temp_app_paths.h"
#include "theme/tavrik_theme.h"
#include "toolkit/elided_label.h"
#include "toolkit/entry_list_view.h"
#include "toolkit/motion.h"
#include "toolkit/navigator.h"
#include "toolkit/route.h"
#include "toolkit/text_field.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Shown = AuthGate::Shown;

namespace {

// Network and engine steps on a sanitized build on a busy machine.
constexpr int kSlow = 20000;
// The turn in which the whole window takes another language or theme. The restyle's own cost runs
// from 55 to 110 ms on one quiet machine from run to run (its goal, in bench_large_account, is
// 100 ms), so the journey's bound leaves it the room a page's first build has: a journey catches
// a change that stalls the window, the benchmark measures the turn.
constexpr std::chrono::milliseconds kWholeWindowLimit = 150ms;

// The stall limit holds for the ordinary build; a sanitized build runs several times slower.
constexpr bool kSanitized = kSanitizedBuild;

// Watches the UI thread from the moment a journey's window has loaded to the journey's end.
StallWatchdog* watchdog = nullptr;

const AppLocalizations& en() {
    static const auto catalogue = AppLocalizations::delegate.load(QLocale(u"en"_s));
    return *catalogue;
}

using Texts = QHash<QWidget*, QString>;

// What the user reads under `root`: the labels' and the buttons' texts shown now.
Texts visibleTexts(QWidget* root) {
    Texts texts;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisible()) {
            continue;
        }
        QString text;
        if (auto* elided = qobject_cast<ElidedLabel*>(widget)) {
            text = elided->fullText();
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            text = label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            text = button->text();
        }
        if (!text.trimmed().isEmpty()) {
            texts.insert(widget, text);
        }
    }
    return texts;
}

// A text in words of the Latin script (not a figure, a name in capitals or a one-word name such
// as the brand's or a DNS provider's).
bool isWords(const QString& text) {
    static const QRegularExpression word(u"[a-z]{3,}"_s);
    static const QRegularExpression name(u"^[A-Z][A-Za-z0-9]+$"_s);
    return word.match(text).hasMatch() && !name.match(text).hasMatch();
}

// The texts in words still shown as they were.
QStringList unchangedTexts(const Texts& before, const Texts& after) {
    QStringList unchanged;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (after.value(it.key()) == it.value() && isWords(it.value())) {
            unchanged << it.key()->objectName() + u": "_s + it.value();
        }
    }
    return unchanged;
}

// A fresh profile's window with the moves a user makes: every control is looked for among the
// shown ones (a hidden page may hold a control of the same name), waited for, then used.
struct Journey {
    Journey() {
        app = &world.start();
        // A page, dialog or sheet is built, polished and laid out in the turn it is pushed in.
        QObject::connect(&app->navigator(), &Navigator::didPush, &app->navigator(), [] {
            if (watchdog) {
                watchdog->allowFor(300ms, u"a pushed page is built and laid out"_s, 150ms);
            }
        });
    }

    // The first start of a fresh profile ends on the login screen.
    bool loaded() {
        const bool ready =
            world.waitLoaded() && waitFor([&] { return app->gate().shown() == Shown::login; });
        if (ready && watchdog) {
            watchdog->start();
            // The login screen was put up before the watchdog started; its first layout and paint
            // (the faces' glyphs, the icons, the logo's glow) come in the turns after: a page's
            // first build.
            const StallWatchdog::Allowance firstPaint(
                *watchdog, u"the login screen is first laid out and painted"_s, 100ms);
            settle(std::chrono::milliseconds(100));
        }
        return ready;
    }

    static bool waitFor(const std::function<bool()>& condition) {
        return QTest::qWaitFor(condition, kSlow);
    }

    template <typename T = QWidget> T* shown(const QString& name) const {
        for (T* widget : app->window().findChildren<T*>(name)) {
            if (widget->isVisible()) {
                return widget;
            }
        }
        return nullptr;
    }

    // The shown, enabled control `name`, once there is one.
    template <typename T = QWidget> T* await(const QString& name) const {
        T* found = nullptr;
        waitFor([&] {
            found = shown<T>(name);
            return found && found->isEnabled();
        });
        return found;
    }

    bool click(const QString& name) {
        QWidget* widget = await(name);
        if (!widget) {
            qWarning() << "no control to click:" << name;
            return false;
        }
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        return true;
    }

    QLineEdit* edit(const QString& name) const {
        QWidget* widget = await(name);
        if (auto* field = qobject_cast<TextField*>(widget)) {
            return field->lineEdit();
        }
        return qobject_cast<QLineEdit*>(widget);
    }

    bool type(const QString& name, const QString& text) {
        QLineEdit* line = edit(name);
        if (!line) {
            qWarning() << "no field to type into:" << name;
            return false;
        }
        QTest::keyClicks(line, text);
        return true;
    }

    bool enter(const QString& name) {
        QLineEdit* line = edit(name);
        if (!line) {
            return false;
        }
        QTest::keyClick(line, Qt::Key_Return);
        return true;
    }

    // A tab of the main screen, through the rail or the bottom bar.
    bool tab(int index) {
        auto* main = app->window().findChild<MainScreen*>();
        if (!main) {
            return false;
        }
        const QString group = main->isWide() ? u"main-rail"_s : u"main-bottom-bar"_s;
        // A tab's page is laid out and painted whole as it comes on screen.
        const StallWatchdog::Allowance shown(*watchdog, u"a tab's page comes on screen"_s, 150ms);
        const bool done = click(group + u"-"_s + QString::number(index)) &&
                          waitFor([&] { return main->currentTab() == index; });
        settle(std::chrono::milliseconds(100));
        return done;
    }

    // What the control `name` shows: a label's text, else the name it is announced by.
    QString text(const QString& name) const {
        QWidget* widget = shown(name);
        if (auto* elided = qobject_cast<ElidedLabel*>(widget)) {
            return elided->fullText();
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            return label->text();
        }
        return widget ? widget->accessibleName() : QString();
    }

    bool pressPower() {
        auto* power = await<PowerButton>(u"power-button"_s);
        if (!power) {
            return false;
        }
        QAbstractButton* button = power->button();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        return true;
    }

    QString topName() const {
        Route* top = app->navigator().top();
        return top ? top->objectName() : QString();
    }

    // Through the dialog on top, with its button `button`.
    bool answerDialog(const QString& button = u"dialog-confirm"_s) {
        return waitFor([&] { return topName() == u"confirm-dialog"_s; }) && click(button);
    }

    bool signIn(const QString& email = DemoWorld::kEmail,
                const QString& password = DemoWorld::kPassword) {
        return type(u"login-email"_s, email) && type(u"login-password"_s, password) &&
               changesScreen(Shown::signedIn, [&] { return enter(u"login-password"_s); });
    }

    // A step after which the gate shows `target`: the window's whole content is built anew in
    // one turn, so its stalls are listed under that reason; every other step must answer in time.
    bool changesScreen(Shown target, const std::function<bool()>& step) {
        const StallWatchdog::Allowance rebuild(
            *watchdog, u"the gate builds the window's content anew"_s, 300ms);
        const bool done = step() && waitFor([&] { return app->gate().shown() == target; });
        // The new content's first layout and paint come in the turns after.
        settle(std::chrono::milliseconds(100));
        return done;
    }

    // Through the settings: every screen's texts and the direction of every layout change in the
    // one turn.
    bool chooseLanguage(const QString& code) {
        if (!click(u"settings-language"_s)) {
            return false;
        }
        const StallWatchdog::Allowance rebuild(*watchdog, u"the window changes language"_s,
                                               kWholeWindowLimit);
        const bool done =
            click(u"language-choice-"_s + code) && waitFor([&] {
                const AppLocalizations* t = AppLocalizations::of(&app->window());
                return t && t->localeName() == code && app->navigator().routes().isEmpty();
            });
        settle();
        return done;
    }

    // Every widget of the window takes the new style sheet and palette in the one turn.
    bool chooseDarkTheme() {
        if (!click(u"settings-theme"_s)) {
            return false;
        }
        const StallWatchdog::Allowance restyle(*watchdog, u"the window changes theme"_s,
                                               kWholeWindowLimit);
        const bool done = click(u"theme-choice-dark"_s) && waitFor([&] {
                              return TavrikTheme::of(&app->window()).isDark() &&
                                     app->navigator().routes().isEmpty();
                          });
        settle();
        return done;
    }

    bool connectByPowerButton() {
        TunnelProvider& tunnel = app->tunnel();
        return waitFor([&] { return !tunnel.configs().empty(); }) && pressPower() &&
               waitFor([&] { return tunnel.state() == TunnelState::connected; });
    }

    QStringList accountSecrets() const {
        QStringList keys;
        for (auto it = world.secrets.values().cbegin(); it != world.secrets.values().cend(); ++it) {
            if (it.key().startsWith(u"tavrik.account."_s)) {
                keys << it.key();
            }
        }
        return keys;
    }

    TunnelProvider& tunnel() const { return app->tunnel(); }
    StandInEngine& engine() { return world.engine.engine(); }
    FakeControlPlane& server() { return world.world.server(); }

    mutable AppWorld world;
    TavrikApp* app = nullptr;
};

} // namespace

class JourneysTest : public QObject {
    Q_OBJECT

    std::unique_ptr<StallWatchdog> _watchdog;

private slots:
    void initTestCase() {
        Motion::setEnabled(false);
        ReferralCodeField::previewDelay = 40ms;
    }
    void init() {
        ConnectScreen::uptimeTick = 50ms;
        _watchdog = std::make_unique<StallWatchdog>();
        watchdog = _watchdog.get();
    }
    // Every journey runs under the watchdog: the window must answer all along.
    void cleanup() {
        watchdog = nullptr;
        _watchdog->stop();
        qInfo("worst stall: %lld ms (%lld ms outside the steps listed)\n%s",
              qint64(_watchdog->worst().count()),
              qint64(_watchdog->worstOutsideAllowances().count()), qPrintable(_watchdog->report()));
        if (!kSanitized && !QTest::currentTestFailed()) {
            QVERIFY2(_watchdog->unlisted().isEmpty(), qPrintable(_watchdog->report()));
        }
        _watchdog.reset();
    }

    // A newcomer signs up with an invite, lands on Connect, connects, watches the session's
    // figures move and disconnects.
    void signUpConnectDisconnect() {
        Journey j;
        QVERIFY(j.loaded());
        QVERIFY(j.shown(u"LoginScreen"_s));
        QVERIFY(j.click(u"login-tab-signup"_s));
        QVERIFY(j.type(u"signup-email"_s, u"newcomer@tavrik.test"_s));
        QVERIFY(j.type(u"signup-password"_s, u"a long enough secret"_s));
        auto* invite = j.shown<QWidget>(u"login-signup-form"_s)->findChild<ReferralCodeField*>();
        QVERIFY(invite);
        QTest::mouseClick(invite->link(), Qt::LeftButton);
        QTest::keyClicks(invite->field()->lineEdit(), DemoWorld::kReferralCode);
        QVERIFY(j.changesScreen(Shown::signedIn, [&] { return j.click(u"signup-submit"_s); }));
        const auto registers = j.server().requestsTo("/v1/auth/register");
        QCOMPARE(registers.size(), 1);
        QCOMPARE(QString::fromStdString(registers.first().json().value("referral_code", "")),
                 DemoWorld::kReferralCode);
        auto* main = j.app->window().findChild<MainScreen*>();
        QVERIFY(main);
        QCOMPARE(main->currentTab(), int(MainScreen::connectTab));
        QVERIFY(j.await(u"ConnectScreen"_s));
        QCOMPARE(j.text(u"session-uptime"_s), u"--:--:--"_s);
        QCOMPARE(j.text(u"connect-status"_s), en().notConnected());

        QVERIFY(j.connectByPowerButton());
        QTRY_COMPARE_WITH_TIMEOUT(j.text(u"connect-status"_s), en().connected(), kSlow);
        QCOMPARE(j.engine().callCount("TavrikStartDesktopVPN"), 1);

        // Bytes through the engine's local proxy show in the traffic line.
        const QString before = j.text(u"session-traffic"_s);
        EchoServer echo;
        SocketClient client;
        const QString listen = runTask(TavrikBridge::getListenAddr()).get();
        QCOMPARE(client.socksConnect(listen, QHostAddress::LocalHost, echo.serverPort()).left(2),
                 QByteArray::fromHex("0500"));
        const QByteArray payload(3000, 'x');
        client.send(payload);
        QCOMPARE(client.read(payload.size()), payload);
        QTRY_VERIFY_WITH_TIMEOUT(j.text(u"session-traffic"_s) != before &&
                                     j.text(u"session-traffic"_s).startsWith(u"↑ 2.9 KB"_s),
                                 kSlow);

        // The uptime runs on the window's clock.
        const QString started = j.text(u"session-uptime"_s);
        QCOMPARE(started, u"00:00:00"_s);
        j.world.clock.advance(std::chrono::seconds(65));
        QTRY_COMPARE_WITH_TIMEOUT(j.text(u"session-uptime"_s), u"00:01:05"_s, kSlow);

        QVERIFY(j.pressPower());
        QTRY_COMPARE_WITH_TIMEOUT(j.tunnel().state(), TunnelState::disconnected, kSlow);
        QTRY_COMPARE(j.text(u"connect-status"_s), en().notConnected());
        QCOMPARE(j.text(u"session-uptime"_s), u"--:--:--"_s);
        QVERIFY(j.engine().callCount("TavrikStopTunnel") >= 1);
        QCOMPARE(j.app->gate().shown(), Shown::signedIn);
    }

    // Signing out from the Account tab while connected takes the tunnel down and the session's
    // secrets with it, and shows the login screen.
    void signOutWhileConnected() {
        Journey j;
        QVERIFY(j.loaded());
        QVERIFY(j.signIn());
        QVERIFY(!j.accountSecrets().isEmpty());
        QVERIFY(j.connectByPowerButton());

        QVERIFY(j.tab(MainScreen::accountTab));
        QVERIFY(j.click(u"account-sign-out"_s));
        QVERIFY(j.changesScreen(Shown::login, [&] { return j.answerDialog(); }));
        QTRY_COMPARE_WITH_TIMEOUT(j.tunnel().state(), TunnelState::disconnected, kSlow);
        QVERIFY(j.engine().callCount("TavrikStopTunnel") >= 1);
        QTRY_COMPARE_WITH_TIMEOUT(j.accountSecrets(), QStringList(), kSlow);
        QTRY_COMPARE_WITH_TIMEOUT(j.server().requestsTo("/v1/auth/logout").size(), 1, kSlow);
        QVERIFY(j.await(u"LoginScreen"_s));
        QVERIFY(j.await(u"login-email"_s));
        QVERIFY(!j.app->window().findChild<MainScreen*>());
    }

    // A PIN set in Security locks the window on "lock now"; a wrong PIN is refused, the right one
    // opens; a forgotten PIN signs out and takes the PIN with it.
    void pinLockUnlockAndForget() {
        Journey j;
        QVERIFY(j.loaded());
        QVERIFY(j.signIn());
        QVERIFY(j.tab(MainScreen::settingsTab));
        QVERIFY(j.click(u"settings-app-lock"_s));
        QTRY_COMPARE(j.topName(), u"SecuritySettingsScreen"_s);
        QVERIFY(j.click(u"security-app-lock-switch"_s));
        QVERIFY(j.type(u"pin-setup-input"_s, u"2468"_s));
        QVERIFY(j.enter(u"pin-setup-input"_s));
        QVERIFY(j.type(u"pin-setup-input"_s, u"2468"_s));
        QVERIFY(j.enter(u"pin-setup-input"_s));
        QTRY_VERIFY_WITH_TIMEOUT(j.app->lock().hasPin(), kSlow);
        QVERIFY(j.world.secrets.has(u"lock_pin_hash"_s));
        QTRY_COMPARE(j.topName(), u"SecuritySettingsScreen"_s);
        QTest::keyClick(&j.app->window(), Qt::Key_Escape);
        QTRY_VERIFY(j.app->navigator().routes().isEmpty());

        QVERIFY(j.tab(MainScreen::accountTab));
        QVERIFY(j.changesScreen(Shown::pinLock, [&] { return j.click(u"account-lock-now"_s); }));
        QVERIFY(j.await(u"PinLockScreen"_s));
        // Each key once the check of the entry before it has answered, as a user sees it.
        const auto keypad = [&](const QString& digits) {
            for (const QChar digit : digits) {
                // The right PIN's last key unlocks, and the lock screen goes.
                const QPointer<PinLockScreen> screen = j.shown<PinLockScreen>(u"PinLockScreen"_s);
                if (!screen || !j.click(u"pin-key-"_s + digit) ||
                    !Journey::waitFor([&] { return !screen || !screen->isBusy(); })) {
                    return false;
                }
            }
            return true;
        };
        // A wrong PIN shows once the entry is full.
        QVERIFY(keypad(u"135791"_s));
        QTRY_COMPARE_WITH_TIMEOUT(j.text(u"pin-lock-message"_s), en().lockWrongPin(), kSlow);
        QCOMPARE(j.app->gate().shown(), Shown::pinLock);
        QVERIFY(keypad(u"246"_s));
        QVERIFY(j.changesScreen(Shown::signedIn, [&] { return keypad(u"8"_s); }));
        QVERIFY(j.await(u"MainScreen"_s));

        QVERIFY(j.tab(MainScreen::accountTab));
        QVERIFY(j.changesScreen(Shown::pinLock, [&] { return j.click(u"account-lock-now"_s); }));
        QVERIFY(j.click(u"pin-lock-forgot"_s));
        QVERIFY(j.changesScreen(Shown::login, [&] { return j.answerDialog(); }));
        QTRY_VERIFY_WITH_TIMEOUT(!j.world.secrets.has(u"lock_pin_hash"_s), kSlow);
        QVERIFY(!j.app->lock().hasPin());
        QCOMPARE(j.accountSecrets(), QStringList());
        QVERIFY(j.await(u"login-email"_s));
    }

    // Persian and the dark theme chosen while connected: the texts change, the window turns
    // right to left and dark, the tunnel stays up.
    void languageAndThemeWhileConnected() {
        Journey j;
        QVERIFY(j.loaded());
        QVERIFY(j.signIn());
        QVERIFY(j.connectByPowerButton());
        const int starts = j.engine().callCount("TavrikStartDesktopVPN");
        const int stops = j.engine().callCount("TavrikStopTunnel");
        QVERIFY(!TavrikTheme::of(&j.app->window()).isDark());
        auto* main = j.app->window().findChild<MainScreen*>();
        const Texts connectTab = visibleTexts(main);
        QVERIFY(connectTab.values().contains(en().connected()));
        QVERIFY(j.tab(MainScreen::settingsTab));
        const Texts settingsTab = visibleTexts(main);
        QVERIFY(settingsTab.values().contains(en().logs()));

        QVERIFY(j.chooseLanguage(u"fa"_s));
        QCOMPARE(j.app->window().layoutDirection(), Qt::RightToLeft);
        QVERIFY(j.chooseDarkTheme());

        const auto fa = AppLocalizations::delegate.load(QLocale(u"fa"_s));
        QCOMPARE(AppLocalizations::of(&j.app->window())->localeName(), u"fa"_s);
        QCOMPARE(j.text(u"settings-theme-value"_s), fa->themeDark());
        const QStringList unchanged = unchangedTexts(settingsTab, visibleTexts(main));
        QVERIFY2(unchanged.isEmpty(), qPrintable(unchanged.join(u"; "_s)));

        // The rail now stands on the right, the window is dark.
        auto* rail = j.shown(u"main-rail"_s);
        QVERIFY(rail);
        QVERIFY(rail->mapTo(&j.app->window(), QPoint(0, 0)).x() > j.app->window().width() / 2);
        QVERIFY(j.app->window().palette().color(QPalette::Window).lightness() < 80);

        QVERIFY(j.tab(MainScreen::connectTab));
        QTRY_COMPARE(j.text(u"connect-status"_s), fa->connected());
        QCOMPARE(unchangedTexts(connectTab, visibleTexts(main)), QStringList());
        QCOMPARE(j.tunnel().state(), TunnelState::connected);
        QCOMPARE(j.engine().callCount("TavrikStartDesktopVPN"), starts);
        QCOMPARE(j.engine().callCount("TavrikStopTunnel"), stops);
    }

    // Signed in by account number and passphrase, the user picks a country in Routes, connects
    // through it, measures every server of it and finds the run in the history.
    void passphraseRouteSpeedTest() {
        Journey j;
        QVERIFY(j.loaded());
        QVERIFY(j.click(u"login-method-passphrase"_s));
        QTRY_COMPARE(j.topName(), u"PassphraseLoginScreen"_s);
        QVERIFY(j.type(u"passphrase-account-number"_s, DemoWorld::kAccountNumber));
        QVERIFY(j.type(u"passphrase-passphrase"_s, DemoWorld::kPassphrase));
        QVERIFY(
            j.changesScreen(Shown::signedIn, [&] { return j.enter(u"passphrase-passphrase"_s); }));
        QTRY_VERIFY(j.app->navigator().routes().isEmpty());

        QVERIFY(j.tab(MainScreen::routesTab));
        CountryListView* list = nullptr;
        int sweden = -1;
        QVERIFY(Journey::waitFor([&] {
            list = j.shown<CountryListView>(QString());
            if (!list) {
                return false;
            }
            const auto& countries = list->model().countries();
            for (size_t i = 0; i < countries.size(); ++i) {
                if (countries[i].data.code == u"se"_s) {
                    sweden = int(i);
                }
            }
            return sweden >= 0;
        }));
        const QRect header = list->rowRect(list->model().headerRow(sweden));
        QTest::mouseClick(list, Qt::LeftButton, {}, header.topLeft() + QPoint(60, 20));
        QTRY_VERIFY_WITH_TIMEOUT(!j.server().requestsTo("/v1/me/config").isEmpty() &&
                                     j.server().requestsTo("/v1/me/config").last().query() ==
                                         QByteArray("country=se"),
                                 kSlow);
        QCOMPARE(j.tunnel().state(), TunnelState::disconnected);
        // The country's configuration reaches the tunnel's list (through the engine's check, on
        // a thread of its own) before the press; on a busy machine the press could come first.
        QTRY_COMPARE_WITH_TIMEOUT(j.tunnel().configs().size(), size_t(2), kSlow);

        QVERIFY(j.tab(MainScreen::connectTab));
        QVERIFY(j.connectByPowerButton());
        // The configuration for Sweden holds its two servers only.
        QCOMPARE(j.tunnel().configs().size(), size_t(2));
        // The chip names where the session goes: the country's code and the city.
        QTRY_VERIFY(j.shown<QAbstractButton>(u"connect-location-chip"_s)
                        ->accessibleName()
                        .contains(u"SE · "_s));

        QVERIFY(j.tab(MainScreen::settingsTab));
        QVERIFY(j.click(u"settings-speed-test"_s));
        auto* speed = j.await<SpeedTestScreen>(u"SpeedTestScreen"_s);
        QVERIFY(speed);
        QVERIFY(j.click(u"speed-test-run-all"_s));
        QTRY_VERIFY_WITH_TIMEOUT(speed->run()->isRunning(), kSlow);
        QTRY_VERIFY_WITH_TIMEOUT(!speed->run()->isRunning(), 3 * kSlow);
        QCOMPARE(speed->run()->results().size(), 2);
        for (const SpeedTestResult& result : speed->run()->results()) {
            QVERIFY2(!result.sample().error(),
                     qPrintable(result.sample().error().value_or(QString())));
        }
        QCOMPARE(j.tunnel().state(), TunnelState::connected);
        QVERIFY(j.click(u"speed-test-tab-history"_s));
        QVERIFY(j.await(u"speed-test-history-0"_s));
        QVERIFY(j.await(u"speed-test-history-1"_s));
        QVERIFY(!j.shown(u"speed-test-no-history"_s));
    }

    // A trial account sees its trial banner; a promo code redeemed on the subscription page
    // lengthens the trial, and the banner says so.
    void trialBannerAndPromoCode() {
        Journey j;
        QVERIFY(j.loaded());
        QVERIFY(j.signIn(DemoWorld::kTrialEmail, DemoWorld::kPassword));
        QVERIFY(j.await(u"trial-banner"_s));
        QTRY_COMPARE_WITH_TIMEOUT(j.text(u"trial-banner-title"_s), en().trialBannerDaysLeft(2),
                                  kSlow);

        QVERIFY(j.tab(MainScreen::accountTab));
        QVERIFY(j.click(u"account-subscription"_s));
        QTRY_COMPARE(j.topName(), u"SubscriptionScreen"_s);
        QVERIFY(j.type(u"redeem-promo-code"_s, DemoWorld::kPromoCode));
        QVERIFY(j.click(u"redeem-promo-submit"_s));
        QTRY_COMPARE_WITH_TIMEOUT(j.text(u"redeem-promo-outcome"_s),
                                  en().promoSuccessDays(DemoWorld::kPromoDays), kSlow);
        const auto redeemed = j.server().requestsTo("/v1/me/promo/redeem");
        QCOMPARE(redeemed.size(), 1);
        QCOMPARE(QString::fromStdString(redeemed.first().json().value("code", "")),
                 DemoWorld::kPromoCode);
        QTest::keyClick(&j.app->window(), Qt::Key_Escape);
        QTRY_VERIFY(j.app->navigator().routes().isEmpty());

        QVERIFY(j.tab(MainScreen::connectTab));
        QTRY_COMPARE_WITH_TIMEOUT(j.text(u"trial-banner-title"_s),
                                  en().trialBannerDaysLeft(2 + DemoWorld::kPromoDays), kSlow);
    }

    // A message to support with the logs attached becomes a ticket in the list; its thread takes
    // a reply.
    void supportTicketAndReply() {
        TempAppPaths paths;
        Journey j;
        QVERIFY(j.loaded());
        QVERIFY(j.signIn());
        // What the engine wrote while the user met the fault.
        const QString log = *engineLogPath();
        QDir().mkpath(QFileInfo(log).absolutePath());
        QFile file(log);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("engine: handshake with the exit took 4 s\n");
        file.close();
        QVERIFY(j.tab(MainScreen::accountTab));
        QVERIFY(j.click(u"account-support"_s));
        QTRY_COMPARE(j.topName(), u"SupportScreen"_s);
        auto* editor = j.await<QPlainTextEdit>(u"supportDescriptionEditor"_s);
        QVERIFY(editor);
        const QString problem = u"The tunnel drops every hour"_s;
        QTest::keyClicks(editor, problem);
        auto* logs = j.await<QCheckBox>(u"supportAttachLogs"_s);
        QVERIFY(logs);
        if (!logs->isChecked()) {
            QTest::mouseClick(logs, Qt::LeftButton, {}, QPoint(8, logs->height() / 2));
        }
        QVERIFY(logs->isChecked());
        QVERIFY(j.click(u"supportSubmit"_s));
        QTRY_COMPARE_WITH_TIMEOUT(j.topName(), u"supportSuccessDialog"_s, kSlow);
        const auto posts = j.server().requestsTo("/v1/support/tickets", "POST");
        QCOMPARE(posts.size(), 1);
        const auto body = posts.first().json();
        QCOMPARE(QString::fromStdString(body.value("body", "")), problem);
        QVERIFY(
            QString::fromStdString(body.value("logs", "")).contains(u"handshake with the exit"_s));
        QVERIFY(j.click(u"supportSuccessClose"_s));
        QTRY_VERIFY(j.app->navigator().routes().isEmpty());

        QVERIFY(j.click(u"account-tickets"_s));
        QTRY_COMPARE(j.topName(), u"SupportTicketsScreen"_s);
        auto* tickets = j.app->window().findChild<SupportTicketsScreen*>();
        QVERIFY(tickets);
        int row = -1;
        QVERIFY(Journey::waitFor([&] {
            for (int i = 0; i < tickets->tickets().size(); ++i) {
                if (tickets->list()->isVisible() &&
                    tickets->tickets()[i].subject.contains(problem)) {
                    row = i;
                }
            }
            return row >= 0;
        }));
        const QString id = tickets->tickets()[row].id;
        QTest::mouseClick(tickets->list(), Qt::LeftButton, {},
                          tickets->list()->rowRect(row).center());
        QTRY_COMPARE_WITH_TIMEOUT(j.topName(), u"TicketThreadScreen"_s, kSlow);
        auto* reply = j.await<QPlainTextEdit>(u"ticketReplyEditor"_s);
        QVERIFY(reply);
        const QString more = u"It happens on Wi-Fi only"_s;
        QTest::keyClicks(reply, more);
        QVERIFY(j.click(u"ticketSend"_s));
        const QByteArray messages = "/v1/support/tickets/" + id.toUtf8() + "/messages";
        QTRY_COMPARE_WITH_TIMEOUT(j.server().requestsTo(messages).size(), 1, kSlow);
        QCOMPARE(QString::fromStdString(
                     j.server().requestsTo(messages).first().json().value("body", "")),
                 more);
        QVERIFY(Journey::waitFor([&] {
            for (QLabel* bubble : j.app->window().findChildren<QLabel*>(u"bubbleBody"_s)) {
                if (bubble->isVisible() && bubble->text() == more) {
                    return true;
                }
            }
            return false;
        }));
        QCOMPARE(reply->toPlainText(), QString());
    }
};

QTEST_MAIN(JourneysTest)
#include "tst_journeys.moc"
