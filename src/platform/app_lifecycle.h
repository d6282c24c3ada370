#pragma once

#include <QObject>

class QGuiApplication;

// The application's lifecycle as the state objects see it. The window system feeds it through
// `attachTo`; tests drive it with `setState`.
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

class AppLifecycle : public QObject {
    Q_OBJECT

public:
    explicit AppLifecycle(QObject* parent = nullptr);

    // The process's lifecycle source.
    static AppLifecycle& instance();

    AppLifecycleState state() const { return _state; }
    // Emits stateChanged when the state differs from the current one.
    void setState(AppLifecycleState state);

    // Follows the application's activation state and its quit.
    void attachTo(QGuiApplication& application);

signals:
    void stateChanged(AppLifecycleState state);

private:
    AppLifecycleState _state = AppLifecycleState::resumed;
};
