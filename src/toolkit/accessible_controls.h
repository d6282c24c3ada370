#pragma once

#include <QAccessible>

class QString;
class QWidget;

// The toolkit's widgets as assistive technology meets them: painted controls with their roles,
// states and actions (every action a click), navigation groups as tab lists, segmented buttons as
// radio groups, dialogs and sheets as modal dialogs with what lies beneath them out of reach, and
// a window with a navigator as a frame named after the screen or page it shows. Labels, buttons,
// routes and plain widgets give their names and descriptions through spokenText. Installed once
// per process: the toolkit's widgets install it when the first of them is made, and the shell
// before it makes its window.
void installAccessibleControls();

// `text` as assistive technology is given it: without the invisible marks that only steer how it
// is drawn (the isolates and other direction controls round an inserted value, the word joiners
// that keep a Chinese word on one line), which a reader may spell out or stop at. The joiners
// that spell Persian words (U+200C, U+200D) stay.
QString spokenText(QString text);

// Whether a user can reach `widget` now: it is not beneath a dialog, a sheet, a page or a modal
// overlay, nor in a route that is closing. Widgets outside every route (bottom messages, plain
// overlays) are reachable while no modal overlay holds the window. Assistive technology's actions
// on what is out of reach do nothing.
bool isReachable(const QWidget* widget);

// Marks `overlay` as one that holds its window while it is up (the navigator does, as it adds
// it): assistive technology meets it as a modal dialog. Before it is first shown.
void markModalOverlay(QWidget* overlay, bool modal);

// What a widget without an interface of its own is to assistive technology (a chart), in place of
// a plain client area. Before it is first shown.
void setAccessibleRole(QWidget* widget, QAccessible::Role role);

// Names a screen of the window's home (the login screen, the main screen after its tab): the
// window's name carries it while that screen shows and nothing is pushed over it.
void setScreenName(QWidget* screen, const QString& name);

// Tells assistive technology that the name of `widget`'s window has changed: another screen, page
// or tab is shown.
void announceWindowName(QWidget* widget);
