#pragma once

#include <QList>
#include <QSize>
#include <QString>

#include <functional>

class AppWorld;
class Route;
class TavrikApp;

// Every screen, dialog and sheet of the real window. How a screen is reached: from a fresh profile,
// signed in or not, the steps that bring it on top.
struct ScreenCase {
    QString name;
    bool signedIn = true;
    // A widget that is on screen in the top route once it is open (the route itself counts).
    QString shows;
    std::function<void(AppWorld&, TavrikApp&)> open;
    // Reached through resizes of the window to the other layout and back.
    bool resized = false;
};

const QList<ScreenCase>& screenCases();
// Brings the main screen's tab on top once the main screen shows.
void showTab(TavrikApp& app, int tab);
const ScreenCase* findScreenCase(const QString& name);
// One data row a case, its name in the column "screen"; with `resized` false, none of the cases
// reached through resizes.
void addScreenRows(bool resized = true);

// Starts `world` at `size` (signed in when the case is), runs `prepare` once the window has
// loaded (a language to show the case in), opens the case and returns the route on top once its
// loads have ended; null when the case's widget did not show.
Route* openScreenCase(AppWorld& world, const ScreenCase& screen, QSize size = QSize(1280, 800),
                      const std::function<void(TavrikApp&)>& prepare = {});
