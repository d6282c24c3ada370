#pragma once

#include <QSize>
#include <Qt>

class QWidget;

// Wide (desktop) arrangement: the window is at least 720 wide and its shorter side at least 600,
// in logical pixels.
bool isWideLayout(QSize windowSize);
// For the window that holds `widget`.
bool isWideLayout(const QWidget* widget);
// The start edge of `widget`'s direction, as an absolute alignment: a label whose text runs left
// to right (an address, a host name, a date) still lines up with the start in right to left.
Qt::Alignment startAlignment(const QWidget* widget);
