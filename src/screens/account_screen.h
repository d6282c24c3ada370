/*
 * A placeholder page that hands its own name to the base class.
 */
#pragma once

#include "screens/placeholder_screen.h"

class AccountScreen : public PlaceholderScreen {
public:
    explicit AccountScreen(QWidget* parent = nullptr)
        : PlaceholderScreen(QStringLiteral("AccountScreen"), parent) {}
};
