// The client's window as a user meets it at start: which screen the gate shows for each state of
// the account and the lock, the main screen's tabs in both layouts, and the connection strip.

#include "app/auth_gate.h"
#include "app/signed_in_shell.h"
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_delegate.h"
#include "l10n/localization_scope.h"
#include "screens/account/account_screen.h"
#include "screens/connect/connect_screen.h"
#include "screens/routes/routes_screen.h"
#include "screens/settings/app_settings_screen.h"
#include "screens/shell/connection_status_bar.h"
#include "screens/shell/main_screen.h"
#include "screens/shell/tab_pager.h"
#include "services/account/account_config_binder.h"
#include "services/account/account_provider.h"
#include "services/appearance/locale_provider.h"
#include "services/appearance/theme_provider.h"
#include "services/brand/brand_provider.h"
#include "services/lock/lock_provider.h"
#include "services/policy/policy_provider.h"
#include "services/support/support_provider.h"
#include "services/tunnel/tunnel_provider.h"
#include "services/update/update_provider.h"
#include "support/answer_timing.h"
#include "support/answer_timing_rows.h"
#include "support/app_world.h"
#include "support/run_task.h"
#include "support/tunnel_fixture.h"
#include "theme/tavrik_theme.h"
#include "toolkit/bottom_navigation_bar.h"
#include "toolkit/motion.h"
#include "toolkit/navigation_item.h"
#include "toolkit/navigation_rail.h"
#include "toolkit/navigator.h"
#include "toolkit/page.h"
#include "toolkit/providers.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;
using Shown = AuthGate::Shown;

Q_DECLARE_METATYPE(AuthGate::Shown)
Q_DECLARE_METATYPE(TunnelState)

namespace {

QString shownName(Shown shown) {
    switch (shown) {
    case Shown::accountLoading:
        return u"account spinner"_s;
    case Shown::login:
        return u"LoginScreen"_s;
    case Shown::lockLoading:
        return u"lock spinner"_s;
    case Shown::pinLock:
        return u"PinLockScreen"_s;
    case Shown::signedIn:
        return u"MainScreen"_s;
    }
    return {};
}

MainScreen* mainScreenOf(TavrikApp& app) {
    return app.window().findChild<MainScreen*>();
}

constexpr QSize kWide{1100, 760};
constexpr QSize kNarrow{420, 860};

// Every page of every tab that exists in `window`, shown or not, with the tab it belongs to.
QList<std::pair<int, QWidget*>> tabPages(QWidget& window) {
    QList<std::pair<int, QWidget*>> pages;
    for (QWidget* page : window.findChildren<ConnectScreen*>()) {
        pages.append({MainScreen::connectTab, page});
    }
    for (QWidget* page : window.findChildren<RoutesScreen*>()) {
        pages.append({MainScreen::routesTab, page});
    }
    for (QWidget* page : window.findChildren<AccountScreen*>()) {
        pages.append({MainScreen::accountTab, page});
    }
    for (QWidget* page : window.findChildren<AppSettingsScreen*>()) {
        pages.append({MainScreen::settingsTab, page});
    }
    return pages;
}

// The window as drawn once it has come to rest: the checks it starts with have been answered, and
// then several looks a few turns of the event loop apart find the same picture. A slow, sanitized
// build may still be laying out or painting when a fixed wait ends. Null when it never rests.
QImage restingPicture(TavrikApp& app) {
    constexpr int kAlikeLooks = 3;
    constexpr auto kLimit = std::chrono::seconds(60);
    Providers& providers = app.providers();
    const auto answered = [&providers] {
        const bool brandDone =
            !providers.isCreated<BrandProvider>() || !providers.get<BrandProvider>().isFetching();
        const bool updateDone =
            !providers.isCreated<UpdateProvider>() || !providers.get<UpdateProvider>().isChecking();
        return brandDone && updateDone;
    };
    QDeadlineTimer deadline(kLimit);
    if (!QTest::qWaitFor(answered, int(deadline.remainingTime()))) {
        return {};
    }
    QImage last;
    int alike = 0;
    while (alike < kAlikeLooks && !deadline.hasExpired()) {
        QTest::qWait(100);
        QImage now = app.window().grab().toImage();
        alike = now == last && answered() ? alike + 1 : 0;
        last = std::move(now);
    }
    return alike >= kAlikeLooks ? last : QImage();
}

} // namespace

class AppShellTest : public QObject {
    Q_OBJECT

private slots:
    void gateRules_data() {
        QTest::addColumn<bool>("accountLoaded");
        QTest::addColumn<bool>("session");
        QTest::addColumn<bool>("lockLoaded");
        QTest::addColumn<bool>("pin");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<Shown>("shown");
        QTest::addRow("account loading, lock loaded with a PIN")
            << false << true << true << true << true << Shown::accountLoading;
        QTest::addRow("no session") << true << false << true << true << true << Shown::login;
        QTest::addRow("no session, lock still loading")
            << true << false << false << false << false << Shown::login;
        QTest::addRow("session, lock loading")
            << true << true << false << false << false << Shown::lockLoading;
        QTest::addRow("session, PIN, locked")
            << true << true << true << true << true << Shown::pinLock;
        QTest::addRow("session, PIN, unlocked")
            << true << true << true << true << false << Shown::signedIn;
        QTest::addRow("session, no PIN")
            << true << true << true << false << false << Shown::signedIn;
    }
    void gateRules() {
        QFETCH(bool, accountLoaded);
        QFETCH(bool, session);
        QFETCH(bool, lockLoaded);
        QFETCH(bool, pin);
        QFETCH(bool, locked);
        QFETCH(Shown, shown);
        QCOMPARE(shownName(AuthGate::decide(accountLoaded, session, lockLoaded, pin, locked)),
                 shownName(shown));
    }

    // With a stored session and a PIN the gate waits for both loads, whichever ends first, then
    // locks; unlocking shows the main screen without any push or pop.
    void storedSessionAndPinLockThenUnlock_data() {
        QTest::addColumn<bool>("lockFirst");
        QTest::addRow("lock loads first") << true;
        QTest::addRow("account loads first") << false;
    }
    void storedSessionAndPinLockThenUnlock() {
        QFETCH(bool, lockFirst);
        AppWorld world;
        world.storeSession();
        world.storePin(u"2468"_s);
        // Hold back the load that must come second.
        world.secrets.setReadDelay(lockFirst ? u"tavrik.account.access_token"_s
                                             : u"lock_pin_hash"_s,
                                   std::chrono::milliseconds(150));
        TavrikApp& app = world.start();
        QCOMPARE(app.gate().shown(), Shown::accountLoading);
        QVERIFY(world.waitLoaded());
        QTRY_COMPARE(app.gate().shown(), Shown::pinLock);
        QCOMPARE(app.gate().current()->objectName(), u"PinLockScreen"_s);

        QSignalSpy pushes(&app.navigator(), &Navigator::didPush);
        QSignalSpy pops(&app.navigator(), &Navigator::didPop);
        QVERIFY(succeeded(runTask(app.lock().tryUnlockWithPin(u"2468"_s))));
        QTRY_COMPARE(app.gate().shown(), Shown::signedIn);
        QVERIFY(mainScreenOf(app));
        QCOMPARE(pushes.size(), 0);
        QCOMPARE(pops.size(), 0);
    }

    // Sign-out brings the login screen (and takes the pages pushed above with it); the next
    // sign-in starts a fresh main screen on the Connect tab. The binder lives only with the
    // signed-in shell.
    void signOutAndInAgain() {
        AppWorld world;
        world.storeSession();
        TavrikApp& app = world.start();
        QVERIFY(world.waitLoaded());
        QTRY_COMPARE(app.gate().shown(), Shown::signedIn);
        QCOMPARE(app.window().findChildren<AccountConfigBinder*>().size(), 0);
        auto* shell = app.window().findChild<SignedInShell*>();
        QVERIFY(shell);
        QPointer<AccountConfigBinder> binder = &shell->binder();
        mainScreenOf(app)->_onSelectTab(MainScreen::settingsTab);
        QCOMPARE(mainScreenOf(app)->currentTab(), int(MainScreen::settingsTab));
        auto* page = new Page();
        app.navigator().show(page);
        QCOMPARE(app.navigator().routes().size(), 1);

        auto& account = app.providers().get<AccountProvider>();
        runTask(account.logout());
        QTRY_COMPARE(app.gate().shown(), Shown::login);
        QTRY_VERIFY(binder.isNull());
        QTRY_COMPARE(app.navigator().routes().size(), 0);

        QVERIFY(
            succeeded(runTask(account.login(DemoWorld::kEmail, u"en"_s, DemoWorld::kPassword))));
        QTRY_COMPARE(app.gate().shown(), Shown::signedIn);
        QTRY_VERIFY(mainScreenOf(app));
        QCOMPARE(mainScreenOf(app)->currentTab(), int(MainScreen::connectTab));
        QVERIFY(app.window().findChild<SignedInShell*>()->findChild<QWidget*>(u"ConnectScreen"_s));
    }

    // The policy state object, and with it the engine's policy-status poll, waits for the
    // policies view.
    void policyWaitsForItsView() {
        AppWorld world;
        world.storeSession();
        TavrikApp& app = world.start();
        QVERIFY(world.waitLoaded());
        QTRY_COMPARE(app.gate().shown(), Shown::signedIn);
        for (int tab = 0; tab < MainScreen::kTabCount; ++tab) {
            mainScreenOf(app)->_onSelectTab(tab);
        }
        settle();
        QVERIFY(!app.providers().isCreated<PolicyProvider>());
        QCOMPARE(world.engine.engine().callCount("TavrikGetPolicyStatus"), 0);
    }

    // However the window is resized, only the page on screen exists: one page, of the current
    // tab, shown (the whole-window Tab walk finds a control reached twice). Steps: a size ("wide",
    // "narrow"), a tab chosen ("tab 2"), or a slide to a tab that the next step interrupts ("slide
    // 3").
    void onlyThePageOnScreenExists_data() {
        QTest::addColumn<QSize>("start");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("tab");
        const QStringList roundTrip{u"narrow"_s, u"wide"_s};
        QTest::addRow("wide start") << kWide << QStringList() << 0;
        QTest::addRow("narrow start") << kNarrow << QStringList() << 0;
        QTest::addRow("narrowed, then Routes")
            << kWide << QStringList{u"narrow"_s, u"tab 1"_s} << 1;
        QTest::addRow("three round trips") << kWide << roundTrip + roundTrip + roundTrip << 0;
        QStringList eachTab;
        for (const int tab : {1, 2, 3, 0}) {
            eachTab << u"tab %1"_s.arg(tab) << roundTrip;
        }
        QTest::addRow("a round trip on each tab") << kWide << eachTab << 0;
        QStringList eachTabNarrow;
        for (const int tab : {1, 2, 3, 0}) {
            eachTabNarrow << u"tab %1"_s.arg(tab) << u"wide"_s << u"narrow"_s;
        }
        QTest::addRow("a round trip on each tab, narrow first") << kNarrow << eachTabNarrow << 0;
        QTest::addRow("widened during the narrow slide")
            << kNarrow << QStringList{u"slide 3"_s, u"wide"_s} << 3;
        QTest::addRow("narrowed again after a slide cut short")
            << kNarrow << QStringList{u"slide 2"_s, u"wide"_s, u"narrow"_s, u"tab 1"_s} << 1;
    }
    void onlyThePageOnScreenExists() {
        QFETCH(QSize, start);
        QFETCH(QStringList, steps);
        QFETCH(int, tab);
        AppWorld world;
        world.storeSession();
        TavrikApp& app = world.start(start);
        QVERIFY(world.waitLoaded());
        QTRY_COMPARE(app.gate().shown(), Shown::signedIn);
        MainScreen* main = mainScreenOf(app);
        QTRY_VERIFY(main->currentPage() && main->currentPage()->isVisible());
        QWidget& window = app.window();
        for (const QString& step : std::as_const(steps)) {
            if (step == u"wide"_s || step == u"narrow"_s) {
                window.resize(step == u"wide"_s ? kWide : kNarrow);
                QTRY_COMPARE(main->isWide(), step == u"wide"_s);
            } else if (step.startsWith(u"slide "_s)) {
                Motion::setEnabled(true);
                main->_onSelectTab(step.section(u' ', 1).toInt());
                Motion::setEnabled(false);
            } else {
                main->_onSelectTab(step.section(u' ', 1).toInt());
            }
        }
        QCOMPARE(main->currentTab(), tab);
        // A page that left goes at the next turn of the event loop.
        QTRY_COMPARE(tabPages(window).size(), 1);
        const auto [pageTab, page] = tabPages(window).first();
        QCOMPARE(pageTab, tab);
        QCOMPARE(main->currentPage(), page);
        QVERIFY(page->isVisible());
    }

    // The Account tab's badge: the unread count, "999+" above 999, on neither tab without one;
    // in both layouts and both directions it stays clear of the tab's label.
    void badgeShowsTheUnreadCount_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("unread");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("badge");
        for (const auto& [layout, size] :
             {std::pair{"wide", QSize(1280, 800)}, std::pair{"narrow", QSize(420, 860)}}) {
            QTest::addRow("%s, 3", layout) << size << 3 << u"en"_s << u"3"_s;
            QTest::addRow("%s, 0", layout) << size << 0 << u"en"_s << QString();
            QTest::addRow("%s, 999", layout) << size << 999 << u"en"_s << u"999"_s;
            QTest::addRow("%s, 1200", layout) << size << 1200 << u"en"_s << u"999+"_s;
            QTest::addRow("%s, 1200, Persian", layout) << size << 1200 << u"fa"_s << u"999+"_s;
        }
    }
    void badgeShowsTheUnreadCount() {
        QFETCH(QSize, size);
        QFETCH(int, unread);
        QFETCH(QString, language);
        QFETCH(QString, badge);
        AppWorld world;
        world.world.setUnreadCount(unread);
        world.settings.setString(LocaleProvider::kLocaleKey, language);
        world.storeSession();
        TavrikApp& app = world.start(size);
        QVERIFY(world.waitLoaded());
        QTRY_COMPARE(app.gate().shown(), Shown::signedIn);
        MainScreen* main = mainScreenOf(app);
        QTRY_COMPARE(main->isWide(), size.width() >= 720);
        QTRY_COMPARE(main->layoutDirection(),
                     language == u"fa"_s ? Qt::RightToLeft : Qt::LeftToRight);
        auto& support = app.providers().get<SupportProvider>();
        QTRY_COMPARE(support.unreadCount(), qint64(unread));
        NavigationGroup* group =
            main->isWide() ? static_cast<NavigationGroup*>(main->findChild<NavigationRail*>())
                           : main->findChild<BottomNavigationBar*>();
        QVERIFY(group);
        NavigationItem* account = group->destination(MainScreen::accountTab);
        QTRY_COMPARE(account->badge(), badge);
        for (int tab : {0, 1, 3}) {
            QCOMPARE(group->destination(tab)->badge(), QString());
        }
        if (badge.isEmpty()) {
            QCOMPARE(account->badgeRect(), QRect());
            return;
        }
        settle();
        // The label is whole, and neither the badge's place nor its ink comes near its text.
        QCOMPARE(account->shownText(), account->text());
        const QRect label = account->labelRect();
        const QRect pill = account->badgeRect();
        QVERIFY2(!pill.intersects(label),
                 qPrintable(u"badge %1,%2 %3×%4, label %5,%6 %7×%8"_s.arg(
                     QString::number(pill.x()), QString::number(pill.y()),
                     QString::number(pill.width()), QString::number(pill.height()),
                     QString::number(label.x()), QString::number(label.y()),
                     QString::number(label.width()), QString::number(label.height()))));
        QVERIFY(account->rect().contains(pill));
        const QImage image = account->grab().toImage();
        const QColor error = TavrikTheme::of(account).colors.error;
        int inkOnLabel = 0;
        for (int y = label.top(); y <= label.bottom(); ++y) {
            for (int x = label.left(); x <= label.right(); ++x) {
                const QColor pixel = image.pixelColor(x * image.width() / account->width(),
                                                      y * image.height() / account->height());
                if (std::abs(pixel.red() - error.red()) + std::abs(pixel.green() - error.green()) +
                        std::abs(pixel.blue() - error.blue()) <
                    40) {
                    ++inkOnLabel;
                }
            }
        }
        QCOMPARE(inkOnLabel, 0);
        // The badge itself is drawn where it says.
        // (in the round end, before the count's digits).
        const QPoint inside(pill.left() + 3, pill.center().y());
        QCOMPARE(image
                     .pixelColor(inside.x() * image.width() / account->width(),
                                 inside.y() * image.height() / account->height())
                     .rgb(),
                 error.rgb());
    }

    // Arriving at the Account tab asks for the unread count; in the narrow layout a jump from
    // Connect to Settings passes Account on the way.
    void arrivingAtAccountRefreshesTheUnreadCount_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("refreshes");
        QTest::addColumn<bool>("drag");
        QTest::addRow("wide, Account") << QSize(1280, 800) << 2 << true << false;
        QTest::addRow("wide, Routes") << QSize(1280, 800) << 1 << false << false;
        QTest::addRow("wide, Settings") << QSize(1280, 800) << 3 << false << false;
        QTest::addRow("narrow, Settings passes Account") << QSize(420, 860) << 3 << true << false;
        QTest::addRow("narrow, Routes") << QSize(420, 860) << 1 << false << false;
        // One move of the pointer over two and a half pages: Account is passed within it.
        QTest::addRow("narrow, a long drag over Account") << QSize(420, 860) << 3 << true << true;
    }
    void arrivingAtAccountRefreshesTheUnreadCount() {
        QFETCH(QSize, size);
        QFETCH(int, target);
        QFETCH(bool, refreshes);
        QFETCH(bool, drag);
        Motion::setEnabled(true);
        AppWorld world;
        world.storeSession();
        TavrikApp& app = world.start(size);
        QVERIFY(world.waitLoaded());
        QTRY_COMPARE(app.gate().shown(), Shown::signedIn);
        MainScreen* main = mainScreenOf(app);
        // The first count of the sign-in arrives before the tab changes.
        QTRY_VERIFY(world.world.server().requestsTo("/v1/support/unread-count").size() >= 1);
        settle();
        const auto before = world.world.server().requestsTo("/v1/support/unread-count").size();
        if (drag) {
            auto* pager = main->findChild<QWidget*>(u"main-pager"_s);
            QVERIFY(pager);
            const QPoint from(pager->width() - 5, pager->height() / 2);
            QTest::mousePress(pager, Qt::LeftButton, {}, from);
            QTest::mouseMove(pager, from - QPoint(pager->width() * 5 / 2, 0));
            QTest::mouseRelease(pager, Qt::LeftButton, {},
                                from - QPoint(pager->width() * 5 / 2, 0));
        } else {
            main->_onSelectTab(target);
        }
        QTRY_COMPARE(main->currentTab(), target);
        const auto counts = [&] {
            return world.world.server().requestsTo("/v1/support/unread-count").size();
        };
        if (refreshes) {
            // A slow machine draws the slide in fewer, later frames.
            QTRY_VERIFY(counts() > before);
        } else {
            // The slide's whole length and more.
            settle(std::chrono::milliseconds(400));
            QCOMPARE(counts(), before);
        }
        Motion::setEnabled(false);
    }

    // The narrow window's pager under the pointer: while it drags, the page on screen moves with
    // it and the next page comes in from the side the pointer leaves (from the left in a
    // right-to-left window, where the tabs run leftward); let go past a quarter of the width,
    // it goes on to the tab it drew in, short of it back. Before the first tab there is none.
    void draggingThePagerFollowsThePointer_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("from");
        QTest::addColumn<double>("share"); // of the pager's width, to the right
        QTest::addColumn<bool>("follows");
        QTest::addColumn<int>("tab");
        QTest::addRow("left to right, a swipe to the left: the next tab")
            << u"en"_s << 0 << -0.4 << true << 1;
        QTest::addRow("left to right, a short drag: back") << u"en"_s << 0 << -0.15 << true << 0;
        QTest::addRow("left to right, a swipe to the right: the tab before")
            << u"en"_s << 2 << 0.4 << true << 1;
        QTest::addRow("right to left, a swipe to the right: the next tab")
            << u"fa"_s << 0 << 0.4 << true << 1;
        QTest::addRow("right to left, a short drag: back") << u"fa"_s << 0 << 0.15 << true << 0;
        QTest::addRow("right to left, a swipe to the left: the tab before")
            << u"fa"_s << 2 << -0.4 << true << 1;
        QTest::addRow("right to left, a swipe to the left on the first tab: none")
            << u"fa"_s << 0 << -0.4 << false << 0;
    }
    void draggingThePagerFollowsThePointer() {
        QFETCH(QString, language);
        QFETCH(int, from);
        QFETCH(double, share);
        QFETCH(bool, follows);
        QFETCH(int, tab);
        AppWorld world;
        world.storeSession();
        world.settings.setString(LocaleProvider::kLocaleKey, language);
        TavrikApp& app = world.start(kNarrow);
        QVERIFY(world.waitLoaded());
        QTRY_COMPARE(app.gate().shown(), Shown::signedIn);
        MainScreen* main = mainScreenOf(app);
        QTRY_COMPARE(main->layoutDirection(),
                     language == u"fa"_s ? Qt::RightToLeft : Qt::LeftToRight);
        main->_onSelectTab(from);
        auto* pager = main->findChild<TabPager*>(u"main-pager"_s);
        QVERIFY(pager);
        QTRY_VERIFY(pager->pageWidget(from) && pager->pageWidget(from)->isVisible() &&
                    pager->pageWidget(from)->x() == 0);

        const int moved = int(std::lround(share * pager->width()));
        const QPoint start(pager->width() / 2, pager->height() / 2);
        QTest::mousePress(pager, Qt::LeftButton, {}, start);
        QTest::mouseMove(pager, start + QPoint(moved, 0));
        QWidget* page = pager->pageWidget(from);
        QVERIFY(page);
        QCOMPARE(page->x(), follows ? moved : 0);
        if (follows) {
            // The neighbour on the side the pointer uncovers, edge to edge with the page.
            const bool towardNext = (moved < 0) == (language == u"en"_s);
            QWidget* neighbour = pager->pageWidget(towardNext ? from + 1 : from - 1);
            QVERIFY(neighbour);
            QVERIFY(neighbour->isVisible());
            QCOMPARE(neighbour->x(), moved < 0 ? moved + pager->width() : moved - pager->width());
        }
        QTest::mouseRelease(pager, Qt::LeftButton, {}, start + QPoint(moved, 0));
        QTRY_COMPARE(main->currentTab(), tab);
        QTRY_VERIFY(pager->pageWidget(tab) && pager->pageWidget(tab)->x() == 0);
    }

    void errorLabels_data() {
        QTest::addColumn<std::optional<QString>>("error");
        QTest::addColumn<QString>("expected");
        const auto en = AppLocalizations::delegate.load(QLocale(u"en"_s));
        QTest::addRow("no network permission")
            << std::optional(u"no_network_permission"_s) << en->noNetworkPermission();
        QTest::addRow("biometric cancelled")
            << std::optional(u"biometric_required_canceled"_s) << en->biometricRequiredCanceled();
        QTest::addRow("another text, unchanged")
            << std::optional(u"TLS handshake failed"_s) << u"TLS handshake failed"_s;
        QTest::addRow("no text") << std::optional<QString>() << en->statusError();
    }
    void errorLabels() {
        QFETCH(std::optional<QString>, error);
        QFETCH(QString, expected);
        const auto en = AppLocalizations::delegate.load(QLocale(u"en"_s));
        QCOMPARE(ConnectionStatusBar::errorLabel(error, *en), expected);
    }

    // The strip shows over the three other tabs while the tunnel is connecting, disconnecting or in
    // error, and never over the Connect tab.
    void stripShowsWhereAndWhileNeeded_data() {
        QTest::addColumn<TunnelState>("state");
        QTest::addColumn<bool>("needed");
        QTest::addRow("disconnected") << TunnelState::disconnected << false;
        QTest::addRow("connecting") << TunnelState::connecting << true;
        QTest::addRow("connected") << TunnelState::connected << false;
        QTest::addRow("disconnecting") << TunnelState::disconnecting << true;
        QTest::addRow("error") << TunnelState::error << true;
    }
    void stripShowsWhereAndWhileNeeded() {
        QFETCH(TunnelState, state);
        QFETCH(bool, needed);
        QVERIFY(!MainScreen::showsStatusStrip(MainScreen::connectTab, state));
        for (const int tab :
             {MainScreen::routesTab, MainScreen::accountTab, MainScreen::settingsTab}) {
            QCOMPARE(MainScreen::showsStatusStrip(tab, state), needed);
        }
    }

    // On the Settings tab: the amber strip while connecting, whose cancel stops the engine; the
    // error strip with retry, which starts it again; a tap on the strip goes back to Connect,
    // where the strip never shows.
    void stripFollowsTheTunnel() {
        AppWorld world;
        world.storeSession();
        TavrikApp& app = world.start();
        QVERIFY(world.waitLoaded());
        QTRY_COMPARE(app.gate().shown(), Shown::signedIn);
        TunnelProvider& tunnel = app.tunnel();
        QTRY_VERIFY(!tunnel.configs().empty());
        MainScreen* main = mainScreenOf(app);
        main->_onSelectTab(MainScreen::settingsTab);
        auto* strip = main->findChild<ConnectionStatusBar*>();
        QVERIFY(strip);
        QVERIFY(!strip->isVisible());
        const auto en = AppLocalizations::delegate.load(QLocale(u"en"_s));

        StandInEngine& engine = world.engine.engine();
        // Far beyond the start limit, so the start always times out rather than racing it; the
        // cancel (a disconnect) waits for that.
        engine.setDelay("TavrikStartDesktopVPN", 60000);
        RunningTask<void> connecting(tunnel.connect());
        QTRY_COMPARE(tunnel.state(), TunnelState::connecting);
        QTRY_VERIFY(strip->isVisible());
        auto* label = strip->findChild<QLabel*>(u"connection-status-label"_s);
        // The demo world's servers are "127.0.0.N:port": named by the address alone.
        const QString server =
            tunnel.configs()[static_cast<size_t>(tunnel.activeIndex())].server().section(u':', 0,
                                                                                         0);
        QCOMPARE(label->toolTip(), en->connecting() + u" · "_s + server);
        auto* action = strip->findChild<QPushButton*>(u"connection-status-action"_s);
        QCOMPARE(action->text(), en->cancel());
        const int stopsBefore = engine.callCount("TavrikStopTunnel");
        QTest::mouseClick(action, Qt::LeftButton);
        QTRY_VERIFY(engine.callCount("TavrikStopTunnel") > stopsBefore);
        connecting.wait();
        QTRY_COMPARE(tunnel.state(), TunnelState::disconnected);
        QTRY_VERIFY(!strip->isVisible());
        // The timed-out start comes up in the engine after the stop; the client stops it again.
        // Only then is the engine idle for the next start, whose failure must stay shown.
        engine.setDelay("TavrikStartDesktopVPN", 0);
        engine.releaseDelays();
        QTRY_COMPARE(engine.callCount("TavrikStopTunnel"), stopsBefore + 2);

        engine.setResult("TavrikStartDesktopVPN", QByteArray("no_network_permission"));
        runTask(tunnel.connect());
        QCOMPARE(tunnel.state(), TunnelState::error);
        QTRY_VERIFY(strip->isVisible());
        QCOMPARE(label->toolTip(), en->noNetworkPermission());
        QCOMPARE(action->text(), en->retry());
        engine.setResult("TavrikStartDesktopVPN", std::nullopt);
        const int startsBefore = engine.callCount("TavrikStartDesktopVPN");
        QTest::mouseClick(action, Qt::LeftButton);
        QTRY_VERIFY(engine.callCount("TavrikStartDesktopVPN") > startsBefore);
        QTRY_COMPARE(tunnel.state(), TunnelState::connected);
        QTRY_VERIFY(!strip->isVisible());

        runTask(tunnel.disconnect());
        engine.queueResult("TavrikStartDesktopVPN", "refused");
        runTask(tunnel.connect());
        QTRY_VERIFY(strip->isVisible());
        QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(4, 4));
        QCOMPARE(main->currentTab(), int(MainScreen::connectTab));
        QTRY_VERIFY(!strip->isVisible());
    }

    // A text longer than the strip is cut with an ellipsis to the room the label has at the
    // moment: after a language change has widened the button beside it ("Повторить") while the
    // strip kept its width (the narrow window's, which no rail's labels change), and after the
    // window was resized.
    void stripLabelIsCutToTheRoomItGets_data() {
        QTest::addColumn<QString>("change");
        QTest::addRow("Russian") << u"ru"_s;
        QTest::addRow("Persian") << u"fa"_s;
        QTest::addRow("narrowed") << u"narrowed"_s;
    }
    void stripLabelIsCutToTheRoomItGets() {
        QFETCH(QString, change);
        AppWorld world;
        world.storeSession();
        TavrikApp& app = world.start(kNarrow);
        QVERIFY(world.waitLoaded());
        QTRY_COMPARE(app.gate().shown(), Shown::signedIn);
        TunnelProvider& tunnel = app.tunnel();
        QTRY_VERIFY(!tunnel.configs().empty());
        MainScreen* main = mainScreenOf(app);
        main->_onSelectTab(MainScreen::settingsTab);
        const QString error = u"the engine could not open the tunnel adapter "_s.repeated(6);
        world.engine.engine().setResult("TavrikStartDesktopVPN", error.toUtf8());
        runTask(tunnel.connect());
        QCOMPARE(tunnel.state(), TunnelState::error);
        auto* strip = main->findChild<ConnectionStatusBar*>();
        QTRY_VERIFY(strip && strip->isVisible());
        auto* label = strip->findChild<QLabel*>(u"connection-status-label"_s);
        auto* action = strip->findChild<QPushButton*>(u"connection-status-action"_s);
        const auto cutToItsRoom = [label] {
            const QFontMetrics metrics = label->fontMetrics();
            return label->text() ==
                       metrics.elidedText(label->toolTip(), Qt::ElideRight, label->width()) &&
                   metrics.horizontalAdvance(label->text()) <= label->width();
        };
        QTRY_VERIFY(cutToItsRoom());
        QVERIFY(label->text().endsWith(u'…'));

        const int buttonBefore = action->width();
        if (change == u"narrowed"_s) {
            const int before = strip->width();
            app.window().resize(370, 860);
            QTRY_VERIFY(strip->width() < before);
        } else {
            app.providers().get<LocaleProvider>().setLocale(change);
            QTRY_COMPARE(AppLocalizations::of(main)->localeName(), change);
            const auto t = AppLocalizations::delegate.load(QLocale(change));
            QTRY_COMPARE(action->text(), t->retry());
            QTRY_VERIFY(action->width() > buttonBefore);
        }
        settle(std::chrono::milliseconds(100));
        QVERIFY2(cutToItsRoom(),
                 qPrintable(u"\"%1\" in %2 px"_s.arg(label->text()).arg(label->width())));
        QVERIFY(label->text().endsWith(u'…'));
        QCOMPARE(label->toolTip(),
                 ConnectionStatusBar::errorLabel(tunnel.error(), *AppLocalizations::of(main)));
    }

    // In error on the Connect tab the strip stays off through whatever restyles or rebuilds the
    // window, and still comes up over another tab.
    void stripNeverShowsOverTheConnectTab_data() {
        QTest::addColumn<QString>("change");
        QTest::addRow("dark chosen") << u"dark"_s;
        QTest::addRow("the system turns dark") << u"system dark"_s;
        QTest::addRow("another language") << u"ru"_s;
        QTest::addRow("Persian") << u"fa"_s;
        QTest::addRow("narrowed") << u"narrow"_s;
    }
    void stripNeverShowsOverTheConnectTab() {
        QFETCH(QString, change);
        AppWorld world;
        world.themeRegistry.value = 1;
        world.storeSession();
        TavrikApp& app = world.start();
        QVERIFY(world.waitLoaded());
        QTRY_COMPARE(app.gate().shown(), Shown::signedIn);
        TunnelProvider& tunnel = app.tunnel();
        QTRY_VERIFY(!tunnel.configs().empty());
        MainScreen* main = mainScreenOf(app);
        QTRY_VERIFY(main->currentPage());
        world.engine.engine().setResult("TavrikStartDesktopVPN", QByteArray("refused"));
        runTask(tunnel.connect());
        QCOMPARE(tunnel.state(), TunnelState::error);
        auto* strip = main->findChild<ConnectionStatusBar*>();
        QVERIFY(strip);
        settle();
        QVERIFY(!strip->isVisible());

        const bool wasDark = TavrikTheme::of(main).isDark();
        if (change == u"dark"_s) {
            app.providers().get<ThemeProvider>().setMode(ThemeMode::dark);
        } else if (change == u"system dark"_s) {
            world.themeRegistry.value = 0;
        } else if (change == u"narrow"_s) {
            app.window().resize(420, 860);
            QTRY_VERIFY(!main->isWide());
        } else {
            app.providers().get<LocaleProvider>().setLocale(change);
            QTRY_COMPARE(AppLocalizations::of(main)->localeName(), change);
        }
        if (change.contains(u"dark"_s)) {
            QTRY_VERIFY(TavrikTheme::of(main).isDark() && !wasDark);
        }
        settle(std::chrono::milliseconds(100));
        QCOMPARE(main->currentTab(), int(MainScreen::connectTab));
        QVERIFY(!strip->isVisible());

        main->_onSelectTab(MainScreen::settingsTab);
        QTRY_VERIFY(strip->isVisible());
        main->_onSelectTab(MainScreen::connectTab);
        QVERIFY(!strip->isVisible());
    }

    // A new language re-sends the five notification texts and the biometric prompt.
    void languageChangeResendsTheConnectionTexts() {
        AppWorld world;
        world.storeSession();
        TavrikApp& app = world.start();
        QVERIFY(world.waitLoaded());
        QTRY_COMPARE(app.gate().shown(), Shown::signedIn);
        TunnelProvider& tunnel = app.tunnel();
        const auto en = AppLocalizations::delegate.load(QLocale(u"en"_s));
        QTRY_COMPARE(tunnel.vpnNotificationTexts().value(u"text_connecting"_s), en->connecting());
        QCOMPARE(tunnel.biometricConnectReason(), en->biometricConnectReason());

        app.providers().get<LocaleProvider>().setLocale(u"ru"_s);
        const auto ru = AppLocalizations::delegate.load(QLocale(u"ru"_s));
        QTRY_COMPARE(tunnel.vpnNotificationTexts().value(u"text_connecting"_s), ru->connecting());
        QMap<QString, QString> expected;
        expected.insert(u"text_connecting"_s, ru->connecting());
        expected.insert(u"text_connected"_s, ru->connected());
        expected.insert(u"text_killswitch_off"_s, ru->killSwitchNotificationOff());
        expected.insert(u"text_killswitch_on"_s, ru->killSwitchNotificationOn());
        expected.insert(u"text_disconnect"_s, ru->disconnect());
        QCOMPARE(tunnel.vpnNotificationTexts(), expected);
        QCOMPARE(tunnel.biometricConnectReason(), ru->biometricConnectReason());
        QCOMPARE(app.window().layoutDirection(), Qt::LeftToRight);
        app.providers().get<LocaleProvider>().setLocale(u"fa"_s);
        QTRY_COMPARE(app.window().layoutDirection(), Qt::RightToLeft);
    }

    // A change of language reaches every view once: each text binding and each view's own
    // handling runs once per change, however deep the view sits, and no later pass repeats it
    // (installing or removing Qt's own translations announces a change of its own).
    void languageChangeReachesEachViewOnce_data() {
        QTest::addColumn<QStringList>("languages");
        QTest::addRow("en to ru (a Qt translation installed)") << QStringList{u"ru"_s};
        QTest::addRow("ru to fa (one replaced)") << QStringList{u"ru"_s, u"fa"_s};
        QTest::addRow("fa to en (removed)") << QStringList{u"fa"_s, u"en"_s};
    }
    void languageChangeReachesEachViewOnce() {
        QFETCH(QStringList, languages);
        AppWorld world;
        world.storeSession();
        TavrikApp& app = world.start();
        QVERIFY(world.waitLoaded());
        QTRY_COMPARE(app.gate().shown(), Shown::signedIn);
        LocaleProvider& locale = app.providers().get<LocaleProvider>();
        for (qsizetype i = 0; i + 1 < languages.size(); ++i) {
            locale.setLocale(languages[i]);
        }
        QTest::qWait(50);

        // The deepest view of the window, and one just below it.
        QWidget* deepest = nullptr;
        int deepestDepth = 0;
        for (QWidget* widget : app.window().findChildren<QWidget*>()) {
            int depth = 0;
            for (QWidget* up = widget; up && up != &app.window(); up = up->parentWidget()) {
                ++depth;
            }
            if (depth > deepestDepth) {
                deepest = widget;
                deepestDepth = depth;
            }
        }
        QVERIFY(deepest && deepestDepth > 3);
        QWidget* top = deepest;
        while (top->parentWidget() != &app.window()) {
            top = top->parentWidget();
        }
        struct Counter : QObject {
            int changes = 0;
            bool eventFilter(QObject*, QEvent* event) override {
                changes += event->type() == QEvent::LanguageChange;
                return false;
            }
        };
        Counter deep;
        Counter high;
        deepest->installEventFilter(&deep);
        top->installEventFilter(&high);

        locale.setLocale(languages.last());
        QTRY_COMPARE(app.window().layoutDirection(),
                     languages.last() == u"fa"_s ? Qt::RightToLeft : Qt::LeftToRight);
        QTest::qWait(100);
        QCOMPARE(high.changes, 1);
        QCOMPARE(deep.changes, 1);
    }

    // With the mode "system" and the system's setting unreadable, the window takes the platform's
    // own look; once the setting reads, the window follows it.
    void systemModeFollowsThePlatformUntilTheSettingReads_data() {
        QTest::addColumn<bool>("platformDark");
        QTest::addColumn<int>("setting");
        QTest::addRow("platform dark, then the setting light") << true << 1;
        QTest::addRow("platform light, then the setting dark") << false << 0;
    }
    void systemModeFollowsThePlatformUntilTheSettingReads() {
        QFETCH(bool, platformDark);
        QFETCH(int, setting);
        AppWorld world;
        world.platformDark = platformDark;
        TavrikApp& app = world.start();
        QVERIFY(world.waitLoaded());
        auto& theme = app.providers().get<ThemeProvider>();
        QCOMPARE(theme.mode(), ThemeMode::system);
        QVERIFY(!theme.systemBrightness());
        settle(std::chrono::milliseconds(100));
        QCOMPARE(TavrikTheme::of(&app.gate()).isDark(), platformDark);
        QCOMPARE(QApplication::palette().color(QPalette::Window),
                 TavrikTheme::of(&app.gate()).palette().color(QPalette::Window));
        world.themeRegistry.value = setting;
        QTRY_COMPARE(TavrikTheme::of(&app.gate()).isDark(), setting == 0);
    }

    // The platform's animation setting, followed while the client runs, both ways and from
    // either start: with animations off a tab comes at once in the narrow pager, with them on it
    // slides in.
    void thePlatformsAnimationSettingIsFollowed_data() {
        addAnswerTimingColumn();
        QTest::addColumn<bool>("atStart");
        addAnswerTimingRows([](auto row) {
            row("started with animations off") << false;
            row("started with animations on") << true;
        });
    }
    void thePlatformsAnimationSettingIsFollowed() {
        QFETCH(AnswerTiming, timing);
        QFETCH(bool, atStart);
        AppWorld world;
        world.setAnswerTiming(timing);
        world.motion.setAnimationsEnabled(atStart);
        Motion::setEnabled(true);
        world.storeSession();
        TavrikApp& app = world.start(kNarrow);
        QVERIFY(world.waitLoaded());
        QTRY_COMPARE(app.gate().shown(), Shown::signedIn);
        MainScreen* main = mainScreenOf(app);
        QTRY_VERIFY(main->currentPage());
        // Each turn goes to the other end of the pager: Settings, then Connect.
        int tab = MainScreen::connectTab;
        const auto turn = [&](bool animated) {
            tab = tab == MainScreen::connectTab ? MainScreen::settingsTab : MainScreen::connectTab;
            main->_onSelectTab(tab);
            if (animated) {
                // On its way: the page it heads for is not at rest yet.
                QVERIFY(!main->currentPage());
            } else {
                QVERIFY(main->currentPage() == main->findChild<TabPager*>()->pageWidget(tab));
            }
            QTRY_VERIFY(tab == MainScreen::connectTab
                            ? qobject_cast<ConnectScreen*>(main->currentPage()) != nullptr
                            : qobject_cast<AppSettingsScreen*>(main->currentPage()) != nullptr);
        };
        QTRY_COMPARE(Motion::enabled(), atStart);
        turn(atStart);
        for (const bool animated : {!atStart, atStart, !atStart}) {
            world.motion.setAnimationsEnabled(animated);
            QTRY_COMPARE(Motion::enabled(), animated);
            turn(animated);
        }
        Motion::setEnabled(false);
    }

    // A theme chosen while the window shows a scrolled page of wrapped titles and themed texts
    // ends drawn exactly as the window started in that theme, to the pixel: no palette left over
    // from the old theme, no layout made at the widths of a pass on the way.
    void liveThemeChangeEndsAsAFreshStart_data() {
        QTest::addColumn<QString>("language");
        QTest::addRow("English") << u"en"_s;
        QTest::addRow("Persian") << u"fa"_s;
    }
    void liveThemeChangeEndsAsAFreshStart() {
        QFETCH(QString, language);
        // The settings tab as drawn once the window has come to rest, started dark; then started
        // light and turned dark, looked at until its cross-fade and the layouts it asked for are
        // over (a slow, sanitized build may still be laying out or fading when a fixed wait ends).
        QImage fresh;
        const auto settingsTab = [&](const QString& theme) {
            AppWorld world;
            world.settings.setString(u"theme_mode"_s, theme);
            world.storeSession();
            TavrikApp& app = world.start();
            app.providers().get<LocaleProvider>().setLocale(language);
            QVERIFY(world.waitLoaded());
            QTRY_COMPARE(app.gate().shown(), Shown::signedIn);
            MainScreen* main = mainScreenOf(app);
            QTRY_VERIFY(main->currentPage());
            QCOMPARE(AppLocalizations::of(main)->localeName(), language);
            main->_onSelectTab(MainScreen::settingsTab);
            QTRY_VERIFY(main->findChild<AppSettingsScreen*>());
            if (theme == u"dark"_s) {
                fresh = restingPicture(app);
                return;
            }
            app.providers().get<ThemeProvider>().setMode(ThemeMode::dark);
            QTRY_VERIFY(TavrikTheme::of(main).isDark());
            QTRY_VERIFY_WITH_TIMEOUT(app.window().grab().toImage() == fresh, 60000);
        };
        settingsTab(u"dark"_s);
        QVERIFY2(!fresh.isNull(), "the window started dark never came to rest");
        settingsTab(u"light"_s);
    }

    // A stored "light" with the system dark: the window ends up light, and the title bar with it.
    void shellFollowsTheThemeChoice() {
        AppWorld world;
        world.settings.setString(u"theme_mode"_s, u"light"_s);
        world.themeRegistry.value = 0;
        TavrikApp& app = world.start();
        QTRY_VERIFY(!TavrikTheme::of(&app.gate()).isDark());
        world.settings.remove(u"theme_mode"_s);
        app.providers().get<ThemeProvider>().setMode(ThemeMode::system);
        QTRY_VERIFY(TavrikTheme::of(&app.gate()).isDark());
    }
};

QTEST_MAIN(AppShellTest)
#include "tst_app_shell.moc"
