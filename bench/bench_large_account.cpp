// A signed-in account of 5,000 servers in 200 countries, through the whole window on the demo
// world's control plane and the stand-in engine (offscreen), against parsing the same JSON texts
// alone in the same run. Per step: the longest turn of the window's thread (the stall watchdog's
// measure, with the event that ran longest in it), the CPU time that thread spent on the step,
// and the step's time on the clock:
//   - the configuration and the location tree taken in at sign-in: from the server's sending the
//     first of the two answers (each 400 ms after its request, when the window has been built and
//     painted) to the tunnel's list of every server and the account's countries (the probes of
//     the servers held meanwhile);
//   - the probe of every server that follows the new list;
//   - a configuration event that moves 500 nodes: from the event to the tunnel's new list;
//   - the Routes tab opened: chosen to its countries in the view and painted;
//   - wheel turns through the countries, one a frame, to the last one;
//   - a latency round over every server of the view, six probes at a time;
//   - the window in another language, then in the dark theme.
// The total is the window thread's CPU time on the two take-ins, against the JSON library's bare
// parse of their three texts in the same thread's CPU time. The control plane shares the window's
// thread, as in the tests; its answers are texts made beforehand, so serving costs a copy.
//
//   build/bench/bench_large_account [countries, default 200] [servers per country, default 25]
//                                   [parse rounds, default 9]

#include "app/tavrik_app.h"
#include "screens/routes/country_list_view.h"
#include "screens/routes/locations_view.h"
#include "screens/routes/routes_screen.h"
#include "screens/shell/main_screen.h"
#include "services/account/account_provider.h"
#include "services/appearance/locale_provider.h"
#include "services/appearance/theme_provider.h"
#include "services/tunnel/tunnel_provider.h"
#include "support/app_world.h"
#include "support/large_account.h"
#include "support/run_task.h"
#include "support/stall_watchdog.h"
#include "toolkit/providers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <nlohmann/json.hpp>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int kWaitLimitMs = 120000;
// How long the control plane takes to answer the sign-in's configuration and location tree.
constexpr auto kAnswerDelay = std::chrono::milliseconds(400);
// Turns at least this long are named by the event that ran longest in them.
constexpr auto kNamedTurn = std::chrono::milliseconds(20);

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// In the thread's CPU time, as the steps' totals: a busy machine lengthens neither.
double medianParseMs(int rounds, const std::function<void()>& parse) {
    std::vector<double> runs;
    for (int i = 0; i < rounds; ++i) {
        const double start = threadCpuMs();
        parse();
        runs.push_back(threadCpuMs() - start);
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

// The JSON library's parse alone, into its plain document: the least any reading of the text costs.
size_t bareParse(const QByteArray& text) {
    return nlohmann::json::parse(text.constData(), text.constData() + text.size()).size();
}

// One step under its own watchdog: the window thread's CPU time and the clock's from `begin` (or
// from the step's start) to `end`, and the longest turn meanwhile.
struct Step {
    const char* name;
    double cpuMs = 0;
    double wallMs = 0;
    qint64 worstMs = 0;
    // The event that ran longest in the worst turn, when that turn passed kNamedTurn.
    QString worstEvent;
};

class Meter {
public:
    explicit Meter(const char* name)
        : _step{name, 0, 0, 0, {}}
        , _watchdog(kNamedTurn) {
        _watchdog.start();
        begin();
    }
    // The step's time starts now (an event of the step, later than its start).
    void begin() {
        _cpu = threadCpuMs();
        _wall.start();
    }
    void end() {
        if (_ended) {
            return;
        }
        _ended = true;
        _step.cpuMs = threadCpuMs() - _cpu;
        _step.wallMs = double(_wall.nsecsElapsed()) / 1e6;
    }
    Step finish() {
        end();
        // The watchdog measures a turn when the loop turns again.
        QTest::qWait(30);
        _watchdog.stop();
        _step.worstMs = _watchdog.worst().count();
        _step.worstEvent = _watchdog.longestStallEvent();
        return _step;
    }

private:
    Step _step;
    StallWatchdog _watchdog;
    double _cpu = 0;
    QElapsedTimer _wall;
    bool _ended = false;
};

bool waitFor(const std::function<bool()>& condition) {
    return spinUntil(condition, std::chrono::milliseconds(kWaitLimitMs));
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bench_large_account: %s\n", what);
    std::exit(1);
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const int countries = argc > 1 ? std::atoi(argv[1]) : 200;
    const int perCountry = argc > 2 ? std::atoi(argv[2]) : 25;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 9;

    AppWorld world;
    StandInEngine& engine = world.engine.engine();
    LargeAccount large(world.world, engine, countries, perCountry);
    const int servers = large.serverCount();

    // The bare parse of the texts the steps take in.
    const QByteArray firstConfig = large.configText();
    const QByteArray locations = large.locationsText();
    size_t sink = 0;
    const double parseConfig = medianParseMs(rounds, [&] { sink += bareParse(firstConfig); });
    const double parseLocations = medianParseMs(rounds, [&] { sink += bareParse(locations); });

    TavrikApp& app = world.start(QSize(1280, 800));
    if (!world.waitLoaded()) {
        fail("the client did not load");
    }
    auto& account = app.providers().get<AccountProvider>();
    TunnelProvider& tunnel = app.tunnel();
    std::vector<Step> steps;

    // The probes wait until their step; the first one is counted as it starts waiting.
    const int probesBefore = engine.callCount("TavrikTestConnection");
    engine.setDelay("TavrikTestConnection", kWaitLimitMs);
    const auto releaseProbes = [&] {
        engine.setDelay("TavrikTestConnection", 0);
        engine.releaseDelays();
    };

    {
        // Signing in asks for both: the binder for the configuration, the Connect tab for the
        // tree (its trust card names the exit's city). The answers wait a while, as a far server's
        // do, and the step starts as the first one goes out: the window built and painted after
        // the sign-in is a page's first build, not the taking in.
        Meter meter("configuration and location tree taken in");
        large.answerDelay = kAnswerDelay;
        bool asked = false;
        const QMetaObject::Connection requests = QObject::connect(
            &world.world.server(), &FakeControlPlane::requestReceived, &app.window(),
            [&](const RecordedRequest& request) {
                if (!asked &&
                    (request.path() == "/v1/me/config" || request.path() == "/v1/locations")) {
                    asked = true;
                    QTimer::singleShot(kAnswerDelay, &app.window(), [&] { meter.begin(); });
                }
            });
        const QString last = large.hosts().last();
        const auto takenIn = [&] {
            return int(tunnel.configs().size()) == servers &&
                   tunnel.configs().back().server() == last && account.locations() &&
                   int(account.locations()->size()) == countries;
        };
        const auto check = [&] {
            if (takenIn()) {
                meter.end();
            }
        };
        const QMetaObject::Connection listed =
            QObject::connect(&tunnel, &TunnelProvider::changed, &app.window(), check);
        const QMetaObject::Connection located =
            QObject::connect(&account, &AccountProvider::changed, &app.window(), check);
        // Waited for without spinning: RunningTask::wait turns the loop without a pause, and
        // the thread's time would be the spinning's.
        const RunningTask<bool> login(
            account.login(DemoWorld::kEmail, u"en"_s, DemoWorld::kPassword));
        if (!waitFor([&] { return login.isDone(); }) || !login.wait().succeeded() ||
            !waitFor(takenIn)) {
            fail("the configuration and the location tree were not taken in");
        }
        for (const QMetaObject::Connection& connection : {requests, listed, located}) {
            QObject::disconnect(connection);
        }
        large.answerDelay = {};
        steps.push_back(meter.finish());
    }
    {
        Meter meter("probe of every server");
        releaseProbes();
        if (!waitFor([&] {
                return tunnel.latencies().size() == servers &&
                       engine.callCount("TavrikTestConnection") >= probesBefore + servers;
            })) {
            fail("the servers were not probed");
        }
        steps.push_back(meter.finish());
    }

    const QPointer<FakeEventStream> stream = world.world.server().nextStream(30s);
    if (!stream) {
        fail("no configuration stream");
    }
    const QStringList before = large.hosts();
    large.moveNodes(500);
    const QByteArray movedConfig = large.configText();
    const double parseMoved = medianParseMs(rounds, [&] { sink += bareParse(movedConfig); });
    {
        const QStringList after = large.hosts();
        const QSet<QString> old(before.begin(), before.end());
        QString lastMoved;
        for (const QString& host : after) {
            if (!old.contains(host)) {
                lastMoved = host;
            }
        }
        engine.setDelay("TavrikTestConnection", kWaitLimitMs);
        const int probesBeforeEvent = engine.callCount("TavrikTestConnection");
        Meter meter("configuration event moving 500 nodes");
        const QMetaObject::Connection listed =
            QObject::connect(&tunnel, &TunnelProvider::changed, &app.window(), [&] {
                if (!tunnel.configs().empty() && tunnel.configs().back().server() == lastMoved) {
                    meter.end();
                }
            });
        stream->sendEvent("config");
        if (!waitFor([&] {
                return !tunnel.configs().empty() && tunnel.configs().back().server() == lastMoved;
            })) {
            fail("the moved nodes did not arrive");
        }
        QObject::disconnect(listed);
        steps.push_back(meter.finish());
        releaseProbes();
        waitFor([&] {
            return tunnel.latencies().size() == servers &&
                   engine.callCount("TavrikTestConnection") >= probesBeforeEvent + servers;
        });
    }

    QWidget& window = app.window();
    auto* main = window.findChild<MainScreen*>();
    if (!main) {
        fail("no main screen");
    }
    CountryListView* list = nullptr;
    {
        Meter meter("Routes tab opened (200 countries)");
        main->_onSelectTab(MainScreen::routesTab);
        if (!waitFor([&] {
                auto* routes = window.findChild<RoutesScreen*>();
                auto* view = routes ? qobject_cast<LocationsView*>(routes->currentView()) : nullptr;
                list = view ? view->countryList() : nullptr;
                return list && list->isVisible() &&
                       int(list->model().countries().size()) == countries;
            })) {
            fail("the locations did not show");
        }
        window.repaint();
        steps.push_back(meter.finish());
    }

    auto* scroll = window.findChild<QScrollArea*>(u"routes-locations-scroll"_s);
    if (!scroll) {
        fail("no scroll area");
    }
    {
        Meter meter("wheel turns to the last country");
        QScrollBar* bar = scroll->verticalScrollBar();
        for (int turn = 0; turn < 1000 && bar->value() < bar->maximum(); ++turn) {
            const QPoint at = scroll->viewport()->rect().center();
            QWheelEvent wheel(at, scroll->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(scroll->viewport(), &wheel);
            QTest::qWait(16);
        }
        steps.push_back(meter.finish());
        bar->setValue(0);
    }

    {
        auto* button = window.findChild<QAbstractButton*>(u"routes-refresh-pings"_s);
        if (!button) {
            fail("no ping button");
        }
        const int probes = engine.callCount("TavrikTestConnection");
        Meter meter("latency round over every server");
        button->click();
        if (!waitFor([&] {
                return engine.callCount("TavrikTestConnection") >= probes + servers &&
                       button->isEnabled();
            })) {
            fail("the latency round did not end");
        }
        steps.push_back(meter.finish());
    }

    main->_onSelectTab(MainScreen::settingsTab);
    QTest::qWait(200);
    {
        Meter meter("language changed (fa)");
        app.providers().get<LocaleProvider>().setLocale(u"fa"_s);
        QTest::qWait(300);
        steps.push_back(meter.finish());
    }
    {
        Meter meter("theme changed (dark)");
        app.providers().get<ThemeProvider>().setMode(ThemeMode::dark);
        QTest::qWait(300);
        steps.push_back(meter.finish());
    }

    std::printf(
        "%d countries, %d servers; configuration %lld bytes, location tree %lld bytes (%zu)\n",
        countries, servers, qint64(firstConfig.size()), qint64(locations.size()), sink % 10);
    std::printf("parse: configuration %.1f ms, moved configuration %.1f ms, location tree %.1f ms "
                "(median of %d)\n",
                parseConfig, parseMoved, parseLocations, rounds);
    std::printf("%-42s %12s %12s %12s\n", "step", "worst turn", "thread CPU", "clock");
    qint64 worst = 0;
    for (const Step& step : steps) {
        std::printf("%-42s %9lld ms %9.1f ms %9.1f ms\n", step.name, step.worstMs, step.cpuMs,
                    step.wallMs);
        worst = std::max(worst, step.worstMs);
    }
    for (const Step& step : steps) {
        if (!step.worstEvent.isEmpty()) {
            std::printf("longest event in the worst turn of \"%s\": %s\n", step.name,
                        qPrintable(step.worstEvent));
        }
    }
    const double total = steps[0].cpuMs + steps[2].cpuMs;
    const double parse = parseConfig + parseMoved + parseLocations;
    std::printf("worst turn %lld ms; take-ins on the window's thread %.1f ms against %.1f ms of "
                "parsing (ratio %.2f; goal at most 2)\n",
                worst, total, parse, total / parse);
    world.stop();
    return 0;
}
