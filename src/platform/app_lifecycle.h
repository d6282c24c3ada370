#pragma once

#include <QObject>

class QGuiApplication;
class QWidget;

// The application's lifecycle as the state objects see it. The window system feeds it through
// `attachTo` and `attachWindow`; tests drive it with `setState`.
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
    // Follows the main window: minimised is hidden, restored is resumed. While it is minimised,
    // the application's activation changes do not count.
    void attachWindow(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void stateChanged(AppLifecycleState state);

private:
    void _followApplication(AppLifecycleState state);

    AppLifecycleState _state = AppLifecycleState::resumed;
    QWidget* _window = nullptr;
    bool _minimised = false;
};
