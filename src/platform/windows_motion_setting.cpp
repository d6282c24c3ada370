/*
 * Tracks whether Windows animates client areas. The constructor installs a native event filter and
 * reads the setting once; after that, each matching system message leads back to _read, which
 * emits changed() only when the value differs. The application object must exist before this one
 * is made.
 */
#include "platform/windows_motion_setting.h"

#ifdef Q_OS_WIN

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <functional>

#include <windows.h>

namespace {

// The system tells every top-level window of a changed setting; the client has one.
class SettingChangeFilter final : public QAbstractNativeEventFilter {
public:
    explicit SettingChangeFilter(std::function<void()> onChange)
        : _onChange(std::move(onChange)) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType == "windows_generic_MSG") {
            const auto* msg = static_cast<const MSG*>(message);
            if (msg->message == WM_SETTINGCHANGE && msg->wParam == SPI_SETCLIENTAREAANIMATION) {
                _onChange();
            }
        }
        // False lets the message travel on to Qt and other filters.
        return false;
    }

private:
    std::function<void()> _onChange;
};

} // namespace

WindowsMotionSetting::WindowsMotionSetting()
    : _filter(std::make_unique<SettingChangeFilter>([this] { _read(); })) {
    QCoreApplication::instance()->installNativeEventFilter(_filter.get());
    _read();
}

WindowsMotionSetting::~WindowsMotionSetting() {
    // At shutdown the application may be gone already, and then there is nothing to remove the
    // filter from.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->removeNativeEventFilter(_filter.get());
    }
}

void WindowsMotionSetting::_read() {
    BOOL animate = TRUE;
    // An unreadable setting leaves animations on.
    const bool enabled =
        !SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &animate, 0) || animate != FALSE;
    if (enabled != _enabled) {
        _enabled = enabled;
        emit changed();
    }
}

#endif
