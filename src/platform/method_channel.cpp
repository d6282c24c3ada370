/*
 * Runner calls go synchronously to a single handler and bring its value back, while client calls
 * leave as a signal and get no answer.
 */
#include "platform/method_channel.h"

MethodChannel::MethodChannel(QString name, QObject* parent)
    : QObject(parent)
    , _name(std::move(name)) {}

// Replaces the earlier handler; an empty one returns the channel to unserved calls.
void MethodChannel::setMethodCallHandler(Handler handler) {
    _handler = std::move(handler);
}

QVariant MethodChannel::deliver(const MethodCall& call) {
    if (!_handler) {
        return {};
    }
    return _handler(call);
}

void MethodChannel::invokeMethod(const QString& method, const QVariant& arguments) {
    emit hostCallRequested(MethodCall{method, arguments});
}

MethodChannel& MethodChannel::system() {
    static MethodChannel channel(QStringLiteral("com.tavrik.tunnel/system"));
    return channel;
}

MethodChannel& MethodChannel::window() {
    static MethodChannel channel(QStringLiteral("com.tavrik/window"));
    return channel;
}
