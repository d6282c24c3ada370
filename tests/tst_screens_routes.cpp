// The Routes tab's locations side as a user meets it: the country list and what it marks, the
// automatic-exit filter and the home-country picker, choosing a location with the tunnel down and
// up, the latency refresh, and the keys of the long list.

#include "core/async/fire_and_forget.h"
#include "core/json_read.h"
#include "l10n/app_localizations.h"
#include "l10n/message_join.h"
#include "screens/routes/auto_filter_card.h"
#include "screens/routes/country_list_view.h"
#include "screens/routes/location_list_model.h"
#include "screens/routes/locations_view.h"
#include "screens/routes/ping_refresh.h"
#include "screens/routes/routes_screen.h"
#include "screens/shell/main_screen.h"
#include "services/account/account_provider.h"
#include "services/appearance/locale_provider.h"
#include "services/appearance/theme_provider.h"
#include "services/tunnel/latency_store.h"
#include "services/tunnel/tunnel_provider.h"
#include "support/app_world.h"
#include "support/ink_columns.h"
#include "support/message_fixture.h"
#include "support/run_task.h"
#include "theme/tavrik_theme.h"
#include "toolkit/chip.h"
#include "toolkit/message_host.h"
#include "toolkit/navigator.h"
#include "toolkit/painted_list.h"
#include "toolkit/providers.h"
#include "toolkit/segmented_button.h"
#include "util/country_names.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using Json = nlohmann::json;

namespace {

// Settings key under which the account keeps the automatic-exit preference. The filter and picker
// tests look only at whether it is present: it must be there once the preference differs from the
// default and gone again once it is back at it.
const QString kAutoRoutingKey = u"tavrik.account.auto_routing_pref"_s;

// Builds one server entry for the model tests. `coverSni` comes last, so a case that wants only a
// cover name still has to pass a score and a jurisdiction before it, as the "cover name first" row
// does with 80 and {}.
LocationServer server(const QString& id, const QString& host, const QString& hostname = {},
                      qint64 score = 80, const QString& jurisdiction = {},
                      const QString& coverSni = {}) {
    LocationServer made;
    made.id = id;
    made.host = host;
    made.hostname = hostname;
    made.coverSni = coverSni;
    made.score = score;
    made.jurisdiction = jurisdiction;
    return made;
}

// Keeps the cities and their servers in the order given. That order matters, because the model
// numbers a country's servers straight through its cities: with two servers in Frankfurt and one
// in Berlin, place 2 is Berlin's.
LocationCountry country(const QString& code, qint64 bestScore,
                        const QList<std::pair<QString, QList<LocationServer>>>& cities) {
    LocationCountry made;
    made.code = code;
    made.bestScore = bestScore;
    for (const auto& [name, servers] : cities) {
        made.cities.append(LocationCity{name, servers});
    }
    return made;
}

// A small list: de (two cities, three servers), nl (one server), fi (two servers).
QList<LocationCountry> smallList() {
    // The scores 90, 95 and 90 are not in descending order, so sorting has to move nl to the
    // front, and the tie between de and fi shows whether list order survives. nl has a single
    // server, which makes it the country that can never open.
    return {
        country(u"de"_s, 90,
                {{u"Frankfurt"_s,
                  {server(u"de-1"_s, u"10.0.0.1:443"_s, u"de1.example"_s),
                   server(u"de-2"_s, u"10.0.0.2:443"_s, u"de2.example"_s)}},
                 {u"Berlin"_s, {server(u"de-3"_s, u"10.0.0.3:443"_s, u"de3.example"_s)}}}),
        country(u"nl"_s, 95, {{u"Amsterdam"_s, {server(u"nl-1"_s, u"10.0.1.1:443"_s)}}}),
        country(u"fi"_s, 90,
                {{u"Helsinki"_s,
                  {server(u"fi-1"_s, u"10.0.2.1:443"_s, u"fi1.example"_s),
                   server(u"fi-2"_s, u"10.0.2.2:443"_s, u"fi2.example"_s)}}}),
    };
}

// Passes the codes on untouched, so a test can hand in " FI " or "FI" and check the trimming and
// lower-casing that happen behind it.
AutoRoutingPref pref(AutoExitFilterMode mode, QStringList countries = {},
                     std::optional<QString> home = std::nullopt) {
    return AutoRoutingPref({mode, std::move(countries), std::move(home)});
}

// The index is a place in the model's sorted order, not in the list as loaded: for the small list
// nl is 0, de 1 and fi 2. Callers cast the result straight to size_t, so they must ask only for
// codes the list holds.
int countryIndex(const LocationListModel& model, const QString& code) {
    for (size_t i = 0; i < model.countries().size(); ++i) {
        if (model.countries()[i].data.code == code) {
            return int(i);
        }
    }
    return -1;
}

// Compares each colour channel on its own and leaves alpha out. A red of 100 against 112 still
// matches, against 113 it does not, and one channel out of range is enough to fail.
bool near(const QColor& actual, const QColor& expected) {
    constexpr int kTolerance = 12;
    return std::abs(actual.red() - expected.red()) <= kTolerance &&
           std::abs(actual.green() - expected.green()) <= kTolerance &&
           std::abs(actual.blue() - expected.blue()) <= kTolerance;
}

// The signed-in window on the Routes tab, its locations view loaded.
class RoutesWorld {
public:
    // The latency store is one object for the whole process, so it is emptied before and after
    // each world; otherwise values measured in one test would turn up in the next. The size is
    // only kept here: the app starts in open(), which lets a test register server replies or set
    // the plan in between.
    explicit RoutesWorld(QSize size = QSize(1280, 800))
        : _size(size) {
        LatencyStore::instance().reset();
    }
    ~RoutesWorld() {
        // The app stops before the store is emptied. The other way round, a latency recorded while
        // the app was still stopping would stay behind for the next test.
        world.stop();
        LatencyStore::instance().reset();
    }

    // `withList`: waits for the country list as well, which a test of a failed or empty load
    // never gets.
    bool open(bool withList = true) {
        // The session has to be in storage before the app starts, so that it comes up signed in.
        // Each step that does not happen in time ends in `false`, so callers wrap open() in
        // QVERIFY.
        world.storeSession();
        world.start(_size);
        if (!world.waitLoaded()) {
            return false;
        }
        if (!QTest::qWaitFor([this] { return main() && main()->isVisible(); }, 5000)) {
            return false;
        }
        // Calls the tab handler directly instead of clicking a tab, so the same code serves the
        // wide and the narrow window, wherever the tab buttons stand.
        main()->_onSelectTab(MainScreen::routesTab);
        return QTest::qWaitFor(
            [this, withList] {
                // The order of the terms matters: view() is null until the tab has built its view,
                // and the model may be asked only after that. The account record is waited for as
                // well, since the plan in it decides whether servers can be chosen.
                return view() && account().me() && (!withList || view()->model().rowCount() > 0);
            },
            5000);
    }

    // Widgets are looked up again at each call and not kept, because the app builds and deletes
    // them as it goes; a kept pointer could outlive its widget. The result is null while the
    // widget does not exist yet.
    MainScreen* main() { return world.app().window().findChild<MainScreen*>(); }
    RoutesScreen* screen() { return world.app().window().findChild<RoutesScreen*>(); }
    LocationsView* view() {
        RoutesScreen* routes = screen();
        // Null in two cases: before the Routes screen exists, and while the policies segment is
        // current, because the cast fails for that view. A test that switches segments must
        // therefore take its pointer before the switch.
        return routes ? qobject_cast<LocationsView*>(routes->currentView()) : nullptr;
    }
    // Goes through view() without a check, so it may be used only while the locations view is
    // current, that is after open() and before a change of segment.
    CountryListView* list() { return view()->countryList(); }
    AccountProvider& account() { return world.app().providers().get<AccountProvider>(); }
    TunnelProvider& tunnel() { return world.app().tunnel(); }
    StandInEngine& engine() { return world.engine.engine(); }
    QString message() { return MessageHost::of(&world.app().window())->currentText(); }
    // Resolved through the screen at each call, so it needs the screen to exist and gives the new
    // texts after a change of language, which the alphabet test waits for.
    const AppLocalizations& t() { return *AppLocalizations::of(screen()); }

    template <typename T = QWidget> T* find(const QString& name) {
        return world.app().window().findChild<T*>(name);
    }
    // A widget that was never built counts as not shown. That lets a test say `!shown(...)`
    // without knowing whether the view hides a part or does not create it at all.
    bool shown(const QString& name) {
        QWidget* widget = find(name);
        return widget && widget->isVisibleTo(view());
    }

    // Aims at a point 60 across and 20 down from the row's corner and not at the centre. The rect
    // of a closed card also takes in the gap under it, and a header holds the expand button too,
    // so the point has to stay within the header's own height and off that button.
    void clickHeader(const QString& code) {
        const int row = list()->model().headerRow(countryIndex(list()->model(), code));
        QTest::mouseClick(list(), Qt::LeftButton, {},
                          list()->rowRect(row).topLeft() + QPoint(60, 20));
    }
    // Needs a plan that allows servers: without one the button's rect is empty and there is
    // nothing to hit.
    void clickExpand(const QString& code) {
        const int row = list()->model().headerRow(countryIndex(list()->model(), code));
        QTest::mouseClick(list(), Qt::LeftButton, {}, list()->expandButtonRect(row).center());
    }
    // `row` counts the headers and the server rows of open cards together. Opening a card above
    // shifts it, so work it out after the last expansion, for example as headerRow(de) + 1 +
    // place.
    void clickRow(int row) {
        QTest::mouseClick(list(), Qt::LeftButton, {}, list()->rowRect(row).center());
    }

    // Waits for the tunnel's own probe of every server, which follows each new configuration,
    // and clears the engine's counters after it.
    bool quietEngine() {
        const bool probed = QTest::qWaitFor(
            [this] {
                // Without the check for an empty list the condition would hold at once, with 0
                // latencies for 0 configurations, before any probe had gone out.
                return !tunnel().configs().empty() &&
                       tunnel().latencies().size() == qsizetype(tunnel().configs().size());
            },
            5000);
        // From here on the call counts start at zero, which is what allows a test to compare
        // TavrikTestConnection with the number of its own targets. A test that counts probes must
        // call this first, and set its probe replies afterwards.
        engine().reset();
        return probed;
    }

    bool connectTunnel() {
        if (!QTest::qWaitFor([this] { return !tunnel().configs().empty(); }, 5000)) {
            return false;
        }
        // Runs connect() to its end, so the state read on the next line is the outcome and not a
        // step on the way.
        runTask(tunnel().connect());
        return tunnel().state() == TunnelState::connected;
    }

    AppWorld world;

private:
    QSize _size;
};

} // namespace

// Qt Test runs each private slot as its own test, once per row where a `_data` slot supplies a
// table, with cleanup() after each run. The first group feeds a bare LocationListModel or calls
// static helpers; the others open a RoutesWorld, click real widgets and then read the effect back
// from the account, the tunnel, the engine's call counts, the settings and the list's model. Waits
// use QTRY_ macros where something must happen, and settle() before checks that nothing did.
class ScreensRoutesTest : public QObject {
    Q_OBJECT

private slots:
    // One test shortens this shared limit. It is restored here and not at the end of that test,
    // because a failed check returns early and would leave the short limit in force for the tests
    // after it.
    void cleanup() { PingRefresh::probeLimit = PingRefresh::kProbeLimit; }

    // --- the list ----------------------------------------------------------------------------

    void planDecidesWhetherServersCanBeChosen_data() {
        // The optional keeps two refusals apart: an account record whose plan is empty, and no
        // account record at all. Plans are matched with their case, so "Pro" is refused where
        // "pro" is allowed.
        QTest::addColumn<std::optional<QString>>("plan");
        QTest::addColumn<bool>("allowed");
        QTest::addRow("pro") << std::optional(u"pro"_s) << true;
        QTest::addRow("dedicated") << std::optional(u"dedicated"_s) << true;
        QTest::addRow("Pro in capitals") << std::optional(u"Pro"_s) << false;
        QTest::addRow("free") << std::optional(u"free"_s) << false;
        QTest::addRow("empty") << std::optional(QString()) << false;
        QTest::addRow("no account record") << std::optional<QString>() << false;
    }
    void planDecidesWhetherServersCanBeChosen() {
        QFETCH(std::optional<QString>, plan);
        QFETCH(bool, allowed);
        // A row without a plan leaves `me` itself empty; the "empty" row builds a record and gives
        // it an empty plan.
        std::optional<MeResponse> me;
        if (plan) {
            me.emplace();
            me->plan = *plan;
        }
        QCOMPARE(LocationListModel::planAllowsServers(me), allowed);

        // Only a country of more than one server can open, and only on such a plan.
        LocationListModel model;
        model.setCountries(smallList());
        // The gate carries the three things the cards' marks depend on: the selection, the
        // automatic filter and whether servers may be chosen. The first two stay at their defaults
        // here, so a difference can come only from the plan.
        model.setGate({LocationSelection(), AutoRoutingPref(), allowed});
        QCOMPARE(model.countries()[size_t(countryIndex(model, u"de"_s))].expandable, allowed);
        QCOMPARE(model.countries()[size_t(countryIndex(model, u"nl"_s))].expandable, false);
    }

    // A failed load says so with a retry and nothing else; it is not fetched again on its own,
    // and the retry fetches and shows the list.
    void aFailedLoadOffersARetry() {
        RoutesWorld routes;
        bool refusing = true;
        DemoWorld& demo = routes.world.world;
        // The handler reads `refusing` at each request, so flipping the flag later changes the
        // next answer without registering it again. It is registered before open(), because the
        // first load already happens there.
        demo.server().on("GET", "/v1/locations", [&](const RecordedRequest&) {
            return refusing ? FakeResponse::json(503, {{"error", "unavailable"}})
                            : FakeResponse::json(200, demo.locations());
        });
        QVERIFY(routes.open(false));
        QTRY_VERIFY(routes.shown(u"routes-locations-failed"_s));
        QCOMPARE(routes.find<QLabel>(u"routes-locations-failed"_s)->text(),
                 routes.t().rtLoadLocationsFailed());
        QCOMPARE(routes.find<QPushButton>(u"routes-locations-retry"_s)->text(), routes.t().retry());
        QVERIFY(!routes.shown(u"routes-country-list"_s));
        QVERIFY(!routes.shown(u"routes-auto-filter"_s));
        QVERIFY(!routes.shown(u"routes-no-locations"_s));
        // The number of fetches made so far is taken as a baseline, since it does not matter here
        // how many the start needed. What counts is that it stands still over 300 ms and then
        // grows by exactly one for the retry.
        const qsizetype fetched = demo.server().requestsTo("/v1/locations").size();
        settle(std::chrono::milliseconds(300));
        QCOMPARE(demo.server().requestsTo("/v1/locations").size(), fetched);

        refusing = false;
        QTest::mouseClick(routes.find(u"routes-locations-retry"_s), Qt::LeftButton);
        QTRY_VERIFY(routes.shown(u"routes-country-list"_s));
        QVERIFY(routes.list()->model().rowCount() > 0);
        QVERIFY(routes.shown(u"routes-auto-filter"_s));
        QVERIFY(!routes.shown(u"routes-locations-failed"_s));
        QCOMPARE(demo.server().requestsTo("/v1/locations").size(), fetched + 1);
    }

    void anEmptyListSaysSoWithoutTheFilter() {
        RoutesWorld routes;
        // This load succeeds: a 200 with no countries must lead to its own text and not to the
        // failure with its retry, though the country list stays hidden in both cases.
        routes.world.world.server().on("GET", "/v1/locations",
                                       FakeResponse::json(200, {{"countries", Json::array()}}));
        QVERIFY(routes.open(false));
        QTRY_VERIFY(routes.shown(u"routes-no-locations"_s));
        QCOMPARE(routes.find<QLabel>(u"routes-no-locations"_s)->text(), routes.t().rtNoLocations());
        QVERIFY(!routes.shown(u"routes-auto-filter"_s));
        QVERIFY(!routes.shown(u"routes-country-list"_s));
        QVERIFY(!routes.shown(u"routes-locations-failed"_s));
    }

    void countriesAreSortedByScoreKeepingListOrderForTies() {
        LocationListModel model;
        model.setCountries(smallList());
        QStringList codes;
        for (const auto& entry : model.countries()) {
            codes.append(entry.data.code);
        }
        // nl leads with 95. de and fi tie at 90 and must stay in the order they came in, which a
        // sort that is not stable would not promise.
        QCOMPARE(codes, (QStringList{u"nl"_s, u"de"_s, u"fi"_s}));
        // Headers and server rows follow the expansion.
        model.setGate({LocationSelection(), AutoRoutingPref(), true});
        QCOMPARE(model.rowCount(), 3);
        model.toggleExpanded(u"de"_s);
        // Three headers and the three servers of de. The rows are now 0 for nl, 1 for de, 2 to 4
        // for its servers and 5 for fi, so row 2 is server 0 and the header of country 2 has moved
        // to row 5.
        QCOMPARE(model.rowCount(), 6);
        QCOMPARE(model.row(2).server, 0);
        // Places run on through the cities: Frankfurt holds 0 and 1, so place 2 is the first
        // server of Berlin, and cityOf() has to count in the same way.
        QCOMPARE(model.serverAt(1, 2).id, u"de-3"_s);
        QCOMPARE(model.cityOf(1, 2).name, u"Berlin"_s);
        QCOMPARE(model.headerRow(2), 5);
        model.toggleExpanded(u"de"_s);
        QCOMPARE(model.rowCount(), 3);
    }

    void selectionMarksIgnoreCityEntryAndPin_data() {
        QTest::addColumn<LocationSelection>("selection");
        QTest::addColumn<bool>("wholeCountry");
        QTest::addColumn<QString>("server");
        QTest::addRow("country") << LocationSelection({.country = u"de"_s}) << true << QString();
        QTest::addRow("country and city")
            << LocationSelection({.country = u"de"_s, .city = u"Berlin"_s}) << true << QString();
        QTest::addRow("server") << LocationSelection({.country = u"de"_s, .server = u"de-3"_s})
                                << false << u"de-3"_s;
        QTest::addRow("server with another city")
            << LocationSelection({.country = u"de"_s, .city = u"Nowhere"_s, .server = u"de-1"_s})
            << false << u"de-1"_s;
        // fi-1 is not one of de's servers, so no server is marked; and because the selection does
        // name a server, the country does not count as chosen whole either.
        QTest::addRow("server of another country")
            << LocationSelection({.country = u"de"_s, .server = u"fi-1"_s}) << false << QString();
        // The selection's code is compared as it stands, unlike the home country's, where " FI "
        // is accepted for fi.
        QTest::addRow("other case")
            << LocationSelection({.country = u"DE"_s}) << false << QString();
        QTest::addRow("entry only")
            << LocationSelection({.entryCountry = u"de"_s}) << false << QString();
        QTest::addRow("automatic") << LocationSelection() << false << QString();
    }
    void selectionMarksIgnoreCityEntryAndPin() {
        QFETCH(LocationSelection, selection);
        QFETCH(bool, wholeCountry);
        QFETCH(QString, server);
        LocationListModel model;
        model.setCountries(smallList());
        model.setGate({selection, AutoRoutingPref(), true});
        const auto& de = model.countries()[size_t(countryIndex(model, u"de"_s))];
        QCOMPARE(de.wholeSelected, wholeCountry);
        // The table writes "no server marked" as an empty string, so an empty optional is turned
        // into one before comparing.
        QCOMPARE(de.selectedServer.value_or(QString()), server);
        // The card lights up for either kind of choice, the whole country or one of its own
        // servers. A selection that names a server of another country must leave it dark.
        QCOMPARE(de.highlighted(), wholeCountry || !server.isEmpty());
    }

    // Which cards the filter dims: the home country always (unless chosen), the others as the
    // mode says; a chosen card is never dimmed.
    void filterDimsWhatAutomaticChoiceMayNotUse_data() {
        QTest::addColumn<AutoRoutingPref>("filter");
        QTest::addColumn<LocationSelection>("selection");
        QTest::addColumn<QStringList>("dimmed");
        QTest::addColumn<QString>("home");
        QTest::addRow("any") << AutoRoutingPref() << LocationSelection() << QStringList()
                             << QString();
        // Taken literally, an allowlist with nothing on it would dim every card. The model treats
        // it as no restriction instead.
        QTest::addRow("empty allowlist allows all")
            << pref(AutoExitFilterMode::allowlist) << LocationSelection() << QStringList()
            << QString();
        QTest::addRow("allowlist")
            << pref(AutoExitFilterMode::allowlist, {u"de"_s}) << LocationSelection()
            << QStringList{u"nl"_s, u"fi"_s} << QString();
        QTest::addRow("blocklist") << pref(AutoExitFilterMode::blocklist, {u"de"_s})
                                   << LocationSelection() << QStringList{u"de"_s} << QString();
        // fi is on the allowlist and is dimmed all the same, because the home rule comes before
        // the set. The code is given as " FI " and has to match fi despite the spaces and
        // capitals.
        QTest::addRow("home in the allow set stays out")
            << pref(AutoExitFilterMode::allowlist, {u"de"_s, u"fi"_s}, u" FI "_s)
            << LocationSelection() << QStringList{u"nl"_s, u"fi"_s} << u"fi"_s;
        // The home mark and the dimming are separate: a home country chosen by hand keeps its mark
        // while the dimming is lifted.
        QTest::addRow("chosen home is not dimmed")
            << pref(AutoExitFilterMode::any, {}, u"fi"_s) << LocationSelection({.country = u"fi"_s})
            << QStringList() << u"fi"_s;
    }
    void filterDimsWhatAutomaticChoiceMayNotUse() {
        QFETCH(AutoRoutingPref, filter);
        QFETCH(LocationSelection, selection);
        QFETCH(QStringList, dimmed);
        QFETCH(QString, home);
        LocationListModel model;
        model.setCountries(smallList());
        model.setGate({selection, filter, true});
        // Gathered in the model's order, nl, de, fi, so the expected lists have to be written that
        // way too: {nl, fi} matches and {fi, nl} would not.
        QStringList seenDimmed;
        QString seenHome;
        for (const auto& entry : model.countries()) {
            if (entry.dimmed()) {
                seenDimmed.append(entry.data.code);
            }
            if (entry.home) {
                seenHome = entry.data.code;
            }
        }
        QCOMPARE(seenDimmed, dimmed);
        QCOMPARE(seenHome, home);
    }

    void serverTexts_data() {
        QTest::addColumn<LocationServer>("entry");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("handshake");
        QTest::addRow("hostname, own law")
            << server(u"a"_s, u"1.2.3.4:443"_s, u"a.example"_s, 80, u"de"_s) << u"a.example"_s
            << u"a.example"_s << u"Frankfurt"_s << u"a.example"_s;
        // With no hostname the title drops the port and the label keeps it. The subtitle names the
        // law because CH differs from the country's DE. With neither hostname nor cover name there
        // is no handshake name, and such a server cannot be measured.
        QTest::addRow("no hostname, other law")
            << server(u"a"_s, u"1.2.3.4:443"_s, {}, 80, u"ch"_s) << u"1.2.3.4"_s << u"1.2.3.4:443"_s
            << u"Frankfurt · law CH"_s << QString();
        // The cover name takes precedence for the handshake only; title and label still show the
        // hostname. An empty jurisdiction adds nothing to the subtitle.
        QTest::addRow("cover name first")
            << server(u"a"_s, u"host:1"_s, u"a.example"_s, 80, {}, u"cdn.example"_s)
            << u"a.example"_s << u"a.example"_s << u"Frankfurt"_s << u"cdn.example"_s;
    }
    void serverTexts() {
        QFETCH(LocationServer, entry);
        QFETCH(QString, title);
        QFETCH(QString, label);
        QFETCH(QString, subtitle);
        QFETCH(QString, handshake);
        QCOMPARE(LocationListModel::serverTitle(entry), title);
        QCOMPARE(LocationListModel::serverLabel(entry), label);
        // The country is passed as DE while the first row's jurisdiction is "de". The two have to
        // match whatever their case, or that subtitle would wrongly gain a law part.
        QCOMPARE(LocationListModel::serverSubtitle(LocationCity{u"Frankfurt"_s, {}}, entry, u"DE"_s,
                                                   u"law"_s),
                 subtitle);
        QCOMPARE(LocationListModel::handshakeName(entry).value_or(QString()), handshake);
    }

    void chipsAndDotsTakeTheirColours_data() {
        // Each number is judged twice, once as a latency and once as a score. Latencies are muted
        // below 0, green up to 79, amber up to 159 and red from 160; scores are red below 50,
        // amber up to 69 and green from 70. The rows stand on both sides of each limit, so moving
        // one by a single step fails a row.
        QTest::addColumn<int>("value");
        QTest::addColumn<QColor>("ping");
        QTest::addColumn<QColor>("score");
        const QColor muted = tavrikLightTheme().colors.onSurfaceVariant;
        QTest::addRow("-1") << -1 << muted << status_colors::red;
        QTest::addRow("0") << 0 << status_colors::green << status_colors::red;
        QTest::addRow("49") << 49 << status_colors::green << status_colors::red;
        QTest::addRow("50") << 50 << status_colors::green << status_colors::amber;
        QTest::addRow("69") << 69 << status_colors::green << status_colors::amber;
        QTest::addRow("70") << 70 << status_colors::green << status_colors::green;
        QTest::addRow("79") << 79 << status_colors::green << status_colors::green;
        QTest::addRow("80") << 80 << status_colors::amber << status_colors::green;
        QTest::addRow("159") << 159 << status_colors::amber << status_colors::green;
        QTest::addRow("160") << 160 << status_colors::red << status_colors::green;
    }
    void chipsAndDotsTakeTheirColours() {
        QFETCH(int, value);
        QFETCH(QColor, ping);
        QFETCH(QColor, score);
        QCOMPARE(CountryListView::pingColor(value, tavrikLightTheme()), ping);
        QCOMPARE(CountryListView::scoreColor(value), score);
        const auto en = message_fixture::catalogue(u"en"_s);
        // A failed latency has no number to show and reads "n/a". The others are expected inside
        // leftToRightRun() and not as a bare "50 ms", so the text compared includes whatever that
        // helper adds.
        QCOMPARE(CountryListView::pingText(value, *en),
                 value < 0 ? u"n/a"_s : leftToRightRun(QString::number(value) + u" ms"_s));
    }

    // A latency repaints its own rows only: the header while the country's best changes, the
    // server row while the card is open. Failed values never count as the best.
    void aLatencyRepaintsOnlyItsOwnRows() {
        LocationListModel model;
        model.setCountries(smallList());
        model.setGate({LocationSelection(), AutoRoutingPref(), true});
        model.toggleExpanded(u"de"_s);
        // The spies are attached after the list, the gate and the expansion are set, so the
        // signals of those steps are not counted. `rows` carries the row that changed; the other
        // two must stay silent to the end, because a latency neither moves rows nor changes marks.
        QSignalSpy rows(&model, &LocationListModel::rowChanged);
        QSignalSpy all(&model, &LocationListModel::marksChanged);
        QSignalSpy moved(&model, &LocationListModel::rowsChanged);
        const int de = countryIndex(model, u"de"_s);
        const int header = model.headerRow(de);
        const auto best = [&] { return model.countries()[size_t(de)].bestPing; };

        // de-2 is at place 1, so its row is header + 1 + 1. The header is reported first, because
        // the country's best goes from none to 120.
        model.setPing(u"de-2"_s, 120);
        QCOMPARE(best(), std::optional(120));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).at(0).toInt(), header);
        QCOMPARE(rows.at(1).at(0).toInt(), header + 2);
        rows.clear();
        // -1 stands for a failed probe. The server's own row repaints to show it, but the best
        // stays at 120, so the header is left alone.
        model.setPing(u"de-1"_s, -1);
        QCOMPARE(best(), std::optional(120));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).at(0).toInt(), header + 1);
        // The best is found anew among the country's servers and is not merely lowered: 40 takes
        // over, and when de-3 rises to 200 it falls back to the 120 of de-2. Once all three have
        // failed there is no best at all.
        model.setPing(u"de-3"_s, 40);
        QCOMPARE(best(), std::optional(40));
        model.setPing(u"de-3"_s, 200);
        QCOMPARE(best(), std::optional(120));
        model.setPing(u"de-2"_s, -1);
        model.setPing(u"de-3"_s, -1);
        QCOMPARE(best(), std::nullopt);
        rows.clear();
        // A closed card: only the header, and only while its best changes.
        model.setPing(u"fi-1"_s, 30);
        // The 30 before it gave fi its first best and one repaint of the header. 35 is no better
        // and its row is not on display, so it adds no signal and the count stays at 1.
        model.setPing(u"fi-2"_s, 35);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).at(0).toInt(), model.headerRow(countryIndex(model, u"fi"_s)));
        QCOMPARE(all.size(), 0);
        QCOMPARE(moved.size(), 0);
    }

    // --- the screen --------------------------------------------------------------------------

    void hintAndExpandButtonsFollowThePlan_data() {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<bool>("servers");
        QTest::addRow("pro") << u"pro"_s << true;
        QTest::addRow("free") << u"free"_s << false;
        QTest::addRow("PRO") << u"PRO"_s << false;
    }
    void hintAndExpandButtonsFollowThePlan() {
        QFETCH(QString, plan);
        QFETCH(bool, servers);
        RoutesWorld routes;
        // Set before open(), so that the account record loaded at the start already carries this
        // plan.
        routes.world.world.setPlan(plan);
        QVERIFY(routes.open());
        QTRY_COMPARE(routes.account().me()->plan, plan);
        QCOMPARE(routes.find<QLabel>(u"routes-pick-hint"_s)->text(),
                 servers ? routes.t().rtPickHint() : routes.t().rtPickHintPro());
        const LocationListModel& model = routes.list()->model();
        const int de = countryIndex(model, u"de"_s);
        // An empty rect means the list offers no expand button there. The country de has several
        // servers in the demo world, so only the plan can take the button away.
        QCOMPARE(routes.list()->expandButtonRect(model.headerRow(de)).isEmpty(), !servers);
    }

    void segmentSwitchStandsAboveTheViewWhenWideAndAtTheBottomWhenNarrow_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("above");
        QTest::addRow("wide") << QSize(1280, 800) << true;
        QTest::addRow("narrow") << QSize(420, 860) << false;
    }
    void segmentSwitchStandsAboveTheViewWhenWideAndAtTheBottomWhenNarrow() {
        QFETCH(QSize, size);
        QFETCH(bool, above);
        RoutesWorld routes(size);
        QVERIFY(routes.open());
        RoutesScreen* screen = routes.screen();
        // The widgets may have different parents, and their own y() values would then not compare.
        // Mapping each corner to the screen gives them a common origin.
        const auto topOf = [screen](QWidget* widget) {
            return widget->mapTo(screen, QPoint(0, 0)).y();
        };
        QTRY_VERIFY(routes.find(u"routes-segments"_s)->isVisible());
        QWidget* segments = routes.find(u"routes-segments"_s);
        QCOMPARE(topOf(segments) < topOf(screen->currentView()), above);
        QVERIFY(topOf(routes.find(u"routes-title"_s)) < topOf(segments));

        // Switching keeps only the current view.
        QPointer<QWidget> locations = screen->currentView();
        QTest::mouseClick(routes.find(u"routes-segments-1"_s), Qt::LeftButton);
        QCOMPARE(screen->segment(), int(RoutesScreen::policiesSegment));
        // A QPointer turns null when its object is deleted, so this shows that the old view is
        // really gone and not just hidden. The wait leaves time for a delete that happens only in
        // the event loop.
        QTRY_VERIFY(locations.isNull());
        QCOMPARE(screen->currentView()->objectName(), u"PoliciesView"_s);
    }

    void choosingWhileDisconnectedSaysItAppliesOnConnect() {
        RoutesWorld routes;
        QVERIFY(routes.open());
        // The app has already fetched configurations by now, so the test looks for growth over
        // this number and not for a fixed count.
        const int configRequests =
            int(routes.world.world.server().requestsTo("/v1/me/config").size());
        routes.clickHeader(u"de"_s);
        QTRY_COMPARE(routes.message(), u"Germany — applies on connect"_s);
        QCOMPARE(routes.account().selection(), LocationSelection({.country = u"de"_s}));
        QVERIFY(!routes.tunnel().pinnedServer());
        // The choice fetches the configuration for it and starts nothing.
        QTRY_VERIFY(routes.world.world.server().requestsTo("/v1/me/config").size() >
                    configRequests);
        // A click on a header chooses the country alone, so the query names neither a city nor a
        // server.
        QCOMPARE(routes.world.world.server().requestsTo("/v1/me/config").last().query(),
                 QByteArray("country=de"));
        // Leaves time for a wrongly triggered start to reach the engine; without the pause the
        // count of 0 below could pass simply by being read too early.
        settle();
        QCOMPARE(routes.engine().callCount("TavrikStartDesktopVPN"), 0);
        QCOMPARE(routes.tunnel().state(), TunnelState::disconnected);
        const LocationListModel& model = routes.list()->model();
        QVERIFY(model.countries()[size_t(countryIndex(model, u"de"_s))].wholeSelected);
    }

    // With the tunnel up (or coming up) a choice fetches the configuration for it, then the
    // tunnel reconnects, and nothing is said.
    void choosingWhileUpReconnects_data() {
        QTest::addColumn<bool>("connecting");
        QTest::addRow("connected") << false;
        QTest::addRow("connecting") << true;
    }
    void choosingWhileUpReconnects() {
        QFETCH(bool, connecting);
        RoutesWorld routes;
        QVERIFY(routes.open());
        // The connecting row calls connect() itself and does not go through connectTunnel(), so
        // the wait for a configuration has to stand here for it.
        QTRY_VERIFY(!routes.tunnel().configs().empty());
        if (connecting) {
            // The delay keeps the engine's start pending, so that the tunnel is still connecting
            // when the click comes.
            routes.engine().setDelay("TavrikStartDesktopVPN", 150);
            // Started without waiting for its end: runTask() would return only after connect() was
            // done, and then the click could no longer fall into the connecting state.
            fireAndForget(routes.tunnel().connect(), u"test connect"_s);
            QTRY_COMPARE(routes.tunnel().state(), TunnelState::connecting);
        } else {
            QVERIFY(routes.connectTunnel());
        }
        const int configRequests =
            int(routes.world.world.server().requestsTo("/v1/me/config").size());
        routes.clickHeader(u"fi"_s);
        QTRY_COMPARE(routes.engine().callCount("TavrikStopTunnel"), 1);
        // The first start is the test's own, so 2 means exactly one reconnect. The counts are
        // awaited before the state, because in the connected row the state already holds before
        // the click and would pass too early.
        QTRY_COMPARE(routes.engine().callCount("TavrikStartDesktopVPN"), 2);
        QTRY_COMPARE(routes.tunnel().state(), TunnelState::connected);
        const auto requests = routes.world.world.server().requestsTo("/v1/me/config");
        // One fetch for the new location (the account's own and the view's join).
        QCOMPARE(requests.size(), configRequests + 1);
        QCOMPARE(requests.last().query(), QByteArray("country=fi"));
        // The demo world's configuration for Finland holds only Finnish servers.
        QStringList finnish;
        for (const LocationCountry& entry : routes.account().locations().value()) {
            for (const LocationCity& city : entry.cities) {
                for (const LocationServer& one : city.servers) {
                    if (entry.code == u"fi") {
                        finnish.append(one.host);
                    }
                }
            }
        }
        // Checks that the reconnect used the configuration fetched for fi. Had the tunnel
        // restarted before that fetch was in, the active server could still be one from the
        // earlier, wider set.
        QVERIFY(routes.tunnel().activeConfig());
        QVERIFY(finnish.contains(routes.tunnel().activeConfig()->server()));
        QCOMPARE(routes.message(), QString());
    }

    void automaticClearsThePinAndAServerRowPinsItsHost() {
        RoutesWorld routes;
        QVERIFY(routes.open());
        // Sets a pin first so that the click has one to clear; without it the check for no pin
        // would pass whatever the click did.
        routes.tunnel().pinServer(u"127.0.0.99:1"_s);
        QTest::mouseClick(routes.find(u"routes-auto"_s), Qt::LeftButton);
        QTRY_COMPARE(routes.message(), u"Auto — applies on connect"_s);
        QVERIFY(!routes.tunnel().pinnedServer());
        QVERIFY(routes.account().selection().isEmpty());
        QTRY_VERIFY(routes.find(u"routes-auto-check"_s)->isVisible());

        routes.clickExpand(u"de"_s);
        const LocationListModel& model = routes.list()->model();
        const int de = countryIndex(model, u"de"_s);
        QVERIFY(model.countries()[size_t(de)].expanded);
        // Finds the server by its id, since its place depends on the demo world's cities. The loop
        // ends only on a match, so the id must be one that de holds there.
        int place = 0;
        while (model.serverAt(de, place).id != u"de-ber-1"_s) {
            ++place;
        }
        const LocationServer& berlin = model.serverAt(de, place);
        // The header takes the first row of the card and places count from 0, hence the 1 in
        // between.
        routes.clickRow(model.headerRow(de) + 1 + place);
        QTRY_COMPARE(routes.message(), u"de-ber-1.demo.tavrik.test — applies on connect"_s);
        QCOMPARE(routes.tunnel().pinnedServer(), std::optional(berlin.host));
        // A server row records country, city and server together and also pins the host, while a
        // header records the country alone and leaves no pin.
        QCOMPARE(
            routes.account().selection(),
            LocationSelection({.country = u"de"_s, .city = u"Berlin"_s, .server = u"de-ber-1"_s}));
        QVERIFY(!routes.find(u"routes-auto-check"_s)->isVisible());
        QCOMPARE(model.countries()[size_t(de)].selectedServer, std::optional(u"de-ber-1"_s));
    }

    // Only a row's own height picks: a click in the gap under a card, or in an open card's
    // padding under its last server, picks nothing, pins nothing and says nothing.
    void theGapUnderACardPicksNothing_data() {
        QTest::addColumn<bool>("open");
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::addRow("closed card, left to right") << false << Qt::LeftToRight;
        QTest::addRow("closed card, right to left") << false << Qt::RightToLeft;
        QTest::addRow("open card, left to right") << true << Qt::LeftToRight;
        QTest::addRow("open card, right to left") << true << Qt::RightToLeft;
    }
    void theGapUnderACardPicksNothing() {
        QFETCH(bool, open);
        QFETCH(Qt::LayoutDirection, direction);
        RoutesWorld routes;
        QVERIFY(routes.open());
        CountryListView* list = routes.list();
        list->setLayoutDirection(direction);
        const LocationListModel& model = list->model();
        const int de = countryIndex(model, u"de"_s);
        if (open) {
            routes.clickExpand(u"de"_s);
        }
        QCOMPARE(model.countries()[size_t(de)].expanded, open);
        const int header = model.headerRow(de);
        // The space under a card belongs to the rect of the card's last row: the header while it
        // is closed, the last server while it is open. With the header at row 1 and three servers,
        // for example, that is row 4.
        const int last = open ? header + model.countries()[size_t(de)].serverCount : header;
        const QRect rect = list->rowRect(last);
        const int own = open ? CountryListView::kServerHeight : CountryListView::kHeaderHeight;
        // Makes sure there is space below the row at all; otherwise the clicks that follow would
        // not test it.
        QVERIFY(rect.height() > own);
        // The first point just under the row's own height, the top of the last kCardGap pixels and
        // the last pixel of the rect. y counts from 0, so `own` is already outside the row and own
        // - 1 still inside it.
        for (const int y : {own, rect.height() - CountryListView::kCardGap, rect.height() - 1}) {
            QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(rect.center().x(), rect.top() + y));
        }
        settle();
        QVERIFY(routes.account().selection().isEmpty());
        QVERIFY(!routes.tunnel().pinnedServer());
        QCOMPARE(routes.message(), QString());

        // The row's own last line still picks it.
        QTest::mouseClick(list, Qt::LeftButton, {},
                          QPoint(rect.center().x(), rect.top() + own - 1));
        if (open) {
            const LocationServer& server =
                model.serverAt(de, model.countries()[size_t(de)].serverCount - 1);
            QTRY_COMPARE(routes.account().selection().server(), std::optional(server.id));
            QCOMPARE(routes.tunnel().pinnedServer(), std::optional(server.host));
        } else {
            QTRY_COMPARE(routes.account().selection(), LocationSelection({.country = u"de"_s}));
        }
    }

    void homeCountryIsDimmedAndItsHeaderIgnoresTaps() {
        RoutesWorld routes;
        QVERIFY(routes.open());
        routes.account().setAutoRoutingPref(pref(AutoExitFilterMode::any, {}, u"de"_s));
        const LocationListModel& model = routes.list()->model();
        // This is a reference into the model, so the check after the expand click sees the new
        // state of the same entry. It relies on the clicks in between not rebuilding the list of
        // countries.
        const auto& de = model.countries()[size_t(countryIndex(model, u"de"_s))];
        QVERIFY(de.home);
        QVERIFY(de.dimmed());
        routes.clickHeader(u"de"_s);
        settle();
        QVERIFY(routes.account().selection().isEmpty());
        QCOMPARE(routes.message(), QString());
        // Its expand button still works.
        routes.clickExpand(u"de"_s);
        QVERIFY(de.expanded);
    }

    // --- the filter card and the picker ------------------------------------------------------

    void filterChipsToggleAndTheDefaultIsNotStored() {
        RoutesWorld routes;
        QVERIFY(routes.open());
        auto* card = routes.find<AutoFilterCard>(u"routes-auto-filter"_s);
        QVERIFY(card);
        QVERIFY(!routes.find(u"routes-auto-filter-chips"_s)->isVisible());
        // The number at the end of the object name is the mode's place in the switch: 0 is any, 1
        // the allowlist and 2 the blocklist.
        QTest::mouseClick(routes.find(u"routes-auto-filter-mode-1"_s), Qt::LeftButton);
        QCOMPARE(routes.account().autoRoutingPref().mode(), AutoExitFilterMode::allowlist);
        QTRY_VERIFY(routes.find(u"routes-auto-filter-chips"_s)->isVisible());
        // The same chip is used again after the mode changes. That works because "any" only hides
        // the chips and does not delete them. The chip shows the code in capitals while the
        // account keeps it in lower case.
        auto* chip = routes.find<Chip>(u"routes-auto-filter-chip-de"_s);
        QCOMPARE(chip->text(), u"DE"_s);

        QTest::mouseClick(chip, Qt::LeftButton);
        QCOMPARE(routes.account().autoRoutingPref().countries(), QStringList{u"de"_s});
        QVERIFY(chip->isChecked());
        QVERIFY(routes.world.settings.contains(kAutoRoutingKey));
        // Every other country is dimmed now.
        const LocationListModel& model = routes.list()->model();
        QVERIFY(!model.countries()[size_t(countryIndex(model, u"de"_s))].dimmed());
        QVERIFY(model.countries()[size_t(countryIndex(model, u"nl"_s))].dimmed());

        // "Any" hides the chips and keeps the set; another mode shows it again.
        QTest::mouseClick(routes.find(u"routes-auto-filter-mode-0"_s), Qt::LeftButton);
        QCOMPARE(routes.account().autoRoutingPref().mode(), AutoExitFilterMode::any);
        QCOMPARE(routes.account().autoRoutingPref().countries(), QStringList{u"de"_s});
        QVERIFY(!routes.find(u"routes-auto-filter-chips"_s)->isVisible());
        QTest::mouseClick(routes.find(u"routes-auto-filter-mode-2"_s), Qt::LeftButton);
        QVERIFY(chip->isChecked());
        // The set still holds just de, but its meaning has turned round: as an allowlist it dimmed
        // nl, as a blocklist it dims de itself.
        QVERIFY(model.countries()[size_t(countryIndex(model, u"de"_s))].dimmed());

        // The second tap takes it out again; back at the default nothing is stored.
        QTest::mouseClick(chip, Qt::LeftButton);
        QCOMPARE(routes.account().autoRoutingPref().countries(), QStringList());
        QVERIFY(!chip->isChecked());
        // The set is already empty, so going back to "any" leaves nothing that differs from the
        // default, and the key is removed instead of being written with default values.
        QTest::mouseClick(routes.find(u"routes-auto-filter-mode-0"_s), Qt::LeftButton);
        QVERIFY(routes.account().autoRoutingPref().isDefault());
        QVERIFY(!routes.world.settings.contains(kAutoRoutingKey));
    }

    // What the automatic card and the home row draw in green or muted, in both themes, through
    // every restyle the window does after the view is built.
    void greenAndMutedTextsAreDrawnSo_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("widget");
        QTest::addColumn<std::optional<QString>>("home");
        QTest::addColumn<bool>("green");
        for (const bool dark : {false, true}) {
            // A plain C string, because addRow() builds the row name from a printf-style format.
            // Three cases in two themes make six rows.
            const char* theme = dark ? "dark" : "light";
            QTest::addRow("%s, recommended", theme)
                << dark << u"routes-auto-recommended"_s << std::optional<QString>() << true;
            QTest::addRow("%s, home country set", theme)
                << dark << u"routes-home-country-value"_s << std::optional(u"de"_s) << true;
            QTest::addRow("%s, home country unset", theme)
                << dark << u"routes-home-country-value"_s << std::optional<QString>() << false;
        }
    }
    void greenAndMutedTextsAreDrawnSo() {
        QFETCH(bool, dark);
        QFETCH(QString, widget);
        QFETCH(std::optional<QString>, home);
        QFETCH(bool, green);
        RoutesWorld routes;
        QVERIFY(routes.open());
        routes.world.app().providers().get<ThemeProvider>().setMode(dark ? ThemeMode::dark
                                                                         : ThemeMode::light);
        QTRY_COMPARE(TavrikTheme::of(routes.screen()).isDark(), dark);
        routes.account().setAutoRoutingPref(pref(AutoExitFilterMode::any, {}, home));
        settle();
        auto* label = routes.find<QLabel>(widget);
        QVERIFY(label && label->isVisible());
        QCOMPARE(label->text().isEmpty(), false);
        // The green is one fixed colour for both themes, but the muted one belongs to the theme,
        // so it is read from the label's theme after the switch.
        const QColor expected =
            green ? status_colors::green : TavrikTheme::of(label).colors.onSurfaceVariant;
        // Judges the colour the label is drawn in and not the one it was given, since a later
        // restyle can override the given one. near() leaves room for small differences.
        const QColor drawn = inkOf(label);
        QVERIFY2(near(drawn, expected), qPrintable(u"\"%1\" drawn in %2, not %3"_s.arg(
                                            label->text(), drawn.name(), expected.name())));
    }

    void homePickerCancelsUnsetsAndPicks() {
        RoutesWorld routes;
        QVERIFY(routes.open());
        routes.account().setAutoRoutingPref(pref(AutoExitFilterMode::any, {}, u"FI"_s));
        auto* value = routes.find<QLabel>(u"routes-home-country-value"_s);
        // The preference was set as "FI". The label shows capitals either way, while the account
        // keeps "fi", as the check after Cancel shows.
        QCOMPARE(value->text(), u"FI"_s);
        Navigator& navigator = routes.world.app().navigator();

        // The navigator holds no route while the picker is closed, so a size of 1 means it has
        // opened. Returns null if that takes longer than 2 seconds, which is why the callers
        // verify the result before they use it.
        const auto openPicker = [&]() -> PaintedList* {
            QTest::mouseClick(routes.find(u"routes-home-country"_s), Qt::LeftButton);
            if (!QTest::qWaitFor([&] { return navigator.routes().size() == 1; }, 2000)) {
                return nullptr;
            }
            return navigator.top()->findChild<PaintedList*>(u"routes-country-picker-list"_s);
        };
        // The rows are painted and are not widgets of their own, so they are found through the
        // names they give to accessibility tools. The result is -1 if no row has the name.
        const auto rowNamed = [](PaintedList* list, const QString& name) {
            for (int row = 0; row < list->rowCount(); ++row) {
                if (list->accessibleRowName(row) == name) {
                    return row;
                }
            }
            return -1;
        };

        PaintedList* list = openPicker();
        QVERIFY(list);
        // "Not set" first, then by name; the home country is marked whatever its case.
        QCOMPARE(list->accessibleRowName(0), u"Not set"_s);
        QVERIFY(rowNamed(list, u"Finland"_s) < rowNamed(list, u"Germany"_s));
        QVERIFY(list->accessibleRowState(rowNamed(list, u"Finland"_s)).selected);
        QVERIFY(!list->accessibleRowState(rowNamed(list, u"Germany"_s)).selected);
        QTest::mouseClick(
            navigator.top()->findChild<QPushButton*>(u"routes-country-picker-cancel"_s),
            Qt::LeftButton);
        QTRY_COMPARE(navigator.routes().size(), 0);
        QCOMPARE(routes.account().autoRoutingPref().homeCountry(), std::optional(u"fi"_s));

        list = openPicker();
        QVERIFY(list);
        QTest::mouseClick(list, Qt::LeftButton, {},
                          list->rowRect(rowNamed(list, u"Germany"_s)).center());
        QTRY_COMPARE(routes.account().autoRoutingPref().homeCountry(), std::optional(u"de"_s));
        QCOMPARE(value->text(), u"DE"_s);

        list = openPicker();
        QVERIFY(list);
        // Row 0 is "Not set". Clearing the home country while the mode is "any" brings the whole
        // preference back to its default, so its key has to leave the settings too.
        QTest::mouseClick(list, Qt::LeftButton, {}, list->rowRect(0).center());
        QTRY_COMPARE(routes.account().autoRoutingPref().homeCountry(), std::nullopt);
        QCOMPARE(value->text(), u"Not set"_s);
        QVERIFY(!routes.world.settings.contains(kAutoRoutingKey));
    }

    // The picker lists the names in the order of the reader's alphabet, which their code units do
    // not follow: Persian پ and ک, Kazakh Қ, Chinese by its romanisation.
    void homePickerFollowsTheLanguagesAlphabet_data() {
        QTest::addColumn<QString>("language");
        // Each row gives two country codes whose names must come in this order. Code units would
        // often say otherwise: پ is U+067E and ت is U+062A, so a plain comparison puts ت first.
        // The English row tells sorting by name from sorting by code, as Finland comes before
        // Germany but de before fi.
        QTest::addColumn<QString>("earlier");
        QTest::addColumn<QString>("later");
        QTest::addRow("fa پ before ت") << u"fa"_s << u"es"_s << u"ee"_s;
        QTest::addRow("fa ک before ه") << u"fa"_s << u"ca"_s << u"nl"_s;
        QTest::addRow("kk Қ before Р") << u"kk"_s << u"kz"_s << u"ro"_s;
        QTest::addRow("zh he before ying") << u"zh"_s << u"nl"_s << u"gb"_s;
        QTest::addRow("en") << u"en"_s << u"fi"_s << u"de"_s;
    }
    void homePickerFollowsTheLanguagesAlphabet() {
        QFETCH(QString, language);
        QFETCH(QString, earlier);
        QFETCH(QString, later);
        RoutesWorld routes;
        QVERIFY(routes.open());
        routes.world.app().providers().get<LocaleProvider>().setLocale(language);
        // Waits until the screen has taken the new language; opened earlier, the picker could
        // still list the names of the old one.
        QTRY_COMPARE(routes.t().localeName(), language);
        Navigator& navigator = routes.world.app().navigator();
        QTest::mouseClick(routes.find(u"routes-home-country"_s), Qt::LeftButton);
        QTRY_COMPARE(navigator.routes().size(), 1);
        auto* list = navigator.top()->findChild<PaintedList*>(u"routes-country-picker-list"_s);
        QVERIFY(list);
        QStringList names;
        for (int row = 0; row < list->rowCount(); ++row) {
            names.append(list->accessibleRowName(row));
        }
        const qsizetype first = names.indexOf(countryDisplayName(earlier, routes.t()));
        const qsizetype second = names.indexOf(countryDisplayName(later, routes.t()));
        // Row 0 is "Not set", so a country cannot be found before row 1; `first > 0` also rules
        // out the -1 of a name that is missing. On failure the whole list is printed.
        QVERIFY2(first > 0 && second > first, qPrintable(names.join(u", "_s)));
        QTest::mouseClick(
            navigator.top()->findChild<QPushButton*>(u"routes-country-picker-cancel"_s),
            Qt::LeftButton);
        QTRY_COMPARE(navigator.routes().size(), 0);
    }

    // --- latencies -----------------------------------------------------------------------------

    void atMostSixProbesRunAtOnce() {
        RoutesWorld routes;
        QVERIFY(routes.open());
        QVERIFY(routes.quietEngine());
        const QList<PingRefresh::Target> targets =
            PingRefresh::targetsOf(routes.account().locations().value());
        // More than twice the limit of six, so a count that stops at 6 cannot be explained by
        // running out of servers.
        QVERIFY(targets.size() > 12);
        for (const PingRefresh::Target& target : targets) {
            // The long delay holds each reply back until releaseDelays() lets it go, so the number
            // of running probes can be looked at in peace.
            routes.engine().setProbeReply(target.host, QByteArray(R"({"latency_ms": 42})"), 60000);
        }
        auto* button = routes.find<QAbstractButton>(u"routes-refresh-pings"_s);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(routes.engine().callCount("TavrikTestConnection"), 6);
        // A seventh probe would go out during this pause and show up in the count below.
        settle();
        QCOMPARE(routes.engine().callCount("TavrikTestConnection"), 6);
        // The button is disabled during a refresh, so the second request below calls
        // _refreshPings() itself; a click would not get past the button.
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->text(), routes.t().rtPinging());
        // A second tap while it runs starts nothing.
        fireAndForget(routes.view()->_refreshPings(), u"second refresh"_s);
        settle();
        QCOMPARE(routes.engine().callCount("TavrikTestConnection"), 6);
        QVERIFY(routes.engine().lastArguments("TavrikTestConnection")[2] == "chrome");

        // One release frees only the probes held at that moment, and those that start in their
        // place are held again. With 13 servers and six at a time that takes at least three
        // rounds, hence the loop.
        while (routes.view()->isPinging()) {
            routes.engine().releaseDelays();
            QTest::qWait(5);
        }
        QCOMPARE(routes.engine().callCount("TavrikTestConnection"), int(targets.size()));
        QVERIFY(button->isEnabled());
        QCOMPARE(button->text(), routes.t().rtRefreshPings());
        const LocationListModel& model = routes.list()->model();
        QCOMPARE(model.countries()[size_t(countryIndex(model, u"de"_s))].bestPing,
                 std::optional(42));
        QCOMPARE(LatencyStore::instance().latencyFor(u"de-fra-1"_s), std::optional(42));
    }

    void pingsAskedWithNothingToPingMeasureOnceTheListLoads_data() {
        QTest::addColumn<bool>("whileLoading");
        QTest::addRow("asked after the list failed") << false;
        QTest::addRow("asked while the list loads, then fails") << true;
    }
    // A refresh that finds nothing to measure ends without leaving itself in force: once a retry
    // brings the list, "Refresh pings" measures every server of it.
    void pingsAskedWithNothingToPingMeasureOnceTheListLoads() {
        QFETCH(bool, whileLoading);
        RoutesWorld routes;
        bool refusing = true;
        DemoWorld& demo = routes.world.world;
        // Registered before open(), like the refusal in the retry test, and read anew at each
        // request. Only the row that asks during loading delays its refusal; the other one is
        // refused at once.
        demo.server().on("GET", "/v1/locations", [&](const RecordedRequest&) {
            if (!refusing) {
                return FakeResponse::json(200, demo.locations());
            }
            FakeResponse refusal = FakeResponse::json(503, {{"error", "unavailable"}});
            // Long enough that the tap surely comes first, however busy the machine.
            return whileLoading ? refusal.after(std::chrono::seconds(3)) : refusal;
        });
        QVERIFY(routes.open(false));
        if (whileLoading) {
            // Makes sure the request is out while its refusal is not yet back, so that the click
            // really falls into the loading time.
            QTRY_VERIFY(!demo.server().requestsTo("/v1/locations").isEmpty());
            QVERIFY(!routes.shown(u"routes-locations-failed"_s));
        } else {
            QTRY_VERIFY(routes.shown(u"routes-locations-failed"_s));
        }
        auto* button = routes.find<QAbstractButton>(u"routes-refresh-pings"_s);
        QTest::mouseClick(button, Qt::LeftButton);
        // The delayed refusal alone takes 3 seconds, which leaves little of the usual 5 on a busy
        // machine, so this wait gets 10.
        QTRY_VERIFY_WITH_TIMEOUT(routes.shown(u"routes-locations-failed"_s), 10000);
        settle();
        // A refresh still in force here would make the later click a second one, and a second one
        // starts nothing. The retry would then bring a list that cannot be measured.
        QVERIFY(!routes.view()->isPinging());

        refusing = false;
        QTest::mouseClick(routes.find(u"routes-locations-retry"_s), Qt::LeftButton);
        QTRY_VERIFY(routes.shown(u"routes-country-list"_s));
        QVERIFY(routes.quietEngine());
        const qsizetype targets =
            PingRefresh::targetsOf(routes.account().locations().value()).size();
        QVERIFY(targets > 0);
        QTest::mouseClick(button, Qt::LeftButton);
        // An exact count: each target is probed once. The probes the tunnel makes for itself are
        // left out, because quietEngine() has reset the counter after them.
        QTRY_COMPARE(routes.engine().callCount("TavrikTestConnection"), int(targets));
        QTRY_VERIFY(!routes.view()->isPinging());
        QVERIFY(routes.list()->model().ping(u"de-fra-1"_s).has_value());
    }

    // A server without a handshake name is not probed: it shows "n/a" and the latency store
    // never hears of it. A probe that does not answer in time counts as failed.
    void unmeasurableAndSilentServersFail() {
        RoutesWorld routes;
        // "bare" has neither hostname nor cover name, "silent" has a hostname and "quick" only a
        // cover name, which is enough for a probe. In nlohmann::json a braced list of pairs that
        // begin with a string becomes an object, so each array needs one more pair of braces
        // around its objects; dropping one changes the shape of the reply.
        const Json tree = {
            {"countries",
             {{{"code", "de"},
               {"best_score", 80},
               {"cities",
                {{{"name", "Frankfurt"},
                  {"servers",
                   {{{"id", "bare"}, {"host", "127.0.0.1:9"}},
                    {{"id", "silent"}, {"host", "127.0.0.1:8"}, {"hostname", "silent.example"}},
                    {{"id", "quick"},
                     {"host", "127.0.0.1:7"},
                     {"cover_sni", "cdn.example"}}}}}}}}}}};
        routes.world.world.server().on("GET", "/v1/locations", FakeResponse::json(200, tree));
        QVERIFY(routes.open());
        QVERIFY(routes.quietEngine());
        // The silent server is given up after 100 ms, which keeps the test short. The limit is
        // shared by the whole program, and cleanup() puts it back.
        PingRefresh::probeLimit = std::chrono::milliseconds(100);
        // The reply that is held back carries a good value, 5. Reading -1 afterwards therefore
        // shows that the refresh gave up and did not wait for the answer.
        routes.engine().setProbeReply(u"127.0.0.1:8"_s, QByteArray(R"({"latency_ms": 5})"), 60000);
        routes.engine().setProbeReply(u"127.0.0.1:7"_s, QByteArray(R"({"latency_ms": 17})"));
        QTest::mouseClick(routes.find(u"routes-refresh-pings"_s), Qt::LeftButton);
        QTRY_VERIFY(!routes.view()->isPinging());

        const LocationListModel& model = routes.list()->model();
        QCOMPARE(model.ping(u"bare"_s), std::optional(-1));
        QCOMPARE(model.ping(u"silent"_s), std::optional(-1));
        QCOMPARE(model.ping(u"quick"_s), std::optional(17));
        // Two calls for three servers: "bare" never reached the engine.
        QCOMPARE(routes.engine().callCount("TavrikTestConnection"), 2);
        // The settings hold the recorded latencies as an object keyed by server id. In the list
        // "bare" and "silent" both read -1, but only "silent" was really tried, so only it is
        // recorded.
        const Json mirror = Json::parse(
            routes.world.settings.getString(u"node_latency_ms"_s).value().toStdString());
        QVERIFY(!mirror.contains("bare"));
        QCOMPARE(mirror["silent"]["ms"].get<int>(), -1);
        QCOMPARE(mirror["quick"]["ms"].get<int>(), 17);
        // Lets the probe that is still held come to its end before the app is stopped.
        routes.engine().releaseDelays();
    }

    void allFailedServersLeaveTheHeaderWithoutAChip() {
        RoutesWorld routes;
        QVERIFY(routes.open());
        QVERIFY(routes.quietEngine());
        for (const PingRefresh::Target& target :
             PingRefresh::targetsOf(routes.account().locations().value())) {
            // Here the engine answers at once with a failure, unlike the silent server, whose
            // probe runs out of time. Both have to end as -1.
            routes.engine().setProbeReply(target.host,
                                          QByteArray(R"({"latency_ms": -1, "error": "refused"})"));
        }
        QTest::mouseClick(routes.find(u"routes-refresh-pings"_s), Qt::LeftButton);
        QTRY_VERIFY(!routes.view()->isPinging());
        const LocationListModel& model = routes.list()->model();
        const int de = countryIndex(model, u"de"_s);
        QCOMPARE(model.countries()[size_t(de)].bestPing, std::nullopt);
        QCOMPARE(model.ping(u"de-fra-1"_s), std::optional(-1));
        // The model keeps -1 so that the row can show "n/a", while the store answers a failed
        // latency with no value. Its readers then cannot take -1 for a very fast server.
        QCOMPARE(LatencyStore::instance().latencyFor(u"de-fra-1"_s), std::nullopt);
    }

    // The view goes while its probes are out: they finish and are recorded, nothing more is
    // probed, and nothing touches the view (the sanitizer run would tell).
    void viewGoingMidRefreshStopsCleanly() {
        RoutesWorld routes;
        QVERIFY(routes.open());
        QVERIFY(routes.quietEngine());
        for (const PingRefresh::Target& target :
             PingRefresh::targetsOf(routes.account().locations().value())) {
            routes.engine().setProbeReply(target.host, QByteArray(R"({"latency_ms": 33})"), 60000);
        }
        QTest::mouseClick(routes.find(u"routes-refresh-pings"_s), Qt::LeftButton);
        QTRY_COMPARE(routes.engine().callCount("TavrikTestConnection"), 6);
        // Taken before the switch, because routes.view() gives null as soon as the other segment
        // is current.
        QPointer<LocationsView> view = routes.view();
        routes.screen()->setSegment(RoutesScreen::policiesSegment);
        QTRY_VERIFY(view.isNull());
        // Ends the six probes that are held. If the refresh went on without its view, new ones
        // would start now; the pause and the second release give them time to appear in the count.
        routes.engine().releaseDelays();
        settle(std::chrono::milliseconds(100));
        routes.engine().releaseDelays();
        settle();
        QCOMPARE(routes.engine().callCount("TavrikTestConnection"), 6);
        // A missing setting is read as an empty object, so it fails on the size below and not on a
        // parse error. Six entries mean that each finished probe was recorded after the view had
        // gone, and that the tunnel's own earlier probes are not among them.
        const Json mirror = Json::parse(
            routes.world.settings.getString(u"node_latency_ms"_s).value_or(u"{}"_s).toStdString());
        QCOMPARE(int(mirror.size()), 6);
    }

    // --- keys ----------------------------------------------------------------------------------

    void theListIsOneTabStopMovedByArrows() {
        RoutesWorld routes;
        QVERIFY(routes.open());
        CountryListView* list = routes.list();
        list->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(list->hasFocus());
        // Focus arriving by Tab must put the cursor on some row. The next line then moves it to
        // row 0, so that the steps below start from a known place.
        QTRY_VERIFY(list->currentRow() >= 0);
        list->setCurrentRow(0);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentRow(), 1);
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(list->currentRow(), 0);
        QTest::keyClick(list, Qt::Key_End);
        QCOMPARE(list->currentRow(), list->rowCount() - 1);
        QTest::keyClick(list, Qt::Key_Home);

        // Right opens the card under the cursor, Down walks into it, Left closes it again from
        // a server row and hands the place back to the header.
        const LocationListModel& model = list->model();
        // The top card depends on the scores, so its code is read from the model. It must be a
        // country of more than one server, or Right would have nothing to open.
        const QString code = model.countries()[0].data.code;
        QTest::keyClick(list, Qt::Key_Right);
        QVERIFY(model.countries()[0].expanded);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentRow(), 1);
        QTest::keyClick(list, Qt::Key_Left);
        QVERIFY(!model.countries()[0].expanded);
        QCOMPARE(list->currentRow(), 0);
        // Enter picks what is current; typed letters find a country by its name.
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_COMPARE(routes.account().selection().country(), std::optional(code));
        // The two letters count as one search, "ge" for Germany; they are not two separate jumps
        // to G and then to E.
        QTest::keyClicks(list, u"ge"_s);
        QCOMPARE(list->currentRow(), model.headerRow(countryIndex(model, u"de"_s)));

        // Tab leaves the list; Shift+Tab comes back to it.
        QTest::keyClick(list, Qt::Key_Tab);
        QVERIFY(!list->hasFocus());
        // The key has to go to whichever widget has the focus now, since the list has just lost
        // it. That a single Shift+Tab is enough to return shows that the rows are not tab stops of
        // their own.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QVERIFY(list->hasFocus());
    }
};

// Supplies main() with the application object the widgets need. The generated .moc file has to be
// included after it, because a class with Q_OBJECT that is defined in a .cpp file has its
// meta-object code compiled in the same place.
QTEST_MAIN(ScreensRoutesTest)
#include "tst_screens_routes.moc"
