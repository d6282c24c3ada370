/*
 * Answers false to every question and to the verification itself, without awaiting anything or
 * using the reason text.
 */
#include "platform/unavailable_local_auth.h"

QCoro::Task<bool> UnavailableLocalAuth::isDeviceSupported() {
    co_return false;
}

QCoro::Task<bool> UnavailableLocalAuth::canCheckBiometrics() {
    co_return false;
}

QCoro::Task<bool> UnavailableLocalAuth::hasEnrolledBiometrics() {
    co_return false;
}

QCoro::Task<bool> UnavailableLocalAuth::authenticate(QString) {
    co_return false;
}
