#pragma once

#include <QSize>

class QWidget;

// Wide (desktop) arrangement: the window is at least 720 wide and its shorter side at least 600,
// in logical pixels.
bool isWideLayout(QSize windowSize);
// For the window that holds `widget`.
bool isWideLayout(const QWidget* widget);
