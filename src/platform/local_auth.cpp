/*
 * Chooses the authenticator at compile time, so a build includes only the header its platform
 * needs; the caller owns the result.
 */
#include "platform/local_auth.h"

#ifdef Q_OS_WIN
#include "platform/windows_local_auth.h"
#else
#include "platform/unavailable_local_auth.h"
#endif

std::unique_ptr<LocalAuth> LocalAuth::createDefault() {
#ifdef Q_OS_WIN
    return std::make_unique<WindowsLocalAuth>();
#else
    return std::make_unique<UnavailableLocalAuth>();
#endif
}
