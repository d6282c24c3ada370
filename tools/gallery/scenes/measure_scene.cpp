// The measurement screens: the speed test idle, during a run over every server, after a run, with
// a failed measurement, and its history (filled and empty); the usage statistics of the demo
// account, close to the quota, and after a failed fetch.
#include "app/tavrik_app.h"
#include "app_scene.h"
#include "core/async/fire_and_forget.h"
#include "screens/measure/speed_test_screen.h"
#include "screens/measure/stats_screen.h"
#include "screens/shell/main_screen.h"
#include "services/tunnel/tunnel_provider.h"
#include "support/app_world.h"
#include "toolkit/navigator.h"
#include "toolkit/pending_load_view.h"

#include "tavrik_test_control.h"

#include <QWidget>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Measurements short enough that a run over the demo's servers ends while the gallery waits.
SpeedTestScreen::Timing quickTiming() {
    SpeedTestScreen::Timing timing;
    // A reference into timing, so the assignments below change the object that is returned. A copy
    // here would leave the measurement at its defaults.
    SpeedTestSettings& s = timing.measurement;
    s.echoExchanges = 5;
    s.echoPause = 5ms;
    s.downloadStopAfter = 2s;
    s.uploadSendTime = 200ms;
    s.window = 40ms;
    s.nominalPhase = 200ms;
    timing.run.switchCheck = 20ms;
    return timing;
}

// Connects the demo tunnel and tells whether it came up in time. It first waits for at least three
// servers, so that connect has a list to work with and a later run has several to measure. The
// connection is started without being awaited and followed through the tunnel's state.
bool connected(AppSceneContext& scene) {
    TunnelProvider& tunnel = scene.app.tunnel();
    waitInGallery([&] { return tunnel.configs().size() >= 3; });
    fireAndForget(tunnel.connect(), u"gallery connect"_s);
    return waitInGallery([&] { return tunnel.state() == TunnelState::connected; });
}

// Waits for the main screen before showing the test on top of it, since the window may still be
// loading its first page. Scenes that start no run keep the default timing; the others pass
// quickTiming.
SpeedTestScreen* pushSpeedTest(AppSceneContext& scene,
                               SpeedTestScreen::Timing timing = SpeedTestScreen::Timing{}) {
    waitInGallery([&] { return scene.app.window().findChild<MainScreen*>(); });
    auto* screen = new SpeedTestScreen(timing);
    Navigator::of(&scene.app.window())->show(screen);
    waitInGallery([&] { return screen->isVisible(); });
    return screen;
}

StatsScreen* pushStats(AppSceneContext& scene) {
    waitInGallery([&] { return scene.app.window().findChild<MainScreen*>(); });
    auto* screen = new StatsScreen;
    Navigator::of(&scene.app.window())->show(screen);
    // Waits for the loaded content and not just for a visible page, so the picture does not catch
    // the loading state. A scene must therefore install its server replies before calling this.
    waitInGallery([&] { return screen->loadView()->state() == PendingLoadView::State::content; });
    return screen;
}

// Writes four finished measurements into the settings under the service's history key, newest
// first. It must run before the screen is built. One address appears twice, so the list also shows
// repeated runs on the same server.
void storeHistory(AppSceneContext& scene) {
    nlohmann::json list = nlohmann::json::array();
    const char* const hosts[] = {"127.0.0.13", "127.0.0.11", "127.0.0.15", "127.0.0.11"};
    const double downloads[] = {94.6, 71.2, 38.9, 66.0};
    for (int i = 0; i < 4; ++i) {
        // The other figures follow from the download value and the index, so rows differ but stay
        // the same from run to run. For i = 1, 71.2 gives about 92.6, 23.7 and 28.5, then 27.0 and
        // 1.9.
        const SpeedTestSample sample(downloads[i], downloads[i] * 1.3, downloads[i] / 3,
                                     downloads[i] / 2.5, 18.0 + 9 * i, 1.2 + i * 0.7);
        const SpeedTestResult result(
            Clock::WallTime(std::chrono::seconds(1'796'000'000 - i * 86'400 - i * 3'700)),
            QString::fromLatin1(hosts[i]), QString::fromLatin1(hosts[i]) + u":443"_s, sample);
        // Goes through text, so the list holds plain nlohmann::json values whatever type toJson
        // returns.
        list.push_back(nlohmann::json::parse(result.toJson().dump()));
    }
    scene.world.settings.setString(SpeedTestService::kHistoryKey,
                                   QString::fromStdString(list.dump()));
}

const AppSceneRegistration idle({u"speed-test-idle"_s, true,
                                 [](AppSceneContext& scene) { pushSpeedTest(scene); }});

// Mid-run over every server: three results ranked, the fourth server downloading.
const AppSceneRegistration running({u"speed-test-running"_s, true, [](AppSceneContext& scene) {
                                        connected(scene);
                                        // Longer than the 150 used by the scenes that wait for the
                                        // end, which gives the poll below more time to catch the
                                        // fourth server in its download phase.
                                        scene.world.engine.engine().setMeasurementDuration(400);
                                        SpeedTestScreen* screen =
                                            pushSpeedTest(scene, quickTiming());
                                        screen->_runTest(true);
                                        waitInGallery(
                                            [&] {
                                                // All three conditions are needed: the position
                                                // picks the fourth server, the phase rules out the
                                                // steps around its download, and the count makes
                                                // sure that the three earlier results are already in
                                                // the ranking.
                                                return screen->run()->position() == 4 &&
                                                       screen->run()->phase() ==
                                                           SpeedTestPhase::download &&
                                                       screen->run()->results().size() == 3;
                                            },
                                            30000);
                                        // Freeze the picture: the bar and value stay as they are.
                                        waitInGallery([] { return false; }, 150);
                                    }});

const AppSceneRegistration results({u"speed-test-results"_s, true, [](AppSceneContext& scene) {
                                        connected(scene);
                                        scene.world.engine.engine().setMeasurementDuration(150);
                                        SpeedTestScreen* screen =
                                            pushSpeedTest(scene, quickTiming());
                                        screen->_runTest(true);
                                        waitInGallery(
                                            [&] {
                                                // A run that has not begun is not running either, so
                                                // the phase must also be done before the picture is
                                                // taken. The limit is twice that of the scene above,
                                                // because every server has to finish.
                                                return !screen->run()->isRunning() &&
                                                       screen->run()->phase() ==
                                                           SpeedTestPhase::done;
                                            },
                                            60000);
                                    }});

// A measurement that fails: its error in place of the figures, ranked last.
const AppSceneRegistration
    failed({u"speed-test-error"_s, true, [](AppSceneContext& scene) {
                connected(scene);
                scene.world.engine.engine().setMeasurementDuration(150);
                // Set after the connection is up and before the run starts, so that the fault
                // meets the measurement and not the connecting.
                scene.world.engine.engine().setSocksFault(TAVRIK_SOCKS_REFUSE_NO_AUTH);
                SpeedTestScreen* screen = pushSpeedTest(scene, quickTiming());
                // False here, where the scenes over every server pass true: one failed result is
                // enough for this picture.
                screen->_runTest(false);
                waitInGallery([&] {
                    // The stored result shows that the run has taken place; not running alone
                    // would already be true before it began.
                    return !screen->run()->results().isEmpty() && !screen->run()->isRunning();
                });
            }});

const AppSceneRegistration history({u"speed-test-history"_s, true, [](AppSceneContext& scene) {
                                        storeHistory(scene);
                                        // Tab 1 is the history. The entries were stored before the
                                        // screen was created.
                                        pushSpeedTest(scene)->setCurrentTab(1);
                                    }});

const AppSceneRegistration
    historyEmpty({u"speed-test-history-empty"_s, true,
                  [](AppSceneContext& scene) { pushSpeedTest(scene)->setCurrentTab(1); }});

const AppSceneRegistration stats({u"stats"_s, true,
                                  [](AppSceneContext& scene) { pushStats(scene); }});

// 9.3 of 10 GB used on a plan with a quota.
const AppSceneRegistration
    statsWarning({u"stats-quota-warning"_s, true, [](AppSceneContext& scene) {
                      // Binary gigabytes in 64 bits; the products below do not fit in 32.
                      // Multiplying before dividing keeps the fraction: gb * 93 / 10 is
                      // 9,985,798,963 and gb * 7 / 10 is 751,619,276, together one byte short of
                      // 10 GB through rounding down.
                      const qint64 gb = 1'073'741'824;
                      // Starts from the demo's own seven-day report, so the fields not replaced
                      // below keep consistent values.
                      nlohmann::json report = scene.world.world.usage(u"7d"_s);
                      report["total_bytes"] = gb * 93 / 10;
                      report["quota_remaining"] = gb * 7 / 10;
                      report["plan"] = "basic";
                      scene.world.world.server().on("GET", "/v1/me/usage",
                                                    FakeResponse::json(200, report));
                      pushStats(scene);
                  }});

// Both reads failed: the screen reads as an account without traffic.
const AppSceneRegistration
    statsEmpty({u"stats-empty"_s, true, [](AppSceneContext& scene) {
                    FakeControlPlane& server = scene.world.world.server();
                    // Both replies are in place before the page loads. The failures still have to
                    // end in the content state, as pushStats waits for it.
                    server.on("GET", "/v1/me/usage", FakeResponse::json(500, {}));
                    server.on("GET", "/v1/me/usage/by-node", FakeResponse::json(500, {}));
                    pushStats(scene);
                }});

} // namespace
