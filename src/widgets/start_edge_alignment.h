#pragma once

#include <Qt>

class QLabel;

// Keeps a label's text on the start edge of the window's reading direction. A label aligns plain
// text by the text's own direction, so a host name, an engine error or a server's English
// announcement in a right-to-left window would otherwise sit at the far edge, away from the icon
// or the label it belongs to. Follows later changes of direction; `vertical` is kept as given.
void alignToStartEdge(QLabel* label, Qt::Alignment vertical = Qt::AlignVCenter);
