/*
 * Reports the Google sign-in as unsupported through a failed task.
 */
#include "services/account/google_sign_in_helper.h"

#include "platform/host_platform.h"

QCoro::Task<QString> GoogleSignInHelper::signIn() {
    throw UnsupportedOperation(
        ("Google sign-in is not available on " + HostPlatform::instance().tag()).toStdString());
    // Makes this function a coroutine, so the exception surfaces at co_await.
    co_return QString();
}
