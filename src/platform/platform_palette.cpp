#include "platform/platform_palette.h"

#include <QGuiApplication>

#include <optional>

namespace {

std::optional<QPalette>& kept() {
    static std::optional<QPalette> palette;
    return palette;
}

} // namespace

void PlatformPalette::keep() {
    if (!kept()) {
        kept() = QGuiApplication::palette();
    }
}

const QPalette& PlatformPalette::palette() {
    keep();
    return *kept();
}

bool PlatformPalette::prefersDark() {
    return palette().color(QPalette::Window).lightness() < 128;
}
