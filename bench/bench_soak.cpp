// A long run of the whole window, squeezed in time: the real window on the demo world's control
// plane and the stand-in engine (offscreen), the tunnel's statistics polled every millisecond and
// the fake clock standing for the day's time, through
//   100,000 statistics frames while connected, 2,000 configuration events (each moving five of an
//   account's 100 nodes), 500 connects and disconnects by the power button, 1,000 tab switches
//   and 200 changes of theme or language,
// in 20 rounds of a twentieth each, after a warm-up round of the same. The resident size and the
// count of live QObjects are taken after the warm-up and at the end, each time on the Connect tab,
// disconnected, in the light theme and in English, with deferred deletions done and the C
// allocator's free memory given back (malloc_trim). Goal: the resident size grows by at most
// 2 MiB, no live object more, and the client log stays within its rotation size (no ".1" file).
// It names the classes that have more live objects at the end, and counts the client log's
// statistics lines. The control plane's record of requests, which only tests read, is emptied
// as the rounds go.
//
//   build/bench/bench_soak [scale, default 1: a fraction of the counts for a shorter run]

#include "app/tavrik_app.h"
#include "core/client_log.h"
#include "screens/connect/power_button.h"
#include "screens/shell/main_screen.h"
#include "services/account/account_provider.h"
#include "services/appearance/locale_provider.h"
#include "services/appearance/theme_provider.h"
#include "services/tunnel/tunnel_provider.h"
#include "support/app_world.h"
#include "support/large_account.h"
#include "support/run_task.h"
#include "toolkit/providers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTest>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <unordered_set>

// QtCore's hooks for tools that follow every object (its private qhooks_p.h): the entries that
// are called as an object is constructed and destroyed.
extern quintptr qtHookData[];

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int kRounds = 20;
constexpr int kHookAddObject = 3;
constexpr int kHookRemoveObject = 4;
constexpr int kWaitLimitMs = 30000;
constexpr double kGrowthGoalKiB = 2048;

// Every live object; the hooks run on any thread.
std::mutex objectsMutex;
std::unordered_set<QObject*> liveObjects;

void objectAdded(QObject* object) {
    const std::lock_guard lock(objectsMutex);
    liveObjects.insert(object);
}
void objectRemoved(QObject* object) {
    const std::lock_guard lock(objectsMutex);
    liveObjects.erase(object);
}

qint64 liveObjectCount() {
    const std::lock_guard lock(objectsMutex);
    return qint64(liveObjects.size());
}

// The live objects by class and the class of their parent.
QMap<QString, int> liveClasses() {
    const std::lock_guard lock(objectsMutex);
    QMap<QString, int> classes;
    for (const QObject* object : liveObjects) {
        const QObject* parent = object->parent();
        ++classes[QString::fromLatin1(object->metaObject()->className()) + u" in "_s +
                  (parent ? QString::fromLatin1(parent->metaObject()->className()) : u"-"_s)];
    }
    return classes;
}

// The classes with more live objects in `end` than in `start`, the largest growth first.
QString grownClasses(const QMap<QString, int>& start, const QMap<QString, int>& end) {
    QList<std::pair<int, QString>> ranked;
    for (auto it = end.cbegin(); it != end.cend(); ++it) {
        if (const int more = it.value() - start.value(it.key()); more > 0) {
            ranked.append({more, it.key()});
        }
    }
    std::sort(ranked.begin(), ranked.end(), std::greater<>());
    QStringList lines;
    for (qsizetype i = 0; i < std::min<qsizetype>(ranked.size(), 12); ++i) {
        lines.append(u"  +%1 %2"_s.arg(ranked[i].first).arg(ranked[i].second));
    }
    return lines.join(u'\n');
}

double residentKiB() {
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() < 2 ? -1 : fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1024.0;
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bench_soak: %s\n", what);
    std::exit(1);
}

bool waitFor(const std::function<bool()>& condition) {
    return spinUntil(condition, std::chrono::milliseconds(kWaitLimitMs));
}

struct Counts {
    int frames;
    int events;
    int cycles;
    int tabs;
    int looks;
};

struct Sample {
    double residentKiB;
    // What the C allocator's main arena holds in use: resident growth beyond it is the heap's
    // holes, not memory the client keeps.
    double heapKiB;
    qint64 objects;
    QMap<QString, int> classes;
};

} // namespace

int main(int argc, char** argv) {
    qtHookData[kHookAddObject] = reinterpret_cast<quintptr>(&objectAdded);
    qtHookData[kHookRemoveObject] = reinterpret_cast<quintptr>(&objectRemoved);
    QApplication application(argc, argv);
    const double scale = argc > 1 ? std::max(0.001, std::atof(argv[1])) : 1.0;
    const auto part = [scale](int total) {
        return std::max(1, int(std::lround(total * scale / kRounds)));
    };
    // Looks go in pairs (dark and back, Persian and back), so each round ends in the first one.
    const Counts round{part(100000), part(2000), part(500), part(1000), 2 * part(100)};

    AppWorld world;
    world.tunnelTiming.statsPeriod = 1ms;
    // The product's period: a lookup every few milliseconds would only load the resolver.
    world.tunnelTiming.monitorPeriod = 5s;
    StandInEngine& engine = world.engine.engine();
    LargeAccount account(world.world, engine, 20, 5);
    world.storeSession();
    TavrikApp& app = world.start(QSize(1280, 800));
    if (!world.waitLoaded()) {
        fail("the client did not load");
    }
    TunnelProvider& tunnel = app.tunnel();
    QWidget& window = app.window();
    if (!waitFor([&] { return int(tunnel.configs().size()) == account.serverCount(); })) {
        fail("no servers");
    }
    auto* main = window.findChild<MainScreen*>();
    if (!main) {
        fail("no main screen");
    }
    auto& theme = app.providers().get<ThemeProvider>();
    auto& locale = app.providers().get<LocaleProvider>();
    // The soak's events come one after another as fast as they are taken in, each a change to
    // follow; the product holds events within 5 s of each other to one refresh more.
    AccountProvider::Timing timing;
    timing.announcementSpacing = 0ms;
    app.providers().get<AccountProvider>().setTiming(timing);
    FakeControlPlane& server = world.world.server();
    QPointer<FakeEventStream> stream;
    const std::optional<QString> logPath = clientLogPath();
    if (!logPath) {
        fail("no client log");
    }

    const auto press = [&](TunnelState until) {
        auto* power = window.findChild<PowerButton*>(u"power-button"_s);
        if (!power || !power->isVisible()) {
            fail("no power button");
        }
        QTest::mouseClick(power->button(), Qt::LeftButton, {}, power->button()->rect().center());
        if (!waitFor([&] { return tunnel.state() == until; })) {
            fail("the tunnel did not follow the press");
        }
    };
    const auto configEvent = [&] {
        if (!stream || !stream->isOpen()) {
            stream = server.nextStream(std::chrono::milliseconds(kWaitLimitMs));
            if (!stream) {
                fail("no configuration stream");
            }
        }
        const QStringList before = account.hosts();
        account.moveNodes(5);
        const QStringList after = account.hosts();
        QString last;
        for (qsizetype i = 0; i < after.size(); ++i) {
            if (after[i] != before[i]) {
                last = after[i];
            }
        }
        stream->sendEvent("config");
        if (!waitFor([&] {
                return !tunnel.configs().empty() && tunnel.configs().back().server() == last;
            })) {
            fail("a configuration event was not taken in");
        }
    };
    int tab = 0;
    int look = 0;
    const auto changeLook = [&] {
        const bool back = look % 2 == 1;
        if (look / 2 % 2 == 0) {
            theme.setMode(back ? ThemeMode::light : ThemeMode::dark);
        } else {
            locale.setLocale(back ? u"en"_s : u"fa"_s);
        }
        ++look;
        QTest::qWait(5);
    };
    const auto runRound = [&] {
        // One connection holds the frames and everything else; the other cycles are plain.
        press(TunnelState::connected);
        const int framesFrom = engine.callCount("TavrikGetStats");
        for (int i = 0; i < std::max({round.events, round.tabs, round.looks}); ++i) {
            if (i < round.tabs) {
                tab = (tab + 1) % 4;
                main->_onSelectTab(tab);
                QTest::qWait(2);
            }
            if (i < round.events) {
                configEvent();
            }
            if (i < round.looks) {
                changeLook();
            }
            // The control plane keeps every request for a test to read; the client keeps none.
            server.forgetRequests();
        }
        if (tab != MainScreen::connectTab) {
            tab = MainScreen::connectTab;
            main->_onSelectTab(tab);
        }
        if (!waitFor(
                [&] { return engine.callCount("TavrikGetStats") >= framesFrom + round.frames; })) {
            fail("the statistics stopped");
        }
        press(TunnelState::disconnected);
        for (int cycle = 1; cycle < round.cycles; ++cycle) {
            press(TunnelState::connected);
            press(TunnelState::disconnected);
        }
    };
    const auto sample = [&] {
        // The same screen in the same look, with nothing left to delete or to write.
        if (look % 2 != 0) {
            fail("the round did not end in its first look");
        }
        server.forgetRequests();
        QTest::qWait(500);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(100);
        malloc_trim(0);
        return Sample{residentKiB(), double(mallinfo2().uordblks) / 1024.0, liveObjectCount(),
                      liveClasses()};
    };

    QElapsedTimer clock;
    clock.start();
    runRound();
    const Sample start = sample();
    clientLogDrain();
    const qint64 logAtStart = QFileInfo(*logPath).size();
    for (int i = 0; i < kRounds; ++i) {
        runRound();
    }
    const Sample end = sample();
    clientLogDrain();
    const qint64 logAtEnd = QFileInfo(*logPath).size();
    const bool rotated = QFileInfo::exists(*logPath + u".1"_s);
    const double seconds = clock.elapsed() / 1000.0;

    const double growth = end.residentKiB - start.residentKiB;
    const qint64 objects = end.objects - start.objects;
    std::printf("%d rounds after a warm-up, %.0f s: %d statistics frames, %d configuration "
                "events, %d connects and disconnects, %d tab switches, %d theme or language "
                "changes\n",
                kRounds, seconds, round.frames * kRounds, round.events * kRounds,
                round.cycles * kRounds, round.tabs * kRounds, round.looks * kRounds);
    std::printf("resident size %.1f MiB -> %.1f MiB (%+.2f MiB; goal at most +2)\n",
                start.residentKiB / 1024, end.residentKiB / 1024, growth / 1024);
    std::printf("C heap in use %.1f MiB -> %.1f MiB (%+.2f MiB)\n", start.heapKiB / 1024,
                end.heapKiB / 1024, (end.heapKiB - start.heapKiB) / 1024);
    std::printf("live QObjects %lld -> %lld (%+lld; goal 0)\n", start.objects, end.objects,
                objects);
    if (const QString grown = grownClasses(start.classes, end.classes); !grown.isEmpty()) {
        std::printf("classes with more live objects at the end:\n%s\n", qPrintable(grown));
    }
    std::printf("client log %.1f KiB -> %.1f KiB%s (rotation at %.0f KiB)\n", logAtStart / 1024.0,
                logAtEnd / 1024.0, rotated ? ", rotated" : "", kClientLogRotationBytes / 1024.0);
    // A statistics frame is written only when a figure besides the counters changes: about one
    // line a connection, not one a frame.
    if (QFile log(*logPath); !rotated && log.open(QIODevice::ReadOnly) && log.seek(logAtStart)) {
        const QList<QByteArray> lines = log.readAll().split('\n');
        const auto statsLines =
            std::count_if(lines.begin(), lines.end(), [](const QByteArray& line) {
                return line.contains("stats: connected=");
            });
        std::printf("client log lines during the rounds %lld, of them statistics %lld over %d "
                    "frames and %d connects\n",
                    qint64(lines.size() - 1), qint64(statsLines), round.frames * kRounds,
                    round.cycles * kRounds);
    }
    world.stop();
    return growth <= kGrowthGoalKiB && objects <= 0 && !rotated ? 0 : 1;
}
