// The locations view with a large location list, against parsing the same list's JSON in the
// same run:
//   - opening: from choosing the Routes tab to its first painted frame with the country cards
//     (the list already fetched and cached, as on every visit after the first), with the filter
//     set to "any" (no chips) and to "only these" (a chip per country);
//   - one latency result: the model takes it and the window paints what changed (the country's
//     header and, its card being open, the server's row), the rest of the window untouched.
// Offscreen, so no display is needed.
//
//   build/bench/bench_routes [countries, default 200] [servers per country, default 50]
//                            [rounds, default 9]

#include "app/tavrik_app.h"
#include "core/json_read.h"
#include "screens/routes/country_list_view.h"
#include "screens/routes/locations_view.h"
#include "screens/routes/routes_screen.h"
#include "screens/shell/main_screen.h"
#include "services/account/account_provider.h"
#include "support/app_world.h"
#include "support/run_task.h"
#include "toolkit/providers.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;
using Json = nlohmann::json;

namespace {

struct Timing {
    double best;
    double median;
};

Timing measure(int rounds, const std::function<void()>& prepare,
               const std::function<void()>& work) {
    std::vector<double> runs;
    for (int i = 0; i < rounds; ++i) {
        if (prepare) {
            prepare();
        }
        const auto start = std::chrono::steady_clock::now();
        work();
        runs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(runs.begin(), runs.end());
    return {runs.front(), runs[runs.size() / 2]};
}

void report(const char* what, Timing timing, Timing parse) {
    std::printf("%-44s best %9.3f ms  median %9.3f ms  ratio to parse %6.2f\n", what, timing.best,
                timing.median, timing.median / parse.median);
}

// Countries with ten cities each, the servers spread over the cities.
Json locationTree(int countries, int servers) {
    Json list = Json::array();
    for (int c = 0; c < countries; ++c) {
        const std::string code = {char('a' + c / 26 % 26), char('a' + c % 26)};
        Json cities = Json::array();
        for (int city = 0; city < 10; ++city) {
            Json entries = Json::array();
            for (int s = city; s < servers; s += 10) {
                const std::string id = code + "-" + std::to_string(s);
                entries.push_back({{"id", id},
                                   {"host", "10." + std::to_string(c % 250) + "." +
                                                std::to_string(s % 250) + ".1:443"},
                                   {"hostname", id + ".nodes.example"},
                                   {"cover_sni", "cdn.example"},
                                   {"score", 40 + (c * 7 + s) % 60},
                                   {"jurisdiction", s % 9 == 0 ? "ch" : code},
                                   {"traffic_log_enabled", false}});
            }
            cities.push_back({{"name", "City " + std::to_string(city)}, {"servers", entries}});
        }
        list.push_back({{"code", code}, {"best_score", 40 + (c * 13) % 60}, {"cities", cities}});
    }
    return {{"countries", list}};
}

void paintNow(QWidget& window) {
    QCoreApplication::processEvents();
    window.repaint();
}

// Paints what was marked as changed, as the window's next frame would.
void paintChanges() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int countries = argc > 1 ? std::atoi(argv[1]) : 200;
    const int servers = argc > 2 ? std::atoi(argv[2]) : 50;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 9;

    const Json tree = locationTree(countries, servers);
    const QByteArray text = QByteArray::fromStdString(tree.dump());
    size_t sink = 0;
    const Timing parse = measure(rounds, {}, [&] {
        const Json parsed = json_read::parse(text);
        sink += json_read::objectList<LocationCountry>(parsed, "countries").size();
    });

    AppWorld world;
    world.world.server().on("GET", "/v1/locations", FakeResponse::json(200, tree));
    world.storeSession();
    TavrikApp& client = world.start(QSize(1280, 800));
    if (!world.waitLoaded()) {
        std::fprintf(stderr, "the client did not load\n");
        return 1;
    }
    auto& account = client.providers().get<AccountProvider>();
    const Outcome<QList<LocationCountry>> fetched =
        runTask(account.ensureLocations(), std::chrono::seconds(30));
    if (!fetched.succeeded() || fetched.get().size() != countries) {
        std::fprintf(stderr, "the location list did not load\n");
        return 1;
    }
    QWidget& window = client.window();
    MainScreen* main = nullptr;
    QElapsedTimer wait;
    wait.start();
    while (!(main = window.findChild<MainScreen*>()) && wait.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    if (!main) {
        std::fprintf(stderr, "no main screen\n");
        return 1;
    }
    paintNow(window);

    const auto locationsView = [&]() -> LocationsView* {
        auto* routes = window.findChild<RoutesScreen*>();
        return routes ? qobject_cast<LocationsView*>(routes->currentView()) : nullptr;
    };
    const auto leave = [&] {
        main->_onSelectTab(MainScreen::connectTab);
        paintNow(window);
        // The page that left goes with the next turn of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    const auto open = [&] {
        main->_onSelectTab(MainScreen::routesTab);
        paintNow(window);
        LocationsView* view = locationsView();
        if (!view || view->model().rowCount() != countries) {
            std::fprintf(stderr, "the locations view did not open with its list\n");
            std::exit(1);
        }
    };

    const Timing openAny = measure(rounds, leave, open);
    account.setAutoRoutingPref(AutoRoutingPref({AutoExitFilterMode::allowlist, {}, {}}));
    const Timing openChips = measure(rounds, leave, open);
    account.setAutoRoutingPref(AutoRoutingPref());

    // One latency at a time into the first card, opened, at the top of the view.
    LocationsView* view = locationsView();
    LocationListModel& model = view->model();
    view->countryList()->ensureRowVisible(0);
    model.toggleExpanded(model.countries().front().data.code);
    paintNow(window);
    const LocationListModel::Country& first = model.countries().front();
    int next = 0;
    const int updates = 200;
    const Timing ping = measure(rounds, {}, [&] {
        for (int i = 0; i < updates; ++i) {
            const LocationServer& server =
                model.serverAt(0, next++ % std::min(8, first.serverCount));
            model.setPing(server.id, 20 + (next * 37) % 200);
            paintChanges();
        }
    });
    const Timing perPing{ping.best / updates, ping.median / updates};

    std::printf("%d countries, %d servers, %lld bytes of JSON, %d rounds (%zu)\n", countries,
                countries * servers, static_cast<long long>(text.size()), rounds, sink % 10);
    std::printf("%-44s best %9.3f ms  median %9.3f ms\n", "parse the location JSON", parse.best,
                parse.median);
    report("open the locations view (filter: any)", openAny, parse);
    report("open the locations view (a chip per country)", openChips, parse);
    report("one latency shown (model + repaint)", perPing, parse);
    world.stop();
    return 0;
}
