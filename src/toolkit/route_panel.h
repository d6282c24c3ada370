#pragma once

#include <QWidget>

// The surface of a dialog or a bottom sheet: the theme's card colour with rounded corners (all
// four, or only the top two for a sheet that stands on the window's bottom edge).
class RoutePanel : public QWidget {
    Q_OBJECT

public:
    enum class Corners { all, top };

    RoutePanel(qreal radius, Corners corners, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal _radius;
    Corners _corners;
};
