// The Routes tab: the locations with a card open and latencies measured, the automatic-exit
// filter with a home country, the picker, a list that failed to load, and the policies with
// rules, direct routing with the warning before it and the rule dialog.
#include "app/tavrik_app.h"
#include "app_scene.h"
#include "core/async/fire_and_forget.h"
#include "screens/routes/country_list_view.h"
#include "screens/routes/locations_view.h"
#include "screens/routes/ping_refresh.h"
#include "screens/routes/policies_view.h"
#include "screens/routes/routes_screen.h"
#include "screens/routes/rule_list_view.h"
#include "screens/shell/main_screen.h"
#include "services/account/account_provider.h"
#include "services/policy/policy_provider.h"
#include "support/app_world.h"
#include "support/run_task.h"
#include "toolkit/navigator.h"
#include "toolkit/providers.h"
#include "toolkit/segmented_button.h"
#include "toolkit/text_field.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

RoutesScreen* routesScreen(AppSceneContext& scene, int segment) {
    MainScreen* main = nullptr;
    waitInGallery([&] {
        main = scene.app.window().findChild<MainScreen*>();
        return main && main->isVisible();
    });
    if (!main) {
        return nullptr;
    }
    main->_onSelectTab(MainScreen::routesTab);
    RoutesScreen* routes = nullptr;
    waitInGallery([&] {
        routes = scene.app.window().findChild<RoutesScreen*>();
        return routes && routes->currentView();
    });
    if (routes) {
        routes->setSegment(segment);
        waitInGallery([&] { return routes->currentView() && routes->currentView()->isVisible(); });
    }
    return routes;
}

// Goes from the tab to its current view; the cast yields null if that is some other kind of view.
// Rows are waited for because measuring, expanding and scrolling work on the loaded countries. The
// scenes for a failed or empty list do not use this helper, as no row would ever end the wait.
LocationsView* loadedLocations(AppSceneContext& scene) {
    RoutesScreen* routes = routesScreen(scene, RoutesScreen::locationsSegment);
    auto* view = routes ? qobject_cast<LocationsView*>(routes->currentView()) : nullptr;
    if (view) {
        waitInGallery([&] { return view->model().rowCount() > 0; });
    }
    return view;
}

// Latencies that read like a real network: near countries fast, far ones slow, one silent.
void measure(AppSceneContext& scene, LocationsView* view) {
    StandInEngine& engine = scene.world.engine.engine();
    // Reads the locations the account provider already holds, so this must come after
    // loadedLocations has seen rows. The targets supply both the id, which decides the latency,
    // and the host, under which the reply is stored.
    const QList<PingRefresh::Target> targets =
        PingRefresh::targetsOf(scene.app.providers().get<AccountProvider>().locations().value());
    int step = 0;
    for (const PingRefresh::Target& target : targets) {
        // Far is decided by the country prefix of the server's id; whatever is not listed here
        // counts as near.
        const bool far = target.id.startsWith(u"us-") || target.id.startsWith(u"jp-") ||
                         target.id.startsWith(u"sg-") || target.id.startsWith(u"hk-") ||
                         target.id.startsWith(u"ca-");
        // Spreads the values without chance, so the picture is the same on each run. A near server
        // gets 24 to 83 ms and a far one 140 to 199. With step 0 a near one has 24, with step 1 a
        // far one has 147, and step 9 adds 63 % 60 = 3. The silent server takes -1 and leaves
        // `step` alone, because that branch does not reach the increment.
        const int ms = target.id == u"us-mia-1" ? -1 : (far ? 140 : 24) + (step++ * 7) % 60;
        // The engine is given its replies per host before the refresh starts, as the refresh asks
        // for them. A measured host answers {"latency_ms": 147}, the silent one -1 with an error
        // text.
        engine.setProbeReply(
            target.host, ms < 0 ? QByteArray(R"({"latency_ms": -1, "error": "timeout"})")
                                : QByteArray(R"({"latency_ms": )") + QByteArray::number(ms) + "}");
    }
    fireAndForget(view->_refreshPings(), u"gallery pings"_s);
    // Both conditions are needed: isPinging() can also be false before the refresh has begun, and
    // a value for one known server shows that results have reached the model. The list must
    // therefore contain de-fra-1, so this helper does not suit the generated large tree.
    waitInGallery([&] { return !view->isPinging() && view->model().ping(u"de-fra-1"_s); });
}

// Opens the card of `code` and leaves it open if it already is. toggleExpanded flips the state, so
// without the test on `expanded` a second call would close the card. A code that is not in the
// list changes nothing.
void expand(LocationsView* view, const QString& code) {
    const LocationListModel& model = view->model();
    for (size_t i = 0; i < model.countries().size(); ++i) {
        if (model.countries()[i].data.code == code && !model.countries()[i].expanded) {
            view->model().toggleExpanded(code);
        }
    }
}

// The loop counts countries while the list view scrolls by rows, so headerRow translates one into
// the other. Call it after expand, since opening a card changes the rows. An unknown code leaves
// the position as it was.
void scrollTo(LocationsView* view, const QString& code) {
    const LocationListModel& model = view->model();
    for (size_t i = 0; i < model.countries().size(); ++i) {
        if (model.countries()[i].data.code == code) {
            view->countryList()->ensureRowVisible(model.headerRow(int(i)));
        }
    }
}

const AppSceneRegistration
    locations({u"routes-locations"_s, true, [](AppSceneContext& scene) {
                   LocationsView* view = loadedLocations(scene);
                   if (!view) {
                       return;
                   }
                   auto& account = scene.app.providers().get<AccountProvider>();
                   // Country, city and server are given together, so the selection goes down to
                   // one server, in the same country whose card is opened below.
                   account.setLocationSelection(LocationSelection(
                       {.country = u"de"_s, .city = u"Berlin"_s, .server = u"de-ber-1"_s}));
                   measure(scene, view);
                   // Opened last, when the latencies are in, so the servers of the card appear
                   // with their values.
                   expand(view, u"de"_s);
               }});

const AppSceneRegistration
    locationsScrolled({u"routes-locations-scrolled"_s, true, [](AppSceneContext& scene) {
                           LocationsView* view = loadedLocations(scene);
                           if (!view) {
                               return;
                           }
                           // The selection names a country and leaves city and server out. It is
                           // also not the country opened below, so the selected and the open card
                           // are two different ones.
                           scene.app.providers().get<AccountProvider>().setLocationSelection(
                               LocationSelection({.country = u"fi"_s}));
                           measure(scene, view);
                           expand(view, u"fr"_s);
                           // The reason tells Qt that focus came by the Tab key, which lets
                           // widgets show the focus mark they keep for keyboard use.
                           view->countryList()->setFocus(Qt::TabFocusReason);
                           // Comes after expand, so that the position is worked out with the card
                           // already open.
                           scrollTo(view, u"fr"_s);
                       }});

const AppSceneRegistration
    filter({u"routes-locations-filter"_s, true, [](AppSceneContext& scene) {
                LocationsView* view = loadedLocations(scene);
                if (!view) {
                    return;
                }
                // Blocks three countries for the automatic exit and sets a home country apart from
                // them; the home code is the last value of the preference.
                scene.app.providers().get<AccountProvider>().setAutoRoutingPref(AutoRoutingPref(
                    {AutoExitFilterMode::blocklist, {u"us"_s, u"tr"_s, u"hk"_s}, u"de"_s}));
            }});

const AppSceneRegistration
    picker({u"routes-home-picker"_s, true, [](AppSceneContext& scene) {
                LocationsView* view = loadedLocations(scene);
                if (!view) {
                    return;
                }
                // Mode `any` goes with an empty country list. The home country is set before the
                // picker opens, so the picker starts with a choice made.
                scene.app.providers().get<AccountProvider>().setAutoRoutingPref(
                    AutoRoutingPref({AutoExitFilterMode::any, {}, u"nl"_s}));
                if (auto* home = view->findChild<QAbstractButton*>(u"routes-home-country"_s)) {
                    home->click();
                }
                // The scene is done once the navigator holds exactly one route, the picker opened
                // by the click.
                waitInGallery([&] { return scene.app.navigator().routes().size() == 1; });
            }});

const AppSceneRegistration
    failed({u"routes-locations-failed"_s, true, [](AppSceneContext& scene) {
                // Must be in place before the tab opens; otherwise the list could load with the
                // server's normal answer and the retry button would not be needed.
                scene.world.world.server().on("GET", "/v1/locations",
                                              FakeResponse::json(503, {{"error", "unavailable"}}));
                RoutesScreen* routes = routesScreen(scene, RoutesScreen::locationsSegment);
                if (routes) {
                    // No rows can arrive here, so the visible retry button is the sign that the
                    // failure has reached the view.
                    waitInGallery([&] {
                        QWidget* retry = routes->findChild<QWidget*>(u"routes-locations-retry"_s);
                        return retry && retry->isVisible();
                    });
                }
            }});

const AppSceneRegistration
    empty({u"routes-locations-empty"_s, true, [](AppSceneContext& scene) {
               // A good answer with no countries in it. Unlike the 503 of the scene above it leads
               // to the text for an empty list, and that text is what the wait looks for.
               scene.world.world.server().on(
                   "GET", "/v1/locations",
                   FakeResponse::json(200, {{"countries", nlohmann::json::array()}}));
               RoutesScreen* routes = routesScreen(scene, RoutesScreen::locationsSegment);
               if (routes) {
                   waitInGallery([&] {
                       QWidget* text = routes->findChild<QWidget*>(u"routes-no-locations"_s);
                       return text && text->isVisible();
                   });
               }
           }});

// A large network: 66 countries (one code without a flag, one without a name of its own) with 36
// servers each, a filter with a home country, and a chosen server's card open further down.
nlohmann::json bigTree() {
    // The position in this list goes into the addresses and scores below, so moving a code changes
    // the generated values of the countries after it.
    const QStringList codes = {
        u"de"_s, u"nl"_s, u"fr"_s, u"gb"_s, u"ie"_s, u"se"_s, u"no"_s, u"fi"_s, u"dk"_s, u"pl"_s,
        u"cz"_s, u"at"_s, u"ch"_s, u"es"_s, u"pt"_s, u"it"_s, u"be"_s, u"lu"_s, u"ee"_s, u"lv"_s,
        u"lt"_s, u"ro"_s, u"bg"_s, u"hu"_s, u"sk"_s, u"si"_s, u"hr"_s, u"rs"_s, u"md"_s, u"ua"_s,
        u"gr"_s, u"us"_s, u"ca"_s, u"mx"_s, u"jp"_s, u"kr"_s, u"sg"_s, u"hk"_s, u"tw"_s, u"th"_s,
        u"vn"_s, u"id"_s, u"ph"_s, u"my"_s, u"in"_s, u"au"_s, u"nz"_s, u"ae"_s, u"sa"_s, u"tr"_s,
        u"il"_s, u"eg"_s, u"br"_s, u"ar"_s, u"cl"_s, u"co"_s, u"za"_s, u"kz"_s, u"am"_s, u"ge"_s,
        u"az"_s, u"is"_s, u"mt"_s, u"cy"_s, u"xk"_s, u"qq"_s};
    nlohmann::json countries = nlohmann::json::array();
    for (qsizetype c = 0; c < codes.size(); ++c) {
        const std::string code = codes[c].toStdString();
        nlohmann::json cities = nlohmann::json::array();
        // Three cities of twelve servers make 36 per country and 2376 in the whole tree.
        for (int city = 0; city < 3; ++city) {
            nlohmann::json servers = nlohmann::json::array();
            for (int s = 0; s < 12; ++s) {
                // Ids are code, city and server, the last two counted from 0: ch-1-3 is the fourth
                // server of the second Swiss city. The scene below selects exactly that one, so
                // the pattern and the scene have to change together.
                const std::string id = code + "-" + std::to_string(city) + "-" + std::to_string(s);
                servers.push_back({{"id", id},
                                   {"host", "10.9." + std::to_string(c) + "." +
                                                std::to_string(city * 12 + s) + ":443"},
                                   {"hostname", id + ".nodes.example"},
                                   {"score", 35 + int((c * 17 + s * 5) % 65)},
                                   {"jurisdiction", s % 5 == 0 ? "ch" : code}});
            }
            // The cities are called Capital, City 1 and City 2, the same in all countries, so a
            // city is told apart only together with its country.
            cities.push_back({{"name", city == 0 ? "Capital" : "City " + std::to_string(city)},
                              {"servers", servers}});
        }
        // The best score is a number of its own between 40 and 99 and is not taken from the
        // servers: ch has 40 + 156 % 60 = 76.
        countries.push_back(
            {{"code", code}, {"best_score", 40 + int((c * 13) % 60)}, {"cities", cities}});
    }
    return {{"countries", countries}};
}

const AppSceneRegistration big(
    {u"routes-locations-big"_s, true, [](AppSceneContext& scene) {
         // Replaces the answer before the view loads, so that loadedLocations waits for the rows
         // of the large tree.
         scene.world.world.server().on("GET", "/v1/locations", FakeResponse::json(200, bigTree()));
         LocationsView* view = loadedLocations(scene);
         if (!view) {
             return;
         }
         auto& account = scene.app.providers().get<AccountProvider>();
         account.setAutoRoutingPref(AutoRoutingPref(
             {AutoExitFilterMode::allowlist, {u"de"_s, u"nl"_s, u"ch"_s}, u"ua"_s}));
         // These names have to match what bigTree generates: "City 1" is the city with index 1,
         // and the server id carries the same index.
         account.setLocationSelection(
             LocationSelection({.country = u"ch"_s, .city = u"City 1"_s, .server = u"ch-1-3"_s}));
         expand(view, u"ch"_s);
         view->countryList()->setFocus(Qt::TabFocusReason);
         // Focus and scrolling come after the card is open, as in the smaller scrolled scene.
         // Latencies are not measured here.
         scrollTo(view, u"ch"_s);
     }});

void addRules(AppSceneContext& scene) {
    auto& policy = scene.app.providers().get<PolicyProvider>();
    // The four rules cover the three actions bypass, tunnel and block, and both kinds of value, a
    // domain and an address range. The dialog scene relies on two of them: it edits video.example
    // and types bank.example as the value already taken.
    runTask(policy.addPersonalRule(u"bank.example"_s, u"bypass"_s));
    runTask(policy.addPersonalRule(u"10.20.0.0/16"_s, u"bypass"_s));
    runTask(policy.addPersonalRule(u"video.example"_s, u"tunnel"_s));
    runTask(policy.addPersonalRule(u"tracker.example"_s, u"block"_s));
}

// Clicks the edit button of the rule of `domain`.
void clickEdit(PoliciesView* view, const QString& domain) {
    auto* list = view->findChild<RuleListView*>(u"policies-rule-list"_s);
    // A missing list and a domain without a rule both end up as a negative row, and then nothing
    // is clicked.
    const int row = list ? list->model().rowOf(domain) : -1;
    if (row < 0) {
        return;
    }
    // The row is brought into view first, because the button's rectangle is asked for afterwards
    // and the click has to land inside the visible list.
    list->reveal(row);
    // The edit button is a part of the row and not a widget of its own, so the click is sent to
    // the list at the middle of that part.
    QTest::mouseClick(list, Qt::LeftButton, {},
                      list->buttonRect(row, RuleListView::editPart).center());
}

PoliciesView* loadedPolicies(AppSceneContext& scene) {
    RoutesScreen* routes = routesScreen(scene, RoutesScreen::policiesSegment);
    auto* view = routes ? qobject_cast<PoliciesView*>(routes->currentView()) : nullptr;
    if (view) {
        auto& policy = scene.app.providers().get<PolicyProvider>();
        // Waits for the policy status to bring its categories, the first of the two things the
        // view loads.
        waitInGallery([&] { return !policy.status().categories().isEmpty(); });
        // The account's rules are read as the policy starts; rules added before that answer
        // lands would be replaced by it.
        FakeControlPlane& server = scene.world.world.server();
        // The request's arrival at the server is the only part that can be seen from here; it does
        // not yet mean that the app has taken in the answer.
        waitInGallery([&] { return !server.requestsTo("/v1/me/policy", "GET").isEmpty(); });
        QElapsedTimer answered;
        answered.start();
        // Gives the answer a further 150 ms to be taken in. The time is spent in waitInGallery and
        // not in a plain sleep, which would hold up the very thread that has to handle the answer.
        waitInGallery([&] { return answered.elapsed() > 150; });
    }
    return view;
}

const AppSceneRegistration policies({u"routes-policies"_s, true, [](AppSceneContext& scene) {
                                         // The view itself is not needed here; the result only
                                         // tells whether there is a loaded screen to add rules to.
                                         if (loadedPolicies(scene)) {
                                             addRules(scene);
                                         }
                                     }});

const AppSceneRegistration
    policiesDirect({u"routes-policies-direct"_s, true, [](AppSceneContext& scene) {
                        if (!loadedPolicies(scene)) {
                            return;
                        }
                        addRules(scene);
                        auto& policy = scene.app.providers().get<PolicyProvider>();
                        // Sets the mode on the provider directly, so the warning that a click on
                        // the switch brings up does not come between. The rules are added first
                        // and are present when the mode changes.
                        fireAndForget(policy.setRoutingMode(u"direct_all"_s), u"gallery mode"_s);
                        waitInGallery([&] { return policy.isDirectAllMode(); });
                    }});

// Sending everything direct asks first, with what the kill switch then cannot do.
const AppSceneRegistration modeWarning(
    {u"routes-mode-warning"_s,
     true,
     [](AppSceneContext& scene) {
         PoliciesView* view = loadedPolicies(scene);
         auto* mode = view ? view->findChild<SegmentedButton*>(u"policies-mode"_s) : nullptr;
         // Segment 1 is the direct mode. The chain carries null through: without a view there is
         // no switch, without a switch no segment, and then nothing is clicked.
         if (auto* direct = mode ? qobject_cast<QAbstractButton*>(mode->segment(1)) : nullptr) {
             direct->click();
         }
         // Ends when the top route is the confirmation, so the mode has been asked for but not yet
         // confirmed.
         waitInGallery(
             [&] { return scene.app.navigator().top()->objectName() == u"confirm-dialog"_s; });
     },
     {u"confirm-dialog"_s}});

const AppSceneRegistration
    ruleDialog({u"routes-rule-dialog"_s, true, [](AppSceneContext& scene) {
                    PoliciesView* view = loadedPolicies(scene);
                    if (!view) {
                        return;
                    }
                    addRules(scene);
                    // The rule must exist before its button can be found, hence addRules above.
                    clickEdit(view, u"video.example"_s);
                    Navigator& navigator = scene.app.navigator();
                    // The dialog's fields are looked for in the top route below, so the dialog has
                    // to be open by then.
                    waitInGallery([&] { return navigator.routes().size() == 1; });
                    // A value another rule has: the dialog says so and stays.
                    auto* field = navigator.top()->findChild<TextField*>(u"policies-rule-value"_s);
                    auto* save = navigator.top()->findChild<QPushButton*>(u"policies-rule-save"_s);
                    if (field && save) {
                        field->setText(u"bank.example"_s);
                        save->click();
                    }
                }});

} // namespace
