#pragma once

#include "screens/placeholder_screen.h"

/* A PlaceholderScreen that differs from its base only in the name it passes. */
class LoginScreen : public PlaceholderScreen {
public:
    explicit LoginScreen(QWidget* parent = nullptr)
        : PlaceholderScreen(QStringLiteral("LoginScreen"), parent) {}
};
