#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

// Local user authentication: the operating system confirms that the person at the keyboard is the
// signed-in user (Windows Hello on Windows: face, fingerprint or its own PIN, as the system
// chooses). Implementations may throw on a platform failure; callers treat any failure as a user
// who was not verified.
class LocalAuth {
public:
    virtual ~LocalAuth() = default;

    // The device has a means of local user authentication at all.
    virtual QCoro::Task<bool> isDeviceSupported() = 0;
    // Biometrics can be checked on this device now.
    virtual QCoro::Task<bool> canCheckBiometrics() = 0;
    // At least one biometric means is enrolled for the current user.
    virtual QCoro::Task<bool> hasEnrolledBiometrics() = 0;
    // Shows the system prompt with `reason` and answers true only when the user was verified; a
    // refusal or a cancellation answers false.
    virtual QCoro::Task<bool> authenticate(QString reason) = 0;

    // Windows Hello on Windows; elsewhere an authenticator that is never available.
    static std::unique_ptr<LocalAuth> createDefault();
};
