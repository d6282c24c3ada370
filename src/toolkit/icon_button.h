#pragma once

#include "toolkit/icon.h"
#include "toolkit/painted_button.h"
#include "toolkit/theme_color.h"

#include <optional>

// An icon alone as a button, in a square box with a round hover and press highlight and a focus
// ring: toolbar actions and the close buttons of banners. Its tooltip is its accessible name.
class IconButton : public PaintedButton {
    Q_OBJECT

public:
    IconButton(const Icon& icon, int iconSize, int boxSize, QWidget* parent = nullptr);
    // In the box of a toolbar action: the icon with 8 px of highlight round it.
    explicit IconButton(const Icon& icon, int iconSize = 24, QWidget* parent = nullptr);

    void setIcon(const Icon& icon);
    // A colour of the theme in force (the muted one by default), or a fixed colour.
    void setColorRole(ThemeColor role);
    void setColor(const QColor& color);
    QColor color() const;
    // The tooltip and the accessible name.
    void setLabel(const QString& label);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Icon _icon;
    int _iconSize;
    int _boxSize;
    ThemeColor _role = theme_color::muted;
    std::optional<QColor> _fixed;
};
