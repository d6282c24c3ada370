/*
 * Reports activation, sleep and wake by calling the channel's deliver directly, so the handler
 * runs inside the event that caused the call and its answer is ignored. A notice that arrives
 * while no handler is installed is lost, not queued. Activation comes from Qt on every platform,
 * while the source of sleep and wake is chosen at compile time.
 */
#include "platform/host_runner.h"

#include "core/tagged_log.h"
#include "platform/method_channel.h"

#include <QAbstractNativeEventFilter>
#include <QDBusConnection>
#include <QGuiApplication>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace Qt::StringLiterals;

class HostRunner::PowerFilter : public QAbstractNativeEventFilter {
public:
    // Holds a reference only, so the channel must outlive the filter.
    explicit PowerFilter(MethodChannel& channel)
        : _channel(channel) {}

    // The result is false in every case, so Qt and other filters still get the message.
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
#ifdef Q_OS_WIN
        // The message pointer is read as a MSG only after the event type has been checked, since
        // its real type depends on that name.
        if (eventType == "windows_generic_MSG") {
            const MSG* msg = static_cast<const MSG*>(message);
            if (msg->message == WM_POWERBROADCAST) {
                // Windows sends the automatic resume notice at every wake, and a second one only
                // when a user is present. Listening to the first alone gives one "wake" for each
                // resume.
                if (msg->wParam == PBT_APMSUSPEND) {
                    _channel.deliver({QStringLiteral("willSleep"), {}});
                } else if (msg->wParam == PBT_APMRESUMEAUTOMATIC) {
                    _channel.deliver({QStringLiteral("wake"), {}});
                }
            }
        }
#else
        Q_UNUSED(eventType)
        Q_UNUSED(message)
#endif
        return false;
    }

private:
    // Power broadcasts exist on Windows only.
    [[maybe_unused]] MethodChannel& _channel;
};

HostRunner::HostRunner(QGuiApplication& application, MethodChannel& systemChannel, QObject* parent)
    : QObject(parent)
    , _system(systemChannel) {
    connect(&application, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive) {
                    _system.deliver({QStringLiteral("didBecomeActive"), {}});
                }
            });
#ifdef Q_OS_WIN
    // Installing a filter does not hand over ownership; the destructor removes and deletes it.
    _powerFilter = new PowerFilter(_system);
    application.installNativeEventFilter(_powerFilter);
#else
    QDBusConnection bus = QDBusConnection::systemBus();
    // The subscription is tried only on a connected bus. If either step fails, just sleep and wake
    // are lost; the activation connection above keeps working.
    const bool subscribed =
        bus.isConnected() &&
        bus.connect(QStringLiteral("org.freedesktop.login1"),
                    QStringLiteral("/org/freedesktop/login1"),
                    QStringLiteral("org.freedesktop.login1.Manager"),
                    QStringLiteral("PrepareForSleep"), this, SLOT(_onPrepareForSleep(bool)));
    if (!subscribed) {
        TaggedLog(u"[host_runner] "_s, TaggedLog::Output::printOnly)
            .line(u"no logind on the system bus; sleep and wake come from the heartbeat only"_s);
    }
#endif
}

HostRunner::~HostRunner() {
    if (_powerFilter) {
        // The application may already be gone, and then there is nothing to remove the filter
        // from. Otherwise it must be removed before the delete, or Qt would call a destroyed
        // object.
        if (auto* app = QCoreApplication::instance()) {
            app->removeNativeEventFilter(_powerFilter);
        }
        delete _powerFilter;
    }
}

// logind sends true just before the computer sleeps and false after it has resumed.
void HostRunner::_onPrepareForSleep(bool sleeping) {
    _system.deliver({sleeping ? QStringLiteral("willSleep") : QStringLiteral("wake"), {}});
}
