#pragma once

#include "platform/motion_setting.h"
#include "support/answer_timing.h"

#include <QTimer>

// A platform animation setting the test turns; animations allowed until it says otherwise. A turn
// is told at once, or on a later turn of the event loop when `timing` says so, as the desktop
// portal's answer comes (animations read as allowed until then).
class FakeMotionSetting final : public MotionSetting {
public:
    bool animationsEnabled() const override { return _enabled; }

    void setAnimationsEnabled(bool enabled) {
        if (timing == AnswerTiming::atOnce) {
            _take(enabled);
            return;
        }
        QTimer::singleShot(0, this, [this, enabled] { _take(enabled); });
    }

    AnswerTiming timing = AnswerTiming::atOnce;

private:
    void _take(bool enabled) {
        if (enabled != _enabled) {
            _enabled = enabled;
            emit changed();
        }
    }

    bool _enabled = true;
};
