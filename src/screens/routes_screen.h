/*
 * Passes the name "RoutesScreen" to PlaceholderScreen and adds nothing else.
 */
#pragma once

#include "screens/placeholder_screen.h"

class RoutesScreen : public PlaceholderScreen {
public:
    explicit RoutesScreen(QWidget* parent = nullptr)
        : PlaceholderScreen(QStringLiteral("RoutesScreen"), parent) {}
};
