/*
 * Answers questions about the computer through one shared object without state of its own, so each
 * call asks the system again. Windows takes the product name and machine identifier from the
 * registry and corrects the name by the kernel's build number; other systems use what Qt reports.
 */
#include "platform/device_facts.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStringList>
#include <QSysInfo>

namespace {

constexpr int kFirstWindows11Build = 22000;

#ifdef Q_OS_WIN
// Read from the 64-bit view of the registry, so a 32-bit build sees the same values.
QString localMachineValue(const QString& key, const QString& name) {
    const QSettings registry(QStringLiteral("HKEY_LOCAL_MACHINE\\") + key,
                             QSettings::Registry64Format);
    // A missing key or value comes back as an empty text, not as an error.
    return registry.value(name).toString();
}

// The third part of the kernel version "10.0.22631".
int windowsBuildNumber() {
    const QStringList parts = QSysInfo::kernelVersion().split(QLatin1Char('.'));
    // "10.0.22631" gives 22631. A version with fewer than three parts, or a third part that is no
    // number, gives 0, which leaves the product name uncorrected.
    return parts.size() >= 3 ? parts[2].toInt() : 0;
}
#endif

class SystemDeviceFacts final : public DeviceFacts {
public:
    QString computerName() const override { return QSysInfo::machineHostName(); }

    QString osProductName() const override {
#ifdef Q_OS_WIN
        const QString name =
            localMachineValue(QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"),
                              QStringLiteral("ProductName"));
        return correctedProductName(name, windowsBuildNumber());
#else
        return QSysInfo::prettyProductName();
#endif
    }

    QString machineId() const override {
#ifdef Q_OS_WIN
        return localMachineValue(QStringLiteral("SOFTWARE\\Microsoft\\SQMClient"),
                                 QStringLiteral("MachineId"));
#else
        return {};
#endif
    }

    QString applicationVersion() const override {
        return QCoreApplication::applicationVersion();
    }
};

} // namespace

const DeviceFacts& DeviceFacts::system() {
    static const SystemDeviceFacts facts;
    return facts;
}

QString DeviceFacts::correctedProductName(const QString& registryName, int buildNumber) {
    if (buildNumber < kFirstWindows11Build) {
        return registryName;
    }
    QString corrected = registryName;
    // With build 22631 "Windows 10 Pro" becomes "Windows 11 Pro"; with build 19045 the check above
    // has already returned it unchanged. The replacement works in place, hence the copy.
    return corrected.replace(QStringLiteral("10"), QStringLiteral("11"));
}
