// The client's start-up and idle memory against a bare Qt Widgets window started the same way,
// measured in one run:
//   - start-up: from starting the process to the first painted frame of its window (the gate's
//     first frame for the client), median of several starts;
//   - memory: resident size once the window is shown and idle (the client signed in on the demo
//     world, with the main screen shown), median of several starts.
// Offscreen, so no display is needed.
//
//   build/bench/bench_shell [starts, default 7]

#include "app/auth_gate.h"
#include "core/async/fire_and_forget.h"
#include "core/async/with_timeout.h"
#include "screens/shell/main_screen.h"
#include "services/engine/tavrik_bridge.h"
#include "services/engine/tavrik_ffi.h"
#include "services/http/user_agent.h"
#include "support/app_world.h"
#include "toolkit/app_fonts.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Tells the parent when the first frame of `window` has been painted, then (for a start-up
// run) ends the process.
class FirstFrame : public QObject {
public:
    FirstFrame(QWidget& window, bool quit)
        : _quit(quit) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !_seen) {
            _seen = true;
            std::printf("frame\n");
            std::fflush(stdout);
            if (_quit) {
                QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
            }
        }
        return false;
    }

private:
    bool _quit;
    bool _seen = false;
};

long residentKiB() {
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return -1;
}

// Waits a while with the window shown and idle, then prints the resident size.
void reportMemoryLater() {
    QTimer::singleShot(3000, qApp, [] {
        std::printf("rss %ld\n", residentKiB());
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
}

int runBare(bool memory) {
    QWidget window;
    window.resize(1100, 760);
    FirstFrame frame(window, !memory);
    window.show();
    if (memory) {
        reportMemoryLater();
    }
    return QApplication::exec();
}

int runClient(bool memory) {
    // The client's own start-up steps, then its root on the demo world.
    loadApplicationFonts();
    UserAgent::init();
    AppWorld world;
    TavrikFFI::init();
    if (memory) {
        world.storeSession();
    }
    std::unique_ptr<FirstFrame> frame;
    auto start = [&]() -> QCoro::Task<> {
        co_await withTimeout(TavrikBridge::recoverNetworking(), std::chrono::seconds(10));
        TavrikApp& app = world.start(QSize(1100, 760));
        frame = std::make_unique<FirstFrame>(app.window(), !memory);
        app.window().update();
        if (memory) {
            // Idle from the moment the main screen is up.
            QTimer* poll = new QTimer(&app.window());
            QObject::connect(poll, &QTimer::timeout, poll, [&app, poll] {
                if (app.window().findChild<MainScreen*>()) {
                    poll->stop();
                    reportMemoryLater();
                }
            });
            poll->start(20);
        }
    };
    fireAndForget(start(), u"bench start"_s);
    return QApplication::exec();
}

struct Figures {
    std::vector<double> startMs;
    std::vector<double> rssKiB;
};

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One child run: the time to its "frame" line, or its "rss" figure.
std::optional<double> child(const QString& mode) {
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    process.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    process.start(QCoreApplication::applicationFilePath(), {u"--child"_s, mode});
    std::optional<double> frameMs;
    std::optional<double> rss;
    QByteArray pending;
    while (process.state() != QProcess::NotRunning || process.bytesAvailable()) {
        process.waitForReadyRead(20);
        pending += process.readAllStandardOutput();
        while (pending.contains('\n')) {
            const qsizetype end = pending.indexOf('\n');
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (line == "frame" && !frameMs) {
                frameMs = clock.nsecsElapsed() / 1e6;
            } else if (line.startsWith("rss ")) {
                rss = line.mid(4).toDouble();
            }
        }
        if (clock.elapsed() > 60000) {
            process.kill();
            break;
        }
    }
    process.waitForFinished();
    return mode.endsWith(u"memory"_s) ? rss : frameMs;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc >= 3 && QByteArray(argv[1]) == "--child") {
        QApplication app(argc, argv);
        const QByteArray mode = argv[2];
        if (mode.startsWith("bare")) {
            return runBare(mode.endsWith("memory"));
        }
        return runClient(mode.endsWith("memory"));
    }
    QCoreApplication app(argc, argv);
    const int starts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    Figures bare;
    Figures client;
    for (int i = 0; i < starts; ++i) {
        if (auto value = child(u"bare-frame"_s)) {
            bare.startMs.push_back(*value);
        }
        if (auto value = child(u"client-frame"_s)) {
            client.startMs.push_back(*value);
        }
        if (auto value = child(u"bare-memory"_s)) {
            bare.rssKiB.push_back(*value);
        }
        if (auto value = child(u"client-memory"_s)) {
            client.rssKiB.push_back(*value);
        }
    }
    const double bareStart = median(bare.startMs);
    const double clientStart = median(client.startMs);
    const double bareRss = median(bare.rssKiB) / 1024.0;
    const double clientRss = median(client.rssKiB) / 1024.0;
    std::printf("starts: %d\n", starts);
    std::printf("first frame: bare window %.1f ms, client %.1f ms, ratio %.2f\n", bareStart,
                clientStart, bareStart > 0 ? clientStart / bareStart : 0.0);
    std::printf("resident idle: bare window %.1f MiB, client (main screen) %.1f MiB, ratio %.2f\n",
                bareRss, clientRss, bareRss > 0 ? clientRss / bareRss : 0.0);
    return 0;
}
