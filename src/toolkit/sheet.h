#pragma once

#include "toolkit/route.h"

class QVBoxLayout;
class RoutePanel;

// A bottom sheet drawn inside the window: it rises from the bottom edge over a scrim, takes the
// height its content needs (at most nine tenths of the window), spans the width of a narrow
// window and stands centred, at most 640 wide, in a wide one.
class Sheet : public Route {
    Q_OBJECT

public:
    explicit Sheet(QWidget* parent = nullptr);

    // The sheet's content; the sheet takes it and deletes an earlier one.
    void setContent(QWidget* content);
    QWidget* content() const { return _content; }

    // A short grey bar at the top edge that shows the sheet can be pulled.
    void setDragHandleVisible(bool visible);

protected:
    void layoutPanel() override;
    bool event(QEvent* event) override;

private:
    RoutePanel* _surface;
    QVBoxLayout* _layout;
    QWidget* _handle;
    QWidget* _content = nullptr;
};
