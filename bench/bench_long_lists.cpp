// Long lists of a heavy account through the whole window, on the demo world's control plane and
// the stand-in engine (offscreen). Each scenario runs in a process of its own, so its peak
// resident size is its own, and prints per step the longest turn of the window's thread (the stall
// watchdog's measure, with the event that ran longest in it) and the step's time on the clock,
// then "worst turn N ms" for the whole scenario (goal under 50 ms) and its peak resident size
// against the answer's size. The control plane shares the window's thread, as in the tests; its
// answers are texts made beforehand, so serving costs a copy.
//
// Scenarios, each a function registered in the table at the end:
//   - rules: an account of 13,000 personal rules (its policy answer and its configuration's copy
//     of them): the Routes tab's policies opened, scrolled to the end, a rule added through the
//     dialog and saved, a policy change (the configuration moves one rule and adds one), a
//     refresh with nothing new (the engine's status read again, the same configuration again);
//   - rules-save: an account whose policy is near its 16 MiB limit (188,603 rules): the policies
//     opened and a rule saved, from the dialog's save to the account's answer and the split
//     tunnel's lists stored;
//   - devices (65,000, an answer near 8 MiB; devices-2000 the same screen at 2,000), sessions
//     (35,000) and tickets (51,000): the screen opened on the list, scrolled to its end a page a
//     frame, read again with nothing new, and one entry removed (asked, confirmed, read again;
//     tickets have no removal). These also print the answer parsed bare on the window's thread,
//     the least a turn would cost that took it in whole.
//
//   build/bench/bench_long_lists [scenario] [entries]
//   (no scenario: every registered one, each at its default size)

#include "app/tavrik_app.h"
#include "core/async/fire_and_forget.h"
#include "screens/account/devices_screen.h"
#include "screens/account/sessions_screen.h"
#include "screens/routes/routes_screen.h"
#include "screens/shell/main_screen.h"
#include "screens/support/support_tickets_screen.h"
#include "services/account/account_provider.h"
#include "services/policy/policy_provider.h"
#include "services/tunnel/split_tunnel_provider.h"
#include "support/app_world.h"
#include "support/run_task.h"
#include "support/stall_watchdog.h"
#include "toolkit/entry_list_view.h"
#include "toolkit/navigator.h"
#include "toolkit/pending_load_view.h"
#include "toolkit/providers.h"
#include "toolkit/route.h"
#include "toolkit/text_field.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr auto kWaitLimit = std::chrono::milliseconds(300'000);
// Turns at least this long are named by the event that ran longest in them.
constexpr auto kNamedTurn = std::chrono::milliseconds(20);
// What the whole scenario's worst turn should stay under.
constexpr qint64 kGoalMs = 50;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bench_long_lists: %s\n", what);
    std::exit(1);
}

bool waitFor(const std::function<bool()>& condition) {
    return spinUntil(condition, kWaitLimit);
}

// A size of this process in MiB: "VmHWM:" its peak resident size so far, "VmRSS:" now.
double statusMiB(const QByteArray& field) {
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(field.size()).trimmed().split(' ').value(0).toDouble() / 1024;
        }
    }
    return 0;
}

// One step under its own watchdog: its longest turn, with the event that ran longest in it.
struct Step {
    std::string name;
    qint64 worstMs = 0;
    double wallMs = 0;
    QString worstEvent;
};

class Meter {
public:
    explicit Meter(std::string name)
        : _watchdog(kNamedTurn) {
        _step.name = std::move(name);
        _watchdog.start();
        _wall.start();
    }
    Step finish() {
        _step.wallMs = double(_wall.nsecsElapsed()) / 1e6;
        // The watchdog measures a turn when the loop turns again.
        QTest::qWait(30);
        _watchdog.stop();
        _step.worstMs = _watchdog.worst().count();
        _step.worstEvent = _watchdog.longestStallEvent();
        // Printed at once: on older code a step may take minutes.
        std::printf("  %-50s %9lld ms %9.0f ms\n", _step.name.c_str(), _step.worstMs, _step.wallMs);
        std::fflush(stdout);
        return _step;
    }

private:
    Step _step;
    StallWatchdog _watchdog;
    QElapsedTimer _wall;
};

void printSteps(const char* scenario, const std::vector<Step>& steps, double answerMiB,
                double baseMiB) {
    qint64 worst = 0;
    for (const Step& step : steps) {
        worst = std::max(worst, step.worstMs);
    }
    for (const Step& step : steps) {
        if (!step.worstEvent.isEmpty()) {
            std::printf("  longest event in the worst turn of \"%s\": %s\n", step.name.c_str(),
                        qPrintable(step.worstEvent));
        }
    }
    const double peak = statusMiB("VmHWM:");
    std::printf("%s: worst turn %lld ms (goal under %lld ms)\n", scenario, worst, kGoalMs);
    std::printf("%s: peak resident %.0f MiB, %.0f MiB over the window before the account's "
                "answers, for an answer of %.1f MiB (%.1f times)\n",
                scenario, peak, peak - baseMiB, answerMiB, (peak - baseMiB) / answerMiB);
}

// --- Personal rules ------------------------------------------------------------------------------

// An account's rules as the control plane holds them: `count` domain rules of about 86 bytes of
// answer each (the 16 MiB policy holds 188,603 of them), every third one tunnelled.
nlohmann::json rulesOverlay(int count) {
    nlohmann::json overlay = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        char value[64];
        std::snprintf(value, sizeof value, "service-%06d.long-name.example", i);
        overlay.push_back({{"type", "domain_suffix"},
                           {"value", value},
                           {"action", i % 3 == 0 ? "tunnel" : "bypass"}});
    }
    return overlay;
}

// The account's policy and its configuration served from texts made once; a save is taken without
// being read back, as a control plane that stores the text would.
class RulesAccount {
public:
    RulesAccount(AppWorld& world, int rules)
        : _world(world)
        , _overlay(rulesOverlay(rules)) {
        const nlohmann::json policy{{"overlay", _overlay},
                                    {"routing_mode", "tunnel_all"},
                                    {"override_profile", ""},
                                    {"disabled", false}};
        _policyText = QByteArray::fromStdString(policy.dump());
        _makeConfig();
        FakeControlPlane& server = world.world.server();
        server.on("GET", "/v1/me/policy", [this](const RecordedRequest&) {
            return FakeResponse::text(200, _policyText, "application/json");
        });
        server.on("PUT", "/v1/me/policy", [this](const RecordedRequest&) {
            ++saves;
            return FakeResponse::text(200, "{}", "application/json");
        });
        server.on("GET", "/v1/me/config", [this](const RecordedRequest& request) {
            if (request.header("if-none-match") == _etag) {
                return FakeResponse::empty(304);
            }
            return FakeResponse::text(200, _configText, "application/json")
                .withHeader("ETag", _etag);
        });
    }

    double answerMiB() const { return double(_policyText.size()) / (1024 * 1024); }
    int ruleCount() const { return int(_overlay.size()); }

    // The configuration's copy of the rules changes as another device's edit would: one rule
    // blocked, one more added.
    void changeRules() {
        _overlay[1]["action"] = "block";
        _overlay.push_back(
            {{"type", "domain_suffix"}, {"value", "other-device.example"}, {"action", "bypass"}});
        _makeConfig();
    }

    int saves = 0;

private:
    void _makeConfig() {
        nlohmann::json config = _world.world.config();
        config["policy_overlay"] = _overlay;
        config["policy_routing_mode"] = "tunnel_all";
        _configText = QByteArray::fromStdString(config.dump());
        _etag = "\"rules-" + QByteArray::number(++_revision) + '"';
    }

    AppWorld& _world;
    nlohmann::json _overlay;
    QByteArray _policyText;
    QByteArray _configText;
    QByteArray _etag;
    int _revision = 0;
};

// The window signed in to an account of `rules` rules, on the Routes tab's policies.
struct RulesWindow {
    explicit RulesWindow(int rules)
        : account(world, rules) {
        app = &world.start(QSize(1280, 800));
        if (!world.waitLoaded()) {
            fail("the client did not load");
        }
        baseMiB = statusMiB("VmRSS:");
    }
    ~RulesWindow() { world.stop(); }

    PolicyProvider& policy() { return app->providers().get<PolicyProvider>(); }
    template <typename T = QWidget> T* find(const QString& name) {
        return app->window().findChild<T*>(name);
    }

    void signIn() {
        auto& accountProvider = app->providers().get<AccountProvider>();
        const RunningTask<bool> login(
            accountProvider.login(DemoWorld::kEmail, u"en"_s, DemoWorld::kPassword));
        if (!waitFor([&] { return login.isDone(); }) || !login.wait().succeeded()) {
            fail("the sign-in failed");
        }
    }

    // The Routes tab on its policies, every rule read.
    void openPolicies() {
        auto* main = app->window().findChild<MainScreen*>();
        if (!main) {
            fail("no main screen");
        }
        main->_onSelectTab(MainScreen::routesTab);
        RoutesScreen* routes = nullptr;
        if (!waitFor([&] {
                routes = app->window().findChild<RoutesScreen*>();
                return routes && routes->currentView();
            })) {
            fail("no routes screen");
        }
        routes->setSegment(RoutesScreen::policiesSegment);
        if (!waitFor([&] {
                return app->providers().isCreated<PolicyProvider>() &&
                       int(policy().personal().size()) == account.ruleCount() &&
                       find(u"policies-scroll"_s) && find(u"policies-scroll"_s)->isVisible();
            })) {
            fail("the rules were not read");
        }
        app->window().repaint();
    }

    // Drags the list to its end a twentieth at a time, a frame apart, until it stays there (a
    // list that makes rows as it is scrolled grows meanwhile).
    void scrollToTheEnd() {
        QScrollBar* bar = find<QScrollArea>(u"policies-scroll"_s)->verticalScrollBar();
        int still = 0;
        for (int frame = 0; frame < 5000 && still < 3; ++frame) {
            const int before = bar->maximum();
            bar->setValue(std::min(bar->maximum(), bar->value() + std::max(1, before / 20)));
            QTest::qWait(16);
            still = bar->value() == bar->maximum() && bar->maximum() == before ? still + 1 : 0;
        }
    }

    // A new rule through the dialog, from its save to the account's answer.
    void addRule(const QString& value, const std::function<void()>& saved) {
        auto* add = find<QAbstractButton>(u"policies-add-rule"_s);
        if (!add) {
            fail("no add button");
        }
        add->click();
        Navigator& navigator = app->navigator();
        if (!waitFor([&] { return navigator.top() != nullptr; })) {
            fail("no rule dialog");
        }
        QWidget* dialog = navigator.top();
        auto* field = dialog->findChild<TextField*>(u"policies-rule-value"_s);
        auto* save = dialog->findChild<QPushButton*>(u"policies-rule-save"_s);
        if (!field || !save) {
            fail("no rule field");
        }
        field->lineEdit()->setText(value);
        QTest::qWait(50);
        const int savesBefore = account.saves;
        saved();
        save->click();
        if (!waitFor([&] {
                return account.saves > savesBefore &&
                       int(policy().personal().size()) == account.ruleCount() + 1;
            })) {
            fail("the rule was not saved");
        }
    }

    AppWorld world;
    RulesAccount account;
    TavrikApp* app = nullptr;
    double baseMiB = 0;
};

void rules(int count) {
    RulesWindow window(count);
    std::vector<Step> steps;
    std::printf("%-52s %12s %12s\n", "rules", "worst turn", "clock");
    std::fflush(stdout);
    window.signIn();
    {
        Meter meter("policies opened");
        window.openPolicies();
        steps.push_back(meter.finish());
    }
    {
        Meter meter("scrolled to the end");
        window.scrollToTheEnd();
        steps.push_back(meter.finish());
    }
    {
        std::optional<Meter> meter;
        window.addRule(u"added.example"_s, [&] { meter.emplace("a rule added and saved"); });
        // The split tunnel's lists stored and handed to the engine after the account's answer.
        QTest::qWait(500);
        steps.push_back(meter->finish());
    }
    const QPointer<FakeEventStream> stream = window.world.world.server().nextStream(30s);
    if (!stream) {
        fail("no configuration stream");
    }
    {
        Meter meter("a policy change (another device's edit)");
        window.account.changeRules();
        stream->sendEvent("config");
        if (!waitFor([&] {
                const QList<PersonalRule> rulesNow = window.policy().personal();
                return !rulesNow.isEmpty() && rulesNow.last().domain() == u"other-device.example"_s;
            })) {
            fail("the policy change did not arrive");
        }
        QTest::qWait(500);
        steps.push_back(meter.finish());
    }
    {
        Meter meter("a refresh with nothing new");
        RunningTask<void> refresh(window.policy().refresh());
        stream->sendEvent("config");
        QTest::qWait(1000);
        steps.push_back(meter.finish());
    }
    printSteps("rules", steps, window.account.answerMiB(), window.baseMiB);
}

void rulesSave(int count) {
    RulesWindow window(count);
    std::vector<Step> steps;
    std::printf("%-52s %12s %12s\n", "rules-save", "worst turn", "clock");
    std::fflush(stdout);
    window.signIn();
    {
        Meter meter("policies opened");
        window.openPolicies();
        steps.push_back(meter.finish());
    }
    {
        std::optional<Meter> meter;
        window.addRule(u"added.example"_s, [&] { meter.emplace("a rule saved"); });
        QTest::qWait(1000);
        steps.push_back(meter->finish());
    }
    printSteps("rules-save", steps, window.account.answerMiB(), window.baseMiB);
}

// --- The account's lists: devices, sessions, support tickets ------------------------------------

// What one list screen needs of its scenario: the path it reads, the record of entry `i`, the
// member its answer holds them under, the screen, and how it removes an entry.
struct ListScreen {
    const char* scenario;
    QByteArray path;
    const char* member;
    std::function<nlohmann::json(int)> record;
    std::function<Route*()> make;
    PendingLoadView* (*loadOf)(QWidget*);
    // How many entries the screen lists now.
    int (*rowsOf)(QWidget*);
    // Starts the removal of entry 0 (asks first); empty when the screen has none.
    std::function<void(QWidget*, const nlohmann::json&)> remove;
    QByteArray removePath;
};

QByteArray listText(const ListScreen& list, int count, int from = 0) {
    nlohmann::json entries = nlohmann::json::array();
    for (int i = from; i < count; ++i) {
        entries.push_back(list.record(i));
    }
    const std::string text = nlohmann::json{{list.member, entries}}.dump();
    return QByteArray(text.data(), qsizetype(text.size()));
}

void runList(const ListScreen& list, int count) {
    AppWorld world;
    // Signed in as a previous run left it: the lists are the account's.
    world.storeSession();
    TavrikApp& app = world.start(QSize(1280, 800));
    if (!world.waitLoaded()) {
        fail("the client did not load");
    }
    const double baseMiB = statusMiB("VmRSS:");
    const QByteArray whole = listText(list, count);
    world.world.server().on("GET", list.path, FakeResponse::text(200, whole, "application/json"));
    std::printf("%s: %d entries, answer %.2f MiB\n", list.scenario, count,
                double(whole.size()) / (1024.0 * 1024.0));
    std::printf("%-52s %12s %12s\n", list.scenario, "worst turn", "clock");
    std::fflush(stdout);
    std::vector<Step> steps;

    Route* screen = nullptr;
    {
        Meter meter("open");
        screen = list.make();
        app.navigator().show(screen);
        if (!waitFor([&] {
                return list.loadOf(screen)->state() == PendingLoadView::State::content &&
                       list.rowsOf(screen) == count;
            })) {
            fail("the list did not show");
        }
        QTest::qWait(50);
        steps.push_back(meter.finish());
    }
    {
        Meter meter("scroll to the end, a page a frame");
        QScrollBar* bar = list.loadOf(screen)->scrollArea()->verticalScrollBar();
        // A page a frame through a long list would take minutes: a hundred pages, then the rest
        // in one leap, as dragging the scroll bar's handle does.
        for (int page = 0; page < 100 && bar->value() < bar->maximum(); ++page) {
            bar->setValue(bar->value() + bar->pageStep());
            QTest::qWait(16);
        }
        bar->setValue(bar->maximum());
        QTest::qWait(50);
        steps.push_back(meter.finish());
    }
    {
        Meter meter("a refresh with nothing new");
        PendingLoadView* load = list.loadOf(screen);
        const int asked = int(world.world.server().requestsTo(list.path).size());
        fireAndForget(load->refresh(), u"bench: refresh"_s);
        if (!waitFor([&] {
                return world.world.server().requestsTo(list.path).size() > asked &&
                       load->state() == PendingLoadView::State::content &&
                       list.rowsOf(screen) == count;
            })) {
            fail("the refresh did not end");
        }
        QTest::qWait(50);
        steps.push_back(meter.finish());
    }
    if (list.remove) {
        world.world.server().on(
            "GET", list.path,
            FakeResponse::text(200, listText(list, count, 1), "application/json"));
        world.world.server().on("DELETE", list.removePath, FakeResponse::empty(204));
        Meter meter("a removal, confirmed");
        const int asked = int(world.world.server().requestsTo(list.path).size());
        list.remove(screen, list.record(0));
        if (!waitFor([&] { return app.navigator().top()->objectName() == u"confirm-dialog"_s; })) {
            fail("no confirmation");
        }
        auto* yes = app.navigator().top()->findChild<QPushButton*>(u"dialog-confirm"_s);
        if (!yes) {
            fail("no confirm button");
        }
        yes->click();
        // The list stays in place while it is read again: the removal has ended when the entry
        // is gone from it.
        if (!waitFor([&] {
                return world.world.server().requestsTo(list.path).size() > asked &&
                       list.loadOf(screen)->state() == PendingLoadView::State::content &&
                       list.rowsOf(screen) == count - 1;
            })) {
            fail("the removal did not end");
        }
        QTest::qWait(50);
        steps.push_back(meter.finish());
    }
    printSteps(list.scenario, steps, double(whole.size()) / (1024.0 * 1024.0), baseMiB);
    // The baseline, after the peak is read: the answer parsed on this thread alone, the least a
    // turn would cost that took it in whole.
    std::vector<double> parses;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer clock;
        clock.start();
        const nlohmann::json parsed = nlohmann::json::parse(whole.begin(), whole.end());
        parses.push_back(double(clock.nsecsElapsed()) / 1e6);
        // Read, so the parse is not left out.
        if (parsed.empty()) {
            fail("the answer parsed empty");
        }
    }
    std::sort(parses.begin(), parses.end());
    std::printf(
        "  bare parse of the answer %.0f ms (median of 3); the open's worst turn is %.2f of "
        "it\n",
        parses[1], double(steps.front().worstMs) / parses[1]);
    std::fflush(stdout);
}

std::string padded(const char* stem, int i, size_t length) {
    std::string text = stem + std::to_string(i);
    text.resize(std::max(text.size(), length), ' ');
    return text;
}

void devices(int count) {
    runList(
        {"devices", "/v1/me/devices", "devices",
         [](int i) {
             return nlohmann::json{{"id", "dev-" + std::to_string(i)},
                                   {"name", padded("Pixel 8, desk ", i, 24)},
                                   {"last_seen", "2026-03-01T10:00:00Z"},
                                   {"created_at", "2025-01-01T00:00:00Z"}};
         },
         [] { return static_cast<Route*>(new DevicesScreen); },
         [](QWidget* screen) { return static_cast<DevicesScreen*>(screen)->loadView(); },
         [](QWidget* screen) { return static_cast<DevicesScreen*>(screen)->list()->rowCount(); },
         [](QWidget* screen, const nlohmann::json& record) {
             TunnelDevice device = TunnelDevice::fromJson(record);
             fireAndForget(static_cast<DevicesScreen*>(screen)->_remove(std::move(device)),
                           u"bench: remove"_s);
         },
         "/v1/me/devices/dev-0"},
        count);
}

void sessions(int count) {
    runList(
        {"sessions", "/v1/me/sessions", "sessions",
         [](int i) {
             return nlohmann::json{{"id", "ses-" + std::to_string(i)},
                                   {"device_label", "Laptop " + std::to_string(i)},
                                   {"ip_address", "198.51.100.7"},
                                   {"user_agent", "tavrik-windows/0.1.0"},
                                   {"created_at", "2026-02-01T10:00:00Z"},
                                   {"last_used_at", "2026-03-01T10:00:00Z"},
                                   {"expires_at", "2026-04-01T10:00:00Z"}};
         },
         [] { return static_cast<Route*>(new SessionsScreen); },
         [](QWidget* screen) { return static_cast<SessionsScreen*>(screen)->loadView(); },
         [](QWidget* screen) { return static_cast<SessionsScreen*>(screen)->list()->rowCount(); },
         [](QWidget* screen, const nlohmann::json& record) {
             DeviceSession session = DeviceSession::fromJson(record);
             fireAndForget(static_cast<SessionsScreen*>(screen)->_revoke(std::move(session)),
                           u"bench: end"_s);
         },
         "/v1/me/sessions/ses-0"},
        count);
}

void tickets(int count) {
    runList({"tickets",
             "/v1/support/tickets",
             "tickets",
             [](int i) {
                 return nlohmann::json{{"id", "t-" + std::to_string(i)},
                                       {"number", 1000 + i},
                                       {"subject", "The tunnel drops on the hotel network"},
                                       {"status", i % 3 == 0 ? "open" : "resolved"},
                                       {"updated_at", "2026-03-01T10:00:00Z"}};
             },
             [] { return static_cast<Route*>(new SupportTicketsScreen); },
             [](QWidget* screen) { return static_cast<SupportTicketsScreen*>(screen)->loadView(); },
             [](QWidget* screen) {
                 return static_cast<SupportTicketsScreen*>(screen)->list()->rowCount();
             },
             {},
             {}},
            count);
}

// --- The table -----------------------------------------------------------------------------------

struct Scenario {
    const char* name;
    int defaultCount;
    void (*run)(int count);
};

// One entry per scenario; a scenario of another screen is one more line here.
const Scenario kScenarios[] = {
    {"rules", 13'000, rules},       {"rules-save", 188'603, rulesSave},
    {"devices", 65'000, devices},   {"devices-2000", 2'000, devices},
    {"sessions", 35'000, sessions}, {"tickets", 51'000, tickets},
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        // Each scenario in a process of its own: its peak is its own.
        for (const Scenario& scenario : kScenarios) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QString::fromLocal8Bit(argv[0]), {QString::fromLatin1(scenario.name)});
            child.waitForFinished(-1);
            if (child.exitCode() != 0) {
                return child.exitCode();
            }
        }
        return 0;
    }
    QApplication application(argc, argv);
    for (const Scenario& scenario : kScenarios) {
        if (qstrcmp(argv[1], scenario.name) == 0) {
            scenario.run(argc > 2 ? std::atoi(argv[2]) : scenario.defaultCount);
            return 0;
        }
    }
    std::fprintf(stderr, "bench_long_lists: no scenario %s\n", argv[1]);
    return 2;
}
