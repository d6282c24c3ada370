#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class AppWorld;
class TavrikApp;
struct GalleryContext;

// A picture of the whole client window: the real root on the demo world, in the theme and
// language of the context, driven to the state the scene wants before it is drawn.
struct AppSceneContext {
    const GalleryContext& gallery;
    AppWorld& world;
    TavrikApp& app;
};

struct AppScene {
    QString name;
    // Start with a stored demo session (the main screen) rather than signed out.
    bool signedIn = true;
    // Runs once the account and the lock have loaded; it may push pages, switch tabs, or drive
    // the tunnel, and waits for what it needs.
    std::function<void(AppSceneContext&)> prepare;
    // Object names of what the scene is for: each must lie wholly in the picture, or the run fails
    // (a card scrolled away, a dialog that did not open).
    QStringList shows = {};
};

// Every registered app scene, in name order.
QList<AppScene> appSceneList();

struct AppSceneRegistration {
    explicit AppSceneRegistration(AppScene scene);
};

// Spins the event loop until `done` holds (at most `limitMs`); false when it never did.
bool waitInGallery(const std::function<bool()>& done, int limitMs = 5000);
