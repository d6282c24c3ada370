#pragma once

#include <QPalette>

// The palette the platform gave the application before the client set one of its own. Once the
// client's theme replaces the application's palette Qt no longer tells what the platform chose,
// so start-up keeps it before any window exists.
class PlatformPalette {
public:
    // Keeps the application's palette as the platform's, unless one was kept already.
    static void keep();
    // The kept palette; kept now when start-up did not.
    static const QPalette& palette();
    // Whether the platform's own look is dark: its window colour is.
    static bool prefersDark();
};
