// The Connect tab in each state of the tunnel, with the banners the demo world brings (an
// announcement and an update) and the kill-switch banners, and without any banner.
#include "app/tavrik_app.h"
#include "app_scene.h"
#include "core/async/fire_and_forget.h"
#include "screens/connect/banners/banner_dismissals.h"
#include "screens/connect/connect_screen.h"
#include "screens/shell/main_screen.h"
#include "services/announcements/announcement_provider.h"
#include "services/tunnel/tunnel_provider.h"
#include "services/update/update_provider.h"
#include "support/app_world.h"
#include "toolkit/providers.h"

#include <QVariantAnimation>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Drives the tunnel of a loaded app into the state a scene is to show, with the fake engine giving
// the answers. The scenes pass through ready(), which waits for the servers and the banners; those
// that connect then prepare the engine's answer, start connect() without awaiting it and poll the
// TunnelProvider until the wanted state is reached. The answer has to be prepared before
// connect(), or the attempt would run against the engine's usual one. Changes to the announcements
// reach the client only through an explicit refresh().
MainScreen* mainScreen(AppSceneContext& scene) {
    MainScreen* main = nullptr;
    waitInGallery([&] {
        main = scene.app.window().findChild<MainScreen*>();
        return main && main->isVisible();
    });
    return main;
}

// The demo world's servers are in the list, and its banners have arrived.
TunnelProvider& ready(AppSceneContext& scene, bool banners = true) {
    TunnelProvider& tunnel = scene.app.tunnel();
    // Called for its wait alone; the pointer is not needed here.
    mainScreen(scene);
    waitInGallery([&] { return !tunnel.configs().empty(); });
    if (banners) {
        Providers& providers = scene.app.providers();
        // Both have to be there: with only one of them awaited, the other could be missing from
        // some pictures and present in others.
        waitInGallery([&] {
            return providers.get<AnnouncementProvider>().top().has_value() &&
                   providers.get<UpdateProvider>().bannerInfo().has_value();
        });
    }
    return tunnel;
}

// Connected on another tab, then back: the Connect tab opens on the full mark.
void connectedOnArrival(AppSceneContext& scene, const QByteArray& frame) {
    TunnelProvider& tunnel = ready(scene);
    MainScreen* main = mainScreen(scene);
    // Leaves the Connect tab before the tunnel starts, so that coming back to it finds the
    // connection already made.
    main->_onSelectTab(MainScreen::routesTab);
    // Set before connect(), so the first statistics read already carry this frame.
    scene.world.engine.engine().setResult("TavrikGetStats", frame);
    fireAndForget(tunnel.connect(), u"gallery connect"_s);
    // The state alone is not enough: the statistics are a separate value and may follow it.
    waitInGallery([&] { return tunnel.state() == TunnelState::connected && tunnel.stats(); });
    // Moved on after the connection is up, so the time counts towards its age: 7200 + 1020 + 43 =
    // 8263 s, or 2:17:43.
    scene.world.clock.advance(std::chrono::seconds(2 * 3600 + 17 * 60 + 43));
    main->_onSelectTab(MainScreen::connectTab);
    waitInGallery([&] {
        auto* screen = scene.app.window().findChild<ConnectScreen*>();
        return screen && screen->isVisible();
    });
    // In the narrow pager the screen was there all along and fills its mark as it connects:
    // drawn once the fill and the bloom are over.
    waitInGallery([&] {
        // Collected again on each poll, since animations can be created or deleted while the
        // window runs.
        const QList<QVariantAnimation*> animations =
            scene.app.window().findChildren<QVariantAnimation*>();
        // Only the two named animations count, so another one that keeps running cannot hold up
        // the wait. With neither present the condition is true at once.
        return std::none_of(animations.begin(), animations.end(), [](QVariantAnimation* a) {
            return (a->objectName() == u"progress-animation"_s ||
                    a->objectName() == u"bloom-animation"_s) &&
                   a->state() == QAbstractAnimation::Running;
        });
    });
}

const AppSceneRegistration disconnected({u"connect-disconnected"_s, true,
                                         [](AppSceneContext& scene) { ready(scene); }});

const AppSceneRegistration
    withoutBanners({u"connect-no-banners"_s, true, [](AppSceneContext& scene) {
                        // The banners are awaited although they are to go: one that arrived after
                        // the removal would be back in the picture.
                        ready(scene);
                        scene.world.world.setAnnouncements(nlohmann::json::array());
                        auto& providers = scene.app.providers();
                        auto& announcements = providers.get<AnnouncementProvider>();
                        fireAndForget(announcements.refresh(), u"gallery refresh"_s);
                        // The client keeps its old announcement until the refresh has brought the
                        // empty list.
                        waitInGallery([&] { return !announcements.top().has_value(); });
                        // The update is not taken out of the world; its banner is dismissed on the
                        // client instead.
                        providers.get<BannerDismissals>().dismiss(BannerDismissals::kUpdate);
                    }});

const AppSceneRegistration
    connecting({u"connect-connecting"_s, true, [](AppSceneContext& scene) {
                    TunnelProvider& tunnel = ready(scene);
                    // Holds the engine's start call back for 60000, so the tunnel stays in the
                    // connecting state while the picture is taken.
                    scene.world.engine.engine().setDelay("TavrikStartDesktopVPN", 60000);
                    fireAndForget(tunnel.connect(), u"gallery connect"_s);
                    waitInGallery([&] { return tunnel.state() == TunnelState::connecting; });
                    // Drawn well inside the test world's shortened start time-out.
                    waitInGallery([] { return false; }, 300);
                }});

const AppSceneRegistration
    connected({u"connect-connected"_s, true, [](AppSceneContext& scene) {
                   // The pieces join into one JSON text. The sent bytes are about 46 MiB and the
                   // received ones 1.2 GiB, so the two counters differ in scale.
                   connectedOnArrival(scene, R"({"connected":true,"conn_state":"connected",)"
                                             R"("bytes_up":48213504,"bytes_down":1288490189,)"
                                             R"("transport":"tls"})");
               }});

const AppSceneRegistration
    error({u"connect-error"_s, true, [](AppSceneContext& scene) {
               TunnelProvider& tunnel = ready(scene);
               // On, with the tunnel down: the banner that says traffic is blocked.
               fireAndForget(tunnel.setKillSwitch(true), u"gallery kill switch"_s);
               // The switch has to be on before the attempt fails, because the banner needs both
               // at once.
               waitInGallery([&] { return tunnel.killSwitch(); });
               // Queued before connect(), so that this attempt gets it. The long text also shows
               // how the screen lays out a lengthy error.
               scene.world.engine.engine().queueResult(
                   "TavrikStartDesktopVPN", "TLS handshake failed: the server closed the "
                                            "connection after the client hello "
                                            "(handshake_failure)");
               fireAndForget(tunnel.connect(), u"gallery connect"_s);
               waitInGallery([&] { return tunnel.state() == TunnelState::error; });
           }});

const AppSceneRegistration
    unarmed({u"connect-kill-switch-unarmed"_s, true, [](AppSceneContext& scene) {
                 // The tunnel is up and the kill switch is on but not armed, with the reason given
                 // in the frame. The last piece needs the json delimiter: its text contains a
                 // closing bracket followed by a quote, which would end a plain raw string too
                 // early. The counters are small here, 5 KiB sent and about 0.7 MiB received.
                 connectedOnArrival(
                     scene, R"({"connected":true,"conn_state":"connected",)"
                            R"("bytes_up":5120,"bytes_down":734003,"kill_switch":true,)"
                            R"("kill_switch_armed":false,)"
                            R"json("kill_switch_error":"WFP: access denied (0x80070005)"})json");
             }});

// Each look of an announcement, the last one with a call to action.
void announcementScene(AppSceneContext& scene, const char* style, bool cta) {
    nlohmann::json entry = {{"id", "gallery"},
                            {"style", style},
                            {"title", "Faster servers in Frankfurt"},
                            {"body", "We doubled the capacity of our German exits this week."},
                            {"dismissible", true}};
    // Without a call to action the two keys are left out altogether, not sent empty.
    if (cta) {
        entry["cta_url"] = "https://tavrik.test/news";
        entry["cta_label"] = "Read more";
    }
    // Replaces the demo world's list with this single entry.
    scene.world.world.setAnnouncements(nlohmann::json::array({entry}));
    ready(scene);
    auto& announcements = scene.app.providers().get<AnnouncementProvider>();
    fireAndForget(announcements.refresh(), u"gallery refresh"_s);
    // Waits for this entry's id, since the demo world's own announcement may already be on top and
    // would satisfy a mere check for presence. The first half guards the second, which reads the
    // value.
    waitInGallery([&] { return announcements.top() && announcements.top()->id == u"gallery"_s; });
}

const AppSceneRegistration
    success({u"connect-announcement-success"_s, true,
             [](AppSceneContext& scene) { announcementScene(scene, "success", false); }});

const AppSceneRegistration
    warning({u"connect-announcement-warning"_s, true,
             [](AppSceneContext& scene) { announcementScene(scene, "warning", true); }});

} // namespace
