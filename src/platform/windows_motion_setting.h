#pragma once

#include "platform/motion_setting.h"

#ifdef Q_OS_WIN

#include <memory>

class QAbstractNativeEventFilter;

// The "client area animations" setting of Windows (SPI_GETCLIENTAREAANIMATION), read at
// construction and again whenever the system announces that it changed.
class WindowsMotionSetting final : public MotionSetting {
public:
    WindowsMotionSetting();
    ~WindowsMotionSetting() override;

    bool animationsEnabled() const override { return _enabled; }

private:
    void _read();

    std::unique_ptr<QAbstractNativeEventFilter> _filter;
    bool _enabled = true;
};

#endif
