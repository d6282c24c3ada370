#include "core/async/fire_and_forget.h"
#include "core/client_log.h"
#include "platform/app_lifecycle.h"
#include "platform/app_paths.h"
#include "platform/host_runner.h"
#include "platform/method_channel.h"
#include "services/engine/tavrik_bridge.h"
#include "services/engine/tavrik_ffi.h"
#include "services/http/user_agent.h"
#include "toolkit/app_fonts.h"

#include <QApplication>
#include <QMainWindow>

#include <memory>

namespace {

// The steps that need the event loop: network state left behind by an earlier run is repaired
// before the first window can start a connection.
QCoro::Task<> startUp(std::unique_ptr<QMainWindow>& window) {
    co_await TavrikBridge::recoverNetworking();

    // The root view is not built yet: a plain window stands in for it.
    window = std::make_unique<QMainWindow>();
    window->setWindowTitle(QStringLiteral("Tavrik"));
    window->resize(1000, 700);
    window->show();
}

} // namespace

int main(int argc, char* argv[]) {
    // 1. The toolkit first: everything below relies on its event loop and standard folders.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tavrik"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tavrik"));
    QApplication::setOrganizationName(QStringLiteral("tavrik"));
    AppPaths::routeClientLog();
    loadApplicationFonts();

    // 2. The user agent, before anything can send a request.
    UserAgent::init();

    AppLifecycle::instance().attachTo(app);
    HostRunner runner(app, MethodChannel::system());

    // 3. The engine library, once; the client starts without it too.
    TavrikFFI::init();

    // 4. and 5. Network repair, awaited, then the window.
    std::unique_ptr<QMainWindow> window;
    fireAndForget(startUp(window), QStringLiteral("start-up"));

    const int code = app.exec();
    clientLogDrain();
    return code;
}
