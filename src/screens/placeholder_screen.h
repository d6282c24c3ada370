#pragma once

#include <QWidget>

// Stands in for a screen that is not built yet: its class name, centred, so the gate and the
// tabs that show it can be used and tested.
class PlaceholderScreen : public QWidget {
public:
    PlaceholderScreen(const QString& className, QWidget* parent);
};
