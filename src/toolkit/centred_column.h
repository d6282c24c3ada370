#pragma once

class QWidget;

// `column` inside a new holder that gives it the width up to `maxWidth` and shares what is left
// alike between both sides. The holder's height follows the column's height at its own width, so
// that wrapped texts in the column get their lines.
QWidget* centredColumn(QWidget* column, int maxWidth);
