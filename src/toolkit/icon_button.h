#pragma once

#include "toolkit/icon.h"
#include "toolkit/theme_color.h"

#include <QToolButton>

// A round icon-only button (a top bar's actions, a row's copy or delete): the icon tinted with a
// colour of the theme in force (the on-surface colour unless told otherwise), re-tinted when the
// theme changes. Its label is both its tool tip and its accessible name.
class IconButton : public QToolButton {
    Q_OBJECT

public:
    explicit IconButton(const Icon& icon, int iconSize = 24, QWidget* parent = nullptr);

    void setIcon(const Icon& icon);
    void setColorRole(ThemeColor role);
    void setLabel(const QString& label);

protected:
    void changeEvent(QEvent* event) override;

private:
    void _applyIcon();

    Icon _icon;
    ThemeColor _role = theme_color::onSurface;
};
