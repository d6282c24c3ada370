#pragma once

#include "platform/motion_setting.h"

// A platform animation setting the test turns; animations allowed until it says otherwise.
class FakeMotionSetting final : public MotionSetting {
public:
    bool animationsEnabled() const override { return _enabled; }

    void setAnimationsEnabled(bool enabled) {
        if (enabled != _enabled) {
            _enabled = enabled;
            emit changed();
        }
    }

private:
    bool _enabled = true;
};
