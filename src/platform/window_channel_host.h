#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class MethodChannel;
struct MethodCall;

// The runner's side of the window channel: serves the client's "setDarkTitleBar" (a truth value)
// on the top-level window. On Windows it asks the desktop window manager for the dark or light
// title bar; elsewhere the window manager draws its own and the call changes nothing. The client
// never waits for it, and a failure is not reported.
class WindowChannelHost : public QObject {
    Q_OBJECT

public:
    WindowChannelHost(MethodChannel& channel, QWidget* window, QObject* parent = nullptr);

private:
    void _serve(const MethodCall& call);

    QPointer<QWidget> _window;
};
