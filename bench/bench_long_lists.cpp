// The account's long lists through the real screens, in the whole window on the demo world's
// control plane (offscreen): each scenario opens its screen on a list of the size a heavy account
// sends, scrolls it to its end a page a frame, reads it again with nothing new, and removes one
// entry (asked, confirmed, read again). Per step it prints the longest turn of the window's thread
// ("worst turn N ms", the stall watchdog's measure in that thread's CPU time; goal under 50 ms)
// and the step's time on the clock; per scenario the peak resident size the screen added against
// the answer's size. Each scenario runs in a process of its own, so one's peak is not another's.
//
// Scenarios are functions registered in the table at the end, one entry each.
//
//   build/bench/bench_long_lists [scenario] [entries]
//   (no scenario: every registered one, each at its default size)

#include "app/tavrik_app.h"
#include "core/async/fire_and_forget.h"
#include "screens/account/devices_screen.h"
#include "screens/account/sessions_screen.h"
#include "screens/support/support_tickets_screen.h"
#include "support/app_world.h"
#include "support/run_task.h"
#include "support/stall_watchdog.h"
#include "toolkit/entry_list_view.h"
#include "toolkit/navigator.h"
#include "toolkit/pending_load_view.h"
#include "toolkit/route.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr auto kWaitLimit = std::chrono::milliseconds(300000);

// The peak resident size of this process so far, in KiB.
qint64 peakKiB() {
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
    }
    return 0;
}

bool waitFor(const std::function<bool()>& condition) {
    return spinUntil(condition, kWaitLimit);
}

[[noreturn]] void fail(const char* scenario, const char* what) {
    std::fprintf(stderr, "bench_long_lists %s: %s\n", scenario, what);
    std::exit(1);
}

// One step under its own watchdog: the longest turn of the window's thread and the clock's time.
class Meter {
public:
    explicit Meter(const char* name)
        : _name(name)
        , _watchdog(std::chrono::milliseconds(20)) {
        _watchdog.start();
        _wall.start();
    }
    // Prints the step's figures; the worst turn in milliseconds.
    long long finish() {
        const double wallMs = double(_wall.nsecsElapsed()) / 1e6;
        // The watchdog measures a turn when the loop turns again.
        QTest::qWait(30);
        _watchdog.stop();
        QString what;
        std::chrono::milliseconds longest{0};
        for (const StallWatchdog::Stall& stall : _watchdog.stalls()) {
            if (stall.late > longest) {
                longest = stall.late;
                what = stall.what;
            }
        }
        std::printf("  %-34s worst turn %lld ms  (%.0f ms on the clock)%s%s\n", _name,
                    static_cast<long long>(_watchdog.worst().count()), wallMs,
                    what.isEmpty() ? "" : "  longest: ", qPrintable(what));
        std::fflush(stdout);
        return static_cast<long long>(_watchdog.worst().count());
    }

private:
    const char* _name;
    StallWatchdog _watchdog;
    QElapsedTimer _wall;
};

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
        fail(list.scenario, "the client did not load");
    }
    const QByteArray whole = listText(list, count);
    world.world.server().on("GET", list.path, FakeResponse::text(200, whole, "application/json"));
    std::printf("%s: %d entries, answer %.2f MiB\n", list.scenario, count,
                double(whole.size()) / (1024.0 * 1024.0));
    const qint64 before = peakKiB();

    Route* screen = nullptr;
    long long openWorst = 0;
    {
        Meter meter("open");
        screen = list.make();
        app.navigator().show(screen);
        if (!waitFor([&] {
                return list.loadOf(screen)->state() == PendingLoadView::State::content &&
                       list.rowsOf(screen) == count;
            })) {
            fail(list.scenario, "the list did not show");
        }
        QTest::qWait(50);
        openWorst = meter.finish();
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
        meter.finish();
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
            fail(list.scenario, "the refresh did not end");
        }
        QTest::qWait(50);
        meter.finish();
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
            fail(list.scenario, "no confirmation");
        }
        auto* yes = app.navigator().top()->findChild<QPushButton*>(u"dialog-confirm"_s);
        if (!yes) {
            fail(list.scenario, "no confirm button");
        }
        yes->click();
        // The list stays in place while it is read again: the removal has ended when the entry
        // is gone from it.
        if (!waitFor([&] {
                return world.world.server().requestsTo(list.path).size() > asked &&
                       list.loadOf(screen)->state() == PendingLoadView::State::content &&
                       list.rowsOf(screen) == count - 1;
            })) {
            fail(list.scenario, "the removal did not end");
        }
        QTest::qWait(50);
        meter.finish();
    }
    const qint64 added = std::max<qint64>(0, peakKiB() - before);
    std::printf("  peak resident size added %.1f MiB, %.1f times the answer\n",
                double(added) / 1024.0, double(added) * 1024.0 / double(whole.size()));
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
            fail(list.scenario, "the answer parsed empty");
        }
    }
    std::sort(parses.begin(), parses.end());
    std::printf(
        "  bare parse of the answer %.0f ms (median of 3); the open's worst turn is %.2f of "
        "it\n",
        parses[1], double(openWorst) / parses[1]);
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

struct Scenario {
    const char* name;
    int defaultCount;
    void (*run)(int count);
};

// One entry per scenario; a scenario of another screen is one more line here.
const Scenario kScenarios[] = {
    {"devices", 65'000, devices},
    {"devices-2000", 2'000, devices},
    {"sessions", 35'000, sessions},
    {"tickets", 51'000, tickets},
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
