#pragma once

#include "platform/platform_palette.h"
#include "services/appearance/theme_provider.h"
#include "services/tunnel/tunnel_provider.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class AppLifecycle;
class AuthGate;
class Clock;
class DeviceIdService;
class LocalAuth;
class LocalizationScope;
class LockProvider;
class MethodChannel;
class MotionSetting;
class Providers;
class QNetworkAccessManager;
class QWidget;
class SecretStore;
class SettingsStore;
class SplitTunnelProvider;
class SystemEventService;
class ThemeScope;
class UrlOpener;
class Navigator;
class MessageHost;

// What the root is built from: the platform's services in the application, fakes in tests. Every
// reference must outlive the TavrikApp.
struct AppEnvironment {
    SettingsStore& settings;
    SecretStore& secrets;
    const Clock& clock;
    AppLifecycle& lifecycle;
    SystemEventService& systemEvents;
    QNetworkAccessManager& network;
    LocalAuth& localAuth;
    DeviceIdService& deviceIds;
    // The runner's window channel ("setDarkTitleBar").
    MethodChannel& windowChannel;
    ThemeProvider::SettingReader themeReader;
    // Whether the platform's own look is dark: what the theme mode "system" shows while the
    // system's setting cannot be read.
    std::function<bool()> platformPrefersDark = PlatformPalette::prefersDark;
    UrlOpener& urlOpener;
    // The build's front addresses and default control-plane address.
    QStringList fronts;
    QString defaultBaseUrl;
    // As QLocale::system().uiLanguages() gives them.
    QStringList systemLanguages;
    TunnelProvider::Timing tunnelTiming{};
    std::chrono::milliseconds themeWatchPeriod = ThemeProvider::kWatchPeriod;
    // The platform's animation setting, followed while the root lives; none leaves animations as
    // they are.
    MotionSetting* motion = nullptr;
};

// The root of the client: the state objects every screen finds by type, and the shell window,
// whose home is the authentication gate. The tunnel, split-tunnel and lock objects are made here
// and live as long as the root; the other ten are created at their first look-up.
class TavrikApp : public QObject {
    Q_OBJECT

public:
    explicit TavrikApp(AppEnvironment environment, QObject* parent = nullptr);
    // The settings that a settings file past its bound leaves out (JsonFileSettingsStore): what
    // the control plane sent, which it sends again, and the mirror of the probed latencies; a
    // cache goes with its tag.
    static std::vector<QStringList> expendableSettings();
    // The window goes first, so no view outlives the objects it reads.
    ~TavrikApp() override;

    QWidget& window() { return *_window; }
    Providers& providers() { return *_providers; }
    TunnelProvider& tunnel() { return *_tunnel; }
    SplitTunnelProvider& splitTunnel() { return *_splitTunnel; }
    LockProvider& lock() { return *_lock; }
    AuthGate& gate() { return *_gate; }
    Navigator& navigator() { return *_navigator; }
    MessageHost& messages() { return *_messages; }
    LocalizationScope& localization() { return *_localization; }

    // The theme in force changes with a cross-fade of this length (none in tests that set it 0).
    static inline std::chrono::milliseconds themeFadeDuration{200};

private:
    void _registerStateObjects();
    void _rebuildShell();
    void _applyTheme();
    void _applyLanguage();

    AppEnvironment _env;
    // Declared in the order they are made; destroyed in reverse after the window.
    std::unique_ptr<TunnelProvider> _tunnel;
    std::unique_ptr<SplitTunnelProvider> _splitTunnel;
    std::unique_ptr<LockProvider> _lock;
    std::unique_ptr<Providers> _providers;
    std::unique_ptr<LocalizationScope> _localization;
    std::unique_ptr<QWidget> _window;
    ThemeScope* _themeScope = nullptr;
    Navigator* _navigator = nullptr;
    MessageHost* _messages = nullptr;
    AuthGate* _gate = nullptr;
    QString _languageShown;
};
