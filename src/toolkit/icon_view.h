#pragma once

#include "toolkit/icon.h"
#include "toolkit/theme_color.h"

#include <QWidget>

#include <optional>

// An icon as a widget, for layouts: drawn at a fixed size in a colour of the theme in force
// (muted by default) or in a fixed colour.
class IconView : public QWidget {
    Q_OBJECT

public:
    explicit IconView(const Icon& icon, int size = 24, QWidget* parent = nullptr);

    void setIcon(const Icon& icon);
    const Icon& icon() const { return _icon; }
    // A colour taken from the theme at every paint, so it follows theme changes.
    void setColorRole(ThemeColor role);
    void setColor(const QColor& color);
    QColor color() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Icon _icon;
    int _size;
    ThemeColor _role;
    std::optional<QColor> _fixed;
};
