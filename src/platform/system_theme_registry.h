#pragma once

#include "platform/theme_registry.h"

#include <QVariant>

#ifndef Q_OS_WIN
#include <QDBusConnection>
#endif

#include <chrono>

// The system's own setting. On Windows the registry value of the current user; elsewhere the XDG
// desktop portal's colour scheme read over the session bus, answered in the registry's terms.
class SystemThemeRegistry final : public ThemeRegistry {
public:
    // How long a portal read may block the UI thread.
    static constexpr std::chrono::milliseconds kPortalTimeout{250};

#ifdef Q_OS_WIN
    SystemThemeRegistry() = default;
#else
    // The portal on the session bus.
    SystemThemeRegistry();
    // The portal on `bus` (tests pass a private bus).
    explicit SystemThemeRegistry(QDBusConnection bus);
#endif

    std::optional<int> readAppsUseLightTheme() override;

    // The portal's "color-scheme" in the registry's terms: 1 (prefer dark) is 0, 2 (prefer light)
    // is 1; no preference, and anything else, is none.
    static std::optional<int> fromPortalColorScheme(const QVariant& value);

#ifndef Q_OS_WIN
private:
    QDBusConnection _bus;
#endif
};
