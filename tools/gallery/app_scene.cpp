/*
 * Collects app scenes registered by static objects and gives scene code a way to wait while events
 * keep running.
 */
#include "app_scene.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>

#include <algorithm>

namespace {

QList<AppScene>& registry() {
    // Created on first use, so registrations from other files work whatever order their statics
    // are initialised in.
    static QList<AppScene> scenes;
    return scenes;
}

} // namespace

QList<AppScene> appSceneList() {
    QList<AppScene> scenes = registry();
    std::sort(scenes.begin(), scenes.end(),
              [](const AppScene& a, const AppScene& b) { return a.name < b.name; });
    return scenes;
}

AppSceneRegistration::AppSceneRegistration(AppScene scene) {
    registry().append(std::move(scene));
}

bool waitInGallery(const std::function<bool()>& done, int limitMs) {
    QDeadlineTimer deadline(limitMs);
    while (!done()) {
        // Tested after done(), so a condition that already holds succeeds even with a limit of 0.
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}
