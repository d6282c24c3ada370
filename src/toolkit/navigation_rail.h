#pragma once

#include "toolkit/navigation_group.h"

class QVBoxLayout;

// The wide layout's navigation: a header (logo and title) over the destinations, labels always
// beside their icons, at least 196 wide. Up and Down move between destinations.
class NavigationRail : public NavigationGroup {
    Q_OBJECT

public:
    explicit NavigationRail(QWidget* parent = nullptr);

    static constexpr int kMinimumWidth = 196;

    // The rail takes ownership; replaces an earlier header.
    void setHeader(QWidget* header);
    QWidget* header() const { return _header; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* _layout;
    QVBoxLayout* _items;
    QWidget* _header = nullptr;
};
