/*
 * Combines the user's stored theme choice with the brightness polled from the system and passes
 * the outcome to the native title bar. _mode and _systemBrightness are the two inputs, and
 * effectiveMode derives the result from them on demand. setMode, _load and _readSystemSetting call
 * _syncWindowTitleBar after updating their input, so the title bar follows either one.
 */
#include "services/appearance/theme_provider.h"

#include "platform/method_channel.h"
#include "platform/settings_store.h"

using namespace Qt::StringLiterals;

namespace {

const TaggedLog themeLog(u"[theme] "_s);

} // namespace

ThemeProvider::ThemeProvider(SettingsStore& settings, MethodChannel& window, SettingReader reader,
                             std::chrono::milliseconds watchPeriod, QObject* parent)
    : QObject(parent)
    , _settings(settings)
    , _window(window)
    , _reader(std::move(reader)) {
    QMetaObject::invokeMethod(this, &ThemeProvider::_load, Qt::QueuedConnection);
    _watcher.setInterval(watchPeriod);
    connect(&_watcher, &QTimer::timeout, this, &ThemeProvider::_readSystemSetting);
    // This reading signals before a caller can connect to changed; the signal from the queued
    // _load is the first one that listeners can receive.
    _readSystemSetting();
    _watcher.start();
}

ThemeMode ThemeProvider::effectiveMode() const {
    if (_mode != ThemeMode::system) {
        return _mode;
    }
    if (!_systemBrightness) {
        return ThemeMode::system;
    }
    return *_systemBrightness == SystemBrightness::dark ? ThemeMode::dark : ThemeMode::light;
}

void ThemeProvider::setMode(ThemeMode mode) {
    _mode = mode;
    emit changed();
    _syncWindowTitleBar();
    if (mode == ThemeMode::system) {
        // Following the system is stored as no key at all; _load maps a missing or unknown text
        // back to the same mode.
        logFailedWrite(_settings.remove(kModeKey), kModeKey, themeLog, SettingsOp::remove);
    } else {
        logFailedWrite(_settings.setString(kModeKey, modeKey(mode)), kModeKey, themeLog);
    }
}

void ThemeProvider::dispose() {
    _watcher.stop();
}

QString ThemeProvider::modeKey(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::light:
        return u"light"_s;
    case ThemeMode::dark:
        return u"dark"_s;
    case ThemeMode::system:
        break;
    }
    return u"system"_s;
}

void ThemeProvider::_load() {
    const QString stored = _settings.getString(kModeKey).value_or(QString());
    if (stored == QLatin1String("light")) {
        _mode = ThemeMode::light;
    } else if (stored == QLatin1String("dark")) {
        _mode = ThemeMode::dark;
    } else {
        _mode = ThemeMode::system;
    }
    emit changed();
    _syncWindowTitleBar();
}

void ThemeProvider::_readSystemSetting() {
    const std::optional<int> value = _reader ? _reader() : std::nullopt;
    if (!value) {
        return;
    }
    const SystemBrightness brightness =
        *value == 0 ? SystemBrightness::dark : SystemBrightness::light;
    // Before the first reading the optional is empty and differs from both values, so that reading
    // notifies whichever it is.
    if (brightness != _systemBrightness) {
        _systemBrightness = brightness;
        emit changed();
    }
    // An explicit choice wins over the reading: with dark chosen on a light system, this sends
    // true again.
    _syncWindowTitleBar();
}

void ThemeProvider::_syncWindowTitleBar() {
    switch (effectiveMode()) {
    case ThemeMode::dark:
        _window.invokeMethod(u"setDarkTitleBar"_s, true);
        break;
    case ThemeMode::light:
        _window.invokeMethod(u"setDarkTitleBar"_s, false);
        break;
    // Reached only while the choice is "system" and no reading has succeeded; the title bar then
    // keeps its present look.
    case ThemeMode::system:
        break;
    }
}
