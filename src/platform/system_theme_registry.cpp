/*
 * Reads the system's light or dark choice afresh on each call, with nothing cached. One of two
 * bodies of readAppsUseLightTheme is compiled: on Windows a registry query, elsewhere a blocking
 * D-Bus call whose reply is unwrapped and then mapped by fromPortalColorScheme. In both, a failure
 * at any step ends as none, not as an error.
 */
#include "platform/system_theme_registry.h"

#include "platform/portal_reply.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <QDBusMessage>
#endif

std::optional<int> SystemThemeRegistry::fromPortalColorScheme(const QVariant& value) {
    // The portal sends an unsigned 32-bit integer; texts and truth values that would convert to
    // one are not a colour scheme.
    if (!isPortalInteger(value)) {
        return std::nullopt;
    }
    switch (value.toULongLong()) {
    case 1:
        return 0;
    case 2:
        return 1;
    default:
        return std::nullopt;
    }
}

#ifdef Q_OS_WIN

std::optional<int> SystemThemeRegistry::readAppsUseLightTheme() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER,
                      L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", 0,
                      KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::optional<int> result;
    DWORD type = 0;
    // Eight zeroed bytes hold either integer type. A DWORD fills the first four, the low half on
    // little-endian Windows, so a stored 1 reads back as 1.
    unsigned long long data = 0;
    DWORD size = sizeof(data);
    if (RegQueryValueExW(key, L"AppsUseLightTheme", nullptr, &type, reinterpret_cast<LPBYTE>(&data),
                         &size) == ERROR_SUCCESS) {
        // The size must fit the type too: a value marked REG_DWORD but two bytes long gives none.
        if (type == REG_DWORD && size == sizeof(DWORD)) {
            result = int(static_cast<DWORD>(data));
        } else if (type == REG_QWORD && size == sizeof(unsigned long long)) {
            result = int(data);
        }
    }
    RegCloseKey(key);
    return result;
}

#else

SystemThemeRegistry::SystemThemeRegistry()
    : SystemThemeRegistry(QDBusConnection::sessionBus()) {}

SystemThemeRegistry::SystemThemeRegistry(QDBusConnection bus)
    : _bus(std::move(bus)) {}

std::optional<int> SystemThemeRegistry::readAppsUseLightTheme() {
    if (!_bus.isConnected()) {
        return std::nullopt;
    }
    const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
    const QString interface = QStringLiteral("org.freedesktop.portal.Settings");
    const QVariantList arguments{QStringLiteral("org.freedesktop.appearance"),
                                 QStringLiteral("color-scheme")};
    // The limit, 250 ms, counts for each call on its own, not for the two together.
    const int timeout = int(kPortalTimeout.count());
    for (const QString& method : {QStringLiteral("ReadOne"), QStringLiteral("Read")}) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
        call.setArguments(arguments);
        const QDBusMessage reply = _bus.call(call, QDBus::Block, timeout);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            // An answer ends the loop even when it maps to none: a reply of 0 does not lead on to
            // Read.
            return fromPortalColorScheme(unwrapPortalValue(reply.arguments().constFirst()));
        }
        // Only a portal too old for ReadOne is asked again; a missing portal or a time-out is
        // not worth a second wait.
        if (reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

#endif
