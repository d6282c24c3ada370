#pragma once

class QString;
class QWidget;

// Tells assistive technology `text` without moving the focus, as a screen reader speaks a
// notification that comes on screen: for what changes where the focus is not (the tunnel's state,
// a step, a result). Nothing is drawn; what was told stays readable as long as a bottom message
// would, then leaves the screen. One notification per window, `widget`'s.
void announce(QWidget* widget, const QString& text);
