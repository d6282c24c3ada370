#pragma once

#include "toolkit/navigation_group.h"

// The narrow layout's navigation under the pages: destinations side by side, each an icon in a
// pill over its label, on the screen's background. Left and Right move between destinations
// (mirrored in right to left).
class BottomNavigationBar : public NavigationGroup {
    Q_OBJECT

public:
    explicit BottomNavigationBar(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
