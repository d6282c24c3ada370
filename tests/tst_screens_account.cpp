// The Account tab as a user meets it on the real window: who is signed in, the tiles and the
// pages they open, the legal links, the account actions, and the devices and sessions lists.

#include "app/auth_gate.h"
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_delegate.h"
#include "screens/account/account_actions_card.h"
#include "screens/account/account_screen.h"
#include "screens/account/devices_screen.h"
#include "screens/account/legal_links_card.h"
#include "screens/account/sessions_screen.h"
#include "screens/shell/main_screen.h"
#include "services/account/account_provider.h"
#include "services/account/records/me_response.h"
#include "services/appearance/locale_provider.h"
#include "services/brand/brand_provider.h"
#include "services/lock/lock_provider.h"
#include "services/support/support_provider.h"
#include "services/tunnel/tunnel_provider.h"
#include "support/accessibility_listener.h"
#include "support/app_world.h"
#include "support/entry_list_keys.h"
#include "support/ink_columns.h"
#include "support/message_fixture.h"
#include "support/run_task.h"
#include "support/scoped_head_timeout.h"
#include "toolkit/count_badge.h"
#include "toolkit/entry_list_view.h"
#include "toolkit/icon_button.h"
#include "toolkit/list_row.h"
#include "toolkit/message_host.h"
#include "toolkit/navigator.h"
#include "toolkit/pending_load_view.h"
#include "toolkit/providers.h"
#include "toolkit/status_view.h"
#include "util/account_profile.h"
#include "util/qr_links.h"
#include "util/relative_time.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

using namespace Qt::StringLiterals;
using Json = nlohmann::json;

// FakeResponse and nlohmann::json are used as column types by the tables of the load-failure and
// legal-link tests, and QTest can only store types known to QVariant. Both declarations must come
// before the first addColumn or QFETCH that uses them.
Q_DECLARE_METATYPE(nlohmann::json)
Q_DECLARE_METATYPE(FakeResponse)

namespace {

// The client signed in on the demo world, on the Account tab.
class AccountWorld {
public:
    // Writes the language into the settings now, because the client starts only in open(). An
    // empty language writes nothing and leaves the choice to the client. Between this constructor
    // and open() a test can still set up the server, the settings and the demo world.
    explicit AccountWorld(QSize size = QSize(1280, 800), const QString& language = {})
        : _size(size) {
        if (!language.isEmpty()) {
            world.settings.setString(LocaleProvider::kLocaleKey, language);
        }
    }

    // Starts (with a stored session unless told otherwise), waits for the signed-in window and
    // opens the tab; false when it never came.
    bool open(bool signedIn = true) {
        // The session has to be stored before the client starts. Then come the waits: loading, the
        // gate at signed in, the tab visible. With `signedIn` false it returns true as soon as
        // loading is done and opens no tab, so screen() and inScreen() are not to be used after
        // that. Failures are returned as false, for the caller to wrap in QVERIFY.
        if (signedIn) {
            world.storeSession();
        }
        _app = &world.start(_size);
        if (!world.waitLoaded()) {
            return false;
        }
        if (!signedIn) {
            return true;
        }
        if (!QTest::qWaitFor([this] { return _app->gate().shown() == AuthGate::Shown::signedIn; },
                             5000)) {
            return false;
        }
        auto* main = _app->window().findChild<MainScreen*>();
        if (!main) {
            return false;
        }
        // Switches the tab by a direct call, without a click on the rail, which works at narrow
        // window sizes as well. The wait asks first whether the screen exists, since findChild
        // gives null until it has been built.
        main->_onSelectTab(MainScreen::accountTab);
        return QTest::qWaitFor([this] { return screen() && screen()->isVisible(); }, 2000);
    }

    // The accessors that go through `_app` need open() to have been called, as the pointer is null
    // until then. server() and `world` can be used from the start. screen() and top() look up the
    // present object at each call, so a pointer kept from an earlier call may be out of date once
    // the window has changed.
    TavrikApp& app() { return *_app; }
    AccountProvider& account() { return _app->providers().get<AccountProvider>(); }
    AccountScreen* screen() { return _app->window().findChild<AccountScreen*>(); }
    // The texts of the window's own language, so expectations written with t() follow the language
    // under test. Where there is no window, as in profileRules, english() is used.
    const AppLocalizations& t() { return *AppLocalizations::of(&_app->window()); }
    Route* top() { return _app->navigator().top(); }
    QString message() { return _app->messages().currentText(); }
    FakeControlPlane& server() { return world.world.server(); }
    int requestsTo(const QByteArray& path, const QByteArray& method = {}) {
        return int(server().requestsTo(path, method).size());
    }

    // Connects, and holds the disconnect a sign-out starts with until letGoOfTheDisconnect.
    bool holdTheSignOutsDisconnect() {
        // Needs open() first, and a configuration before it can connect. The delay is set once the
        // tunnel is up, so connecting is not affected. At 60000 ms it is far longer than the waits
        // of these tests, so a sign-out stays in progress until letGoOfTheDisconnect, and its
        // in-between state can be examined without a race.
        TunnelProvider& tunnel = app().tunnel();
        if (!QTest::qWaitFor([&] { return !tunnel.configs().empty(); })) {
            return false;
        }
        runTask(tunnel.connect());
        if (!QTest::qWaitFor([&] { return tunnel.state() == TunnelState::connected; })) {
            return false;
        }
        world.engine.engine().setDelay("TavrikStopTunnel", 60000);
        return true;
    }
    void letGoOfTheDisconnect() {
        // Lets the held call finish first, then sets the delay to 0 so that a later stop is not
        // held again.
        world.engine.engine().releaseDelays();
        world.engine.engine().setDelay("TavrikStopTunnel", 0);
    }

    // Gives null when the screen has no such child of that type. Most tests use the result
    // directly, so a renamed object stops them at once; pass it to click() where a reported
    // failure is wanted.
    template <typename T = QWidget> T* inScreen(const QString& name) {
        return screen()->findChild<T*>(name);
    }
    template <typename T = QWidget> T* onTop(const QString& name) {
        return top()->findChild<T*>(name);
    }

    // Answers the confirmation dialog on top.
    bool answer(bool yes) {
        // The dialog may open a little after the action that asks for it, so it is waited for, up
        // to 2 seconds. If another route is on top by then, nothing is clicked and the answer is
        // false. It returns a bool because a QVERIFY in here would leave just this helper, not the
        // test that called it.
        if (!QTest::qWaitFor([this] { return top()->objectName() == u"confirm-dialog"_s; }, 2000)) {
            return false;
        }
        auto* button = onTop<QPushButton>(yes ? u"dialog-confirm"_s : u"dialog-cancel"_s);
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    }

    AppWorld world;

private:
    QSize _size;
    TavrikApp* _app = nullptr;
};

// Returns void because QVERIFY leaves the function with a plain `return`. A failed check is
// recorded against the running test, and control goes back to the caller. The visibility check
// matters because QTest sends its events straight to the widget it is given.
void click(QWidget* widget) {
    QVERIFY(widget);
    QVERIFY(widget->isVisible());
    QTest::mouseClick(widget, Qt::LeftButton);
}

// A click on the button at the end of `row`.
void clickAction(EntryListView* list, int row) {
    // The click goes to the list itself, at the centre of the rectangle that the list reports for
    // the row's button, so no button widget has to be found. An empty rectangle means there is
    // nothing to click and fails the check before the click.
    QVERIFY(list && list->isVisible());
    const QRect button = list->actionRect(row);
    QVERIFY(!button.isEmpty());
    QTest::mouseClick(list, Qt::LeftButton, {}, button.center());
}

// The answer to GET /v1/me with a fixed plan, "pro", and 3 devices, the values profileHeader
// expects. An empty e-mail or number is sent as an empty string and not left out. The keys for the
// login methods are absent; loginMethods adds them itself.
Json meRecord(const QString& email, const QString& number) {
    return {{"account_id", "acc-1"},
            {"account_number", number.toStdString()},
            {"email", email.toStdString()},
            {"plan", "pro"},
            {"device_count", 3}};
}

// For expectations made without a window. The catalogue is loaded once and kept, so references to
// its texts' owner stay valid.
const AppLocalizations& english() {
    static const auto catalogue = AppLocalizations::delegate.load(QLocale(u"en"_s));
    return *catalogue;
}

// Measures from the clock of the test world and not from the computer's, so the expected text does
// not depend on the day the test runs.
QString deviceTime(AccountWorld& a, const Clock::WallTime& time) {
    return humanDelta(a.t(), time, a.world.clock.wallNow());
}

} // namespace

class ScreensAccountTest : public QObject {
    Q_OBJECT

private slots:
    // --- the screen ------------------------------------------------------------------------------

    // What the tab shows of the record: the name line's choice, dashes without a record, and the
    // two blocks that show only for what the record holds.
    void profileRules_data() {
        QTest::addColumn<bool>("record");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("name"); // "label" for the account number's label
        QTest::addColumn<QString>("plan");
        QTest::addColumn<bool>("methods");
        QTest::addRow("no record yet")
            << false << QString() << QString() << QString() << u"—"_s << u"—"_s << false;
        QTest::addRow("e-mail and number") << true << u"ana@example.org"_s << u"1234"_s << QString()
                                           << u"ana@example.org"_s << u"pro"_s << false;
        QTest::addRow("number only")
            << true << QString() << u"1234"_s << QString() << u"label"_s << u"pro"_s << false;
        QTest::addRow("neither") << true << QString() << QString() << QString() << u"—"_s
                                 << u"pro"_s << false;
        QTest::addRow("another provider only")
            << true << u"ana@example.org"_s << QString() << u"apple"_s << u"ana@example.org"_s
            << u"pro"_s << true;
    }
    void profileRules() {
        QFETCH(bool, record);
        QFETCH(QString, email);
        QFETCH(QString, number);
        QFETCH(QString, provider);
        QFETCH(QString, name);
        QFETCH(QString, plan);
        QFETCH(bool, methods);
        const AppLocalizations& t = english();
        // Stays empty for the "no record yet" row, which is how the dashes and the count of 0 come
        // about. Of the fields about login methods just the provider is set, so in this table it
        // alone turns the login-methods block on: "apple" gives true, an empty provider false.
        std::optional<MeResponse> me;
        if (record) {
            me = MeResponse{};
            me->email = email;
            me->accountNumber = number;
            me->oauthProvider = provider;
            me->plan = u"pro"_s;
            me->deviceCount = 3;
        }
        const AccountProfile profile = accountProfile(me, t);
        // The expected name is the given text, except for the marker "label", which stands for the
        // catalogue's label made from the number. The e-mail wins over the number, as the row with
        // both shows.
        QCOMPARE(profile.name, name == u"label"_s ? t.accAccountLabel(number) : name);
        QCOMPARE(profile.plan, plan);
        QCOMPARE(profile.deviceCount, record ? 3 : 0);
        QCOMPARE(profile.number, number);
        QCOMPARE(profile.showsLoginMethods, methods);
    }

    void profileHeader_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("number");
        QTest::addRow("e-mail and number") << u"ana@example.org"_s << u"1234-5678"_s;
        QTest::addRow("number only") << QString() << u"1234-5678"_s;
        QTest::addRow("e-mail only") << u"ana@example.org"_s << QString();
    }
    void profileHeader() {
        QFETCH(QString, email);
        QFETCH(QString, number);
        AccountWorld a;
        // The answer must be in place before open(), because the client asks for the record while
        // it starts. The same holds for the other tests that set up /v1/me.
        a.server().on("GET", "/v1/me", FakeResponse::json(200, meRecord(email, number)));
        QVERIFY(a.open());
        auto* name = a.inScreen<QLabel>(u"profile-name"_s);
        const QString expected = email.isEmpty() ? a.t().accAccountLabel(number) : email;
        QTRY_COMPARE(name->accessibleName(), expected);
        QCOMPARE(a.inScreen<QLabel>(u"profile-plan"_s)->text(), u"pro"_s);
        QCOMPARE(a.inScreen<QLabel>(u"profile-devices"_s)->text(), a.t().deviceCountLabel(3));
        QCOMPARE(a.inScreen(u"account-number-block"_s)->isVisible(), !number.isEmpty());
        // The rest concerns the number and its copy button, which are hidden when there is no
        // number.
        if (number.isEmpty()) {
            return;
        }
        QCOMPARE(a.inScreen<QLabel>(u"account-number"_s)->text(), number);
        // Digits and letters of the number line up: a fixed-pitch face.
        const QFontMetrics metrics(a.inScreen<QLabel>(u"account-number"_s)->font());
        // Six narrow letters and six wide ones have the same width only in a fixed-pitch font; in
        // a proportional one the M's would be wider.
        QCOMPARE(metrics.horizontalAdvance(u"iiiiii"_s), metrics.horizontalAdvance(u"MMMMMM"_s));
        click(a.inScreen(u"account-copy-number"_s));
        QCOMPARE(QGuiApplication::clipboard()->text(), number);
        QCOMPARE(a.message(), a.t().copied());
    }

    // Before the record is fetched: dashes, no device, no number or login-methods block.
    void profileBeforeTheRecord() {
        AccountWorld a;
        a.server().on(
            "GET", "/v1/me",
            FakeResponse::json(200, meRecord({}, {})).after(std::chrono::milliseconds(3000)));
        QVERIFY(a.open());
        // Shows that the answer, delayed by 3 seconds, has not come yet. Without this check the
        // dashes below might belong to a record already read. The plan tells the two apart: the
        // record that is on its way says "pro", the screen still says "—".
        QVERIFY(!a.account().me());
        QCOMPARE(a.inScreen<QLabel>(u"profile-name"_s)->accessibleName(), u"—"_s);
        QCOMPARE(a.inScreen<QLabel>(u"profile-plan"_s)->text(), u"—"_s);
        QCOMPARE(a.inScreen<QLabel>(u"profile-devices"_s)->text(), a.t().deviceCountLabel(0));
        QVERIFY(!a.inScreen(u"account-number-block"_s)->isVisible());
        QVERIFY(!a.inScreen(u"account-login-methods-block"_s)->isVisible());
    }

    // Signed out, the tab shows nothing at all.
    void signedOutShowsNothing() {
        AccountWorld a;
        QVERIFY(a.open(false));
        QTRY_COMPARE(a.app().gate().shown(), AuthGate::Shown::login);
        // No tab is opened when signed out, so the screen is built by hand as a child of the
        // client's window. It is shown before the check because a child of a hidden parent counts
        // as invisible anyway, and the check would then prove nothing. It is deleted here, before
        // the window goes.
        auto* screen = new AccountScreen(&a.app().window());
        screen->setGeometry(0, 0, 400, 400);
        screen->show();
        QVERIFY(!screen->findChild<QScrollArea*>(u"account-scroll"_s)->isVisible());
        delete screen;
    }

    // The tab fills the page area's height, however the window came to its size.
    void tabFillsThePageArea_data() {
        QTest::addColumn<bool>("startNarrow");
        QTest::addRow("started wide") << false;
        QTest::addRow("widened") << true;
    }
    void tabFillsThePageArea() {
        QFETCH(bool, startNarrow);
        AccountWorld a(startNarrow ? QSize(420, 860) : QSize(1280, 800));
        QVERIFY(a.open());
        if (startNarrow) {
            // The tab has slid in.
            QTRY_COMPARE(a.screen()->x(), 0);
            a.app().window().resize(1280, 800);
        }
        auto* area = a.app().window().findChild<QWidget*>(u"main-content"_s);
        QTRY_VERIFY(area->isVisible());
        // The window is 800 high in both rows by now, and the area has to reach that full height
        // before the tab is measured against it.
        QTRY_COMPARE(area->height(), 800);
        settle();
        // The screen is looked up again after the resize and not kept from before, so the check
        // holds for whichever screen the wide window shows. Its parent must be the page area
        // itself; otherwise equal heights could be a coincidence.
        QTRY_VERIFY(a.screen() && a.screen()->isVisible());
        QCOMPARE(a.screen()->parentWidget(), area);
        QCOMPARE(a.screen()->height(), area->height());
    }

    // Latin texts in a Persian window (the e-mail address, a session's device and browser) start
    // at the right, where the Persian texts around them start.
    void latinTextsStartAtTheStartEdge_data() {
        QTest::addColumn<QString>("language");
        QTest::addRow("fa") << u"fa"_s;
        QTest::addRow("en") << u"en"_s;
    }
    void latinTextsStartAtTheStartEdge() {
        QFETCH(QString, language);
        AccountWorld a(QSize(1280, 800), language);
        QVERIFY(a.open());
        QTRY_COMPARE(a.t().localeName(), language);
        const bool rtl = language == u"fa"_s;
        // inkColumns gives the first and last column that has anything drawn. All the ink must lie
        // in the half where reading starts: in a label 200 wide that means a first column above
        // 100 in Persian and a last column below 100 in English. `last > first` rules out an empty
        // drawing. The sample texts have to be shorter than half the label for this to work.
        const auto startsAtTheStart = [rtl](QWidget* label) {
            const auto [first, last] = inkColumns(label);
            return last > first && (rtl ? first > label->width() / 2 : last < label->width() / 2);
        };
        auto* name = a.inScreen<QLabel>(u"profile-name"_s);
        // Waits until the label holds the record's e-mail, since the dash shown before it would
        // say nothing about Latin text.
        QTRY_VERIFY(a.account().me().has_value());
        QTRY_COMPARE(name->accessibleName(), a.account().me()->email);
        QVERIFY(startsAtTheStart(name));

        a.app().navigator().show(new SessionsScreen);
        auto* screen = qobject_cast<SessionsScreen*>(a.top());
        QTRY_COMPARE(screen->loadView()->state(), PendingLoadView::State::content);
        EntryListView* list = screen->list();
        // Makes sure that the first row really has a Latin title before the place of its ink is
        // judged.
        QCOMPARE(list->lookOf(0).title, u"Windows"_s);
        // The entries are judged from one picture of the whole list, cut to the rectangle that the
        // list gives for the title and for the first line. The columns are thus counted from the
        // left edge of that rectangle, not of the list.
        const QImage shot = list->grab().toImage();
        const auto boxStartsAtTheStart = [&](const QRect& box) {
            const auto [first, last] = inkColumns(shot.copy(box));
            return last > first && (rtl ? first > box.width() / 2 : last < box.width() / 2);
        };
        QVERIFY(boxStartsAtTheStart(list->titleRect(0)));
        QVERIFY(boxStartsAtTheStart(list->lineRect(0, 0)));
    }

    void tilesOpenTheirScreens_data() {
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QString>("page");
        QTest::addRow("subscription") << u"account-subscription"_s << u"SubscriptionScreen"_s;
        QTest::addRow("referral") << u"account-referral"_s << u"ReferralScreen"_s;
        QTest::addRow("referral stats") << u"account-referral-stats"_s << u"ReferralStatsScreen"_s;
        QTest::addRow("usage") << u"account-stats"_s << u"StatsScreen"_s;
        QTest::addRow("devices") << u"account-devices"_s << u"DevicesScreen"_s;
        QTest::addRow("sessions") << u"account-sessions"_s << u"SessionsScreen"_s;
        QTest::addRow("link a device") << u"account-link-device"_s << u"QrLinkDeviceScreen"_s;
        QTest::addRow("support") << u"account-support"_s << u"SupportScreen"_s;
        QTest::addRow("tickets") << u"account-tickets"_s << u"SupportTicketsScreen"_s;
        // The demo account signs in with a password.
        QTest::addRow("login methods") << u"account-login-methods"_s << u"AuthMethodsScreen"_s;
    }
    void tilesOpenTheirScreens() {
        QFETCH(QString, tile);
        QFETCH(QString, page);
        AccountWorld a;
        QVERIFY(a.open());
        // Waits for the record because the login-methods row belongs to a block that shows only
        // for what the record holds.
        QTRY_VERIFY(a.account().me());
        auto* row = a.inScreen<ListRow>(tile);
        QVERIFY(row);
        // Activates the row by its click() and not by a mouse event, so a row further down need
        // not be scrolled into view first.
        row->click();
        QTRY_COMPARE(a.top()->objectName(), page);
    }

    void ticketsBadge_data() {
        QTest::addColumn<int>("unread");
        QTest::addColumn<QString>("badge");
        QTest::addRow("none") << 0 << QString();
        QTest::addRow("one") << 1 << u"1"_s;
        QTest::addRow("999") << 999 << u"999"_s;
        QTest::addRow("1000") << 1000 << u"999+"_s;
    }
    void ticketsBadge() {
        QFETCH(int, unread);
        QFETCH(QString, badge);
        AccountWorld a;
        // Set before the start so that the first count fetched is already the one under test. The
        // limit lies between the last two rows: 999 is written in full, 1000 becomes "999+". With
        // 0 the text is empty and the badge is hidden. The static countText is checked beside the
        // widget, so both have to agree.
        a.world.world.setUnreadCount(unread);
        QVERIFY(a.open());
        auto* countBadge = a.inScreen<CountBadge>(u"account-tickets-badge"_s);
        QTRY_COMPARE(countBadge->text(), badge);
        QCOMPARE(countBadge->isVisible(), unread > 0);
        QCOMPARE(CountBadge::countText(unread), badge);
    }

    // Closing the tickets screen asks for the unread count again; closing another one does not.
    void returningFromTicketsRefreshesTheBadge() {
        AccountWorld a;
        a.world.world.setUnreadCount(4);
        QVERIFY(a.open());
        auto* badge = a.inScreen<CountBadge>(u"account-tickets-badge"_s);
        QTRY_COMPARE(badge->text(), u"4"_s);
        // Lets the requests of the opening tab finish, so that they are not counted as caused by
        // closing a screen. The counts below are compared as differences from `before` for the
        // same reason.
        settle();

        int before = a.requestsTo("/v1/support/unread-count");
        a.inScreen<ListRow>(u"account-support"_s)->click();
        QTRY_COMPARE(a.top()->objectName(), u"SupportScreen"_s);
        a.app().navigator().maybePop();
        // Gives a request that should not come the time to come; comparing at once would pass too
        // easily.
        settle();
        QCOMPARE(a.requestsTo("/v1/support/unread-count"), before);

        a.inScreen<ListRow>(u"account-tickets"_s)->click();
        QTRY_COMPARE(a.top()->objectName(), u"SupportTicketsScreen"_s);
        // The count changes on the server while the tickets screen is open. The badge still says
        // 4, so it can become empty only through a new answer. The exact comparison with `before +
        // 1` also catches a second request.
        a.world.world.setUnreadCount(0);
        before = a.requestsTo("/v1/support/unread-count");
        a.app().navigator().maybePop();
        QTRY_COMPARE(a.requestsTo("/v1/support/unread-count"), before + 1);
        QTRY_COMPARE(badge->text(), QString());
    }

    void loginMethods_data() {
        QTest::addColumn<bool>("passphrase");
        QTest::addColumn<bool>("password");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QStringList>("methods");
        QTest::addRow("none") << false << false << QString() << false << QStringList();
        // "apple" is a login method that the client has no name for in its summary: the block is
        // shown, but the row says that there are no login methods.
        QTest::addRow("another provider only")
            << false << false << u"apple"_s << true << QStringList();
        QTest::addRow("password") << false << true << QString() << true << QStringList{u"email"_s};
        QTest::addRow("all three in order")
            << true << true << u"google"_s << true
            << QStringList{u"passphrase"_s, u"email"_s, u"Google"_s};
    }
    void loginMethods() {
        QFETCH(bool, passphrase);
        QFETCH(bool, password);
        QFETCH(QString, provider);
        QFETCH(bool, shown);
        QFETCH(QStringList, methods);
        AccountWorld a;
        Json me = meRecord(u"ana@example.org"_s, u"1234"_s);
        // The three facts the block depends on are put into the record under the server's key
        // names. The provider goes in as an empty string when there is none, and that must count
        // the same as having no provider.
        me["has_passphrase"] = passphrase;
        me["has_password"] = password;
        me["oauth_provider"] = provider.toStdString();
        a.server().on("GET", "/v1/me", FakeResponse::json(200, me));
        QVERIFY(a.open());
        QTRY_VERIFY(a.account().me());
        QCOMPARE(a.inScreen(u"account-login-methods-block"_s)->isVisible(), shown);
        if (!shown) {
            return;
        }
        // The first word of the expected list is a placeholder for the catalogue's text. The other
        // two are expected as they stand, so with all three the summary lists the passphrase text,
        // "email" and "Google", joined by a comma and a space, although the record says "google"
        // in lower case.
        if (!methods.isEmpty() && methods.first() == u"passphrase"_s) {
            methods.first() = a.t().accPassphrase();
        }
        const QString summary = methods.isEmpty() ? a.t().accNoLoginMethods()
                                                  : a.t().accLinkedMethods(methods.join(u", "_s));
        QCOMPARE(a.inScreen<ListRow>(u"account-login-methods"_s)->subtitle(), summary);
    }

    // --- legal links -----------------------------------------------------------------------------

    // The brand's own address for a page, its domain for the pages it hosts, else the web origin;
    // always in the interface language, "_" in a key turning into "-".
    void legalLinks_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<Json>("branding");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("link"); // "<origin>" stands for the web origin
        const Json none = Json::object();
        // A brand that hosts two of the pages, no_logs and privacy, on its own domain. The row
        // "legal-no_logs" therefore leads to partner.example, while "legal-terms", which is not in
        // the list, leads to the web origin.
        const Json hosting = {{"brand", {{"legal_text", {"no_logs", "privacy"}}}},
                              {"tenant", {{"domain", "partner.example"}}}};
        const Json explicitTerms = {{"brand", {{"terms_url", "https://partner.example/tos"}}}};
        QTest::addRow("default brand, terms, en")
            << u"en"_s << none << u"legal-terms"_s << u"<origin>/en/legal/terms"_s;
        QTest::addRow("default brand, no-logs, fa")
            << u"fa"_s << none << u"legal-no_logs"_s << u"<origin>/fa/legal/no-logs"_s;
        QTest::addRow("default brand, refund, ru")
            << u"ru"_s << none << u"legal-refund"_s << u"<origin>/ru/legal/refund"_s;
        QTest::addRow("hosted page on the brand's domain, kk")
            << u"kk"_s << hosting << u"legal-no_logs"_s
            << u"https://partner.example/kk/legal/no-logs"_s;
        QTest::addRow("page the brand does not host, zh")
            << u"zh"_s << hosting << u"legal-terms"_s << u"<origin>/zh/legal/terms"_s;
        // An explicit address is opened exactly as the brand gave it: the language is fa, yet no
        // /fa/ is added.
        QTest::addRow("the brand's own address wins")
            << u"fa"_s << explicitTerms << u"legal-terms"_s << u"https://partner.example/tos"_s;
    }
    void legalLinks() {
        QFETCH(QString, language);
        QFETCH(Json, branding);
        QFETCH(QString, row);
        QFETCH(QString, link);
        AccountWorld a;
        // The language is written as the constructor of AccountWorld would write it. Like the
        // branding answer it has to be there before open().
        a.world.settings.setString(LocaleProvider::kLocaleKey, language);
        a.server().on("GET", "/v1/me/branding", FakeResponse::json(200, branding));
        QVERIFY(a.open());
        QTRY_COMPARE(a.t().localeName(), language);
        auto& brands = a.app().providers().get<BrandProvider>();
        // Both conditions are needed. "Not fetching" alone is also true before the fetch has
        // begun, and the request alone is on record before its answer has been taken in. Clicking
        // too early would open the default brand's link.
        QTRY_VERIFY(a.requestsTo("/v1/me/branding") > 0 && !brands.isFetching());
        const QString origin = a.account().webOrigin();
        a.inScreen<ListRow>(row)->click();
        // Exactly one address may be requested. It is then compared with the expected link, with
        // the marker replaced by the origin that this run's client really uses.
        QTRY_COMPARE(a.world.urlOpener.requested.size(), 1);
        QCOMPARE(a.world.urlOpener.requested.first().toString(),
                 QString(link).replace(u"<origin>"_s, origin));
        QCOMPARE(a.inScreen<ListRow>(row)->subtitle(), a.t().legalOpensExternally());
    }

    // The mail row writes to the brand's address as one encoded mailto path: nothing in the
    // address becomes a header or another recipient.
    void supportMailIsOneEncodedAddress() {
        AccountWorld a;
        a.server().on("GET", "/v1/me/branding",
                      FakeResponse::json(
                          200, {{"brand", {{"support_email", "help@partner.example?cc=x@evil"}}}}));
        QVERIFY(a.open());
        auto* row = a.inScreen<ListRow>(u"legal-support-email"_s);
        QTRY_COMPARE(row->subtitle(), u"help@partner.example?cc=x@evil"_s);
        row->click();
        QTRY_COMPARE(a.world.urlOpener.requested.size(), 1);
        const QUrl mail = a.world.urlOpener.requested.first();
        QCOMPARE(mail.scheme(), u"mailto"_s);
        // A question mark left as it is would begin a query, and cc= would become a header of the
        // mail. The address has to survive as a path: path() gives it back decoded, and the fully
        // encoded form shows the question mark as %3F.
        QVERIFY(!mail.hasQuery());
        QCOMPARE(mail.path(), u"help@partner.example?cc=x@evil"_s);
        QCOMPARE(mail.toString(QUrl::FullyEncoded), u"mailto:help@partner.example%3Fcc=x@evil"_s);
    }

    // --- account actions -------------------------------------------------------------------------

    // Sync tells how it went: synced only when a configuration is in force; a double tap sends
    // one request.
    void syncTellsHowItWent_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("synced");
        QTest::addRow("a configuration") << u"ok"_s << true;
        QTest::addRow("offline") << u"offline"_s << false;
        QTest::addRow("refused by the engine") << u"refused"_s << false;
    }
    void syncTellsHowItWent() {
        QFETCH(QString, answer);
        QFETCH(bool, synced);
        AccountWorld a;
        QVERIFY(a.open());
        // The first configuration must have arrived and the start must have settled, because the
        // test counts requests to the same path from here on.
        QTRY_VERIFY(!a.app().tunnel().configs().empty());
        settle();
        if (answer == u"offline"_s) {
            a.server().on("GET", "/v1/me/config",
                          FakeResponse::fail(FakeResponse::Fault::dropBeforeHead));
        } else if (answer == u"refused"_s) {
            // The server's answer is a good one in this case; the failure comes from the engine,
            // which finds a bad signature. It shows that a successful request alone does not count
            // as synced.
            a.world.engine.engine().setResult("TavrikVerifyConfig", QByteArray("bad signature"));
        }
        // The delay of 200 ms leaves the row busy long enough to be examined. In the offline case
        // the next answer is a dropped connection, as is the standing one set above.
        a.server().once("GET", "/v1/me/config",
                        answer == u"offline"_s
                            ? FakeResponse::fail(FakeResponse::Fault::dropBeforeHead)
                            : FakeResponse::json(200, a.world.world.config())
                                  .withHeader("ETag", "\"demo-2\"")
                                  .after(std::chrono::milliseconds(200)));
        const int before = a.requestsTo("/v1/me/config");
        auto* row = a.inScreen<ListRow>(u"account-sync"_s);
        row->click();
        // Checked without waiting: the row must be busy by the time click() returns, or the second
        // click could start another sync. That second click meets a disabled row, and the request
        // count further down shows that it sent nothing.
        QCOMPARE(row->title(), a.t().syncing());
        QVERIFY(!row->isEnabled());
        row->click();
        QTRY_COMPARE(row->title(), a.t().syncNow());
        QVERIFY(row->isEnabled());
        QCOMPARE(a.message(), synced ? a.t().syncedJustNow() : a.t().syncFailed());
        // The number of requests is compared only where the server answers. In the offline case
        // the test makes no statement about how often the client tried.
        if (answer != u"offline"_s) {
            QCOMPARE(a.requestsTo("/v1/me/config"), before + 1);
        }
    }

    // Signing out asks first, leaves the PIN set, and the gate shows the login screen.
    void signOutKeepsThePin() {
        AccountWorld a;
        // With a stored PIN the client starts at the lock, so open(), which waits for the
        // signed-in window, cannot be used and its steps are done here by hand. `_app` in
        // AccountWorld stays null as a result: this test must keep to `app`, `a.world` and
        // requestsTo, and not call a.app(), a.screen() or a.t().
        a.world.storePin(u"2468"_s);
        a.world.storeSession();
        TavrikApp& app = a.world.start();
        QVERIFY(a.world.waitLoaded());
        QTRY_COMPARE(app.gate().shown(), AuthGate::Shown::pinLock);
        QVERIFY(succeeded(runTask(app.lock().tryUnlockWithPin(u"2468"_s))));
        QTRY_COMPARE(app.gate().shown(), AuthGate::Shown::signedIn);
        app.window().findChild<MainScreen*>()->_onSelectTab(MainScreen::accountTab);
        QTRY_VERIFY(app.window().findChild<AccountScreen*>());
        AccountScreen* screen = app.window().findChild<AccountScreen*>();
        QTRY_VERIFY(screen->findChild<ListRow*>(u"account-lock-now"_s)->isVisible());

        auto* card = screen->findChild<AccountActionsCard*>();
        screen->findChild<ListRow*>(u"account-sign-out"_s)->click();
        auto* dialog = app.navigator().top();
        QTRY_COMPARE(dialog->objectName(), u"confirm-dialog"_s);
        // The cancelled round comes first. It has to close the dialog, leave no sign-out running
        // and keep the user signed in; only after that is the same row used again and confirmed.
        QTest::mouseClick(dialog->findChild<QPushButton*>(u"dialog-cancel"_s), Qt::LeftButton);
        QTRY_VERIFY(app.navigator().routes().isEmpty());
        QVERIFY(!card->isSigningOut());
        QVERIFY(app.providers().get<AccountProvider>().signedIn());

        screen->findChild<ListRow*>(u"account-sign-out"_s)->click();
        QTRY_COMPARE(app.navigator().top()->objectName(), u"confirm-dialog"_s);
        QTest::mouseClick(app.navigator().top()->findChild<QPushButton*>(u"dialog-confirm"_s),
                          Qt::LeftButton);
        QTRY_COMPARE(app.gate().shown(), AuthGate::Shown::login);
        // The PIN is looked for in two places: in the running lock service and in the stored
        // secrets, where it has to be found after the next start.
        QVERIFY(app.lock().hasPin());
        QVERIFY(a.world.secrets.values().contains(u"lock_pin_hash"_s));
        QTRY_COMPARE(a.requestsTo("/v1/auth/logout"), 1);
    }

    // While a sign-out runs, neither a second one nor a deletion can start; the sync row stays
    // free.
    void signOutInFlightDisablesSignOutAndDelete() {
        AccountWorld a;
        QVERIFY(a.open());
        // Done before the click, so that the sign-out stops at its first step, the disconnect, and
        // stays there while the rows are examined.
        QVERIFY(a.holdTheSignOutsDisconnect());
        auto* card = a.screen()->findChild<AccountActionsCard*>();
        auto* signOut = a.inScreen<ListRow>(u"account-sign-out"_s);
        auto* remove = a.inScreen<ListRow>(u"account-delete"_s);
        auto* sync = a.inScreen<ListRow>(u"account-sync"_s);
        signOut->click();
        QVERIFY(a.answer(true));
        QTRY_VERIFY(card->isSigningOut());
        QVERIFY(!signOut->isEnabled());
        QVERIFY(!remove->isEnabled());
        QVERIFY(sync->isEnabled());
        // Activates both disabled rows anyway. After settling there must be no route open, so
        // neither of them has asked for a confirmation.
        remove->click();
        signOut->click();
        settle();
        QVERIFY(a.app().navigator().routes().isEmpty());
        // Now the sign-out may finish. The request counts are compared at the end, when anything
        // started by the extra clicks would have shown: no deletion, and one logout.
        a.letGoOfTheDisconnect();
        QTRY_COMPARE(a.app().gate().shown(), AuthGate::Shown::login);
        QCOMPARE(a.requestsTo("/v1/me", "DELETE"), 0);
        QTRY_COMPARE(a.requestsTo("/v1/auth/logout"), 1);
    }

    // A row whose action runs is disabled, and keeps the focus it had rather than passing it
    // down the card (a screen reader would hear "Delete account" as the sign-out starts); it has
    // it again when the action ends.
    void aBusyRowKeepsItsFocus_data() {
        QTest::addColumn<QString>("row");
        QTest::addRow("sync") << u"account-sync"_s;
        QTest::addRow("sign out") << u"account-sign-out"_s;
        QTest::addRow("delete") << u"account-delete"_s;
    }
    void aBusyRowKeepsItsFocus() {
        QFETCH(QString, row);
        AccessibilityListener heard;
        AccountWorld a;
        QVERIFY(a.open());
        const auto later = std::chrono::milliseconds(300);
        // All three actions are made to last, whichever row is under test, so that its busy state
        // can be seen. The deletion is answered with 500 because a successful one would sign the
        // user out, and there would be no row left to get its focus back.
        a.server().once("GET", "/v1/me/config",
                        FakeResponse::json(200, a.world.world.config()).after(later));
        a.server().on("DELETE", "/v1/me",
                      FakeResponse::json(500, {{"error", "internal"}}).after(later));
        const bool signingOut = row == u"account-sign-out"_s;
        if (signingOut) {
            QVERIFY(a.holdTheSignOutsDisconnect());
        }
        auto* card = a.screen()->findChild<AccountActionsCard*>();
        auto* used = a.inScreen<ListRow>(row);
        QApplication::setActiveWindow(&a.app().window());
        used->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(used->hasFocus());
        // Marks the place in the record of events from which the loop reads. Focus events from the
        // start and from focusing the row itself lie before it.
        const qsizetype from = heard.heard().size();
        // The row is used by the keyboard, as someone with a screen reader would do it. Sync
        // starts at once; the other two ask first.
        QTest::keyClick(used, Qt::Key_Return);
        if (row != u"account-sync"_s) {
            QVERIFY(a.answer(true));
        }
        QTRY_VERIFY(!used->isEnabled());
        // Leaves time for a focus event that comes just after the row was disabled.
        QTest::qWait(50);
        for (const AccessibilityListener::Heard& event : heard.heard().mid(from)) {
            if (event.type == QAccessible::Focus && event.object) {
                const auto* widget = qobject_cast<QWidget*>(event.object.data());
                // Within the card the focus may be on the used row alone. Focus outside the card
                // is allowed, since the confirmation dialog takes it for a while.
                QVERIFY2(widget == used || !card->isAncestorOf(widget), qPrintable(event.name));
            }
        }
        // A sign-out ends at the login screen, so there is no row to return to. After the other
        // two the row must be enabled and have the focus once more.
        if (signingOut) {
            a.letGoOfTheDisconnect();
            QTRY_COMPARE(a.app().gate().shown(), AuthGate::Shown::login);
        } else {
            QTRY_VERIFY(used->isEnabled());
            QTRY_VERIFY(used->hasFocus());
        }
    }

    // A refused deletion keeps the user signed in and says so; the row can be used again. While
    // it runs, signing out stays possible.
    void failedDeletionKeepsTheUserSignedIn() {
        AccountWorld a;
        QVERIFY(a.open());
        // The refusal comes after 200 ms, which leaves time to see the row in its busy state
        // before the failure is told.
        a.server().on(
            "DELETE", "/v1/me",
            FakeResponse::json(500, {{"error", "internal"}}).after(std::chrono::milliseconds(200)));
        auto* card = a.screen()->findChild<AccountActionsCard*>();
        auto* remove = a.inScreen<ListRow>(u"account-delete"_s);
        auto* signOut = a.inScreen<ListRow>(u"account-sign-out"_s);
        remove->click();
        QVERIFY(a.answer(true));
        QTRY_VERIFY(card->isDeleting());
        QVERIFY(!remove->isEnabled());
        // The rule is one-sided: a running deletion leaves signing out possible, whereas a running
        // sign-out disables the deletion, as signOutInFlightDisablesSignOutAndDelete checks.
        QVERIFY(signOut->isEnabled());
        QTRY_VERIFY(!card->isDeleting());
        QCOMPARE(a.message(), a.t().deleteAccountFailed());
        QVERIFY(remove->isEnabled());
        QVERIFY(a.account().signedIn());
        QCOMPARE(a.app().gate().shown(), AuthGate::Shown::signedIn);
        QCOMPARE(a.requestsTo("/v1/me", "DELETE"), 1);
    }

    void deletionSignsOutAndKeepsThePin() {
        AccountWorld a;
        QVERIFY(a.open());
        // Set after the window is open, so the start does not stop at the lock. The PIN must
        // outlast the deletion, like it outlasts a sign-out.
        QVERIFY(succeeded(runTask(a.app().lock().setPin(u"1357"_s))));
        a.inScreen<ListRow>(u"account-delete"_s)->click();
        QVERIFY(a.answer(true));
        QTRY_COMPARE(a.app().gate().shown(), AuthGate::Shown::login);
        // By the time the login screen shows, the request has been recorded. Its body must be
        // exactly {"confirm": "DELETE"}, with no further keys.
        QVERIFY(a.server().requestsTo("/v1/me", "DELETE").first().json() ==
                nlohmann::ordered_json({{"confirm", "DELETE"}}));
        QVERIFY(a.app().lock().hasPin());
    }

    void lockNowLocks() {
        AccountWorld a;
        QVERIFY(a.open());
        auto* lockNow = a.inScreen<ListRow>(u"account-lock-now"_s);
        // Without a PIN there is nothing to lock with, so the row is hidden. Setting one has to
        // bring it up on the open tab, without the tab being opened again.
        QVERIFY(!lockNow->isVisible());
        QVERIFY(succeeded(runTask(a.app().lock().setPin(u"1357"_s))));
        QTRY_VERIFY(lockNow->isVisible());
        lockNow->click();
        QTRY_COMPARE(a.app().gate().shown(), AuthGate::Shown::pinLock);
    }

    // --- devices ---------------------------------------------------------------------------------

    void devicesAreListed() {
        AccountWorld a;
        QVERIFY(a.open());
        a.inScreen<ListRow>(u"account-devices"_s)->click();
        QTRY_COMPARE(a.top()->objectName(), u"DevicesScreen"_s);
        auto* screen = qobject_cast<DevicesScreen*>(a.top());
        QTRY_COMPARE(screen->loadView()->state(), PendingLoadView::State::content);
        EntryListView* list = screen->list();
        QCOMPARE(list->rowCount(), a.world.world.deviceCount());
        QCOMPARE(list->lookOf(0).title, u"Office desktop"_s);
        QCOMPARE(list->lookOf(0).lines, QStringList{a.t().minutesAgo(3)});
        QCOMPARE(list->lookOf(1).lines, QStringList{a.t().hoursAgo(5)});
        QCOMPARE(list->lookOf(2).lines, QStringList{a.t().daysAgo(2)});
        // Unnamed, and last seen more than 29 days ago: its date.
        QCOMPARE(list->lookOf(3).title, a.t().deviceUnknown());
        QCOMPARE(list->lookOf(3).lines,
                 QStringList{deviceTime(a, a.world.clock.wallNow() - std::chrono::days(41))});
        // The expected line above was made by the same function that the client may use, so
        // equality alone would also accept "41 days ago". The hyphen shows that a date is really
        // displayed.
        QVERIFY(list->lookOf(3).lines.first().contains(u'-'));
    }

    // A failed load shows its error and a retry; the retry (or pulling down) loads again.
    void devicesLoadFailureShowsItsError() {
        AccountWorld a;
        QVERIFY(a.open());
        // Set after open() and before the screen is shown, so that the failure hits the first load
        // of this screen. Setting another answer for the same path further down replaces this one
        // for the retry.
        a.server().on("GET", "/v1/me/devices", FakeResponse::text(500, "boom"));
        a.app().navigator().show(new DevicesScreen);
        auto* screen = qobject_cast<DevicesScreen*>(a.top());
        QTRY_COMPARE(screen->loadView()->state(), PendingLoadView::State::failed);
        StatusView* error = screen->loadView()->errorView();
        // The text for a refusal with a plain body: the status, "HTTP" with the status again, then
        // the body.
        QCOMPARE(error->textLabel()->text(), u"ApiException(500): HTTP 500: boom"_s);
        QVERIFY(error->button()->isVisible());
        QCOMPARE(error->button()->text(), a.t().retry());

        a.server().on("GET", "/v1/me/devices",
                      FakeResponse::json(200, {{"devices", Json::array()}}));
        click(error->button());
        // An empty list is a state of its own, apart from content and failure, with its own view.
        QTRY_COMPARE(screen->loadView()->state(), PendingLoadView::State::empty);
        auto* empty = screen->findChild<StatusView*>(u"devices-empty"_s);
        QCOMPARE(empty->textLabel()->text(), a.t().deviceNone());
        QVERIFY(empty->isVisible());
    }

    // A request that got no whole answer is told in the client's words, in the language of the
    // window: never the transport's text, which names the request's address.
    void aLoadWithoutAnAnswerIsToldInTheClientsWords_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<FakeResponse>("answer");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("words");
        // The expected words are needed in two languages before there is a window, so both
        // catalogues are loaded here. The texts are copied into the table.
        const auto en = AppLocalizations::delegate.load(QLocale(u"en"_s));
        const auto fa = AppLocalizations::delegate.load(QLocale(u"fa"_s));
        const FakeResponse held = FakeResponse::fail(FakeResponse::Fault::holdHead);
        const FakeResponse dropped = FakeResponse::fail(FakeResponse::Fault::dropBeforeHead);
        // A valid list with one device, broken off in the middle of the body. The status of 200
        // has arrived by then, so this row shows that a good head does not make a cut answer count
        // as loaded.
        const FakeResponse cut =
            FakeResponse::json(200, {{"devices", Json::array({{{"id", "d-1"}}})}})
                .withFault(FakeResponse::Fault::dropMidBody);
        // The head announces 104857600 bytes, which is 100 MiB and well over the 8 MiB named in
        // the expected text, while the body stalls. The answer therefore has to be refused from
        // its announced size, not after reading that much.
        const FakeResponse tooLarge = FakeResponse::text(200, "{}", "application/json")
                                          .withHeader("Content-Length", "104857600")
                                          .withFault(FakeResponse::Fault::stallMidBody);
        QTest::addRow("devices, no head in time")
            << QByteArray("/v1/me/devices") << held << u"en"_s << en->errNetworkError();
        QTest::addRow("devices, no head in time, Persian")
            << QByteArray("/v1/me/devices") << held << u"fa"_s << fa->errNetworkError();
        QTest::addRow("devices, connection dropped")
            << QByteArray("/v1/me/devices") << dropped << u"en"_s << en->errNetworkError();
        QTest::addRow("devices, body cut off")
            << QByteArray("/v1/me/devices") << cut << u"en"_s << en->errNetworkError();
        // Refused by the client itself, as the control plane's refusals read: its code and limit.
        QTest::addRow("devices, answer over its limit")
            << QByteArray("/v1/me/devices") << tooLarge << u"en"_s
            << u"ApiException(200): answer_too_large: answer larger than its limit of 8 MiB"_s;
        QTest::addRow("sessions, no head in time")
            << QByteArray("/v1/me/sessions") << held << u"en"_s << en->errNetworkError();
    }
    void aLoadWithoutAnAnswerIsToldInTheClientsWords() {
        QFETCH(QByteArray, path);
        QFETCH(FakeResponse, answer);
        QFETCH(QString, language);
        QFETCH(QString, words);
        // Shortens the wait for an answer's head to 300 ms, so the rows with a held head fail
        // soon. It is declared before the world and so outlasts it; the shorter limit holds until
        // the client is gone.
        const ScopedHeadTimeout headLimit(std::chrono::milliseconds(300));
        AccountWorld a(QSize(1280, 800), language);
        QVERIFY(a.open());
        // Set once the window is open, so the start itself runs undisturbed and just the list's
        // load gets no whole answer.
        a.server().on("GET", path, answer);
        const bool devices = path.endsWith("devices");
        // The two branches have different pointer types, and the conditional operator needs a
        // common one, hence the casts to Route*.
        a.app().navigator().show(devices ? static_cast<Route*>(new DevicesScreen)
                                         : static_cast<Route*>(new SessionsScreen));
        auto* screen = qobject_cast<EntryListPage*>(a.top());
        QVERIFY(screen);
        QTRY_COMPARE_WITH_TIMEOUT(screen->loadView()->state(), PendingLoadView::State::failed,
                                  10000);
        const QString shown = screen->loadView()->errorView()->textLabel()->text();
        QCOMPARE(shown, words);
        // Since the text already equals the expected words, this also checks the words themselves:
        // no language's text may contain a piece of an address or the transport's wording.
        for (const QString& transport : {u"uri="_s, u"http"_s, u"127.0.0.1"_s, u"timed out"_s}) {
            QVERIFY2(!shown.contains(transport), qPrintable(shown));
        }
        QVERIFY(screen->loadView()->errorView()->button()->isVisible());
    }

    // Removing asks first (a cancel removes nothing), sends the id as one path segment, says how
    // it went and reloads the list, a refusal included. The cancelled device is another one than
    // the confirmed: its removal, had a cancel sent one, would have gone out before the confirmed
    // one, so it is on the record once the confirmed one is.
    void removingADevice_data() {
        QTest::addColumn<int>("status");
        QTest::addRow("removed") << 204;
        QTest::addRow("refused") << 500;
    }
    void removingADevice() {
        QFETCH(int, status);
        AccountWorld a;
        QVERIFY(a.open());
        // The ids contain a slash on purpose, as it would split the path in two if it were not
        // encoded. The first device has no name, so its confirmation has to use the word for an
        // unknown device; the second is there to be cancelled.
        a.server().on("GET", "/v1/me/devices",
                      FakeResponse::json(200, {{"devices",
                                                {{{"id", "desk/2"},
                                                  {"name", ""},
                                                  {"last_seen", "2026-03-01T11:00:00Z"},
                                                  {"created_at", "2025-01-01T00:00:00Z"}},
                                                 {{"id", "desk/3"},
                                                  {"name", "Laptop"},
                                                  {"last_seen", "2026-03-01T10:00:00Z"},
                                                  {"created_at", "2025-01-01T00:00:00Z"}}}}}));
        a.server().on("DELETE", "/v1/me/devices/desk%2F2", FakeResponse::empty(status));
        // The device that is cancelled gets a success answer, so that a removal sent for it by
        // mistake would be carried out and recorded like any other.
        a.server().on("DELETE", "/v1/me/devices/desk%2F3", FakeResponse::empty(204));
        a.app().navigator().show(new DevicesScreen);
        auto* screen = qobject_cast<DevicesScreen*>(a.top());
        QTRY_COMPARE(screen->loadView()->state(), PendingLoadView::State::content);
        QCOMPARE(screen->list()->rowCount(), 2);
        // The number of loads before the removals. The reload is checked against it, after a 500
        // as well as after a 204.
        const int loads = a.requestsTo("/v1/me/devices");

        clickAction(screen->list(), 1);
        QTRY_COMPARE(a.top()->objectName(), u"confirm-dialog"_s);
        QCOMPARE(a.onTop<QLabel>(u"dialog-text"_s)->text(), a.t().deviceRevokeBody(u"Laptop"_s));
        QVERIFY(a.answer(false));
        QTRY_VERIFY(a.top() == screen);

        clickAction(screen->list(), 0);
        QTRY_COMPARE(a.top()->objectName(), u"confirm-dialog"_s);
        QCOMPARE(a.onTop<QLabel>(u"dialog-text"_s)->text(),
                 a.t().deviceRevokeBody(a.t().deviceUnknown()));
        QVERIFY(a.answer(true));
        QTRY_COMPARE(a.requestsTo("/v1/me/devices/desk%2F2", "DELETE"), 1);
        QCOMPARE(a.requestsTo("/v1/me/devices/desk%2F3"), 0);
        QTRY_COMPARE(a.requestsTo("/v1/me/devices", "GET"), loads + 1);
        const QList<RecordedRequest> deletes = a.server().requestsTo("/v1/me/devices/desk%2F2");
        QCOMPARE(deletes.size(), 1);
        // The raw path is compared because it keeps the encoding. Once decoded, desk%2F2 as one
        // segment and desk/2 as two would look alike.
        QCOMPARE(deletes.first().rawPath, QByteArray("/api/v1/me/devices/desk%2F2"));
        QCOMPARE(a.message(),
                 status == 204 ? a.t().deviceRevokeSuccess() : a.t().deviceRevokeFailed());
    }

    // A long list is one stop in the Tab order: Down, End and Home move the current row, Enter
    // and Delete run its button (for the row the keyboard is on), Tab leaves the list.
    void deviceListIsOneTabStop_data() {
        QTest::addColumn<int>("key");
        QTest::addRow("Enter") << int(Qt::Key_Return);
        QTest::addRow("Delete") << int(Qt::Key_Delete);
    }
    void deviceListIsOneTabStop() {
        QFETCH(int, key);
        AccountWorld a;
        QVERIFY(a.open());
        a.app().navigator().show(new DevicesScreen);
        auto* screen = qobject_cast<DevicesScreen*>(a.top());
        QTRY_COMPARE(screen->loadView()->state(), PendingLoadView::State::content);
        EntryListView* list = screen->list();
        tabIntoAndWalk(list);
        // The checks inside tabIntoAndWalk leave just that helper when they fail. Without this
        // question the test would go on with a list in an unknown state and report failures that
        // follow from the first.
        if (QTest::currentTestFailed()) {
            return;
        }
        // Starts from a known row: Home goes to row 0 and Down to row 1. The dialog must then name
        // device 1, which shows that the key acts on the current row and not on the first one.
        QTest::keyClick(list, Qt::Key_Home);
        QCOMPARE(list->currentRow(), 0);
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key(key));
        QTRY_COMPARE(a.top()->objectName(), u"confirm-dialog"_s);
        QCOMPARE(a.onTop<QLabel>(u"dialog-text"_s)->text(),
                 a.t().deviceRevokeBody(screen->devices()[1].name.isEmpty()
                                            ? a.t().deviceUnknown()
                                            : screen->devices()[1].name));
        // Cancelled, so the list keeps its rows. The focus has to come back to the list by itself
        // before Tab is tried, as Tab is to be judged from there.
        QVERIFY(a.answer(false));
        QTRY_VERIFY(a.top() == screen);
        QTRY_VERIFY(list->hasFocus());
        QTest::keyClick(list, Qt::Key_Tab);
        QTRY_VERIFY(!list->hasFocus());
    }

    // Removing a device from the keyboard: from the confirmation to the list read again, the
    // focus moves once, back to the list, not through every control that held it on the way. A
    // screen reader hears each move: it hears one, on the list that points it at the entry the
    // keyboard is on, and no other node says it holds the focus meanwhile.
    void removalMovesTheFocusOnce() {
        AccountWorld a;
        QVERIFY(a.open());
        a.app().navigator().show(new DevicesScreen);
        auto* screen = qobject_cast<DevicesScreen*>(a.top());
        QTRY_COMPARE(screen->loadView()->state(), PendingLoadView::State::content);
        EntryListView* list = screen->list();
        const int before = list->rowCount();
        QApplication::setActiveWindow(list->window());
        list->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(list->hasFocus());
        const int loads = a.requestsTo("/v1/me/devices");
        QTest::keyClick(list, Qt::Key_Delete);
        QTRY_COMPARE(a.top()->objectName(), u"confirm-dialog"_s);
        // Puts the focus on the confirming button and waits for it before the watching starts, so
        // that moves on the way into the dialog are not counted.
        auto* yes = a.onTop<QPushButton>(u"dialog-confirm"_s);
        yes->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(yes->hasFocus());

        QList<QWidget*> focused;
        const QMetaObject::Connection watch =
            connect(qApp, &QApplication::focusChanged, this,
                    [&focused](QWidget*, QWidget* now) { focused.append(now); });
        AccessibilityListener heard;
        QTest::keyClick(yes, Qt::Key_Space);
        // Three waits for one removal: the list was asked for again, the row is gone, and the list
        // is shown as content. The focus may still move until the last of them.
        QTRY_COMPARE(a.requestsTo("/v1/me/devices", "GET"), loads + 1);
        QTRY_COMPARE(list->rowCount(), before - 1);
        QTRY_COMPARE(screen->loadView()->state(), PendingLoadView::State::content);
        QTest::qWait(50);
        // Ends the watching before the test does. The lambda refers to `focused`, which is
        // destroyed before the client's window; the focus changes while that window closes must
        // not reach it.
        disconnect(watch);
        QCOMPARE(focused.size(), 1);
        QCOMPARE(focused.first(), list);
        QVERIFY(list->hasFocus());

        // The same single move as the platform hears it. The event is on the list, and the list's
        // focusChild then names the entry, which must be the one that the keyboard is on after the
        // removal.
        const QList<AccessibilityListener::Heard> focus = heard.heard(QAccessible::Focus);
        QCOMPARE(focus.size(), 1);
        QCOMPARE(focus.first().object.data(), list);
        QAccessibleInterface* focusChild =
            QAccessible::queryAccessibleInterface(list)->focusChild();
        QVERIFY(focusChild);
        QCOMPARE(focusChild->text(QAccessible::Name), list->lookOf(list->currentRow()).title);
        // Goes through all that was told since the confirming key, not just the focus events: any
        // event from another object that calls itself focused would mislead a reader.
        for (const AccessibilityListener::Heard& told : heard.heard()) {
            QVERIFY2(!told.state.focused || told.object == list,
                     qPrintable(told.objectName + u" says it holds the focus"_s));
        }
    }

    // --- sessions --------------------------------------------------------------------------------

    void sessionsAreListed() {
        AccountWorld a;
        QVERIFY(a.open());
        a.inScreen<ListRow>(u"account-sessions"_s)->click();
        QTRY_COMPARE(a.top()->objectName(), u"SessionsScreen"_s);
        auto* screen = qobject_cast<SessionsScreen*>(a.top());
        QTRY_COMPARE(screen->loadView()->state(), PendingLoadView::State::content);
        EntryListView* list = screen->list();
        QCOMPARE(list->rowCount(), a.world.world.sessionCount());
        QCOMPARE(list->lookOf(0).title, u"Windows"_s);
        // The first line is the client's name and version, the second the address and the time
        // with a dot between. The outer brackets keep the comma in the braces from being read as
        // another argument of the macro.
        QCOMPARE(list->lookOf(0).lines,
                 (QStringList{u"tavrik-windows/0.1.0"_s, u"198.51.100.7 · "_s + a.t().justNow()}));
        QCOMPARE(list->lookOf(1).lines.last(), u"203.0.113.42 · "_s + a.t().hoursAgo(2));
        // No address, never used: the time since it was made, alone.
        QCOMPARE(list->lookOf(2).lines.last(), a.t().daysAgo(6));
        QCOMPARE(list->lookOf(3).title, a.t().sessionUnknown());
    }

    // A failed load is an error with its retry, never "no sessions".
    void sessionsLoadFailureShowsTheErrorView() {
        AccountWorld a;
        QVERIFY(a.open());
        a.server().on("GET", "/v1/me/sessions", FakeResponse::text(503, "maintenance"));
        a.app().navigator().show(new SessionsScreen);
        auto* screen = qobject_cast<SessionsScreen*>(a.top());
        QTRY_COMPARE(screen->loadView()->state(), PendingLoadView::State::failed);
        // The view for an empty list exists even after a failure, but it must be hidden. The retry
        // below gets a really empty list, and then that view is the one to be shown.
        QVERIFY(!screen->findChild<StatusView*>(u"sessions-empty"_s)->isVisible());
        StatusView* error = screen->loadView()->errorView();
        QCOMPARE(error->textLabel()->text(), u"ApiException(503): HTTP 503: maintenance"_s);
        a.server().on("GET", "/v1/me/sessions",
                      FakeResponse::json(200, {{"sessions", Json::array()}}));
        click(error->button());
        QTRY_COMPARE(screen->loadView()->state(), PendingLoadView::State::empty);
        QCOMPARE(screen->findChild<StatusView*>(u"sessions-empty"_s)->textLabel()->text(),
                 a.t().sessionNone());
    }

    void platformIcons_data() {
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("icon");
        QTest::addRow("the client's own, any case")
            << u"TAVRIK-WINDOWS/0.1.0"_s << u"laptop_windows"_s;
        // This name mentions Linux as well as Android, so Android has to be tested for before
        // Linux or a phone would get the laptop icon. The iPad row below has the same trap with
        // Mac.
        QTest::addRow("android") << u"tavrik-android/1.0 (Linux; Android 14)"_s
                                 << u"phone_android"_s;
        QTest::addRow("iphone") << u"Mozilla/5.0 (iPhone; CPU iPhone OS 17)"_s << u"phone_iphone"_s;
        QTest::addRow("ios") << u"tavrik-ios/1.0"_s << u"phone_iphone"_s;
        QTest::addRow("ipad before mac")
            << u"Mozilla/5.0 (iPad; like Mac OS X)"_s << u"tablet_mac"_s;
        QTest::addRow("mac") << u"Mozilla/5.0 (Macintosh)"_s << u"laptop_mac"_s;
        QTest::addRow("linux") << u"Mozilla/5.0 (X11; Linux x86_64)"_s << u"laptop_chromebook"_s;
        QTest::addRow("none of them") << u"curl/8.5"_s << u"devices_other"_s;
        QTest::addRow("empty") << QString() << u"devices_other"_s;
    }
    void platformIcons() {
        QFETCH(QString, agent);
        QFETCH(QString, icon);
        QCOMPARE(SessionsScreen::platformIconName(agent), icon);
        // Looks the icon up as well, since a misspelt name could agree between the table and the
        // code and still draw nothing.
        QVERIFY(Icon::exists(icon, IconStyle::outlined));
    }

    void endingASession_data() {
        QTest::addColumn<int>("status");
        QTest::addRow("ended") << 204;
        QTest::addRow("refused") << 500;
    }
    void endingASession() {
        QFETCH(int, status);
        AccountWorld a;
        QVERIFY(a.open());
        // Only the refusal needs an answer of its own. A success is left to the demo server, which
        // really drops the session, so the reloaded list is one shorter; after a refusal it keeps
        // its length.
        if (status != 204) {
            a.server().on("DELETE", "/v1/me/sessions/ses-phone", FakeResponse::empty(status));
        }
        a.app().navigator().show(new SessionsScreen);
        auto* screen = qobject_cast<SessionsScreen*>(a.top());
        QTRY_COMPARE(screen->loadView()->state(), PendingLoadView::State::content);
        const qsizetype count = screen->list()->rowCount();
        const int loads = a.requestsTo("/v1/me/sessions");
        // Cancelled first, on another session: as with the devices, a removal it sent would be on
        // the record by the time the confirmed one is.
        clickAction(screen->list(), 2);
        QVERIFY(a.answer(false));
        QTRY_VERIFY(a.top() == screen);
        clickAction(screen->list(), 1);
        QVERIFY(a.answer(true));
        QTRY_COMPARE(a.requestsTo("/v1/me/sessions/ses-phone", "DELETE"), 1);
        QCOMPARE(a.requestsTo("/v1/me/sessions/ses-mac"), 0);
        QTRY_COMPARE(a.requestsTo("/v1/me/sessions", "GET"), loads + 1);
        // Waits for the reload to end before the counts are final. The removal is then counted
        // again, to show that reloading has not repeated it.
        QTRY_COMPARE(screen->loadView()->state(), PendingLoadView::State::content);
        QCOMPARE(a.requestsTo("/v1/me/sessions/ses-phone", "DELETE"), 1);
        QCOMPARE(a.message(),
                 status == 204 ? a.t().sessionRevokeSuccess() : a.t().sessionRevokeFailed());
        QTRY_COMPARE(screen->list()->rowCount(), status == 204 ? count - 1 : count);
    }

    // The QR button: the scanner, then (for a sign-in link) the approval; an approval reloads the
    // list. Backing out, a code that is no sign-in link and a declined approval reload nothing; a
    // refused approval tells why and reloads nothing either.
    void approvingByQr_data() {
        // An optional column has a third value besides yes and no: empty means that the user went
        // back without an answer. For `scanned` it means no code was read, for `approved` that the
        // approval was left open.
        QTest::addColumn<std::optional<QString>>("scanned");
        QTest::addColumn<bool>("reachesApproval");
        QTest::addColumn<std::optional<bool>>("approved");
        QTest::addColumn<int>("refusal");     // the server's status for an approval really sent
        QTest::addColumn<QString>("message"); // a message key
        QTest::addRow("backed out of the scanner")
            << std::optional<QString>() << false << std::optional<bool>() << 0 << QString();
        QTest::addRow("not a sign-in link") << std::optional(u"https://example.org"_s) << false
                                            << std::optional<bool>() << 0 << u"rejected"_s;
        QTest::addRow("approved") << std::optional(qrLoginLink(u"n-1"_s)) << true
                                  << std::optional(true) << 0 << u"approved"_s;
        QTest::addRow("declined") << std::optional(qrLoginLink(u"n-1"_s)) << true
                                  << std::optional(false) << 0 << QString();
        QTest::addRow("approval backed out") << std::optional(qrLoginLink(u"n-1"_s)) << true
                                             << std::optional<bool>() << 0 << QString();
        // `approved` is empty here because no result is put in by hand: with a refusal status the
        // test presses the real button and the server answers 410.
        QTest::addRow("approval refused, the code expired")
            << std::optional(qrLoginLink(u"n-1"_s)) << true << std::optional<bool>() << 410
            << u"expired"_s;
    }
    void approvingByQr() {
        QFETCH(std::optional<QString>, scanned);
        QFETCH(bool, reachesApproval);
        QFETCH(std::optional<bool>, approved);
        QFETCH(int, refusal);
        QFETCH(QString, message);
        AccountWorld a;
        QVERIFY(a.open());
        a.app().navigator().show(new SessionsScreen);
        auto* screen = qobject_cast<SessionsScreen*>(a.top());
        QTRY_COMPARE(screen->loadView()->state(), PendingLoadView::State::content);
        const int loads = a.requestsTo("/v1/me/sessions");

        click(screen->findChild<QWidget*>(u"sessions-add-by-qr"_s));
        QTRY_COMPARE(a.top()->objectName(), u"QrScannerScreen"_s);
        if (scanned) {
            // Closes the scanner with the code as its result, which is what it would hand over
            // after reading one, so no camera is needed. The code reaches the sessions screen in
            // the same way.
            a.app().navigator().pop(a.top(), *scanned);
        } else {
            a.app().navigator().maybePop();
        }
        if (reachesApproval) {
            QTRY_COMPARE(a.top()->objectName(), u"QrApproveConfirmScreen"_s);
            // The refusal is asked for first, because its row leaves `approved` empty and would
            // otherwise be taken for backing out. The answer is set just before the button is
            // pressed, and the button asks for a confirmation of its own.
            if (refusal) {
                a.server().once("POST", "/v1/auth/qr/approve", FakeResponse::empty(refusal));
                click(a.onTop<QWidget>(u"qr-approve-confirm"_s));
                QVERIFY(a.answer(true));
            } else if (approved) {
                a.app().navigator().pop(a.top(), *approved);
            } else {
                a.app().navigator().maybePop();
            }
        }
        // QCOMPARE wants the same type on both sides, so the screen is given as a Route*. Reaching
        // it means that the scanner and the approval have both closed.
        QTRY_COMPARE(a.top(), static_cast<Route*>(screen));
        // Needed for the rows that expect no reload: their count is right from the beginning, so
        // the comparison below would pass at once, before an unwanted request could be seen.
        settle();
        // Turns the table's key into the window's text. An empty key means that no message may be
        // shown, which is the rule for backing out and for declining.
        const QString expected = message == u"rejected"_s   ? a.t().qrLoginRejectedTitle()
                                 : message == u"approved"_s ? a.t().qrApproveSuccess()
                                 : message == u"expired"_s  ? a.t().qrApproveCodeExpired()
                                                            : QString();
        QCOMPARE(a.message(), expected);
        QTRY_COMPARE(a.requestsTo("/v1/me/sessions", "GET"),
                     loads + (message == u"approved"_s ? 1 : 0));
    }
};

QTEST_MAIN(ScreensAccountTest)
#include "tst_screens_account.moc"
