// Subscription and billing on the whole client: the billing hand-off and the rules of the links it
// opens, the trial and subscription banners over the connect screen, the subscription screen with
// its two code cards and its payments, and the referral screens' link, QR code and dates.

#include "app/auth_gate.h"
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_delegate.h"
#include "screens/billing/invite_code_card.h"
#include "screens/billing/qr_code_view.h"
#include "screens/billing/referral_screen.h"
#include "screens/billing/referral_stats_screen.h"
#include "screens/billing/subscription_screen.h"
#include "screens/connect/banners/banner_dismissals.h"
#include "screens/connect/banners/subscription_banner.h"
#include "screens/connect/banners/trial_banner.h"
#include "screens/connect/connect_screen.h"
#include "services/account/account_provider.h"
#include "services/account/records/me_response.h"
#include "services/appearance/locale_provider.h"
#include "services/appearance/theme_provider.h"
#include "support/accessibility_listener.h"
#include "support/app_world.h"
#include "support/ink_columns.h"
#include "support/run_task.h"
#include "theme/tavrik_theme.h"
#include "toolkit/busy_button.h"
#include "toolkit/elided_label.h"
#include "toolkit/entry_list_view.h"
#include "toolkit/icon_view.h"
#include "toolkit/message_host.h"
#include "toolkit/navigator.h"
#include "toolkit/pending_load_view.h"
#include "toolkit/providers.h"
#include "toolkit/spinner.h"
#include "toolkit/text_field.h"
#include "util/referral_facts.h"
#include "util/short_date.h"
#include "util/subscription_facts.h"
#include "widgets/billing_handoff.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

// The decoder gives its text as UTF-8.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

using namespace Qt::StringLiterals;
using namespace std::chrono;
using Json = nlohmann::json;

// Runs the client against a fake control plane and checks what the user sees and what leaves the
// app, with direct calls to the billing and referral rules where no window is needed. A window
// test builds an AppWorld, sets the server's answers and the clock, signs in, finds widgets by
// object name, clicks them, then reads the requests, opened links, clipboard and messages. Answers
// a screen reads while loading are set before sign-in, or the first load would use the demo data.
// The clipboard outlives each world, so tests that expect no copy first put a known text there.
Q_DECLARE_METATYPE(nlohmann::json)
Q_DECLARE_METATYPE(BillingTone)
Q_DECLARE_METATYPE(PlanState)
Q_DECLARE_METATYPE(RewardChip)

namespace {

// The static loads the catalogue at the first call and keeps it for the life of the process, so
// the reference stays valid. Data functions build their expected texts from it before a test has
// made its AppWorld.
const AppLocalizations& en() {
    static const auto catalogue = AppLocalizations::delegate.load(QLocale(u"en"_s));
    return *catalogue;
}

// The second language, for tests that switch the running app away from English and expect the same
// message in the other catalogue.
const AppLocalizations& ru() {
    static const auto catalogue = AppLocalizations::delegate.load(QLocale(u"ru"_s));
    return *catalogue;
}

// Signed in on the main screen, the connect screen shown.
ConnectScreen* startSignedIn(AppWorld& world, QSize windowSize = QSize(1280, 800)) {
    // The session goes in before start(), because the gate picks its first view from what is
    // stored. Without one the app comes up on the login, as handoffSignedOutSendsNoRequest relies
    // on.
    world.storeSession();
    TavrikApp& app = world.start(windowSize);
    // A wait that times out gives null, and callers check it with QVERIFY. The macro can't be used
    // in here: it expands to a bare return, which a function with a result does not allow.
    if (!world.waitLoaded() ||
        !QTest::qWaitFor([&] { return app.gate().shown() == AuthGate::Shown::signedIn; })) {
        return nullptr;
    }
    ConnectScreen* screen = nullptr;
    // The screen is looked up again on each poll, since it may not exist at the first one. Being
    // visible is not enough: banners and pushed screens depend on the account record, so the wait
    // also holds until me() has a value.
    const bool shown = QTest::qWaitFor([&] {
        screen = app.window().findChild<ConnectScreen*>();
        return screen && screen->isVisible() &&
               app.providers().get<AccountProvider>().me().has_value();
    });
    // The pointer may already be set when the wait times out, for instance when the record never
    // came, so the result of the wait decides and not the pointer.
    return shown ? screen : nullptr;
}

// The referral statistics pushed over the signed-in window, once they have loaded; null when
// they never did.
ReferralStatsScreen* openReferralStats(AppWorld& world) {
    // Made without a parent and handed to the navigator; nothing in these tests deletes it.
    auto* stats = new ReferralStatsScreen(world.app().providers().get<AccountProvider>());
    world.app().navigator().show(stats);
    // A load that ends in the failed state never turns into content by itself here, so this waits
    // out its timeout and the caller gets null.
    const bool loaded = QTest::qWaitFor(
        [&] { return stats->loadView()->state() == PendingLoadView::State::content; });
    return loaded ? stats : nullptr;
}

// Searches the whole tree below parent by object name and type, and gives null when nothing
// matches. Tests use that null as proof that a widget was not built at all, which is stronger than
// finding it hidden.
template <typename T = QWidget> T* child(QWidget* parent, const QString& name) {
    return parent->findChild<T*>(name);
}

// The subscription screen pushed over the signed-in window, its first load shown.
SubscriptionScreen* openSubscription(AppWorld& world) {
    // The screen is given the world's clock, so the wall time a test sets decides the days left it
    // shows.
    auto* screen =
        new SubscriptionScreen(world.app().providers().get<AccountProvider>(), world.clock);
    world.app().navigator().show(screen);
    const bool loaded = QTest::qWaitFor(
        [&] { return screen->loadView()->state() == PendingLoadView::State::content; });
    return loaded ? screen : nullptr;
}

// Clicks the middle of a widget that must exist and be visible. A failed check returns from this
// helper alone: the test is marked as failed, but its next line still runs.
void click(QWidget* widget) {
    QVERIFY2(widget, "no such widget");
    QVERIFY2(widget->isVisible(), qPrintable(widget->objectName() + u" is not shown"_s));
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// A missing label reads as empty text, so a comparison with a text that is not empty also proves
// that the label is there, without a separate null check.
QString labelText(QWidget* parent, const QString& name) {
    auto* label = child<QLabel>(parent, name);
    return label ? label->text() : QString();
}

// The fake server's own origin, which is the start address the hand-off falls back to in this
// setup.
QString baseOf(AppWorld& world) {
    return world.world.server().origin();
}

// Turns an ISO time into the clock's type through milliseconds since the epoch. The texts given
// here end in Z and so mean UTC; without it Qt would read them as local time and the day counts
// would depend on the machine's time zone.
Clock::WallTime at(const char* iso) {
    const QDateTime time = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    return Clock::WallTime(milliseconds(time.toMSecsSinceEpoch()));
}

// Status and cancellation time are set apart from each other, so a row can pair "active" with a
// cancelled_at, or "cancelled" with none. The rules treat the two differently.
SubscriptionInfo subscription(const QString& status, Clock::WallTime end,
                              std::optional<Clock::WallTime> cancelled = std::nullopt) {
    SubscriptionInfo info;
    info.planCode = u"pro"_s;
    info.status = status;
    info.endAt = end;
    info.cancelledAt = cancelled;
    return info;
}

// A record on trial with the rest left at its defaults. Callers overwrite what their row varies,
// even isTrial in planFactsWithoutASubscription.
MeResponse trialRecord(qint64 days, qint64 hours) {
    MeResponse me;
    me.isTrial = true;
    me.trialDaysLeft = days;
    me.trialHoursLeft = hours;
    return me;
}

} // namespace

// Qt Test runs each private slot as a test and takes its rows from the slot of the same name
// ending in _data. A window test makes its own AppWorld, so server answers, clock and recorded
// links start anew for each row; the clipboard and the two catalogues are what lasts between them.
class TestScreensBilling : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test, so text left on the clipboard by another program can't pass
    // for something the client copied.
    void initTestCase() { QGuiApplication::clipboard()->clear(); }

    // --- The billing hand-off ---

    // The answer needs only its link: one without a nonce or a lifetime opens it all the same.
    void handoffOpensTheOneTimeLinkWithTheReturnPath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("linkAlone");
        QTest::newRow("subscription") << billing_return::kSubscription << false;
        QTest::newRow("billing") << billing_return::kBilling << false;
        QTest::newRow("an answer of the link alone") << billing_return::kBilling << true;
    }
    void handoffOpensTheOneTimeLinkWithTheReturnPath() {
        QFETCH(QString, path);
        QFETCH(bool, linkAlone);
        AppWorld world;
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        if (linkAlone) {
            // Replaces the server's usual answer for one request with an object that holds the
            // link and nothing else. The other two rows get the full usual answer.
            world.world.server().once(
                "POST", "/v1/auth/web-handoff",
                FakeResponse::json(200, {{"handoff_url", "https://web.demo.tavrik.test/h?t=1"}}));
        }
        // A known text to compare with afterwards. The hand-off copies an address when the browser
        // fails, so this one surviving shows that the fallback did not run.
        QGuiApplication::clipboard()->setText(u"untouched"_s);
        // The checks below do not wait, so they rest on runTask coming back after the hand-off has
        // finished.
        runTask(openBillingHandoff(screen, path));
        const QList<RecordedRequest> sent = world.world.server().requestsTo("/v1/auth/web-handoff");
        QCOMPARE(sent.size(), 1);
        // value() gives the empty default when the key is missing, so a request without a return
        // path fails this comparison instead of throwing.
        QCOMPARE(QString::fromStdString(sent[0].json().value("return_to", "")), path);
        QCOMPARE(world.urlOpener.opened.size(), 1);
        // The host is enough to tell the one-time link from the start address, which is the fake
        // server's own origin.
        QCOMPARE(world.urlOpener.opened[0].host(), u"web.demo.tavrik.test"_s);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"untouched"_s);
    }

    // Every way the one-time link does not reach the browser ends on the site's start address; the
    // one-time link itself is never copied.
    void handoffFallsBackToTheStartAddress_data() {
        QTest::addColumn<QString>("answer"); // "refused", "plain-http", "offline"
        QTest::addColumn<bool>("browserFails");
        QTest::addColumn<bool>("opensBase");
        QTest::addColumn<bool>("copiesBase");
        QTest::newRow("request refused: base opened") << u"refused"_s << false << true << false;
        QTest::newRow("request failed: base opened") << u"offline"_s << false << true << false;
        QTest::newRow("link not https: base opened") << u"plain-http"_s << false << true << false;
        // "ok" matches no branch in the test, so the server's usual answer stands and the one-time
        // link is good. The failing browser alone causes the fallback, and the address is then
        // copied instead of opened.
        QTest::newRow("browser fails: base copied") << u"ok"_s << true << false << true;
    }
    void handoffFallsBackToTheStartAddress() {
        QFETCH(QString, answer);
        QFETCH(bool, browserFails);
        QFETCH(bool, opensBase);
        QFETCH(bool, copiesBase);
        AppWorld world;
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        FakeControlPlane& server = world.world.server();
        if (answer == u"refused"_s) {
            // A refusal is an answer, so one is enough; the dropped connection below needs two.
            server.once("POST", "/v1/auth/web-handoff",
                        FakeResponse::json(403, {{"error", "forbidden"}}));
        } else if (answer == u"offline"_s) {
            // The client sends it once more on a new connection before it gives up.
            for (int i = 0; i < 2; ++i) {
                // Both sends need the fault. With one, the second send would get the usual answer
                // and the one-time link would open, which is not the case this row is for.
                server.once("POST", "/v1/auth/web-handoff",
                            FakeResponse::fail(FakeResponse::Fault::dropBeforeHead));
            }
        } else if (answer == u"plain-http"_s) {
            // The nonce and lifetime are present, so the scheme of the link is the one thing that
            // can make the client turn it down.
            server.once("POST", "/v1/auth/web-handoff",
                        FakeResponse::json(200, {{"handoff_url", "http://evil.test/x?n=1"},
                                                 {"nonce", "1"},
                                                 {"ttl_seconds", 60}}));
        }
        // Set after signing in and before the hand-off, so it touches nothing but the links this
        // test opens.
        world.urlOpener.systemFails = browserFails;
        QGuiApplication::clipboard()->setText(u"untouched"_s);
        runTask(openBillingHandoff(screen, billing_return::kBilling));
        const QString base = baseOf(world);
        // The count comes first because a failed QCOMPARE leaves the test, which keeps the index
        // below within the list.
        QCOMPARE(world.urlOpener.opened.size(), opensBase ? 1 : 0);
        if (opensBase) {
            QCOMPARE(world.urlOpener.opened[0].toString(), base);
        }
        // Goes over requested and not opened, since opened stays empty when the browser fails.
        // Scheme and host are tested together because the start address on the fake server need
        // not be https itself.
        for (const QUrl& url : world.urlOpener.requested) {
            QVERIFY2(url.scheme() != u"http"_s || url.host() != u"evil.test"_s,
                     "a link that is not https was handed to the browser");
        }
        // One comparison covers all rows: the start address where the browser failed, and the
        // untouched text where the address was opened. A copied one-time link would fail in either
        // case.
        QCOMPARE(QGuiApplication::clipboard()->text(), copiesBase ? base : u"untouched"_s);
        if (copiesBase) {
            // The message has to carry the same address that was copied, so the user can see what
            // to paste.
            QCOMPARE(world.app().messages().currentText(), en().couldNotOpenBrowser(base));
        }
    }

    void handoffSignedOutSendsNoRequest() {
        AppWorld world;
        // No session is stored here, so the gate settles on the login.
        TavrikApp& app = world.start(QSize(1280, 800));
        QVERIFY(world.waitLoaded());
        QVERIFY(QTest::qWaitFor([&] { return app.gate().shown() == AuthGate::Shown::login; }));
        // There is no connect screen to pass when signed out, so the window stands in as the
        // widget the hand-off starts from.
        runTask(openBillingHandoff(&app.window(), billing_return::kSubscription));
        // A one-time link belongs to an account. Signed out, the hand-off skips the request and
        // opens the start address at once.
        QVERIFY(world.world.server().requestsTo("/v1/auth/web-handoff").isEmpty());
        QCOMPARE(world.urlOpener.opened.size(), 1);
        QCOMPARE(world.urlOpener.opened[0].toString(), baseOf(world));
    }

    // A server address chosen at run time leaves the start address the build's own.
    void handoffBaseAddressStaysAfterARunTimeServerChange() {
        AppWorld world;
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        // Read before the change, as the expected address must be the one the app was started
        // with.
        const QString base = baseOf(world);
        AccountProvider& account = world.app().providers().get<AccountProvider>();
        const QString elsewhere = FakeControlPlane::refusingBaseUrl();
        // The change has to be complete before the hand-off starts; the line below confirms that
        // the new address is in force, or the last check would prove nothing.
        runTask(account.setServerUrl(elsewhere));
        QCOMPARE(account.serverUrl(), std::optional(elsewhere));
        // Other links follow the address chosen; the billing pages' start address does not.
        QCOMPARE(account.webOrigin(), billingBaseAddress(elsewhere));
        // The change signs out: the connect screen may be gone, the window stays.
        runTask(openBillingHandoff(&world.app().window(), billing_return::kSubscription));
        QCOMPARE(world.urlOpener.opened.size(), 1);
        QCOMPARE(world.urlOpener.opened[0].toString(), base);
    }

    // The subscription screen's two buttons and the trial banner's pay button ask for a one-time
    // link back to the subscription page and open it.
    void billingButtonsReturnToTheSubscriptionPage_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("subscription screen, upgrade") << u"subscription-upgrade"_s;
        QTest::newRow("subscription screen, manage") << u"subscription-manage"_s;
        QTest::newRow("trial banner, pay") << u"trial-banner-pay"_s;
    }
    void billingButtonsReturnToTheSubscriptionPage() {
        QFETCH(QString, button);
        AppWorld world;
        // The manage button is built only when there is a subscription, so its row keeps the demo
        // one. The other two need a free plan without a subscription: the screen then offers
        // upgrade, and the trial banner takes its ended form with the pay button.
        if (button != u"subscription-manage"_s) {
            world.world.setPlan(u"free"_s);
            world.world.setSubscription(nullptr);
        }
        ConnectScreen* connect = startSignedIn(world);
        QVERIFY(connect);
        QWidget* from = connect;
        // The name's prefix tells where the button lives: on the pushed subscription screen, or in
        // the banner on the connect screen.
        if (button.startsWith(u"subscription-"_s)) {
            from = openSubscription(world);
            QVERIFY(from);
        } else {
            // The button exists before the banner shows it. The banner appears once the account
            // data has come in, so visibility is waited for before the click.
            QVERIFY(QTest::qWaitFor([&] { return child(connect, button)->isVisible(); }));
        }
        click(child(from, button));
        // The request and the opening happen after the click returns. Once the link has opened,
        // the request must already be on record, so it can be counted without another wait.
        QVERIFY(QTest::qWaitFor([&] { return !world.urlOpener.opened.isEmpty(); }));
        const QList<RecordedRequest> sent = world.world.server().requestsTo("/v1/auth/web-handoff");
        QCOMPARE(sent.size(), 1);
        // Written out instead of taken from billing_return, so a changed constant shows up here as
        // a failure.
        QCOMPARE(QString::fromStdString(sent[0].json().value("return_to", "")),
                 u"/app/subscription"_s);
        QCOMPARE(world.urlOpener.opened.size(), 1);
        QCOMPARE(world.urlOpener.opened[0].host(), u"web.demo.tavrik.test"_s);
    }

    void billingBaseAddressDropsOnlyAFinalApi_data() {
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("base");
        QTest::newRow("with /api") << u"https://x.test/api"_s << u"https://x.test"_s;
        QTest::newRow("without") << u"https://x.test"_s << u"https://x.test"_s;
        // Holds "api" in the host and at the start of the last segment. Neither is a final "/api",
        // so the address has to come through unchanged.
        QTest::newRow("api inside") << u"https://api.test/apis"_s << u"https://api.test/apis"_s;
        QTest::newRow("empty") << QString() << QString();
    }
    void billingBaseAddressDropsOnlyAFinalApi() {
        QFETCH(QString, build);
        QFETCH(QString, base);
        QCOMPARE(billingBaseAddress(build), base);
    }

    // --- The subscription banner ---

    void subscriptionBannerForm_data() {
        QTest::addColumn<QString>("status");
        // Minutes from now to the end of the subscription, negative once it has passed. 1440
        // minutes make a day.
        QTest::addColumn<qint64>("endInMinutes");
        QTest::addColumn<int>("form");
        QTest::addColumn<qint64>("days");
        // The forms travel as int, a column type that needs no metatype declaration.
        const int none = int(SubscriptionBanner::Form::none);
        const int soon = int(SubscriptionBanner::Form::endingSoon);
        const int ended = int(SubscriptionBanner::Form::ended);
        // Days are whole days left, and the strip starts at 7. 8 * 1440 minutes are exactly 8
        // days, so nothing shows; an hour less leaves 7 days and 23 hours, which counts as 7 and
        // shows "ending soon".
        QTest::newRow("8 days ahead: nothing") << u"active"_s << qint64(8 * 1440) << none << 8ll;
        QTest::newRow("7 days 23 h ahead: 7")
            << u"active"_s << qint64(8 * 1440 - 60) << soon << 7ll;
        // Two hours ahead and one hour past both come to 0 days, so the ended form can't be read
        // from the day count; it depends on whether the end itself has passed.
        QTest::newRow("2 h ahead: 0, not ended") << u"active"_s << 120ll << soon << 0ll;
        QTest::newRow("1 h past: ended") << u"active"_s << -60ll << ended << 0ll;
        // The status "expired" outweighs a date still ahead, while the day count goes on telling
        // the date: 30.
        QTest::newRow("expired, a month ahead")
            << u"expired"_s << qint64(30 * 1440) << ended << 30ll;
        QTest::newRow("cancelled 30 days ahead: nothing")
            << u"cancelled"_s << qint64(30 * 1440) << none << 30ll;
    }
    void subscriptionBannerForm() {
        QFETCH(QString, status);
        QFETCH(qint64, endInMinutes);
        QFETCH(int, form);
        QFETCH(qint64, days);
        // A fixed moment, so the offsets of the rows give the same result on any day.
        const Clock::WallTime now = at("2026-12-16T10:00:00Z");
        const SubscriptionBanner::State state =
            SubscriptionBanner::stateFor(subscription(status, now + minutes(endInMinutes)), now);
        QCOMPARE(int(state.form), form);
        QCOMPARE(state.days, days);
        // Without a subscription the form is the one numbered 0, whatever the row holds.
        QCOMPARE(int(SubscriptionBanner::stateFor(std::nullopt, now).form), 0);
    }

    void subscriptionBannerRenewsOnTheBillingPage() {
        AppWorld world;
        // Set before the app starts, so the strip's first drawing already counts from this moment.
        // From noon on May 28 to midnight UTC on June 1 are three and a half days, shown as 3.
        world.clock.setWall(at("2027-05-28T12:00:00Z")); // the demo subscription ends 2027-06-01
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        auto* banner = child<SubscriptionBanner>(screen, u"subscription-banner"_s);
        // The strip is part of the connect screen even while hidden, so the test waits for it to
        // be visible and not for it to exist.
        QVERIFY(QTest::qWaitFor([&] { return banner->isVisible(); }));
        QCOMPARE(labelText(banner, u"subscription-banner-title"_s),
                 en().subscriptionBannerExpiringSoon(3));
        click(child(banner, u"subscription-banner-renew"_s));
        QVERIFY(QTest::qWaitFor([&] { return !world.urlOpener.opened.isEmpty(); }));
        const QList<RecordedRequest> sent = world.world.server().requestsTo("/v1/auth/web-handoff");
        QCOMPARE(sent.size(), 1);
        // Renewing returns to the billing page, whereas the trial banner's pay button returns to
        // the subscription page.
        QCOMPARE(QString::fromStdString(sent[0].json().value("return_to", "")),
                 billing_return::kBilling);
        // The demo account is on a paid plan, for which the trial banner has no form, so the two
        // strips are not on the screen together.
        QVERIFY(!child<TrialBanner>(screen, u"trial-banner"_s)->isVisible());
    }

    // Closed and shown again days later, the strip tells the days left then, not those of its
    // last redraw: nothing of the account changed meanwhile that would redraw it.
    void subscriptionBannerShownAgainTellsTheDaysLeftNow() {
        AppWorld world;
        world.clock.setWall(at("2027-05-28T12:00:00Z")); // the demo subscription ends 2027-06-01
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        auto* banner = child<SubscriptionBanner>(screen, u"subscription-banner"_s);
        QVERIFY(QTest::qWaitFor([&] { return banner->isVisible(); }));
        QCOMPARE(labelText(banner, u"subscription-banner-title"_s),
                 en().subscriptionBannerExpiringSoon(3));
        // The close button is looked up from the screen, and the strip must be gone as soon as the
        // click returns, without a wait.
        click(child(screen, u"banner-close-subscription"_s));
        QVERIFY(!banner->isVisible());
        // Only the clock moves; no new account data comes in. From noon on May 30 a day and a half
        // remain, so the title must say 1, and a title kept from the last drawing would still say
        // 3.
        world.clock.setWall(at("2027-05-30T12:00:00Z"));
        // Undoes the dismissal, which is what brings the strip back and has to make it count the
        // days again.
        world.app().providers().get<BannerDismissals>().restoreAll();
        QVERIFY(QTest::qWaitFor([&] { return banner->isVisible(); }));
        QCOMPARE(labelText(banner, u"subscription-banner-title"_s),
                 en().subscriptionBannerExpiringSoon(1));
    }

    // --- The trial banner ---

    void trialBannerForm_data() {
        QTest::addColumn<bool>("trial");
        QTest::addColumn<QString>("plan");
        QTest::addColumn<bool>("hasSubscription");
        QTest::addColumn<int>("form");
        QTest::newRow("on trial") << true << u"free"_s << false << int(TrialBanner::Form::trial);
        // An account counts as lapsed when it is off trial, on the free plan and without a
        // subscription. Changing any one of the three, as the other rows do, gives another form.
        QTest::newRow("lapsed, no subscription")
            << false << u"free"_s << false << int(TrialBanner::Form::ended);
        QTest::newRow("lapsed with a subscription")
            << false << u"free"_s << true << int(TrialBanner::Form::none);
        QTest::newRow("paid plan") << false << u"pro"_s << false << int(TrialBanner::Form::none);
    }
    void trialBannerForm() {
        QFETCH(bool, trial);
        QFETCH(QString, plan);
        QFETCH(bool, hasSubscription);
        QFETCH(int, form);
        MeResponse me;
        me.isTrial = trial;
        me.plan = plan;
        QCOMPARE(int(TrialBanner::formFor(me, true, hasSubscription)), form);
        // With the second argument false, or with no account record as in the next line, the form
        // is the one numbered 0 even for an account on trial.
        QCOMPARE(int(TrialBanner::formFor(me, false, hasSubscription)), 0);
        QCOMPARE(int(TrialBanner::formFor(std::nullopt, true, hasSubscription)), 0);
    }

    void trialBannerStep_data() {
        QTest::addColumn<int>("telegram"); // -1 not loaded, 0 unavailable, 1 available, 2 linked
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("verified");
        QTest::addColumn<int>("step");
        const int telegram = int(TrialBanner::Step::telegram);
        const int verify = int(TrialBanner::Step::verify);
        const int pay = int(TrialBanner::Step::pay);
        // The steps have an order: linking comes first, then confirming the address, then paying.
        // In this row the address is unconfirmed too, yet linking wins.
        QTest::newRow("can link") << 1 << u"a@b.test"_s << false << telegram;
        QTest::newRow("linked, unverified") << 2 << u"a@b.test"_s << false << verify;
        // A status that never loaded is passed over and does not hold the banner up: the next open
        // step is offered.
        QTest::newRow("status failed, unverified") << -1 << u"a@b.test"_s << false << verify;
        // With no address there is nothing to confirm, so an unverified flag alone does not lead
        // to the verify step.
        QTest::newRow("unavailable, no e-mail") << 0 << QString() << false << pay;
        QTest::newRow("verified") << 0 << u"a@b.test"_s << true << pay;
    }
    void trialBannerStep() {
        QFETCH(int, telegram);
        QFETCH(QString, email);
        QFETCH(bool, verified);
        QFETCH(int, step);
        MeResponse me = trialRecord(2, 0);
        me.email = email;
        me.emailVerified = verified;
        std::optional<TelegramLinkStatus> status;
        if (telegram >= 0) {
            // The first field is "linked", the second "available": 0 gives false and false, 1
            // gives false and true, 2 gives true and true. For -1 the optional stays empty.
            status = TelegramLinkStatus{telegram == 2, telegram >= 1};
        }
        QCOMPARE(int(TrialBanner::stepFor(me, status)), step);
    }

    void trialBannerTitle_data() {
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("hours");
        QTest::addColumn<QString>("title");
        // Hours are shown from 1 to 23. At 24, or at 0, the title goes over to days, held between
        // 0 and 999: -1 reads as 0 and 1200 as 999.
        QTest::newRow("5 h") << 0 << 5 << en().trialBannerHoursLeft(5);
        QTest::newRow("1 h") << 0 << 1 << en().trialBannerHoursLeft(1);
        QTest::newRow("23 h") << 0 << 23 << en().trialBannerHoursLeft(23);
        QTest::newRow("24 h: days") << 1 << 24 << en().trialBannerDaysLeft(1);
        QTest::newRow("0 h: days") << 2 << 0 << en().trialBannerDaysLeft(2);
        QTest::newRow("-1 days: 0") << -1 << 0 << en().trialBannerDaysLeft(0);
        QTest::newRow("1200 days: 999") << 1200 << 0 << en().trialBannerDaysLeft(999);
    }
    void trialBannerTitle() {
        QFETCH(int, days);
        QFETCH(int, hours);
        QFETCH(QString, title);
        AppWorld world;
        // The fake account is put on trial before the app starts, so the first record it reads
        // already has these numbers.
        world.world.setTrial(true, days, hours);
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        auto* banner = child<TrialBanner>(screen, u"trial-banner"_s);
        QVERIFY(QTest::qWaitFor([&] { return banner->isVisible(); }));
        QCOMPARE(labelText(banner, u"trial-banner-title"_s), title);
    }

    // The messaging app does not open: its link is on the clipboard and named in the message, and
    // the account and the link status are read again after the re-read delay.
    // The strip is as high as its wrapped texts at the width it is given, and in a narrow window
    // its button goes under the texts rather than squeezing them into a column of a few words.
    void trialStripShowsItsWholeText_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<bool>("buttonBelow");
        QTest::newRow("wide") << QSize(1280, 800) << false;
        QTest::newRow("narrow") << QSize(420, 860) << true;
    }
    void trialStripShowsItsWholeText() {
        QFETCH(QSize, window);
        QFETCH(bool, buttonBelow);
        AppWorld world;
        world.world.setTrial(true, 2, 0);
        ConnectScreen* screen = startSignedIn(world, window);
        QVERIFY(screen);
        auto* banner = child<TrialBanner>(screen, u"trial-banner"_s);
        auto* body = child<QLabel>(banner, u"trial-banner-body"_s);
        auto* step = child<QPushButton>(banner, u"trial-banner-step"_s);
        // The step's text is set once the messaging-app status is in. Measuring earlier could
        // catch the strip before its texts and button have their final size.
        QVERIFY(QTest::qWaitFor(
            [&] { return body->isVisible() && step->text() == en().trialBannerAttachTelegram(); }));
        // Lets pending layout work finish, so the sizes below are the final ones.
        settle();
        // heightForWidth gives the height the wrapped text needs at the width the label has now. A
        // label lower than that would cut off its last line.
        QVERIFY2(body->height() >= body->heightForWidth(body->width()),
                 qPrintable(u"%1 high, needs %2"_s.arg(body->height())
                                .arg(body->heightForWidth(body->width()))));
        auto* card = child<QWidget>(banner, u"trial-banner-card"_s);
        // Both rectangles are moved into the card's coordinates, because the label and the button
        // may sit in different inner widgets and their own positions would not compare.
        const QRect bodyInCard(body->mapTo(card, QPoint()), body->size());
        QVERIFY(card->contentsRect().contains(bodyInCard));
        // The strip must take no height beyond its card, so growing for the wrapped text does not
        // leave an empty band.
        QVERIFY(banner->height() <= card->height());
        const QRect stepInCard(step->mapTo(card, QPoint()), step->size());
        // One comparison serves both rows: in the narrow window the button starts at or below the
        // last line of the text, in the wide one it must start higher, beside the text.
        QCOMPARE(stepInCard.top() >= bodyInCard.bottom(), buttonBelow);
        QVERIFY(card->contentsRect().contains(stepInCard));
    }

    void trialTelegramLinkThatDoesNotOpenIsCopiedAndRechecked() {
        AppWorld world;
        world.world.setTrial(true, 0, 5);
        // Makes the system refuse to open links, so the press below has to take the copying path.
        world.urlOpener.systemFails = true;
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        auto* banner = child<TrialBanner>(screen, u"trial-banner"_s);
        auto* step = child<QPushButton>(banner, u"trial-banner-step"_s);
        QVERIFY(QTest::qWaitFor([&] { return step->text() == en().trialBannerAttachTelegram(); }));
        QCOMPARE(labelText(banner, u"trial-banner-body"_s), en().trialAttachTelegramBody());
        FakeControlPlane& server = world.world.server();
        // Both addresses were read while the app started, so the counts are kept here and the
        // checks below look for growth, not for a fixed number.
        const qsizetype meReads = server.requestsTo("/v1/me", "GET").size();
        const qsizetype statusReads = server.requestsTo("/v1/me/telegram", "GET").size();
        click(step);
        const QString link = u"https://t.me/tavrik_demo_bot?start=demo"_s;
        QVERIFY(QTest::qWaitFor([&] { return QGuiApplication::clipboard()->text() == link; }));
        QCOMPARE(world.app().messages().currentText(), en().couldNotOpenBrowser(link));
        auto* recheck = child<QTimer>(banner, u"trial-telegram-recheck"_s);
        QVERIFY(recheck);
        // The delay is checked as a number instead of being waited out.
        QCOMPARE(recheck->intervalAsDuration(), milliseconds(TrialBanner::kTelegramRecheck));
        // The press alone reads nothing again; that is left to the timer, which gives the user
        // time to finish linking in the other app.
        QCOMPARE(server.requestsTo("/v1/me", "GET").size(), meReads);
        // Starts the same timer again with no delay, so its handler runs at the next turn of the
        // event loop and the test need not wait the real time.
        recheck->start(0);
        QVERIFY(QTest::qWaitFor(
            [&] { return server.requestsTo("/v1/me/telegram", "GET").size() > statusReads; }));
        QVERIFY(server.requestsTo("/v1/me", "GET").size() > meReads);
        // Linked now: the next step is confirming the address.
        QVERIFY(QTest::qWaitFor([&] { return step->text() == en().trialVerifyEmailCta(); }));
    }

    void trialTelegramLinkOfAnotherSchemeIsNeitherOpenedNorCopied() {
        AppWorld world;
        world.world.setTrial(true, 2, 0);
        // An answer set with on() holds for every request, unlike once(). The link is well formed
        // but has a scheme the banner must not pass on.
        world.world.server().on("POST", "/v1/me/telegram/link",
                                FakeResponse::json(200, {{"deep_link", "file:///etc/passwd"}}));
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        auto* banner = child<TrialBanner>(screen, u"trial-banner"_s);
        auto* step = child<QPushButton>(banner, u"trial-banner-step"_s);
        QVERIFY(QTest::qWaitFor([&] { return step->text() == en().trialBannerAttachTelegram(); }));
        QGuiApplication::clipboard()->setText(u"untouched"_s);
        click(step);
        // Says what happened, and claims no copy.
        QVERIFY(QTest::qWaitFor([&] { return !world.app().messages().currentText().isEmpty(); }));
        QCOMPARE(world.app().messages().currentText(), en().trialTelegramLinkRefused());
        // Checks requested, so the link must not even have been handed over to be opened.
        QVERIFY(world.urlOpener.requested.isEmpty());
        QCOMPARE(QGuiApplication::clipboard()->text(), u"untouched"_s);
        // The refusal must leave the step usable, so the user can ask for another link.
        QVERIFY(QTest::qWaitFor([&] { return step->isEnabled(); }));
    }

    void trialVerifyEmailDisablesItsButtonOnceSent() {
        AppWorld world;
        world.world.setTrial(true, 2, 0);
        // Reports the app as linked from the start, which moves the banner on to confirming the
        // e-mail address.
        world.world.server().on("GET", "/v1/me/telegram",
                                FakeResponse::json(200, {{"linked", true}, {"available", true}}));
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        auto* banner = child<TrialBanner>(screen, u"trial-banner"_s);
        auto* step = child<QPushButton>(banner, u"trial-banner-step"_s);
        QVERIFY(QTest::qWaitFor(
            [&] { return step->isVisible() && step->text() == en().trialVerifyEmailCta(); }));
        click(step);
        // The body text is what tells that the mail was sent, so the test waits for it before
        // looking at the button.
        QVERIFY(QTest::qWaitFor([&] {
            return labelText(banner, u"trial-banner-body"_s) == en().trialVerifyEmailSent();
        }));
        // After a success the button stays disabled, so one showing of the banner can't send the
        // mail twice. After a failure it comes back, as trialStepThatFailsCanBePressedAgain
        // checks.
        QVERIFY(!step->isEnabled());
        const QList<RecordedRequest> sent =
            world.world.server().requestsTo("/v1/auth/resend-verification");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(QString::fromStdString(sent[0].json().value("email", "")), DemoWorld::kTrialEmail);
    }

    // A step whose request fails says so and can be pressed again: linking the messaging app and
    // sending the confirmation e-mail each disable the button only while their request runs.
    void trialStepThatFailsCanBePressedAgain_data() {
        QTest::addColumn<bool>("telegramLinked");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("messaging-app link") << false << QByteArray("/v1/me/telegram/link");
        QTest::newRow("confirmation e-mail") << true << QByteArray("/v1/auth/resend-verification");
    }
    void trialStepThatFailsCanBePressedAgain() {
        QFETCH(bool, telegramLinked);
        QFETCH(QByteArray, path);
        AppWorld world;
        world.world.setTrial(true, 2, 0);
        FakeControlPlane& server = world.world.server();
        if (telegramLinked) {
            server.on("GET", "/v1/me/telegram",
                      FakeResponse::json(200, {{"linked", true}, {"available", true}}));
        }
        // The answer is held back for 200 ms, which leaves time to see the button disabled right
        // after the click. An instant answer could have enabled it again before the check.
        server.on("POST", path,
                  FakeResponse::json(500, {{"error", "down"}}).after(milliseconds(200)));
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        auto* banner = child<TrialBanner>(screen, u"trial-banner"_s);
        auto* step = child<QPushButton>(banner, u"trial-banner-step"_s);
        const QString label =
            telegramLinked ? en().trialVerifyEmailCta() : en().trialBannerAttachTelegram();
        QVERIFY(QTest::qWaitFor([&] { return step->isVisible() && step->text() == label; }));
        // The text before the press, to show further down that a failure leaves the body as it
        // was.
        const QString body = labelText(banner, u"trial-banner-body"_s);
        QGuiApplication::clipboard()->setText(u"untouched"_s);
        click(step);
        QVERIFY(!step->isEnabled());
        // Both steps report a failed request with the same general message, so one wait covers
        // both rows.
        QVERIFY(QTest::qWaitFor(
            [&] { return world.app().messages().currentText() == en().promoErrorGeneric(); }));
        QVERIFY(step->isEnabled());
        QCOMPARE(step->text(), label);
        QCOMPARE(labelText(banner, u"trial-banner-body"_s), body);
        QVERIFY(world.urlOpener.requested.isEmpty());
        // A failed link asks for no re-read of the account, and nothing was copied.
        QVERIFY(!child<QTimer>(banner, u"trial-telegram-recheck"_s));
        QCOMPARE(QGuiApplication::clipboard()->text(), u"untouched"_s);
        // The second press proves that the step really works again, and is not just drawn as
        // enabled: a second request has to arrive.
        click(step);
        QVERIFY(QTest::qWaitFor([&] { return server.requestsTo(path).size() == 2; }));
    }

    // Closing the banner ends what it held: shown again, it reads the messaging-app status anew
    // and offers the confirmation again, also when the closed showing's request is answered only
    // after it is back.
    void trialBannerClosedAndShownAgainStartsAfresh_data() {
        QTest::addColumn<bool>("answerWhileClosed");
        QTest::newRow("sent before closing") << false;
        QTest::newRow("answered while closed") << true;
    }
    void trialBannerClosedAndShownAgainStartsAfresh() {
        QFETCH(bool, answerWhileClosed);
        AppWorld world;
        world.world.setTrial(true, 2, 0);
        FakeControlPlane& server = world.world.server();
        server.on("GET", "/v1/me/telegram",
                  FakeResponse::json(200, {{"linked", true}, {"available", true}}));
        if (answerWhileClosed) {
            // Holds the answer back for 100 ms, so the banner is closed while the request is still
            // on its way. In the other row the sent text is waited for before closing.
            server.on("POST", "/v1/auth/resend-verification",
                      FakeResponse::json(200, {{"ok", true}}).after(milliseconds(100)));
        }
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        auto* banner = child<TrialBanner>(screen, u"trial-banner"_s);
        auto* step = child<QPushButton>(banner, u"trial-banner-step"_s);
        QVERIFY(QTest::qWaitFor(
            [&] { return step->isVisible() && step->text() == en().trialVerifyEmailCta(); }));
        click(step);
        if (!answerWhileClosed) {
            QVERIFY(QTest::qWaitFor([&] {
                return labelText(banner, u"trial-banner-body"_s) == en().trialVerifyEmailSent();
            }));
        }
        // Counted before closing, so that a larger number later can only come from the banner
        // being shown again.
        const qsizetype statusReads = server.requestsTo("/v1/me/telegram", "GET").size();
        click(child<QWidget>(screen, u"banner-close-trial"_s));
        QVERIFY(!banner->isVisible());
        world.app().providers().get<BannerDismissals>().restoreAll();
        QVERIFY(QTest::qWaitFor([&] { return banner->isVisible(); }));
        // A new read of the status shows that the banner began afresh and did not just become
        // visible with its old contents.
        QVERIFY(QTest::qWaitFor(
            [&] { return server.requestsTo("/v1/me/telegram", "GET").size() > statusReads; }));
        // Past the delayed answer of the closed showing's request.
        settle(milliseconds(250));
        // Still the one request from before closing: showing the banner again offers the mail but
        // does not send it.
        QCOMPARE(server.requestsTo("/v1/auth/resend-verification").size(), 1);
        // The answer to the closed showing must not count for the new one. If it did, the button
        // would be disabled and the body would say the mail was sent.
        QCOMPARE(step->text(), en().trialVerifyEmailCta());
        QVERIFY(step->isEnabled());
        // The verify step uses the same body text as the linking step until its mail is sent.
        QCOMPARE(labelText(banner, u"trial-banner-body"_s), en().trialAttachTelegramBody());
    }

    void trialEndedPromoDialog_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("error"); // empty: success
        QTest::newRow("accepted") << DemoWorld::kPromoCode << QString();
        QTest::newRow("unknown") << u"NOPE"_s << en().promoNotFound();
    }
    void trialEndedPromoDialog() {
        QFETCH(QString, code);
        QFETCH(QString, error);
        AppWorld world;
        // The promo button belongs to the ended form, which needs a free plan without a
        // subscription.
        world.world.setPlan(u"free"_s);
        world.world.setSubscription(nullptr);
        ConnectScreen* screen = startSignedIn(world);
        QVERIFY(screen);
        auto* banner = child<TrialBanner>(screen, u"trial-banner"_s);
        QVERIFY(QTest::qWaitFor([&] { return banner->isVisible(); }));
        QCOMPARE(labelText(banner, u"trial-banner-title"_s), en().trialEndedTitle());
        click(child(banner, u"trial-banner-promo"_s));
        QWidget* window = &world.app().window();
        QWidget* dialog = nullptr;
        // Looked up from the window and not from the banner, and set anew on each poll, as the
        // dialog does not exist until the click has been handled.
        QVERIFY(QTest::qWaitFor([&] {
            dialog = window->findChild<QWidget*>(u"trial-promo-dialog"_s);
            return dialog && dialog->isVisible();
        }));
        auto* field = child<TextField>(dialog, u"trial-promo-field"_s);
        // Blanks are typed around the code on purpose. The last check expects the code without
        // them, so "  NOPE " has to arrive as "NOPE".
        QTest::keyClicks(field->findChild<QLineEdit*>(), u"  "_s + code + u" "_s);
        auto* apply = child<BusyButton>(dialog, u"trial-promo-apply"_s);
        QVERIFY(apply);
        click(apply);
        // Until the answer is in: the spinner, 16 across, and nothing to tap.
        QVERIFY(apply->isBusy());
        QVERIFY(apply->spinner()->isVisible());
        QCOMPARE(apply->spinner()->width(), 16);
        QVERIFY(!child<QWidget>(dialog, u"trial-promo-cancel"_s)->isEnabled());
        QVERIFY(!field->isEnabled());
        if (error.isEmpty()) {
            QVERIFY(QTest::qWaitFor([&] {
                return world.app().messages().currentText() ==
                       en().promoSuccessDays(DemoWorld::kPromoDays);
            }));
            // The wait is for the dialog to be gone from the tree. A dialog that was only hidden
            // would still be found by its name.
            QVERIFY(QTest::qWaitFor(
                [&] { return !window->findChild<QWidget*>(u"trial-promo-dialog"_s); }));
        } else {
            // A refusal is shown at the field, with the dialog left open and Apply back to its
            // label, so the code can be corrected in place.
            QVERIFY(QTest::qWaitFor([&] { return field->errorText() == error; }));
            QVERIFY(dialog->isVisible());
            QVERIFY(!apply->isBusy());
            QCOMPARE(apply->text(), en().trialPromoApply());
        }
        const QList<RecordedRequest> sent = world.world.server().requestsTo("/v1/me/promo/redeem");
        // One press sends one request, also when the code is refused.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(QString::fromStdString(sent[0].json().value("code", "")), code);
    }

    // A code refused, sent by Apply or by Enter in its field, is read out as the field's
    // description with the focus back in the field, for the next try; a code taken is told
    // however the focus stands. The subscription screen's two cards and the trial's dialog.
    void aCodeOutcomeIsHeard_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("byEnter");
        QTest::addColumn<QString>("refusal"); // empty: taken
        QTest::addColumn<QString>("told");
        const QString promoDays = en().promoSuccessDays(DemoWorld::kPromoDays);
        // Each refusal gets a row for Enter and one for Apply, because the focus starts from a
        // different place: in the field, or on the button just clicked. addRow builds the row
        // names from the format.
        for (const bool byEnter : {false, true}) {
            const char* how = byEnter ? "Enter" : "Apply";
            QTest::addRow("promo card, refused by %s", how)
                << u"promo"_s << u"NOPE"_s << byEnter << en().promoNotFound() << QString();
            QTest::addRow("invite card, refused by %s", how)
                << u"invite"_s << u"NOPE"_s << byEnter << en().referralRedeemUnknownCode()
                << QString();
            QTest::addRow("trial dialog, refused by %s", how)
                << u"trial"_s << u"NOPE"_s << byEnter << en().promoNotFound() << QString();
        }
        QTest::addRow("promo card, taken")
            << u"promo"_s << DemoWorld::kPromoCode << false << QString() << promoDays;
        QTest::addRow("invite card, taken") << u"invite"_s << DemoWorld::kReferralCode << false
                                            << QString() << en().referralRedeemApplied();
        QTest::addRow("trial dialog, taken")
            << u"trial"_s << DemoWorld::kPromoCode << false << QString() << promoDays;
    }
    void aCodeOutcomeIsHeard() {
        QFETCH(QString, where);
        QFETCH(QString, code);
        QFETCH(bool, byEnter);
        QFETCH(QString, refusal);
        QFETCH(QString, told);
        // Made before the app, so it is already listening when the first widgets appear. What it
        // hears up to the send is thrown away further down.
        AccessibilityListener heard;
        AppWorld world;
        TextField* field = nullptr;
        BusyButton* apply = nullptr;
        // The dialog is reached from the ended banner, so this case needs a lapsed account; the
        // two cards are tried with an account on trial.
        if (where == u"trial"_s) {
            world.world.setPlan(u"free"_s);
            world.world.setSubscription(nullptr);
            ConnectScreen* screen = startSignedIn(world);
            QVERIFY(screen);
            auto* banner = child<TrialBanner>(screen, u"trial-banner"_s);
            QVERIFY(QTest::qWaitFor([&] { return banner->isVisible(); }));
            click(child(banner, u"trial-banner-promo"_s));
            QWidget* dialog = nullptr;
            QVERIFY(QTest::qWaitFor([&] {
                dialog = world.app().window().findChild<QWidget*>(u"trial-promo-dialog"_s);
                return dialog && dialog->isVisible();
            }));
            field = child<TextField>(dialog, u"trial-promo-field"_s);
            apply = child<BusyButton>(dialog, u"trial-promo-apply"_s);
        } else {
            world.world.setTrial(true, 2, 0);
            QVERIFY(startSignedIn(world));
            SubscriptionScreen* screen = openSubscription(world);
            QVERIFY(screen);
            // The two cards name their field and button alike apart from this prefix, so one path
            // can drive both.
            const QString prefix = where == u"promo"_s ? u"redeem-promo"_s : u"redeem-referral"_s;
            field = child<TextField>(screen, prefix + u"-code"_s);
            apply = child<BusyButton>(screen, prefix + u"-submit"_s);
        }
        QVERIFY(field && apply);
        QLineEdit* edit = field->lineEdit();
        // A widget gets keyboard focus only in the active window, and a test run can't rely on the
        // system to activate it.
        QApplication::setActiveWindow(&world.app().window());
        edit->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(edit->hasFocus());
        QTest::keyClicks(edit, code);
        // Typing and taking the focus cause events of their own. Clearing here leaves only what
        // the send and its answer cause.
        heard.clear();
        if (byEnter) {
            QTest::keyClick(edit, Qt::Key_Return);
        } else {
            click(apply);
        }
        if (refusal.isEmpty()) {
            QTRY_VERIFY(heard.notifications().contains(told));
            // The wait ends at the first announcement. Another 100 ms gives a second one the
            // chance to arrive, so that the count of exactly 1 means something.
            QTest::qWait(100);
            QCOMPARE(heard.notifications().count(told), 1);
            return;
        }
        // The field is disabled while the request runs and can't hold the focus then, so the test
        // waits for the end of the busy state first and for the focus after it.
        QTRY_VERIFY(!apply->isBusy());
        QTRY_VERIFY(edit->hasFocus());
        // The focus is checked again a little later, in case something finishing after the answer
        // takes it away.
        QTest::qWait(100);
        QVERIFY(edit->hasFocus());
        QCOMPARE(QAccessible::queryAccessibleInterface(edit)->text(QAccessible::Description),
                 refusal);
        // The text being there is not enough: a change event for the field must have been sent, or
        // a screen reader would not speak it.
        QVERIFY(heard.told(QAccessible::DescriptionChanged, edit).contains(refusal));
        // The last focus event must name the field. If none was heard the left side is empty and
        // the check fails, so the return of the focus has to be announced as well as done.
        QCOMPARE(heard.focused().isEmpty() ? QString() : heard.focused().last(),
                 QAccessible::queryAccessibleInterface(edit)->text(QAccessible::Name));
        // The refusal is already read out as the field's description; a notification on top would
        // make it heard twice.
        QCOMPARE(heard.notifications(), QStringList());
    }

    // --- The subscription screen ---

    void subscriptionFacts_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<qint64>("endInHours");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<qint64>("days");
        QTest::addColumn<bool>("expiring");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<BillingTone>("tone");
        QTest::addColumn<QString>("label");
        // -72 hours are -3 days. An active subscription past its end still warns and is not
        // "expiring", which here goes with the expired and cancelled cases.
        QTest::newRow("active, 3 days past")
            << u"active"_s << -72ll << false << -3ll << false << true << BillingTone::warning
            << en().subscriptionStatusActive();
        QTest::newRow("expired, no warning")
            << u"expired"_s << -72ll << false << -3ll << true << false << BillingTone::primary
            << en().subscriptionStatusExpired();
        // The status alone gives the label and ends the warning, but the tone stays primary and
        // the cancelled flag stays false.
        QTest::newRow("cancelled status without cancelled_at")
            << u"cancelled"_s << 72ll << false << 3ll << true << false << BillingTone::primary
            << en().subscriptionStatusCancelled();
        // A cancellation time counts more than the status: the label says cancelled though the
        // status is active, and the tone turns to error.
        QTest::newRow("cancelled_at with active")
            << u"active"_s << 72ll << true << 3ll << true << false << BillingTone::error
            << en().subscriptionStatusCancelled();
        // The warning starts at 7 whole days: 192 hours are 8 days and give none, 168 hours are
        // exactly 7 and do, 23 hours count as 0 and still do.
        QTest::newRow("8 days: no warning")
            << u"active"_s << 192ll << false << 8ll << false << false << BillingTone::primary
            << en().subscriptionStatusActive();
        QTest::newRow("7 days: warning") << u"active"_s << 168ll << false << 7ll << false << true
                                         << BillingTone::warning << en().subscriptionStatusActive();
        QTest::newRow("under a day left: 0 days, warning")
            << u"active"_s << 23ll << false << 0ll << false << true << BillingTone::warning
            << en().subscriptionStatusActive();
        QTest::newRow("past_due") << u"past_due"_s << 400ll << false << 16ll << false << false
                                  << BillingTone::primary << en().subscriptionStatusPastDue();
        QTest::newRow("trialing") << u"trialing"_s << 400ll << false << 16ll << false << false
                                  << BillingTone::primary << en().subscriptionStatusTrial();
        // A status the app has no word for is shown as the service sent it, so a new one does not
        // leave the label empty.
        QTest::newRow("unknown status as received")
            << u"paused"_s << 400ll << false << 16ll << false << false << BillingTone::primary
            << u"paused"_s;
    }
    void subscriptionFacts() {
        QFETCH(QString, status);
        QFETCH(qint64, endInHours);
        QFETCH(bool, cancelled);
        QFETCH(qint64, days);
        QFETCH(bool, expiring);
        QFETCH(bool, warning);
        QFETCH(BillingTone, tone);
        QFETCH(QString, label);
        const Clock::WallTime now = at("2026-12-16T10:00:00Z");
        const SubscriptionInfo info =
            subscription(status, now + hours(endInHours),
                         cancelled ? std::optional<Clock::WallTime>(now) : std::nullopt);
        // The leading :: is needed because this slot has the same name and would hide the free
        // function.
        const SubscriptionFacts facts = ::subscriptionFacts(info, now);
        QCOMPARE(facts.days, days);
        QCOMPARE(facts.expiring, expiring);
        QCOMPARE(facts.warning, warning);
        // Follows the cancellation time and not the status, so the row with status "cancelled" and
        // no time expects false here.
        QCOMPARE(facts.cancelled, cancelled);
        QCOMPARE(facts.tone, tone);
        QCOMPARE(subscriptionStatusLabel(en(), info), label);
    }

    // Without a subscription: the first case that holds of a trial, a lapsed access and the free
    // plan; a trial's days as its message shows them.
    void planFactsWithoutASubscription_data() {
        QTest::addColumn<bool>("record");
        QTest::addColumn<bool>("trial");
        QTest::addColumn<QString>("plan");
        QTest::addColumn<qint64>("daysLeft");
        QTest::addColumn<PlanState>("state");
        QTest::addColumn<int>("days");
        QTest::addColumn<BillingTone>("tone");
        QTest::newRow("no record yet")
            << false << false << QString() << 0ll << PlanState::free << 0 << BillingTone::primary;
        QTest::newRow("trial") << true << true << u"free"_s << 5ll << PlanState::trial << 5
                               << BillingTone::trial;
        // The day count is held to the range the message can show: 1500 becomes 999, and -2 in the
        // next row becomes 0.
        QTest::newRow("trial of 1500 days")
            << true << true << u"free"_s << 1500ll << PlanState::trial << 999 << BillingTone::trial;
        QTest::newRow("trial of -2 days")
            << true << true << u"free"_s << -2ll << PlanState::trial << 0 << BillingTone::trial;
        // Free plan and no trial means the access has lapsed. On another plan, as in the next row,
        // the same record counts as the free state, without the error tone.
        QTest::newRow("free plan, no trial: lapsed")
            << true << false << u"free"_s << 0ll << PlanState::lapsed << 0 << BillingTone::error;
        QTest::newRow("paid plan the service lists no subscription for")
            << true << false << u"pro"_s << 0ll << PlanState::free << 0 << BillingTone::primary;
    }
    void planFactsWithoutASubscription() {
        QFETCH(bool, record);
        QFETCH(bool, trial);
        QFETCH(QString, plan);
        QFETCH(qint64, daysLeft);
        QFETCH(PlanState, state);
        QFETCH(int, days);
        QFETCH(BillingTone, tone);
        std::optional<MeResponse> me;
        if (record) {
            // The helper makes a record on trial; the next two lines put in the row's own trial
            // flag and plan.
            me = trialRecord(daysLeft, 0);
            me->isTrial = trial;
            me->plan = plan;
        }
        const PlanFacts facts = planFacts(me);
        QCOMPARE(facts.state, state);
        QCOMPARE(facts.days, days);
        QCOMPARE(facts.tone, tone);
    }

    void paymentAmount_data() {
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("text");
        // 1299 cents are 12 whole and 99 over. The remainder takes two digits, so 5 cents read
        // 0.05, and thousands are not separated: 100000 reads 1000.00. The currency code is shown
        // in capitals.
        QTest::newRow("12.99") << 1299ll << u"usd"_s << u"12.99 USD"_s;
        QTest::newRow("5 cents") << 5ll << u"usd"_s << u"0.05 USD"_s;
        QTest::newRow("no grouping") << 100000ll << u"eur"_s << u"1000.00 EUR"_s;
    }
    void paymentAmount() {
        QFETCH(qint64, cents);
        QFETCH(QString, currency);
        QFETCH(QString, text);
        PaymentRecord payment;
        payment.amountCents = cents;
        payment.currency = currency;
        QCOMPARE(paymentAmountText(payment), text);
    }

    void paymentLooks_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<BillingTone>("tone");
        QTest::addColumn<QString>("icon");
        QTest::newRow("succeeded") << u"succeeded"_s << BillingTone::primary << u"check_circle"_s;
        QTest::newRow("refunded") << u"refunded"_s << BillingTone::warning << u"replay"_s;
        QTest::newRow("failed") << u"failed"_s << BillingTone::error << u"cancel"_s;
        // A payment still under way gets the muted tone, apart from the error tone of a failed
        // one.
        QTest::newRow("pending") << u"pending"_s << BillingTone::muted << u"hourglass_top"_s;
    }
    void paymentLooks() {
        QFETCH(QString, status);
        QFETCH(BillingTone, tone);
        QFETCH(QString, icon);
        const PaymentLook look = paymentLook(status);
        QCOMPARE(look.tone, tone);
        QCOMPARE(look.icon, icon);
    }

    void inviteCodeFilterKeepsOnlyCodeCharacters() {
        // Blanks, "!", "é", "/" and "?" go; letters, digits, "-" and "_" stay. The case is kept
        // here, and the code is turned to capitals on its way to the server, as
        // subscriptionScreenRedeemsCodes shows.
        QCOMPARE(InviteCodeCard::filter(u" ab c-1_2!é/?"_s), u"abc-1_2"_s);
    }

    void subscriptionScreenShowsTheLoadedSubscriptionAndPayments() {
        AppWorld world;
        world.clock.setWall(at("2027-05-28T12:00:00Z"));
        Json payments = Json::array();
        // Twelve payments, two more than the screen lists. The first has no provider and another
        // status, so its row can be told from the rest.
        for (int i = 0; i < 12; ++i) {
            payments.push_back({{"id", "p" + std::to_string(i)},
                                {"provider", i == 0 ? "" : "card"},
                                {"amount_cents", 1299},
                                {"currency", "usd"},
                                {"status", i == 0 ? "pending" : "succeeded"},
                                {"created_at", "2026-06-01T12:00:00Z"}});
        }
        world.world.setPayments(payments);
        ConnectScreen* connect = startSignedIn(world);
        QVERIFY(connect);
        SubscriptionScreen* screen = openSubscription(world);
        QVERIFY(screen);
        // Opening the screen reads the payments once, and no other part of the signed-in window
        // has asked for them.
        QCOMPARE(world.world.server().requestsTo("/v1/me/billing/payments").size(), 1);
        QCOMPARE(labelText(screen, u"subscription-plan"_s), u"PRO"_s);
        // Dates are local, year-month-day with two digits each for month and day.
        const auto localDate = [](const QString& iso) {
            return QDateTime::fromString(iso, Qt::ISODate)
                .toLocalTime()
                .date()
                .toString(u"yyyy-MM-dd"_s);
        };
        QCOMPARE(labelText(screen, u"subscription-end"_s), localDate(u"2027-06-01T00:00:00Z"_s));
        QVERIFY(child(screen, u"subscription-warning"_s));
        QCOMPARE(labelText(screen, u"subscription-warning-text"_s),
                 en().subscriptionExpiringWarning(3));
        // Of the 12 payments received, the first 10 are listed.
        QCOMPARE(screen->findChildren<QWidget*>(u"subscription-payment"_s).size(), 10);
        // Payments exist: no invite-code card.
        QVERIFY(!child(screen, u"redeem-referral-code"_s));
        const QList<QLabel*> details =
            screen->findChildren<QLabel*>(u"subscription-payment-detail"_s);
        // With an empty provider the separator stays in front of the date. The first label belongs
        // to the first payment sent.
        QCOMPARE(details.first()->text(), u" · "_s + localDate(u"2026-06-01T12:00:00Z"_s));
        QCOMPARE(details.last()->text(), u"card · "_s + localDate(u"2026-06-01T12:00:00Z"_s));
        QCOMPARE(screen->findChildren<QLabel*>(u"subscription-payment-status"_s).first()->text(),
                 u"PENDING"_s);
    }

    // Without a subscription the status card tells a free account whose access has lapsed from
    // one on a paid plan whose subscription the service does not list.
    void subscriptionStatusWithoutASubscription_data() {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("errorColour"); // else the primary colour
        // Neither account has a subscription, so the plan decides: free means lapsed access, in
        // the error colour, and "pro" gets the plain free card.
        QTest::newRow("access inactive")
            << u"free"_s << en().trialEndedTitle() << en().trialEndedBody() << true;
        QTest::newRow("free plan card")
            << u"pro"_s << en().subscriptionFree() << en().subscriptionFreeBody() << false;
    }
    void subscriptionStatusWithoutASubscription() {
        QFETCH(QString, plan);
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(bool, errorColour);
        AppWorld world;
        world.world.setPlan(plan);
        world.world.setSubscription(nullptr);
        QVERIFY(startSignedIn(world));
        SubscriptionScreen* screen = openSubscription(world);
        QVERIFY(screen);
        QCOMPARE(labelText(screen, u"subscription-status-title"_s), title);
        QCOMPARE(labelText(screen, u"subscription-status-body"_s), body);
        // Taken from the theme in force on the screen, so the check holds in the light and the
        // dark scheme alike.
        const ColorScheme& colours = TavrikTheme::of(screen).colors;
        QCOMPARE(child<IconView>(screen, u"subscription-status-icon"_s)->color(),
                 errorColour ? colours.error : colours.primary);
        auto* upgrade = child<QPushButton>(screen, u"subscription-upgrade"_s);
        QVERIFY(upgrade && upgrade->isVisible());
        QCOMPARE(upgrade->text(), en().subscriptionUpgrade());
        // The manage button and the plan line must not have been built at all, which says more
        // than their being hidden.
        QVERIFY(!child(screen, u"subscription-manage"_s));
        QVERIFY(!child(screen, u"subscription-plan"_s));
    }

    // A refused code shows the refusal for its code, and leaves the card usable: the field (with
    // what was typed) and Apply are enabled again, and the next Enter sends the next try. A status
    // of 0 is a connection dropped in the middle of the answer, a failure other than a refusal.
    void subscriptionScreenRedeemsCodes_data() {
        QTest::addColumn<QString>("card"); // "promo" or "referral"
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("shown");
        // The blanks go and the letters are turned to capitals: " abc-12 " is sent as "ABC-12".
        QTest::newRow("invite upper-cased and trimmed")
            << u"referral"_s << u" abc-12 "_s << u"ABC-12"_s << 404 << u"referral_not_found"_s
            << en().referralRedeemUnknownCode();
        QTest::newRow("invite too late") << u"referral"_s << u"abc"_s << u"ABC"_s << 409
                                         << u"already_paid"_s << en().referralRedeemTooLate();
        QTest::newRow("invite already attributed")
            << u"referral"_s << u"abc"_s << u"ABC"_s << 409 << u"already_attributed"_s
            << en().referralRedeemAlreadyHave();
        QTest::newRow("invite own code") << u"referral"_s << u"abc"_s << u"ABC"_s << 400
                                         << u"referral_invalid"_s << en().referralRedeemSelfCode();
        QTest::newRow("invite unavailable")
            << u"referral"_s << u"abc"_s << u"ABC"_s << 503 << u"referral_unavailable"_s
            << en().referralRedeemUnavailable();
        // A refusal code the card does not know falls back to its general message, as does the
        // dropped connection below.
        QTest::newRow("invite other refusal") << u"referral"_s << u"abc"_s << u"ABC"_s << 500
                                              << u"boom"_s << en().referralRedeemErrorGeneric();
        QTest::newRow("invite connection dropped")
            << u"referral"_s << u"abc"_s << u"ABC"_s << 0 << QString()
            << en().referralRedeemErrorGeneric();
        QTest::newRow("promo not found") << u"promo"_s << u"x"_s << u"x"_s << 404
                                         << u"promo_not_found"_s << en().promoNotFound();
        // A promo code loses the blanks around it but keeps its case, unlike an invite code: "
        // Summer " is sent as "Summer".
        QTest::newRow("promo case kept") << u"promo"_s << u" Summer "_s << u"Summer"_s << 409
                                         << u"promo_already_used"_s << en().promoAlreadyUsed();
        QTest::newRow("promo unavailable") << u"promo"_s << u"x"_s << u"x"_s << 410
                                           << u"promo_unavailable"_s << en().promoUnavailable();
        QTest::newRow("promo invalid")
            << u"promo"_s << u"x"_s << u"x"_s << 400 << u"promo_invalid"_s << en().promoInvalid();
        QTest::newRow("promo other refusal")
            << u"promo"_s << u"x"_s << u"x"_s << 418 << u"teapot"_s << en().promoErrorGeneric();
        QTest::newRow("promo connection dropped")
            << u"promo"_s << u"x"_s << u"x"_s << 0 << QString() << en().promoErrorGeneric();
    }
    void subscriptionScreenRedeemsCodes() {
        QFETCH(QString, card);
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        QFETCH(int, status);
        QFETCH(QString, refusal);
        QFETCH(QString, shown);
        AppWorld world;
        world.world.setTrial(true, 2, 0);
        const bool promo = card == u"promo"_s;
        const QByteArray path = promo ? "/v1/me/promo/redeem" : "/v1/me/referral";
        // Set with on(), so the second try below gets the same refusal as the first.
        world.world.server().on(
            "POST", path,
            status == 0 ? FakeResponse::fail(FakeResponse::Fault::dropMidBody)
                        : FakeResponse::json(status, {{"code", refusal.toStdString()}}));
        QVERIFY(startSignedIn(world));
        SubscriptionScreen* screen = openSubscription(world);
        QVERIFY(screen);
        const QString prefix = promo ? u"redeem-promo"_s : u"redeem-referral"_s;
        auto* field = child<TextField>(screen, prefix + u"-code"_s);
        QVERIFY(field);
        auto* apply = child<BusyButton>(screen, prefix + u"-submit"_s);
        QVERIFY(apply);
        // The two cards show a refusal in different places: the invite card as the field's error,
        // the promo card in a label of its own, which may not exist or may be hidden until then.
        const auto refusalShown = [&] {
            if (!promo) {
                return field->errorText() == shown;
            }
            auto* outcome = child<QLabel>(screen, u"redeem-promo-outcome"_s);
            return outcome && outcome->isVisible() && outcome->text() == shown;
        };
        QTest::keyClicks(field->lineEdit(), typed);
        // Read back from the field instead of using the typed text, because the invite field
        // filters what is typed and may hold something else.
        const QString entered = field->text();
        click(apply);
        // Checked straight after the click, before the event loop can bring the answer: the card
        // must lock in the click itself, or a quick second press would send the code twice.
        QVERIFY(!field->isEnabled());
        QVERIFY(!apply->isEnabled());
        QVERIFY(QTest::qWaitFor(refusalShown));
        FakeControlPlane& server = world.world.server();
        const QList<RecordedRequest> requests = server.requestsTo(path);
        // One request, also where the connection drops in the middle of the answer. The client
        // sends again after a drop before the head of the answer, but here the code may already
        // have been taken.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(QString::fromStdString(requests[0].json().value("code", "")), sent);

        // The refusal can be on the screen a moment before the card is released, so the end of the
        // busy state is waited for separately.
        QTRY_VERIFY(!apply->isBusy());
        QVERIFY(field->isEnabled());
        QVERIFY(apply->isEnabled());
        QCOMPARE(field->text(), entered);
        // The card takes the next try: the field edits and Enter sends it.
        QTest::keyClicks(field->lineEdit(), u"2"_s);
        QTest::keyClick(field->lineEdit(), Qt::Key_Return);
        // The count of 2 shows that the edited field and the Enter key both work after a refusal.
        QTRY_COMPARE(server.requestsTo(path).size(), 2);
        QTRY_VERIFY(!apply->isBusy());
        QVERIFY(refusalShown());
        QVERIFY(field->isEnabled());
        QVERIFY(apply->isEnabled());
    }

    void subscriptionScreenReloadsOnceAfterASuccess() {
        AppWorld world;
        world.world.setTrial(true, 2, 0);
        QVERIFY(startSignedIn(world));
        SubscriptionScreen* screen = openSubscription(world);
        QVERIFY(screen);
        QCOMPARE(labelText(screen, u"subscription-status-body"_s), en().trialStatusBody(2));
        FakeControlPlane& server = world.world.server();
        // The payments are read once per load, so their request count serves as the number of
        // loads.
        QCOMPARE(server.requestsTo("/v1/me/billing/payments").size(), 1);
        auto* field = child<TextField>(screen, u"redeem-promo-code"_s);
        QTest::keyClicks(field->findChild<QLineEdit*>(), DemoWorld::kPromoCode);
        click(child(screen, u"redeem-promo-submit"_s));
        QVERIFY(QTest::qWaitFor(
            [&] { return server.requestsTo("/v1/me/billing/payments").size() == 2; }));
        // The request arriving is not the end of the reload. The screen must be back at its
        // content before the last count.
        QVERIFY(QTest::qWaitFor(
            [&] { return screen->loadView()->state() == PendingLoadView::State::content; }));
        // Gives a second, unwanted reload the time to send its request, so that the count below
        // would show it.
        settle();
        QCOMPARE(server.requestsTo("/v1/me/billing/payments").size(), 2);
    }

    // The reload after a redeemed code keeps what the user was told: the promo's outcome, the
    // invite card's "applied", and a code typed into the other card.
    void subscriptionScreenKeepsTheOutcomeAcrossItsReload_data() {
        QTest::addColumn<QString>("card");
        QTest::newRow("promo") << u"promo"_s;
        QTest::newRow("invite code") << u"referral"_s;
    }
    void subscriptionScreenKeepsTheOutcomeAcrossItsReload() {
        QFETCH(QString, card);
        AppWorld world;
        world.world.setTrial(true, 2, 0);
        QVERIFY(startSignedIn(world));
        SubscriptionScreen* screen = openSubscription(world);
        QVERIFY(screen);
        FakeControlPlane& server = world.world.server();
        const bool promo = card == u"promo"_s;
        const QString other = promo ? u"redeem-referral-code"_s : u"redeem-promo-code"_s;
        // Typed into the other card and not sent. The reload caused by the redeemed code must not
        // wipe it.
        QTest::keyClicks(child<TextField>(screen, other)->findChild<QLineEdit*>(), u"HALF"_s);
        const QString prefix = promo ? u"redeem-promo"_s : u"redeem-referral"_s;
        QTest::keyClicks(child<TextField>(screen, prefix + u"-code"_s)->findChild<QLineEdit*>(),
                         promo ? DemoWorld::kPromoCode : DemoWorld::kReferralCode);
        click(child(screen, prefix + u"-submit"_s));
        // The second read of the payments marks the reload. Without this wait the checks could run
        // on the screen as it was before the reload and prove nothing.
        QVERIFY(QTest::qWaitFor(
            [&] { return server.requestsTo("/v1/me/billing/payments").size() == 2; }));
        QVERIFY(QTest::qWaitFor(
            [&] { return screen->loadView()->state() == PendingLoadView::State::content; }));
        settle();
        if (promo) {
            auto* outcome = child<QLabel>(screen, u"redeem-promo-outcome"_s);
            QVERIFY(outcome->isVisible());
            QCOMPARE(outcome->text(), en().promoSuccessDays(DemoWorld::kPromoDays));
        } else {
            // After a success the invite card shows its "applied" part in place of the field, and
            // the reload must not bring the field back.
            QVERIFY(child<QWidget>(screen, u"redeem-referral-applied"_s)->isVisible());
            QVERIFY(!child<QWidget>(screen, u"redeem-referral-code"_s)->isVisible());
        }
        QCOMPARE(child<TextField>(screen, other)->text(), u"HALF"_s);
    }

    // A theme or a language change keeps both code cards and what is typed in them; only their
    // texts change, in place.
    void subscriptionScreenKeepsItsCardsThroughThemeAndLanguage_data() {
        QTest::addColumn<bool>("language"); // else the theme
        QTest::newRow("theme") << false;
        QTest::newRow("language") << true;
    }
    void subscriptionScreenKeepsItsCardsThroughThemeAndLanguage() {
        QFETCH(bool, language);
        AppWorld world;
        world.world.setTrial(true, 2, 0);
        QVERIFY(startSignedIn(world));
        SubscriptionScreen* screen = openSubscription(world);
        QVERIFY(screen);
        // A QPointer turns null when its widget is deleted. The checks after the change therefore
        // tell a card that was kept from one that was built again.
        const QPointer<QWidget> promo = child(screen, u"subscription-promo"_s);
        const QPointer<QWidget> invite = child(screen, u"subscription-invite"_s);
        QVERIFY(promo && invite);
        // Plain pointers into the cards. They are used again after the change, but only past the
        // two checks that the cards still exist.
        auto* promoField = child<TextField>(promo, u"redeem-promo-code"_s);
        auto* inviteField = child<TextField>(invite, u"redeem-referral-code"_s);
        QTest::keyClicks(promoField->lineEdit(), u"Summer"_s);
        QTest::keyClicks(inviteField->lineEdit(), u"abc-1"_s);
        if (language) {
            world.app().providers().get<LocaleProvider>().setLocale(u"ru"_s);
            // The title follows the language, so it tells when the change has reached the screen.
            QTRY_COMPARE(screen->title(), ru().subscription());
        } else {
            // Goes to the opposite of the present mode, so there is a real change whichever one
            // the app started in.
            const bool dark = TavrikTheme::of(screen).isDark();
            world.app().providers().get<ThemeProvider>().setMode(dark ? ThemeMode::light
                                                                      : ThemeMode::dark);
            QTRY_COMPARE(TavrikTheme::of(screen).isDark(), !dark);
        }
        settle();
        QVERIFY(promo);
        QVERIFY(invite);
        // What was typed must survive in both cards, the field with its filter included.
        QCOMPARE(promoField->text(), u"Summer"_s);
        QCOMPARE(inviteField->text(), u"abc-1"_s);
        const AppLocalizations& t = language ? ru() : en();
        QCOMPARE(promoField->label(), t.promoCode());
        QCOMPARE(child<QPushButton>(promo, u"redeem-promo-submit"_s)->text(), t.promoApply());
        QCOMPARE(inviteField->label(), t.referralCodeLabel());
        QCOMPARE(child<QPushButton>(invite, u"redeem-referral-submit"_s)->text(),
                 t.referralRedeemApply());
        // The status card's text is checked too, so a language change is known to reach more of
        // the screen than the two code cards.
        QCOMPARE(labelText(screen, u"subscription-status-body"_s), t.trialStatusBody(2));
    }

    // An answer still on its way when the language changes shows when it comes, in the new
    // language.
    void subscriptionScreenShowsAnAnswerThatOutlivesALanguageChange_data() {
        QTest::addColumn<QString>("card");
        QTest::newRow("promo") << u"promo"_s;
        QTest::newRow("invite code") << u"referral"_s;
    }
    void subscriptionScreenShowsAnAnswerThatOutlivesALanguageChange() {
        QFETCH(QString, card);
        const bool promo = card == u"promo"_s;
        AppWorld world;
        world.world.setTrial(true, 2, 0);
        const QByteArray path = promo ? "/v1/me/promo/redeem" : "/v1/me/referral";
        FakeControlPlane& server = world.world.server();
        // Each card gets a refusal it has its own message for, which makes the language of the
        // shown text easy to tell.
        server.on(
            "POST", path,
            FakeResponse::json(409, {{"code", promo ? "promo_already_used" : "already_paid"}}));
        QVERIFY(startSignedIn(world));
        SubscriptionScreen* screen = openSubscription(world);
        QVERIFY(screen);
        // The language changes while the request is with the server.
        LocaleProvider& locale = world.app().providers().get<LocaleProvider>();
        // The signal comes when the request reaches the server, before the client has its answer.
        // The screen is the context object, so the connection ends with it.
        QObject::connect(&server, &FakeControlPlane::requestReceived, screen,
                         [&locale, path](const RecordedRequest& request) {
                             // The other requests are passed over, so the switch falls while the
                             // redeeming request is open and not at some earlier read.
                             if (request.path() == path) {
                                 locale.setLocale(u"ru"_s);
                             }
                         });
        const QString prefix = promo ? u"redeem-promo"_s : u"redeem-referral"_s;
        auto* field = child<TextField>(screen, prefix + u"-code"_s);
        QTest::keyClicks(field->lineEdit(), u"abc"_s);
        click(child(screen, prefix + u"-submit"_s));
        if (promo) {
            QTRY_VERIFY(child<QLabel>(screen, u"redeem-promo-outcome"_s)->isVisible());
            // The answer was asked for in English and is shown in Russian, so its text has to be
            // chosen when it is shown and not when the code is sent.
            QCOMPARE(labelText(screen, u"redeem-promo-outcome"_s), ru().promoAlreadyUsed());
        } else {
            QTRY_COMPARE(field->errorText(), ru().referralRedeemTooLate());
        }
        // The change of language must not send the code a second time.
        QCOMPARE(server.requestsTo(path).size(), 1);
        auto* submit = child<QPushButton>(screen, prefix + u"-submit"_s);
        // The button must come out of its busy state with a label in the new language, not with
        // the one it had when the request began.
        QTRY_VERIFY(submit->isEnabled());
        QCOMPARE(submit->text(), promo ? ru().promoApply() : ru().referralRedeemApply());
    }

    // --- The referral screens ---

    void inviteLink_data() {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("link");
        // The link is the origin, "/app/", the language, then "/sign-up?ref=" and the code.
        QTest::newRow("persian") << u"https://w.test"_s << u"fa"_s << u"AB12"_s
                                 << u"https://w.test/app/fa/sign-up?ref=AB12"_s;
        QTest::newRow("valid code unchanged") << u"https://w.test"_s << u"en"_s << u"a-b_9"_s
                                              << u"https://w.test/app/en/sign-up?ref=a-b_9"_s;
        // Each separator is percent-encoded: & as %26, = as %3D, / as %2F and # as %23. Left as it
        // is, the & would begin another parameter and the # would cut off the rest as a fragment.
        QTest::newRow("separators encoded")
            << u"https://w.test"_s << u"en"_s << u"x&y=/#z"_s
            << u"https://w.test/app/en/sign-up?ref=x%26y%3D%2F%23z"_s;
    }
    void inviteLink() {
        QFETCH(QString, origin);
        QFETCH(QString, language);
        QFETCH(QString, code);
        QFETCH(QString, link);
        QCOMPARE(ReferralScreen::inviteLink(origin, language, code), link);
    }

    void qrCodeDecodesBackToItsText() {
        const QString link = u"https://w.test/app/fa/sign-up?ref=DEMO-7Q4K"_s;
        // One byte per pixel, which the copy below and the decoder's Lum format both count on.
        const QImage image = QrCodeView::render(link, ReferralScreen::kQrSize)
                                 .convertToFormat(QImage::Format_Grayscale8);
        QCOMPARE(image.width(), ReferralScreen::kQrSize);
        // A white quiet zone around the code, as the screen's square gives it.
        QImage framed(image.width() + 24, image.height() + 24, QImage::Format_Grayscale8);
        framed.fill(255);
        // Copied line by line, because QImage pads its lines to a multiple of four bytes and the
        // two images need not have the same line length in memory.
        for (int y = 0; y < image.height(); ++y) {
            memcpy(framed.scanLine(y + 12) + 12, image.constScanLine(y), size_t(image.width()));
        }
        // The view refers to the image's bytes without copying them, so framed has to stay alive
        // until the code is read. The line length is passed along because of the padding.
        const ZXing::ImageView view(framed.constBits(), framed.width(), framed.height(),
                                    ZXing::ImageFormat::Lum, int(framed.bytesPerLine()));
        const ZXing::Result result = ZXing::ReadBarcode(view);
        QVERIFY(result.isValid());
        // Read back by a separate library, so the code is proved by its content and not by
        // comparing pixels.
        QCOMPARE(QString::fromStdString(result.text()), link);
    }

    void shortDates_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::newRow("en") << u"en"_s << u"Jul 4, 2026"_s;
        QTest::newRow("ru") << u"ru"_s << u"4 июл. 2026\u202Fг."_s;
        QTest::newRow("fa") << u"fa"_s << u"۴ ژوئیه ۲۰۲۶"_s;
        QTest::newRow("kk") << u"kk"_s << u"2026\u202Fж. 4 шіл."_s;
        QTest::newRow("zh") << u"zh"_s << u"2026年7月4日"_s;
    }
    void shortDates() {
        QFETCH(QString, language);
        QFETCH(QString, text);
        // Late in the UTC day: no conversion to the local day.
        QCOMPARE(shortDate(at("2026-07-04T23:30:00Z"), language), text);
    }

    void referralScreensShowTheLinkAndTheCounts() {
        AppWorld world;
        ConnectScreen* connect = startSignedIn(world);
        QVERIFY(connect);
        click(child(connect, u"connect-invite-chip"_s));
        ReferralScreen* screen = nullptr;
        // The click starts the navigation, and the screen may not be there at the first poll, so
        // it is looked up again until its content is loaded.
        QVERIFY(QTest::qWaitFor([&] {
            screen = world.app().window().findChild<ReferralScreen*>();
            return screen && screen->loadView()->state() == PendingLoadView::State::content;
        }));
        // Built from the address in force, the running language and the account's own code, the
        // same three parts inviteLink takes.
        const QString link = world.app().providers().get<AccountProvider>().webOrigin() +
                             u"/app/en/sign-up?ref="_s + DemoWorld::kOwnReferralCode;
        QCOMPARE(labelText(screen, u"referral-link"_s), link);
        // The QR code must carry exactly the link shown as text, so scanning and copying lead to
        // the same page.
        QCOMPARE(child<QrCodeView>(screen, u"referral-qr"_s)->text(), link);
        // The code's button is read as what it shows, the code, and what it does.
        QWidget* copyCode = child(screen, u"referral-copy-code"_s);
        QCOMPARE(copyCode->accessibleName(),
                 en().referralCodeLabel() + u" "_s + DemoWorld::kOwnReferralCode);
        QCOMPARE(copyCode->accessibleDescription(), en().copyLabel());
        click(copyCode);
        // The code is copied on its own, without the link around it; the second button copies the
        // whole link.
        QCOMPARE(QGuiApplication::clipboard()->text(), DemoWorld::kOwnReferralCode);
        click(child(screen, u"referral-copy-link"_s));
        QCOMPARE(QGuiApplication::clipboard()->text(), link);
        QCOMPARE(world.app().messages().currentText(), en().referralCopied());

        click(child(screen, u"referral-stats"_s));
        ReferralStatsScreen* stats = nullptr;
        QVERIFY(QTest::qWaitFor([&] {
            stats = world.app().window().findChild<ReferralStatsScreen*>();
            return stats && stats->loadView()->state() == PendingLoadView::State::content;
        }));
        // Each of the two screens reads the referrals for itself: one request for the link, one
        // for the statistics.
        QCOMPARE(world.world.server().requestsTo("/v1/me/referrals").size(), 2);
        QCOMPARE(labelText(stats, u"referral-stat-invited-count"_s), u"3"_s);
        QCOMPARE(labelText(stats, u"referral-stat-granted-count"_s), u"2"_s);
        EntryListView* invited = stats->invitedList();
        QCOMPARE(invited->rowCount(), 3);
        // The first person's reward was granted and tells its days; the last one is still pending
        // and says so instead.
        QCOMPARE(invited->lookOf(0).trailing, en().referralRewardDays(7));
        QCOMPARE(invited->lookOf(2).trailing, en().referralInvitedPending());
    }

    // A change of language rebuilds the screen's texts: every invited person is still listed,
    // in the new language's words, and the empty text stays hidden.
    void referralStatsKeepTheInvitedAcrossALanguageChange() {
        AppWorld world;
        QVERIFY(startSignedIn(world));
        ReferralStatsScreen* stats = openReferralStats(world);
        QVERIFY(stats);
        EntryListView* invited = stats->invitedList();
        QCOMPARE(invited->rowCount(), 3);
        world.app().providers().get<LocaleProvider>().setLocale(u"ru"_s);
        // The change reaches the screen through the event loop, so the test waits until the screen
        // itself sees the new catalogue before reading the list.
        QTRY_COMPARE(AppLocalizations::of(stats)->localeName(), u"ru"_s);
        QCOMPARE(invited->rowCount(), 3);
        QVERIFY(invited->isVisible());
        QVERIFY(!stats->findChild<QLabel*>(u"referral-empty"_s)->isVisible());
        // Each person by the e-mail, or as anonymous in the new language.
        const auto ru = AppLocalizations::delegate.load(QLocale(u"ru"_s));
        QCOMPARE(stats->invited().size(), 3);
        for (int row = 0; row < invited->rowCount(); ++row) {
            const ReferredUser& user = stats->invited()[row];
            // An e-mail is the same in any language. The person without one is where the words
            // have to change.
            QCOMPARE(invited->lookOf(row).title,
                     user.email.isEmpty() ? ru->referralAnon() : user.email);
        }
        QCOMPARE(invited->lookOf(2).trailing, ru->referralInvitedPending());
        QCOMPARE(labelText(stats, u"referral-stat-invited-count"_s), u"3"_s);
        // Drawn too: the rows in view carry ink, not an empty card.
        const QImage shot = invited->grab(invited->titleRect(0)).toImage();
        // The rows could be counted correctly and still not be painted. Ink over more than one
        // column of the first title shows that it was drawn.
        const auto [first, last] = inkColumns(shot);
        QVERIFY(last > first);
    }

    // An invited person is named by the e-mail, else as anonymous; the date shows only when
    // "created_at" came and could be read.
    void referralStatsInvitedRows_data() {
        QTest::addColumn<Json>("person");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("date"); // empty: no date line
        // The time is late in the UTC day and the date is still July 4, as in shortDates.
        QTest::newRow("e-mail and date")
            << Json{{"email", "a@b.test"}, {"created_at", "2026-07-04T23:30:00Z"}} << u"a@b.test"_s
            << u"Jul 4, 2026"_s;
        QTest::newRow("no e-mail") << Json{{"created_at", "2026-07-04T23:30:00Z"}}
                                   << en().referralAnon() << u"Jul 4, 2026"_s;
        QTest::newRow("empty e-mail, no date")
            << Json{{"email", ""}} << en().referralAnon() << QString();
        QTest::newRow("a date that does not read")
            << Json{{"email", "a@b.test"}, {"created_at", "soon"}} << u"a@b.test"_s << QString();
    }
    void referralStatsInvitedRows() {
        QFETCH(Json, person);
        QFETCH(QString, title);
        QFETCH(QString, date);
        AppWorld world;
        // Answers with one person. Json::array is spelled out because the library could take plain
        // braces for something other than a list with one element.
        world.world.server().on("GET", "/v1/me/referrals",
                                FakeResponse::json(200, {{"referral_code", "AB12"},
                                                         {"invited_count", 1},
                                                         {"invited", Json::array({person})}}));
        QVERIFY(startSignedIn(world));
        ReferralStatsScreen* stats = openReferralStats(world);
        QVERIFY(stats);
        EntryListView* invited = stats->invitedList();
        QCOMPARE(invited->rowCount(), 1);
        QCOMPARE(invited->lookOf(0).title, title);
        // With no date there must be no line at all, not an empty one that would still take up
        // height in the row.
        QCOMPARE(invited->lookOf(0).lines, date.isEmpty() ? QStringList() : QStringList{date});
    }

    // A heavy account's thousands of invited people are one list from the start, each once, in
    // the order received; the last person is reached by scrolling and drawn where it lands.
    void referralStatsOfThousandsAreListedWhole() {
        constexpr int kInvited = 2'000;
        Json invited = Json::array();
        // Each address carries its index, so a lost, doubled or misplaced person can be told by
        // name.
        for (int i = 0; i < kInvited; ++i) {
            invited.push_back({{"email", "p" + std::to_string(i) + "@example.test"},
                               {"created_at", "2026-07-04T23:30:00Z"},
                               {"reward_status", "granted"},
                               {"reward_amount", 7}});
        }
        AppWorld world;
        world.world.server().on("GET", "/v1/me/referrals",
                                FakeResponse::json(200, {{"referral_code", "AB12"},
                                                         {"invited_count", kInvited},
                                                         {"invited", invited}}));
        QVERIFY(startSignedIn(world));
        ReferralStatsScreen* stats = openReferralStats(world);
        QVERIFY(stats);
        EntryListView* list = stats->invitedList();
        QCOMPARE(labelText(stats, u"referral-stat-invited-count"_s), u"2000"_s);
        QCOMPARE(list->rowCount(), kInvited);
        QCOMPARE(list->lookOf(0).title, u"p0@example.test"_s);
        // All titles are gathered from the list itself, which has to answer for every row, also
        // for those far outside the view.
        QStringList all;
        for (int row = 0; row < list->rowCount(); ++row) {
            all << list->lookOf(row).title;
        }
        QCOMPARE(all.last(), u"p1999@example.test"_s);
        // removeDuplicates gives the number it took out. With 2000 rows, 0 means 2000 different
        // people, so none stands in for another. It changes the list, so the last title is checked
        // before it.
        QCOMPARE(all.removeDuplicates(), 0);

        // The scroll bar belongs to the load view around the list, so the list is as tall as its
        // rows and is moved as a whole.
        QScrollBar* bar = stats->loadView()->scrollArea()->verticalScrollBar();
        // The range is set when the layout runs. Until then the maximum is 0, and scrolling to it
        // would go nowhere.
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        // visibleRegion leaves out what the scroll area cuts off. The last row must fall inside
        // it, and the next check makes sure that the first has left it.
        QTRY_VERIFY(list->visibleRegion().intersects(list->rowRect(kInvited - 1)));
        QVERIFY(!list->visibleRegion().intersects(list->rowRect(0)));
    }

    // Which view a loaded record shows: the link needs a code, the statistics any record.
    void referralViews_data() {
        QTest::addColumn<bool>("record");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("link");
        QTest::addColumn<bool>("stats");
        QTest::newRow("no record") << false << QString() << false << false;
        // An account without a code has no link to offer, but its counts can still be shown. That
        // is the case where the two rules part.
        QTest::newRow("empty code") << true << QString() << false << true;
        QTest::newRow("a code") << true << u"AB12"_s << true << true;
    }
    void referralViews() {
        QFETCH(bool, record);
        QFETCH(QString, code);
        QFETCH(bool, link);
        QFETCH(bool, stats);
        std::optional<ReferralsInfo> info;
        if (record) {
            // An empty record is not the same as no record: the optional has a value even when the
            // code in it is empty.
            info = ReferralsInfo{};
            info->referralCode = code;
        }
        QCOMPARE(referralLinkShown(info), link);
        QCOMPARE(referralStatsShown(info), stats);
    }

    void rewardChips_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<RewardChip>("chip");
        QTest::newRow("granted") << u"granted"_s << RewardChip::granted;
        QTest::newRow("pending") << u"pending"_s << RewardChip::pending;
        // A status the app does not know gives no chip, so it is not shown as granted or pending
        // by mistake.
        QTest::newRow("any other value") << u"revoked"_s << RewardChip::none;
        QTest::newRow("none given") << QString() << RewardChip::none;
    }
    void rewardChips() {
        QFETCH(QString, status);
        QFETCH(RewardChip, chip);
        ReferredUser user;
        user.rewardStatus = status;
        QCOMPARE(rewardChipOf(user), chip);
    }

    void referralScreenWithoutACodeShowsTheFailureView() {
        AppWorld world;
        world.world.server().on(
            "GET", "/v1/me/referrals",
            FakeResponse::json(200, {{"referral_code", ""}, {"invited_count", 4}}));
        QVERIFY(startSignedIn(world));
        auto* screen = new ReferralScreen(world.app().providers().get<AccountProvider>());
        world.app().navigator().show(screen);
        // With no code there is neither a link nor a QR code to draw, so the screen ends in the
        // failure view and not in an empty content view.
        QVERIFY(QTest::qWaitFor(
            [&] { return screen->loadView()->state() == PendingLoadView::State::failed; }));
        // The same answer serves the statistics, which need a record but no code, so this screen
        // loads where the other one failed.
        ReferralStatsScreen* stats = openReferralStats(world);
        QVERIFY(stats);
        // The answer holds no list of people, so the 4 comes from invited_count and not from
        // counting rows; with no rows the empty text is there too.
        QCOMPARE(labelText(stats, u"referral-stat-invited-count"_s), u"4"_s);
        QVERIFY(child(stats, u"referral-empty"_s));
    }
};

// Makes the application object and runs the slots above. The .moc file is included after it
// because a Q_OBJECT class declared in a .cpp file needs its generated code in the same unit.
QTEST_MAIN(TestScreensBilling)
#include "tst_screens_billing.moc"
