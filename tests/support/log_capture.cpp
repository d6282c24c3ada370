/*
 * Collects log messages and diagnostic prints in two lists through a pair of hooks, set for the
 * life of the object, with one mutex around the lists.
 */
#include "support/log_capture.h"

#include "core/client_log.h"

LogCapture::LogCapture() {
    setClientLogHook([this](const QString& message) {
        std::lock_guard lock(_mutex);
        _messages.append(message);
    });
    setPrintLineHook([this](const QString& message) {
        std::lock_guard lock(_mutex);
        _prints.append(message);
    });
}

LogCapture::~LogCapture() {
    // The hooks hold a pointer to this object, so they have to be emptied before it goes.
    setClientLogHook({});
    setPrintLineHook({});
}

QStringList LogCapture::messages() const {
    std::lock_guard lock(_mutex);
    return _messages;
}

QStringList LogCapture::startingWith(const QString& prefix) const {
    QStringList matching;
    // messages() locks and returns a copy, so the loop runs unlocked; holding the mutex here as
    // well would deadlock, since it is not recursive.
    for (const QString& message : messages()) {
        if (message.startsWith(prefix)) {
            matching.append(message);
        }
    }
    return matching;
}

QStringList LogCapture::prints() const {
    std::lock_guard lock(_mutex);
    return _prints;
}

void LogCapture::clear() {
    std::lock_guard lock(_mutex);
    _messages.clear();
    _prints.clear();
}
