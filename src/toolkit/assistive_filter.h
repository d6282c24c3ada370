#pragma once

class QAccessibleInterface;
class QLineEdit;

// What the toolkit hands on to assistive technology, from every widget of the client:
// - of a line edit that hides its text (a password, a PIN), one mask character, the one drawn,
//   for every character, in what it reads of the field and in what it is told as the text
//   changes, so no character reaches a screen reader or any other program on the accessibility
//   bus in clear (Qt's own line edit tells every typed, removed or replaced character as it is,
//   and reads a hidden text as nothing); a field that shows its text (a password made visible by
//   its eye button) is read and told as it shows;
// - a name or a description told only when it differs from what was last told of that object;
// - a painted control (a settings row) told as described anew when a label in it shows a new
//   value, which it reads after its name.
// Installed with the toolkit's accessible controls.
void installAssistiveFilter();

// Whether `edit` hides its text.
bool hidesText(const QLineEdit* edit);

// An interface for `edit` that reads a hidden text as masks and a shown one as it is, whatever
// its mode is when assistive technology first meets it (a field may hide its text only later).
QAccessibleInterface* maskingLineEditAccessible(QLineEdit* edit);
