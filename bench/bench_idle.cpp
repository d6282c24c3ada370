// What the client costs while the user leaves it alone: the whole window with the Connect tab
// shown, first connected through the stand-in engine (uptime ticking, statistics polled), then
// disconnected on the same screen, in one run. Every period is the product's own: the real
// clock, the tunnel's and the theme watcher's shipped timings. The demo control plane runs in a
// child process, as `scripts/run` starts it, so its serving is not counted.
//
// Per phase: the CPU time of the process (user + system, every thread) as a share of one core,
// voluntary context switches (wake-ups), painted frames and timer events on the UI thread, lines
// written to the client log, and the resident size sampled every 2 s (start, end, max, and the
// least-squares slope). Exits non-zero when the connected share reaches 1 % of a core or the
// resident size grows over the connected phase by more than the noise margin below.
//
//   build/bench/bench_idle [--seconds N] [--paints]
//
// N seconds per phase (default 60); --paints lists the widgets painted in each phase.
//
// Offscreen unless QT_QPA_PLATFORM says otherwise (e.g. QT_QPA_PLATFORM=xcb under xvfb-run for
// a real paint path).

#include "app/auth_gate.h"
#include "app/tavrik_app.h"
#include "core/async/fire_and_forget.h"
#include "core/async/with_timeout.h"
#include "core/client_log.h"
#include "core/clock.h"
#include "platform/app_lifecycle.h"
#include "platform/app_paths.h"
#include "platform/method_channel.h"
#include "screens/connect/connect_screen.h"
#include "screens/connect/power_button.h"
#include "screens/shell/main_screen.h"
#include "services/account/account_provider.h"
#include "services/account/device_id_service.h"
#include "services/engine/tavrik_bridge.h"
#include "services/engine/tavrik_ffi.h"
#include "services/http/user_agent.h"
#include "services/onboarding/onboarding_provider.h"
#include "services/tunnel/system_event_service.h"
#include "services/tunnel/tunnel_provider.h"
#include "support/demo_world.h"
#include "support/fake_device_facts.h"
#include "support/fake_local_auth.h"
#include "support/fake_theme_registry.h"
#include "support/fake_url_opener.h"
#include "support/memory_secret_store.h"
#include "support/memory_settings_store.h"
#include "support/stand_in_engine.h"
#include "toolkit/app_fonts.h"
#include "toolkit/providers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The connected share must stay under this.
constexpr double kCpuGoalPercent = 1.0;
// Resident growth over the connected phase that still counts as flat. The C allocator takes
// memory from the system in steps (glibc grows a heap by at least 128 KiB and gives it back only
// past its trim threshold, and each of the engine's probe threads has an arena of its own), so a
// single step shows up as growth without anything being kept. A leak of one small record per
// statistics frame (a few hundred bytes a second) stays under this in one minute; what it catches
// is what one could see in a user's day: kilobytes a second, a retained image per repaint, a
// growing log in memory.
constexpr double kFlatMarginKiB = 1024;
constexpr int kSampleEveryMs = 2000;
// Before a phase is measured: the first statistics frames, the first probe of all servers
// (3 s after the load), the power button's bloom and the banners' first loads.
constexpr int kConnectedSettleMs = 8000;
constexpr int kDisconnectedSettleMs = 4000;
constexpr int kWaitLimitMs = 30000;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& time) { return double(time.tv_sec) + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long voluntarySwitches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

double residentKiB() {
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2) {
        return -1;
    }
    return fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1024.0;
}

qint64 lineCount(const std::optional<QString>& path) {
    if (!path) {
        return 0;
    }
    clientLogDrain();
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    return file.readAll().count('\n');
}

// Paints and timer events on the UI thread, counted from the application's event filter; with
// `byWidget`, the paints per widget too (what repaints while nothing changes).
class EventCounter : public QObject {
public:
    qint64 paints = 0;
    qint64 timers = 0;
    bool byWidget = false;
    QMap<QString, qint64> widgetPaints;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            if (byWidget) {
                ++widgetPaints[QString::fromLatin1(object->metaObject()->className()) + u' ' +
                               object->objectName()];
            }
        } else if (event->type() == QEvent::Timer) {
            ++timers;
        }
        return false;
    }
};

struct Phase {
    QString name;
    double seconds = 0;
    double cpuPercent = 0;
    double wakeupsPerSecond = 0;
    double paintsPerSecond = 0;
    double timersPerSecond = 0;
    qint64 logLines = 0;
    std::vector<std::pair<double, double>> rss; // (seconds from the phase's start, KiB)
    QMap<QString, qint64> widgetPaints;

    double rssStart() const { return rss.front().second; }
    double rssEnd() const { return rss.back().second; }
    double rssMax() const {
        return std::max_element(rss.begin(), rss.end(),
                                [](auto a, auto b) { return a.second < b.second; })
            ->second;
    }
    // Least-squares slope, KiB per minute.
    double slopePerMinute() const {
        const double n = double(rss.size());
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (auto [x, y] : rss) {
            sx += x;
            sy += y;
            sxx += x * x;
            sxy += x * y;
        }
        const double denominator = n * sxx - sx * sx;
        return denominator > 0 ? (n * sxy - sx * sy) / denominator * 60.0 : 0.0;
    }
    // Growth over the phase as the fitted line has it (a single late step weighs less than in
    // end minus start).
    double fittedGrowthKiB() const { return slopePerMinute() * seconds / 60.0; }
};

// Spins the event loop until `condition` holds, for at most `limitMs`.
bool waitFor(const std::function<bool()>& condition, int limitMs = kWaitLimitMs) {
    return QTest::qWaitFor(condition, limitMs);
}

// Spins the event loop for `ms` without anything of the harness waking it up in between, apart
// from its own samples when `phase` is given.
void idle(int ms, Phase* phase = nullptr) {
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer end;
    end.setSingleShot(true);
    QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer sample;
    if (phase) {
        phase->rss.emplace_back(0.0, residentKiB());
        QObject::connect(&sample, &QTimer::timeout, &loop,
                         [&] { phase->rss.emplace_back(clock.elapsed() / 1000.0, residentKiB()); });
        sample.start(kSampleEveryMs);
    }
    end.start(ms);
    loop.exec();
    if (phase) {
        phase->rss.emplace_back(clock.elapsed() / 1000.0, residentKiB());
    }
}

Phase measure(const QString& name, int seconds, EventCounter& events) {
    Phase phase;
    phase.name = name;
    const std::optional<QString> log = clientLogPath();
    const qint64 linesBefore = lineCount(log);
    const qint64 paintsBefore = events.paints;
    const qint64 timersBefore = events.timers;
    const long switchesBefore = voluntarySwitches();
    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = cpuSeconds();
    events.widgetPaints.clear();
    idle(seconds * 1000, &phase);
    const double cpu = cpuSeconds() - cpuBefore;
    phase.seconds = wall.nsecsElapsed() / 1e9;
    phase.cpuPercent = cpu / phase.seconds * 100.0;
    phase.wakeupsPerSecond = double(voluntarySwitches() - switchesBefore) / phase.seconds;
    // The harness's own sample timer is one of these.
    phase.timersPerSecond = double(events.timers - timersBefore) / phase.seconds;
    phase.paintsPerSecond = double(events.paints - paintsBefore) / phase.seconds;
    phase.logLines = lineCount(log) - linesBefore;
    phase.widgetPaints = events.widgetPaints;
    return phase;
}

// The demo control plane in a process of its own; its base address once it listens.
std::optional<QString> startControlPlane(QProcess& process) {
    const QString program =
        QCoreApplication::applicationDirPath() + u"/../bin/tavrik-demo-control-plane"_s;
    if (!QFileInfo::exists(program)) {
        std::fprintf(stderr, "bench_idle: %s not built\n", qPrintable(program));
        return std::nullopt;
    }
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, {});
    if (!process.waitForReadyRead(10000)) {
        return std::nullopt;
    }
    return QString::fromUtf8(process.readLine().trimmed());
}

// Everything the root is built from, alive as long as it.
struct Client {
    explicit Client(const QString& controlPlane)
        : events(systemChannel, Clock::system(), SystemEventService::Timing{})
        , deviceIds(secrets, facts, QString()) {
        // A returning user: the guided tour was seen on the first start.
        settings.setStringList(OnboardingProvider::kSeenStepsKey, OnboardingProvider::kSteps);
        settings.setBool(OnboardingProvider::kCompletedKey, true);
        AppEnvironment environment{
            .settings = settings,
            .secrets = secrets,
            .clock = Clock::system(),
            .lifecycle = lifecycle,
            .systemEvents = events,
            .network = network,
            .localAuth = localAuth,
            .deviceIds = deviceIds,
            .windowChannel = windowChannel,
            .themeReader = [this] { return themeRegistry.readAppsUseLightTheme(); },
            .urlOpener = urlOpener,
            .fronts = {},
            .defaultBaseUrl = controlPlane,
            .systemLanguages = {u"en-US"_s},
        };
        app = std::make_unique<TavrikApp>(std::move(environment));
        app->window().resize(1280, 800);
        app->window().show();
    }
    MemorySettingsStore settings;
    MemorySecretStore secrets;
    AppLifecycle lifecycle;
    MethodChannel systemChannel{u"com.tavrik.tunnel/system"_s};
    MethodChannel windowChannel{u"com.tavrik/window"_s};
    QNetworkAccessManager network;
    FakeLocalAuth localAuth;
    FakeDeviceFacts facts;
    FakeThemeRegistry themeRegistry;
    FakeUrlOpener urlOpener;
    SystemEventService events;
    DeviceIdService deviceIds;
    std::unique_ptr<TavrikApp> app;
};

bool pressPower(TavrikApp& app) {
    auto* power = app.window().findChild<PowerButton*>(u"power-button"_s);
    if (!power || !power->isVisible()) {
        return false;
    }
    QAbstractButton* button = power->button();
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    return true;
}

bool signInAndShowConnect(Client& client) {
    TavrikApp& app = *client.app;
    if (!waitFor([&] { return app.gate().shown() == AuthGate::Shown::login; })) {
        std::fprintf(stderr, "bench_idle: no login screen\n");
        return false;
    }
    bool signedIn = false;
    auto signIn = [](AccountProvider& account, bool& done) -> QCoro::Task<> {
        done = co_await account.login(DemoWorld::kEmail, u"en"_s, DemoWorld::kPassword);
    };
    fireAndForget(signIn(app.providers().get<AccountProvider>(), signedIn), u"bench sign-in"_s);
    if (!waitFor([&] { return signedIn && app.gate().shown() == AuthGate::Shown::signedIn; })) {
        std::fprintf(stderr, "bench_idle: sign-in failed\n");
        return false;
    }
    auto* main = app.window().findChild<MainScreen*>();
    auto* connect = app.window().findChild<ConnectScreen*>();
    if (!main || !connect || main->currentTab() != 0 ||
        !waitFor([&] { return connect->isVisible() && !app.tunnel().configs().empty(); })) {
        std::fprintf(stderr, "bench_idle: the Connect tab is not shown with servers\n");
        return false;
    }
    return true;
}

void printTable(const std::vector<Phase>& phases) {
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
    std::printf("%-13s %6s %7s %9s %8s %8s %5s %9s %9s %9s %12s\n", "phase", "s", "cpu %",
                "wakeup/s", "paint/s", "timer/s", "log", "rss0 MiB", "rss1 MiB", "max MiB",
                "slope KiB/min");
    for (const Phase& phase : phases) {
        std::printf("%-13s %6.1f %7.3f %9.1f %8.2f %8.2f %5lld %9.1f %9.1f %9.1f %12.1f\n",
                    qPrintable(phase.name), phase.seconds, phase.cpuPercent, phase.wakeupsPerSecond,
                    phase.paintsPerSecond, phase.timersPerSecond,
                    static_cast<long long>(phase.logLines), phase.rssStart() / 1024.0,
                    phase.rssEnd() / 1024.0, phase.rssMax() / 1024.0, phase.slopePerMinute());
    }
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    int seconds = 60;
    bool paintsByWidget = false;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == u"--seconds"_s && i + 1 < arguments.size()) {
            seconds = std::max(1, arguments[++i].toInt());
        } else if (arguments[i] == u"--paints"_s) {
            paintsByWidget = true;
        } else {
            std::fprintf(stderr, "usage: bench_idle [--seconds N] [--paints]\n");
            return 2;
        }
    }

    QProcess controlPlaneProcess;
    const std::optional<QString> controlPlane = startControlPlane(controlPlaneProcess);
    if (!controlPlane) {
        std::fprintf(stderr, "bench_idle: the demo control plane did not start\n");
        return 2;
    }

    // The client's own start-up steps, in a profile of temporary folders, with its log written
    // where the product writes it.
    EngineFixture engine;
    AppPaths::routeClientLog();
    loadApplicationFonts();
    UserAgent::init();
    TavrikFFI::init();
    bool repaired = false;
    auto repair = [](bool& done) -> QCoro::Task<> {
        co_await withTimeout(TavrikBridge::recoverNetworking(), std::chrono::seconds(10));
        done = true;
    };
    fireAndForget(repair(repaired), u"bench repair"_s);
    waitFor([&] { return repaired; }, 11000);

    EventCounter events;
    events.byWidget = paintsByWidget;
    application.installEventFilter(&events);
    std::vector<Phase> phases;
    int code = 0;
    {
        Client client(*controlPlane);
        TavrikApp& app = *client.app;
        if (!signInAndShowConnect(client)) {
            return 2;
        }
        if (!pressPower(app) ||
            !waitFor([&] { return app.tunnel().state() == TunnelState::connected; })) {
            std::fprintf(stderr, "bench_idle: did not connect\n");
            return 2;
        }
        idle(kConnectedSettleMs);
        phases.push_back(measure(u"connected"_s, seconds, events));
        if (app.tunnel().state() != TunnelState::connected) {
            std::fprintf(stderr, "bench_idle: the tunnel dropped while measured\n");
            return 2;
        }
        if (!pressPower(app) ||
            !waitFor([&] { return app.tunnel().state() == TunnelState::disconnected; })) {
            std::fprintf(stderr, "bench_idle: did not disconnect\n");
            return 2;
        }
        idle(kDisconnectedSettleMs);
        phases.push_back(measure(u"disconnected"_s, seconds, events));
    }
    application.removeEventFilter(&events);
    controlPlaneProcess.kill();
    controlPlaneProcess.waitForFinished();

    printTable(phases);
    if (paintsByWidget) {
        for (const Phase& phase : phases) {
            std::printf("paints while %s:\n", qPrintable(phase.name));
            for (auto it = phase.widgetPaints.cbegin(); it != phase.widgetPaints.cend(); ++it) {
                std::printf("  %6lld  %s\n", static_cast<long long>(it.value()),
                            qPrintable(it.key()));
            }
        }
    }
    const Phase& connected = phases.front();
    if (connected.cpuPercent >= kCpuGoalPercent) {
        std::printf("FAIL: connected CPU share %.3f %% (goal under %.1f %%)\n",
                    connected.cpuPercent, kCpuGoalPercent);
        code = 1;
    }
    if (connected.fittedGrowthKiB() > kFlatMarginKiB) {
        std::printf("FAIL: resident size grew %.0f KiB over the connected phase (margin %.0f)\n",
                    connected.fittedGrowthKiB(), kFlatMarginKiB);
        code = 1;
    }
    if (code == 0) {
        std::printf("ok: connected under %.1f %% of a core, resident size flat (within %.0f KiB)\n",
                    kCpuGoalPercent, kFlatMarginKiB);
    }
    return code;
}
