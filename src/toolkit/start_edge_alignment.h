#pragma once

#include <Qt>

class QLabel;

// Keeps `label`'s text at the start edge of its layout direction (left in English, right in
// Persian), with `vertical` as its vertical alignment. A label on its own aligns a text by the
// text's script, so an e-mail address or a device name in a Persian row, or a Persian name in an
// English list, would sit at the far edge. Follows later changes of the direction.
void alignToStartEdge(QLabel* label, Qt::Alignment vertical = Qt::AlignVCenter);
