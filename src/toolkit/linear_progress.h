#pragma once

#include "toolkit/theme_color.h"

#include <QWidget>

#include <optional>

class QVariantAnimation;

// A determinate progress bar: a rounded track and, from the start edge (the right in right to
// left), the share of it that the value fills, with corners of half the height. A new value eases
// in over a short time, so bars that are fed in steps still move smoothly.
class LinearProgress : public QWidget {
    Q_OBJECT

public:
    explicit LinearProgress(int height = 8, QWidget* parent = nullptr);

    // The value, limited to 0..1; what is drawn may still be on its way there.
    double value() const { return _value; }
    void setValue(double value);
    // The share drawn now.
    double shownValue() const { return _shown; }

    // The fill: the theme's primary colour unless set.
    void setColor(std::optional<QColor> color);
    QColor fillColor() const;
    QColor trackColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _height;
    double _value = 0;
    double _shown = 0;
    std::optional<QColor> _color;
    QVariantAnimation* _motion;
};
