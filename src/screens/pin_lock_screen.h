#pragma once

#include "screens/placeholder_screen.h"

class PinLockScreen : public PlaceholderScreen {
public:
    explicit PinLockScreen(QWidget* parent = nullptr)
        : PlaceholderScreen(QStringLiteral("PinLockScreen"), parent) {}
};
