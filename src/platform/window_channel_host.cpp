/*
 * Carries the channel's dark title bar call to the native window. The constructor connects the
 * signal to _serve, which ignores other methods and any call that comes after the window is
 * destroyed.
 */
#include "platform/window_channel_host.h"

#include "platform/method_channel.h"

#ifdef Q_OS_WIN
#include <dwmapi.h>
#include <windows.h>

namespace {
// DWMWA_USE_IMMERSIVE_DARK_MODE, named by the SDK only from Windows 11's headers on.
constexpr DWORD kImmersiveDarkMode = 20;
} // namespace
#endif

WindowChannelHost::WindowChannelHost(MethodChannel& channel, QWidget* window, QObject* parent)
    : QObject(parent)
    , _window(window) {
    connect(&channel, &MethodChannel::hostCallRequested, this, &WindowChannelHost::_serve);
}

void WindowChannelHost::_serve(const MethodCall& call) {
    if (call.method != QLatin1String("setDarkTitleBar") || !_window) {
        return;
    }
#ifdef Q_OS_WIN
    const BOOL dark = call.arguments.toBool() ? TRUE : FALSE;
    // The title bar belongs to the top-level window, and the widget given may be a child of it.
    const auto handle = reinterpret_cast<HWND>(_window->window()->winId());
    DwmSetWindowAttribute(handle, kImmersiveDarkMode, &dark, sizeof(dark));
#endif
}
