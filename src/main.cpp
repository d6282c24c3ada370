#include "app/tavrik_app.h"
#include "core/async/fire_and_forget.h"
#include "core/async/with_timeout.h"
#include "core/client_log.h"
#include "core/clock.h"
#include "core/tagged_log.h"
#include "platform/app_lifecycle.h"
#include "platform/app_paths.h"
#include "platform/desktop_url_opener.h"
#include "platform/host_runner.h"
#include "platform/local_auth.h"
#include "platform/method_channel.h"
#include "platform/motion_setting.h"
#include "platform/platform_palette.h"
#include "platform/secret_store.h"
#include "platform/session_end.h"
#include "platform/settings_store.h"
#include "platform/system_theme_registry.h"
#include "screens/sign_in/login_screen.h"
#include "services/account/account_provider.h"
#include "services/account/device_id_service.h"
#include "services/engine/tavrik_bridge.h"
#include "services/engine/tavrik_ffi.h"
#include "services/http/user_agent.h"
#include "services/tunnel/system_event_service.h"
#include "toolkit/app_fonts.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QWidget>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A hung engine must not leave the user without a window: the repair gets this long, then the
// start goes on (the repair itself keeps running).
constexpr std::chrono::seconds kNetworkRepairLimit{10};

const TaggedLog startupLog(u"[startup] "_s);

// The process-wide services the root is built from, alive until the event loop ends.
struct Platform {
    std::unique_ptr<SettingsStore> settings =
        JsonFileSettingsStore::openDefault(TavrikApp::expendableSettings());
    KeychainSecretStore secrets;
    std::unique_ptr<LocalAuth> localAuth = LocalAuth::createDefault();
    QNetworkAccessManager network;
    SystemThemeRegistry themeRegistry;
    std::unique_ptr<MotionSetting> motion = MotionSetting::createSystem();
    DesktopUrlOpener urlOpener;
};

// The steps that need the event loop: network state left behind by an earlier run is repaired
// (for at most kNetworkRepairLimit) before the first window can start a connection.
QCoro::Task<> startUp(Platform& platform, QString controlPlane, std::unique_ptr<TavrikApp>& app) {
    try {
        co_await withTimeout(TavrikBridge::recoverNetworking(), kNetworkRepairLimit);
    } catch (const TimeoutError&) {
        startupLog.line(u"network repair did not finish in %1 s; starting without it"_s,
                        QString::number(kNetworkRepairLimit.count()));
    }

    AppEnvironment environment{
        .settings = *platform.settings,
        .secrets = platform.secrets,
        .clock = Clock::system(),
        .lifecycle = AppLifecycle::instance(),
        .systemEvents = SystemEventService::instance(),
        .network = platform.network,
        .localAuth = *platform.localAuth,
        .deviceIds = DeviceIdService::instance(),
        .windowChannel = MethodChannel::window(),
        .themeReader = [&platform] { return platform.themeRegistry.readAppsUseLightTheme(); },
        .urlOpener = platform.urlOpener,
        .fronts = LoginScreen::serverFrontsList(),
        .defaultBaseUrl =
            controlPlane.isEmpty() ? AccountProvider::buildDefaultBaseUrl() : controlPlane,
        .systemLanguages = QLocale::system().uiLanguages(),
        .motion = platform.motion.get(),
    };
    app = std::make_unique<TavrikApp>(std::move(environment));
    app->window().show();
}

} // namespace

int main(int argc, char* argv[]) {
    // 1. The toolkit first: everything below relies on its event loop and standard folders.
    QApplication application(argc, argv);
    // Before any theme replaces it: the mode "system" falls back on it.
    PlatformPalette::keep();
    QApplication::setApplicationName(u"tavrik"_s);
    QApplication::setApplicationDisplayName(u"Tavrik"_s);
    QApplication::setOrganizationName(u"tavrik"_s);
    AppPaths::routeClientLog();
    loadApplicationFonts();

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption controlPlane(
        u"control-plane"_s,
        u"Control-plane base address to use in place of the build's (https, or http on this "
        "computer)."_s,
        u"address"_s);
    parser.addOption(controlPlane);
    parser.process(application);

    // 2. The user agent, before anything can send a request.
    UserAgent::init();

    AppLifecycle::instance().attachTo(application);
    HostRunner runner(application, MethodChannel::system());

    // 3. The engine library, once; the client starts without it too.
    TavrikFFI::init();

    // 4. and 5. Network repair, awaited, then the root view.
    Platform platform;
    std::unique_ptr<TavrikApp> app;
    fireAndForget(startUp(platform, parser.value(controlPlane), app), u"start-up"_s);

    // Settings and secrets changed in the last moments are kept when the session ends (a logout's
    // SIGTERM, Windows' end-session messages) and at every quit.
    SessionEnd sessionEnd(application, *platform.settings, platform.secrets);
    const int code = QApplication::exec();
    app.reset();
    // Probes still queued behind hung ones would otherwise open the engine again while the
    // process ends, after the binding is gone.
    TavrikBridge::dropQueuedProbes();
    platform.settings->flush();
    clientLogDrain();
    return code;
}
