#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <stdexcept>

// An operation this platform does not offer.
class UnsupportedOperation : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The source of Google identity tokens. Windows has none, so no token is ever obtained and the
// sign-in screens never offer the Google sign-in.
class GoogleSignInHelper {
public:
    static bool isSupportedPlatform() { return false; }
    // Always fails: UnsupportedOperation "Google sign-in is not available on <platform tag>".
    static QCoro::Task<QString> signIn();
};
