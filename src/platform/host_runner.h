#pragma once

#include <QObject>

class MethodChannel;
class QGuiApplication;

// Stands in for the native runner of the Windows product: it turns the system's own sleep, resume
// and activation notices into the runner's calls on the system channel ("willSleep", "wake",
// "didBecomeActive"). On Linux they come from logind's PrepareForSleep signal over D-Bus and from
// window activation; on Windows from the power broadcasts the window receives.
class HostRunner : public QObject {
    Q_OBJECT

public:
    HostRunner(QGuiApplication& application, MethodChannel& systemChannel,
               QObject* parent = nullptr);
    ~HostRunner() override;

private slots:
    void _onPrepareForSleep(bool sleeping);

private:
    MethodChannel& _system;
    class PowerFilter;
    PowerFilter* _powerFilter = nullptr;
};
