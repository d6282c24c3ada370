#pragma once

#include "theme/tavrik_theme.h"

#include <QColor>

#include <functional>

// A colour of whichever theme is in force, for widgets that keep a colour across theme changes.
using ThemeColor = std::function<QColor(const TavrikTheme&)>;

namespace theme_color {

inline QColor onSurface(const TavrikTheme& theme) {
    return theme.colors.onSurface;
}
// Muted texts and icons.
inline QColor muted(const TavrikTheme& theme) {
    return theme.colors.onSurfaceVariant;
}
inline QColor primary(const TavrikTheme& theme) {
    return theme.colors.primary;
}
// Good news whatever the accent: the green of a selection, a fast server, a chosen value.
inline QColor good(const TavrikTheme&) {
    return status_colors::green;
}
inline QColor error(const TavrikTheme& theme) {
    return theme.colors.error;
}
inline QColor warning(const TavrikTheme& theme) {
    return theme.colors.warning;
}
inline QColor warningContainer(const TavrikTheme& theme) {
    return theme.colors.warningContainer;
}
inline QColor onWarningContainer(const TavrikTheme& theme) {
    return theme.colors.onWarningContainer;
}
inline QColor successContainer(const TavrikTheme& theme) {
    return theme.colors.successContainer;
}
inline QColor onSuccessContainer(const TavrikTheme& theme) {
    return theme.colors.onSuccessContainer;
}

} // namespace theme_color
