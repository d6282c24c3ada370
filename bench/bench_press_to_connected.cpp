// From a press of the power button to the first painted frame of the window that shows
// "Connected", against the moment the engine's start returned, in one run: the whole window on
// the demo world's control plane and the stand-in engine, whose start returns at once (a SOCKS
// listener on loopback). A frame is one delivery of the window's update request, painting and
// flushing what changed; it shows the state when the Connect tab's status line painted the
// connected text in it. Each round presses again to disconnect and waits for the disconnected
// frame. Offscreen unless QT_QPA_PLATFORM says otherwise.
//
// Per round: press to the engine's return (the engine's own work, for scale) and the engine's
// return to the end of the connected frame (what the client adds). The goal for the latter is at
// most one frame (the screen's refresh interval) plus 16 ms.
//
//   build/bench/bench_press_to_connected [rounds, default 30]

#include "app/tavrik_app.h"
#include "l10n/app_localizations.h"
#include "screens/connect/power_button.h"
#include "screens/shell/main_screen.h"
#include "services/tunnel/tunnel_provider.h"
#include "support/app_world.h"
#include "support/run_task.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int kWaitLimitMs = 20000;

double ms(Steady::duration span) {
    return std::chrono::duration<double, std::milli>(span).count();
}

// Notes the end of every frame of `window` in which `status` painted `text`.
class FrameWatch : public QObject {
public:
    FrameWatch(QWidget& window, QLabel& status)
        : _window(window)
        , _status(status) {
        qApp->installEventFilter(this);
    }
    ~FrameWatch() override { qApp->removeEventFilter(this); }

    // From now on, the first frame that paints `text`.
    void expect(const QString& text) {
        _text = text;
        _painted = false;
        _frameEnd.reset();
    }
    const std::optional<Steady::time_point>& frameEnd() const { return _frameEnd; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched == &_status && _status.text() == _text) {
            _painted = true;
        }
        const bool frame = event->type() == QEvent::UpdateRequest &&
                           (watched == &_window || watched == _window.windowHandle());
        if (!frame || event == _delivering) {
            return false;
        }
        // Delivered here, so that its end is seen.
        _delivering = event;
        QCoreApplication::sendEvent(watched, event);
        _delivering = nullptr;
        if (_painted && !_frameEnd) {
            _frameEnd = Steady::now();
        }
        return true;
    }

private:
    QWidget& _window;
    QLabel& _status;
    QString _text;
    bool _painted = false;
    std::optional<Steady::time_point> _frameEnd;
    QEvent* _delivering = nullptr;
};

struct Stats {
    double median;
    double worst;
};

Stats statsOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.back()};
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "bench_press_to_connected: %s\n", what);
    std::exit(1);
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;

    AppWorld world;
    // The product's periods for what runs once connected.
    world.tunnelTiming.statsPeriod = std::chrono::seconds(1);
    world.tunnelTiming.monitorPeriod = std::chrono::seconds(5);
    world.storeSession();
    TavrikApp& app = world.start(QSize(1280, 800));
    if (!world.waitLoaded()) {
        fail("the client did not load");
    }
    TunnelProvider& tunnel = app.tunnel();
    QWidget& window = app.window();
    if (!spinUntil([&] { return !tunnel.configs().empty(); },
                   std::chrono::milliseconds(kWaitLimitMs))) {
        fail("no servers");
    }
    auto* power = window.findChild<PowerButton*>(u"power-button"_s);
    auto* status = window.findChild<QLabel*>(u"connect-status"_s);
    const AppLocalizations* t = AppLocalizations::of(&window);
    if (!power || !status || !t) {
        fail("no Connect tab");
    }
    QTest::qWait(500);
    StandInEngine& engine = world.engine.engine();
    FrameWatch watch(window, *status);

    std::vector<double> engineWork;
    std::vector<double> added;
    for (int round = 0; round < rounds; ++round) {
        watch.expect(t->connected());
        const Steady::time_point pressed = Steady::now();
        QTest::mouseClick(power->button(), Qt::LeftButton, {}, power->button()->rect().center());
        if (!spinUntil([&] { return watch.frameEnd().has_value(); },
                       std::chrono::milliseconds(kWaitLimitMs))) {
            fail("no connected frame");
        }
        const std::optional<Steady::time_point> returned =
            engine.lastReturn("TavrikStartDesktopVPN");
        if (!returned || *returned < pressed) {
            fail("the engine's start did not return");
        }
        engineWork.push_back(ms(*returned - pressed));
        added.push_back(ms(*watch.frameEnd() - *returned));

        watch.expect(t->notConnected());
        QTest::mouseClick(power->button(), Qt::LeftButton, {}, power->button()->rect().center());
        if (!spinUntil(
                [&] {
                    return tunnel.state() == TunnelState::disconnected &&
                           watch.frameEnd().has_value();
                },
                std::chrono::milliseconds(kWaitLimitMs))) {
            fail("no disconnected frame");
        }
        QTest::qWait(50);
    }

    const qreal refresh = window.screen() ? window.screen()->refreshRate() : 60;
    const double frame = 1000.0 / (refresh > 0 ? refresh : 60);
    const Stats work = statsOf(engineWork);
    const Stats client = statsOf(added);
    std::printf("%d rounds; frame %.1f ms (%.0f Hz)\n", rounds, frame, refresh);
    std::printf("press to the engine's return          median %7.2f ms  worst %7.2f ms\n",
                work.median, work.worst);
    std::printf("engine's return to the connected frame median %7.2f ms  worst %7.2f ms  "
                "(goal at most %.1f ms)\n",
                client.median, client.worst, frame + 16);
    world.stop();
    return client.worst <= frame + 16 ? 0 : 1;
}
