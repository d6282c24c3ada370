#include "platform/app_lifecycle.h"
#include "platform/host_runner.h"
#include "platform/method_channel.h"
#include "services/client_log.h"
#include "services/http/user_agent.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    // 1. The toolkit first: everything below relies on its event loop and standard folders.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tavrik"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tavrik"));
    QApplication::setOrganizationName(QStringLiteral("tavrik"));

    // 2. The user agent, before anything can send a request.
    UserAgent::init();

    AppLifecycle::instance().attachTo(app);
    HostRunner runner(app, MethodChannel::system());

    // The root view is not built yet: a plain window stands in for it.
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tavrik"));
    window.resize(1000, 700);
    window.show();

    const int code = app.exec();
    clientLogDrain();
    return code;
}
