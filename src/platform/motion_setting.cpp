/*
 * Chooses the source of the animation setting at compile time and gives the caller ownership of
 * it.
 */
#include "platform/motion_setting.h"

#ifdef Q_OS_WIN
#include "platform/windows_motion_setting.h"
#else
#include "platform/portal_motion_setting.h"
#endif

std::unique_ptr<MotionSetting> MotionSetting::createSystem() {
#ifdef Q_OS_WIN
    return std::make_unique<WindowsMotionSetting>();
#else
    return std::make_unique<PortalMotionSetting>();
#endif
}
