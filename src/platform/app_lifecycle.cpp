#include "platform/app_lifecycle.h"

#include <QGuiApplication>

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
    _state = state;
    emit stateChanged(state);
}

void AppLifecycle::attachTo(QGuiApplication& application) {
    connect(&application, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                switch (state) {
                case Qt::ApplicationActive:
                    setState(AppLifecycleState::resumed);
                    break;
                case Qt::ApplicationInactive:
                    setState(AppLifecycleState::inactive);
                    break;
                case Qt::ApplicationHidden:
                    setState(AppLifecycleState::hidden);
                    break;
                case Qt::ApplicationSuspended:
                    setState(AppLifecycleState::paused);
                    break;
                }
            });
    connect(&application, &QCoreApplication::aboutToQuit, this,
            [this] { setState(AppLifecycleState::detached); });
}
