#pragma once

#include "platform/theme_registry.h"

// A registry whose value the test sets; counts the reads.
class FakeThemeRegistry final : public ThemeRegistry {
public:
    std::optional<int> readAppsUseLightTheme() override {
        ++reads;
        return value;
    }

    std::optional<int> value;
    int reads = 0;
};
