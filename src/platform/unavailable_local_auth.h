#pragma once

#include "platform/local_auth.h"

// The authenticator of platforms without a user-consent service the client supports: it reports
// no device and verifies nobody, so every Windows Hello option stays off.
class UnavailableLocalAuth final : public LocalAuth {
public:
    QCoro::Task<bool> isDeviceSupported() override;
    QCoro::Task<bool> canCheckBiometrics() override;
    QCoro::Task<bool> hasEnrolledBiometrics() override;
    QCoro::Task<bool> authenticate(QString reason) override;
};
