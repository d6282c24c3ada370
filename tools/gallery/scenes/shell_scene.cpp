// The shell: the gate's first screens, and the main window on each tab (the status strip over
// Routes while a connection starts, the unread badge on Account).
#include "app/auth_gate.h"
#include "app/tavrik_app.h"
#include "app_scene.h"
#include "core/async/fire_and_forget.h"
#include "screens/shell/main_screen.h"
#include "support/app_world.h"

#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

// Drives the running app into one state per scene, each registered through a namespace-scope
// constant as a name, a flag and a lambda. A lambda prepares the fake world where it needs to,
// picks a tab through onTab, and, where the tunnel is involved, starts a connection and waits for
// the state to show. onTab relies on mainScreen, which waits until the main screen exists and is
// visible and returns the last pointer found, null if there was none.
MainScreen* mainScreen(AppSceneContext& scene) {
    MainScreen* main = nullptr;
    waitInGallery([&] {
        main = scene.app.window().findChild<MainScreen*>();
        return main && main->isVisible();
    });
    return main;
}

// Does nothing when no main screen was found, so a scene that goes on to use the tunnel or the
// engine can't count on the tab having changed.
void onTab(AppSceneContext& scene, int tab) {
    if (MainScreen* main = mainScreen(scene)) {
        main->_onSelectTab(tab);
    }
}

const AppSceneRegistration signedOut({u"shell-signed-out"_s, false, [](AppSceneContext& scene) {
                                          // Waits on the gate rather than on mainScreen, since
                                          // this scene stays at login. Its flag is false, while
                                          // the scenes that need the main screen pass true.
                                          waitInGallery([&] {
                                              return scene.app.gate().shown() ==
                                                     AuthGate::Shown::login;
                                          });
                                      }});

const AppSceneRegistration connectTab({u"shell-main-connect"_s, true, [](AppSceneContext& scene) {
                                           onTab(scene, MainScreen::connectTab);
                                       }});

const AppSceneRegistration
    routesConnecting({u"shell-main-routes-connecting"_s, true, [](AppSceneContext& scene) {
                          onTab(scene, MainScreen::routesTab);
                          TunnelProvider& tunnel = scene.app.tunnel();
                          // The configs must have arrived before connect() is called, so the
                          // connection has something to start with.
                          waitInGallery([&] { return !tunnel.configs().empty(); });
                          // Set before connect(), so the engine's start call is held back and the
                          // tunnel is still connecting when the wait below looks for it.
                          scene.world.engine.engine().setDelay("TavrikStartDesktopVPN", 60000);
                          // Not awaited: the scene has to carry on while the connection is still
                          // under way.
                          fireAndForget(tunnel.connect(), u"gallery connect"_s);
                          waitInGallery([&] { return tunnel.state() == TunnelState::connecting; });
                      }});

const AppSceneRegistration accountBadge({u"shell-main-account"_s, true, [](AppSceneContext& scene) {
                                             scene.world.world.setUnreadCount(3);
                                             onTab(scene, MainScreen::accountTab);
                                         }});

// More unread replies than the badge counts: "999+", clear of the tab's label.
const AppSceneRegistration manyUnread({u"shell-main-many-unread"_s, true,
                                       [](AppSceneContext& scene) {
                                           scene.world.world.setUnreadCount(1200);
                                           onTab(scene, MainScreen::settingsTab);
                                       }});

const AppSceneRegistration
    settingsError({u"shell-main-settings-error"_s, true, [](AppSceneContext& scene) {
                       onTab(scene, MainScreen::settingsTab);
                       TunnelProvider& tunnel = scene.app.tunnel();
                       waitInGallery([&] { return !tunnel.configs().empty(); });
                       // Queued ahead of connect(), so the start call is answered with this error
                       // and the tunnel moves to the error state awaited below.
                       scene.world.engine.engine().queueResult("TavrikStartDesktopVPN",
                                                               "no_network_permission");
                       fireAndForget(tunnel.connect(), u"gallery connect"_s);
                       waitInGallery([&] { return tunnel.state() == TunnelState::error; });
                   }});

} // namespace
