// What the account's configuration leaves behind when one of its members is copied into every
// server: the 5,000-server configuration of the large account with a tunnel key of 100,000
// characters, against the same configuration with an ordinary key, measured in one run. Per key,
// in a process of its own on a settings file of its own (offscreen, demo control plane and
// stand-in engine):
//   - taken in: from the window's start, signed in, until the configuration has been handed to
//     the tunnel (or refused), the window thread's worst turn and the resident size at its peak;
//   - stored: the settings file's size once the store has written it;
//   - next start: a new process on that file, from opening the store to the first painted frame
//     of the window, and its resident size at its peak.
//
//   build/bench/bench_config_key [key characters, default 100000]

#include "app/tavrik_app.h"
#include "platform/settings_store.h"
#include "screens/shell/main_screen.h"
#include "services/account/account_provider.h"
#include "services/http/user_agent.h"
#include "services/tunnel/tunnel_provider.h"
#include "support/app_world.h"
#include "support/large_account.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "support/stall_watchdog.h"
#include "toolkit/providers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <map>

using namespace Qt::StringLiterals;

namespace {

constexpr auto kWaitLimit = std::chrono::minutes(3);
// The configuration answers this long after its request, when the window has been built and
// painted: the window's first build is not the taking in.
constexpr auto kAnswerDelay = std::chrono::milliseconds(1500);
// An ordinary key: 32 bytes in base64.
const QByteArray kOrdinaryKey = "bGFyZ2UtYWNjb3VudC1wc2sta2V5LW9mLTMyLWJ5dGVz";

// The peak resident size of this process so far, in MiB.
double peakResidentMiB() {
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return -1;
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bench_config_key: %s\n", what);
    std::exit(1);
}

// Signs in on a new settings file, takes the configuration in, and writes the file.
int runTake(const QString& path, const QByteArray& key) {
    UserAgent::init();
    LogCapture log;
    JsonFileSettingsStore store(path);
    AppWorld world;
    world.clientSettings = &store;
    LargeAccount large(world.world, world.engine.engine());
    large.setTunnelKey(key);
    large.answerDelay = kAnswerDelay;
    world.storeSession();
    store.setString(u"tavrik.account.server_url"_s, world.world.baseUrl());

    TavrikApp& app = world.start(QSize(1280, 800));
    const auto mainShown = [&app] {
        const MainScreen* main = app.window().findChild<MainScreen*>();
        return main && main->isVisible();
    };
    if (!world.waitLoaded() || !spinUntil(mainShown, kWaitLimit)) {
        fail("the client did not load");
    }
    settle(std::chrono::milliseconds(200));
    StallWatchdog watchdog;
    watchdog.start();
    auto& account = app.providers().get<AccountProvider>();
    TunnelProvider& tunnel = app.tunnel();
    const int servers = large.serverCount();
    const bool settled = spinUntil(
        [&] {
            return int(tunnel.configs().size()) == servers ||
                   !log.startingWith(u"config from server rejected: "_s).isEmpty();
        },
        kWaitLimit);
    if (!settled) {
        fail("the configuration was neither taken nor refused");
    }
    // The hand-over's own turns and the probes that follow it.
    settle(std::chrono::milliseconds(1000));
    watchdog.stop();
    const QStringList refusals = log.startingWith(u"config from server rejected: "_s);
    std::printf("servers %d\n", int(tunnel.configs().size()));
    std::printf("refused %s\n", refusals.isEmpty() ? "-" : refusals.first().toUtf8().constData());
    std::printf("configured %s\n", account.config() ? "yes" : "no");
    std::printf("worst %lld\n", static_cast<long long>(watchdog.worst().count()));
    std::printf("peak %.1f\n", peakResidentMiB());
    world.stop();
    store.flush();
    std::printf("file %lld\n", static_cast<long long>(QFileInfo(path).size()));
    std::fflush(stdout);
    return 0;
}

// Starts on the file a take left, to the first painted frame.
int runStart(const QString& path) {
    UserAgent::init();
    QElapsedTimer clock;
    clock.start();
    JsonFileSettingsStore store(path);
    AppWorld world;
    world.clientSettings = &store;
    world.storeSession();
    store.setString(u"tavrik.account.server_url"_s, world.world.baseUrl());
    TavrikApp& app = world.start(QSize(1280, 800));
    bool painted = false;
    class FirstFrame : public QObject {
    public:
        explicit FirstFrame(bool& painted)
            : _painted(painted) {}

    protected:
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                _painted = true;
            }
            return false;
        }

    private:
        bool& _painted;
    } frame(painted);
    app.window().installEventFilter(&frame);
    app.window().update();
    if (!spinUntil([&] { return painted; }, kWaitLimit)) {
        fail("the window was never painted");
    }
    std::printf("start %.1f\n", double(clock.nsecsElapsed()) / 1e6);
    std::printf("peak %.1f\n", peakResidentMiB());
    std::fflush(stdout);
    app.window().removeEventFilter(&frame);
    world.stop();
    return 0;
}

// The figures a child printed, one "name value" a line.
std::map<QByteArray, QByteArray> child(const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), arguments);
    if (!process.waitForFinished(int(std::chrono::milliseconds(kWaitLimit).count()) * 2) ||
        process.exitCode() != 0) {
        fail("a child run failed");
    }
    std::map<QByteArray, QByteArray> figures;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (space > 0) {
            figures[line.left(space)] = line.mid(space + 1).trimmed();
        }
    }
    return figures;
}

struct Run {
    std::map<QByteArray, QByteArray> take;
    std::map<QByteArray, QByteArray> start;
};

// `key`: its length in characters, 0 for the ordinary key.
Run measure(int key) {
    QTemporaryDir folder;
    const QString path = folder.filePath(u"settings.json"_s);
    Run run;
    run.take = child({u"--take"_s, path, QString::number(key)});
    run.start = child({u"--start"_s, path});
    return run;
}

double number(const std::map<QByteArray, QByteArray>& figures, const char* name) {
    const auto found = figures.find(name);
    return found == figures.end() ? -1 : found->second.toDouble();
}

void print(const char* name, const Run& run) {
    std::printf("%s: servers %d, configuration %s%s%s\n", name, int(number(run.take, "servers")),
                run.take.at("configured").constData(), run.take.at("refused") == "-" ? "" : ", ",
                run.take.at("refused") == "-" ? "" : run.take.at("refused").constData());
    std::printf("  taken in: worst turn %.0f ms, peak resident %.1f MiB\n",
                number(run.take, "worst"), number(run.take, "peak"));
    std::printf("  settings file %.0f bytes\n", number(run.take, "file"));
    std::printf("  next start: first frame after %.0f ms, peak resident %.1f MiB\n",
                number(run.start, "start"), number(run.start, "peak"));
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc >= 4 && QByteArray(argv[1]) == "--take") {
        QApplication application(argc, argv);
        const int keyChars = std::atoi(argv[3]);
        return runTake(QString::fromLocal8Bit(argv[2]),
                       keyChars > 0 ? QByteArray(keyChars, 'k') : kOrdinaryKey);
    }
    if (argc >= 3 && QByteArray(argv[1]) == "--start") {
        QApplication application(argc, argv);
        return runStart(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication application(argc, argv);
    const int keyChars = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const Run ordinary = measure(0);
    const Run longKey = measure(keyChars);
    print("ordinary key", ordinary);
    std::printf("\n");
    print(QByteArray("key of " + QByteArray::number(keyChars) + " characters").constData(),
          longKey);
    std::printf("\nratios, long key to ordinary: worst turn %.2f, settings file %.2f, next start "
                "%.2f\n",
                number(longKey.take, "worst") / std::max(1.0, number(ordinary.take, "worst")),
                number(longKey.take, "file") / std::max(1.0, number(ordinary.take, "file")),
                number(longKey.start, "start") / std::max(1.0, number(ordinary.start, "start")));
    return 0;
}
