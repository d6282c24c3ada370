#pragma once

#include "platform/device_facts.h"

// Device facts chosen by the test; `failInfo` makes the name queries throw, `failMachineId` the
// machine identifier's, `failVersion` the application version's.
class FakeDeviceFacts final : public DeviceFacts {
public:
    QString computerName() const override;
    QString osProductName() const override;
    QString machineId() const override;
    QString applicationVersion() const override;

    QString name = QStringLiteral("DESKTOP-TEST");
    QString product = QStringLiteral("Windows 11 Pro");
    QString machine;
    QString version = QStringLiteral("1.2.3");
    bool failInfo = false;
    bool failMachineId = false;
    bool failVersion = false;
    // How often the machine identifier was asked for.
    mutable int machineIdQueries = 0;
};
