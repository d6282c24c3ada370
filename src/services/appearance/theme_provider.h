#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class MethodChannel;
class SettingsStore;

enum class ThemeMode { system, light, dark };
enum class SystemBrightness { light, dark };

// The theme choice and the operating system's light/dark setting, which it reads every 4 s and
// follows while the choice is "system". Every successful reading also keeps the native title bar
// dark or light to match what is shown.
class ThemeProvider : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kWatchPeriod{4000};
    static inline const QString kModeKey = QStringLiteral("theme_mode");

    // The stored setting ("AppsUseLightTheme": 0 dark, anything else light), none when it cannot
    // be read.
    using SettingReader = std::function<std::optional<int>()>;

    // Reads the setting once at once; the stored mode follows on the next turn of the event loop,
    // as the settings store answers after construction.
    ThemeProvider(SettingsStore& settings, MethodChannel& window, SettingReader reader,
                  std::chrono::milliseconds watchPeriod = kWatchPeriod, QObject* parent = nullptr);

    ThemeMode mode() const { return _mode; }
    // None until the setting was read once.
    std::optional<SystemBrightness> systemBrightness() const { return _systemBrightness; }
    // The mode the shell shows: the chosen one, else the system's, else system (the toolkit's own
    // guess) while the setting was never read.
    ThemeMode effectiveMode() const;

    void setMode(ThemeMode mode);
    // Stops watching the system setting.
    void dispose();

    static QString modeKey(ThemeMode mode);

signals:
    void changed();

private:
    void _load();
    void _readSystemSetting();
    void _syncWindowTitleBar();

    SettingsStore& _settings;
    MethodChannel& _window;
    SettingReader _reader;
    ThemeMode _mode = ThemeMode::system;
    std::optional<SystemBrightness> _systemBrightness;
    QTimer _watcher;
};
