#pragma once

#include <QString>

// What the operating system tells about this computer, for the device identity sent with every
// sign-in. Each query may throw when the system cannot answer; callers fall back to empty texts.
class DeviceFacts {
public:
    virtual ~DeviceFacts() = default;

    // The computer's name as the user sees it in the system settings.
    virtual QString computerName() const = 0;
    // The operating system's product name ("Windows 11 Pro").
    virtual QString osProductName() const = 0;
    // The machine identifier of the operating system, empty when it has none. Windows keeps one in
    // the registry; other systems give none here, so the stored random identifier stands in.
    virtual QString machineId() const = 0;
    // The application's version as the platform reports it (from the executable's resources).
    virtual QString applicationVersion() const = 0;

    static const DeviceFacts& system();

    // Windows 11 still calls itself "Windows 10" in the registry; its build numbers start at
    // 22000, so from there on every "10" of the product name is read as "11".
    static QString correctedProductName(const QString& registryName, int buildNumber);
};
