#pragma once

class QWidget;

// Whether the focus is within `area`, or nowhere in its window (parked there by a busy button
// while what it sent runs): a form that refuses what was sent from it gives the focus to the field
// the refusal is about, and leaves it alone when the user had gone elsewhere.
bool focusIsWithin(const QWidget* area);
