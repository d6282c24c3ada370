#pragma once

#include <QMargins>

class QLayout;
class QWidget;

// Margins by reading direction: `margins.left()` is kept at the start edge and `margins.right()`
// at the end edge, so they swap in a right-to-left layout. Qt applies a layout's and a widget's
// contents margins as given, whatever the direction, so an uneven pair (more room before a text
// than after its trailing button) would sit the wrong way round in Persian. Follows later changes
// of the direction. Call it for a layout once the layout is set on its widget or nested in a layout
// that is.
void setStartEndMargins(QLayout* layout, const QMargins& margins);
void setStartEndMargins(QWidget* widget, const QMargins& margins);
