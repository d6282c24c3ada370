/*
 * Keeps two process-wide switches, both on at first; motion runs only while both are on.
 */
#include "toolkit/motion.h"

namespace {
bool motionEnabled = true;
bool platformAllows = true;
} // namespace

bool Motion::enabled() {
    return motionEnabled && platformAllows;
}

void Motion::setEnabled(bool enabled) {
    motionEnabled = enabled;
}

void Motion::setPlatformAllows(bool allows) {
    platformAllows = allows;
}
