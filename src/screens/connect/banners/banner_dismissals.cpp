/*
 * Keeps a set of closed banner ids, signals a change once the set has been altered, and empties it
 * when the app resumes after being hidden or paused.
 */
#include "screens/connect/banners/banner_dismissals.h"

#include "platform/app_lifecycle.h"

BannerDismissals::BannerDismissals(AppLifecycle& lifecycle, QObject* parent)
    : QObject(parent) {
    _lifecycle = connect(&lifecycle, &AppLifecycle::stateChanged, this,
                         &BannerDismissals::didChangeAppLifecycleState);
}

void BannerDismissals::dismiss(const QString& id) {
    if (_dismissed.contains(id)) {
        return;
    }
    _dismissed.insert(id);
    emit changed();
}

void BannerDismissals::restoreAll() {
    if (_dismissed.isEmpty()) {
        return;
    }
    _dismissed.clear();
    emit changed();
}

void BannerDismissals::didChangeAppLifecycleState(AppLifecycleState state) {
    switch (state) {
    case AppLifecycleState::hidden:
    case AppLifecycleState::paused:
        _away = true;
        break;
    case AppLifecycleState::resumed:
        // Hidden followed by paused still leads to one restore, because resuming clears the flag.
        // Going inactive and back without either leaves the closed banners closed.
        if (_away) {
            _away = false;
            restoreAll();
        }
        break;
    case AppLifecycleState::inactive:
    case AppLifecycleState::detached:
        break;
    }
}

void BannerDismissals::dispose() {
    disconnect(_lifecycle);
}
