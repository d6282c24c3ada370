#pragma once

#include <QString>

// Style-sheet rules that set the platform's fixed-pitch font at a pixel size and weight. The
// window's style sheet names the interface font for every widget, which wins over a font given
// with setFont, so a widget that shows code-like text (log lines, account numbers, licence files)
// takes these rules into its own style sheet.
QString monospaceFontRules(int pixelSize, int weight = 400);
