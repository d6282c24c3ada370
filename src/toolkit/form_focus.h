#pragma once

class QWidget;

// Whether the focus is within `area`, or nowhere in its window (parked there by a busy button
// while what it sent runs): a form that refuses what was sent from it gives the focus to the field
// the refusal is about, and leaves it alone when the user had gone elsewhere.
bool focusIsWithin(const QWidget* area);

// Enables or disables `control` as its action ends or starts. Disabled, a control with the focus
// would pass it on to the next one (which a key could then start, and a screen reader names):
// it keeps it parked instead, and has it back when enabled again, unless the focus went
// elsewhere meanwhile.
void setEnabledKeepingFocus(QWidget* control, bool enabled);
