#include "toolkit/motion.h"

namespace {
bool motionEnabled = true;
} // namespace

bool Motion::enabled() {
    return motionEnabled;
}

void Motion::setEnabled(bool enabled) {
    motionEnabled = enabled;
}
