#pragma once

#include "platform/local_auth.h"

// Windows Hello through the system's user-consent verifier. The verifier tells only whether a means
// of verification is set up for the user, not which one, so "can check biometrics" and "has one
// enrolled" both mean that it is ready. The prompt is owned by the application's active window, so
// it opens in front of it and is modal to it.
class WindowsLocalAuth final : public LocalAuth {
public:
    QCoro::Task<bool> isDeviceSupported() override;
    QCoro::Task<bool> canCheckBiometrics() override;
    QCoro::Task<bool> hasEnrolledBiometrics() override;
    QCoro::Task<bool> authenticate(QString reason) override;
};
