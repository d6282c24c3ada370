/*
 * Raises wake, foreground and sleep events from two sources: the host runner's calls on the method
 * channel, and a repeating timer that compares wall-clock readings. Both end in _emit, which
 * queues the signal. They share _lastTick, the wall time that the next heartbeat measures its gap
 * from.
 */
#include "services/tunnel/system_event_service.h"

#include "core/tagged_log.h"
#include "core/time_text.h"
#include "platform/method_channel.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace {

const TaggedLog eventsLog(u"[system_events] "_s);

// The runner's arguments as readable text for the log.
QString argumentsText(const QVariant& arguments) {
    if (!arguments.isValid()) {
        return QStringLiteral("null");
    }
    // Maps and lists are kept out so that they reach the JSON branch below; a plain number such as
    // 5 reads as 5.
    if (arguments.canConvert<QString>() && arguments.metaType().id() != QMetaType::QVariantMap &&
        arguments.metaType().id() != QMetaType::QVariantList) {
        return arguments.toString();
    }
    return QString::fromUtf8(QJsonDocument::fromVariant(arguments).toJson(QJsonDocument::Compact));
}

} // namespace

SystemEventService::SystemEventService(MethodChannel& channel, const Clock& clock, Timing timing,
                                       QObject* parent)
    : QObject(parent)
    , _channel(channel)
    , _clock(clock)
    , _timing(timing) {
    _channel.setMethodCallHandler([this](const MethodCall& call) { return _onCall(call); });
    _lastTick = _clock.wallNow();
    _heartbeat.setInterval(_timing.heartbeatPeriod);
    connect(&_heartbeat, &QTimer::timeout, this, &SystemEventService::_tick);
    _heartbeat.start();
}

SystemEventService::~SystemEventService() {
    // The handler captures this, so it must be replaced before the object is gone.
    _channel.setMethodCallHandler({});
}

SystemEventService& SystemEventService::instance() {
    // Never deleted, so its destructor does not run at process exit.
    static SystemEventService* service =
        new SystemEventService(MethodChannel::system(), Clock::system(), Timing{});
    return *service;
}

void SystemEventService::_tick() {
    const Clock::WallTime now = _clock.wallNow();
    const auto gap = now - _lastTick;
    _lastTick = now;
    // With the default 10 s period and 30 s threshold, a tick arriving 25 s late-to-last is
    // ignored, while one arriving after a five-minute sleep raises a wake.
    if (gap > _timing.gapThreshold) {
        eventsLog.line(u"heartbeat gap %1 > %2 — firing wake"_s, formatDuration(gap),
                       formatDuration(_timing.gapThreshold));
        _emit(SystemEvent::wake);
    }
}

QVariant SystemEventService::_onCall(const MethodCall& call) {
    eventsLog.line(u"native event: %1"_s, call.method);
    if (call.method == QLatin1String("wake")) {
        _emit(SystemEvent::wake);
        // The heartbeat must not report the same sleep a second time.
        _lastTick = _clock.wallNow();
    } else if (call.method == QLatin1String("didBecomeActive")) {
        _emit(SystemEvent::foreground);
    } else if (call.method == QLatin1String("willSleep")) {
        _emit(SystemEvent::willSleep);
    } else if (call.method == QLatin1String("systemExtensionState")) {
        eventsLog.line(u"system extension state: %1"_s, argumentsText(call.arguments));
    }
    return {};
}

void SystemEventService::_emit(SystemEvent e) {
    // With this as the context, an event still queued when the service is destroyed is dropped.
    QMetaObject::invokeMethod(
        this, [this, e] { emit events(e); }, Qt::QueuedConnection);
}
