/*
 * A placeholder page that hands its own name to the base class.
 */
#pragma once

#include "screens/placeholder_screen.h"

class AppSettingsScreen : public PlaceholderScreen {
public:
    explicit AppSettingsScreen(QWidget* parent = nullptr)
        : PlaceholderScreen(QStringLiteral("AppSettingsScreen"), parent) {}
};
