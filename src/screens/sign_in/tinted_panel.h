#pragma once

#include "toolkit/theme_color.h"

#include <QWidget>

// A rounded panel washed with one colour of the theme in force (an error-coloured warning, a
// credential on a muted ground), its border a little stronger than its fill. Give it a layout.
class TintedPanel : public QWidget {
    Q_OBJECT

public:
    explicit TintedPanel(ThemeColor tint, QWidget* parent = nullptr);

    static constexpr qreal kRadius = 14;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeColor _tint;
};
