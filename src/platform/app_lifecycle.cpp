/*
 * Merges two sources, the application's activation state and the main window's minimise events,
 * into one current state that listeners follow through a signal. Activation changes pass a check
 * of the minimise flag first; window changes and the quit go straight to the setter. The flag is
 * therefore updated before the state that belongs to it is announced.
 */
#include "platform/app_lifecycle.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

AppLifecycle::AppLifecycle(QObject* parent)
    : QObject(parent) {}

AppLifecycle& AppLifecycle::instance() {
    static AppLifecycle lifecycle;
    return lifecycle;
}

void AppLifecycle::setState(AppLifecycleState state) {
    if (state == _state) {
        return;
    }
    // Stored before the signal goes out, so a slot that asks for the state already reads the new
    // one.
    _state = state;
    emit stateChanged(state);
}

void AppLifecycle::attachTo(QGuiApplication& application) {
    connect(&application, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                switch (state) {
                case Qt::ApplicationActive:
                    _followApplication(AppLifecycleState::resumed);
                    break;
                case Qt::ApplicationInactive:
                    _followApplication(AppLifecycleState::inactive);
                    break;
                case Qt::ApplicationHidden:
                    _followApplication(AppLifecycleState::hidden);
                    break;
                case Qt::ApplicationSuspended:
                    _followApplication(AppLifecycleState::paused);
                    break;
                }
            });
    // Goes past the minimise check, so quitting while minimised still ends in detached.
    connect(&application, &QCoreApplication::aboutToQuit, this,
            [this] { setState(AppLifecycleState::detached); });
}

void AppLifecycle::_followApplication(AppLifecycleState state) {
    // A minimised window loses the activation too; that must not turn hidden into inactive.
    if (!_minimised) {
        setState(state);
    }
}

void AppLifecycle::attachWindow(QWidget* window) {
    if (_window) {
        _window->removeEventFilter(this);
    }
    _window = window;
    _minimised = window->isMinimized();
    window->installEventFilter(this);
    // This connection stays when another window is attached later, hence the comparison: the end
    // of the earlier window must not clear the newer one. Dropping the flag lets activation
    // changes count again.
    connect(window, &QObject::destroyed, this, [this, window] {
        if (_window == window) {
            _window = nullptr;
            _minimised = false;
        }
    });
}

bool AppLifecycle::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _window && event->type() == QEvent::WindowStateChange) {
        const bool minimised = _window->isMinimized();
        // Maximising and full screen raise the same event; without this comparison they would be
        // announced as resumed.
        if (minimised != _minimised) {
            _minimised = minimised;
            if (minimised) {
                // Through inactive, as a window that loses the screen does: whoever notes the
                // time the user left (the application lock) hears it at that step.
                setState(AppLifecycleState::inactive);
                setState(AppLifecycleState::hidden);
            } else {
                setState(AppLifecycleState::resumed);
            }
        }
    }
    // The event is only observed: the base class does not consume it, so the window still handles
    // it.
    return QObject::eventFilter(watched, event);
}
