#pragma once

#include <optional>

// Where the system keeps its light or dark choice for applications.
class ThemeRegistry {
public:
    virtual ~ThemeRegistry() = default;

    // The "AppsUseLightTheme" setting as stored: 0 for dark, other values for light; none when it
    // cannot be read. Synchronous and quick: the caller polls it on the UI thread.
    virtual std::optional<int> readAppsUseLightTheme() = 0;
};
