/*
 * Holds a single copy of the application's palette, taken by whichever call comes first and not
 * refreshed afterwards.
 */
#include "platform/platform_palette.h"

#include <QGuiApplication>

#include <optional>

namespace {

std::optional<QPalette>& keptPlatformPalette() {
    static std::optional<QPalette> palette;
    return palette;
}

} // namespace

void PlatformPalette::keep() {
    if (!keptPlatformPalette()) {
        keptPlatformPalette() = QGuiApplication::palette();
    }
}

const QPalette& PlatformPalette::palette() {
    keep();
    return *keptPlatformPalette();
}

bool PlatformPalette::prefersDark() {
    // Lightness runs from 0 to 255, so 128 is the middle: a white window (255) is light, one of
    // grey 32 is dark.
    return palette().color(QPalette::Window).lightness() < 128;
}
