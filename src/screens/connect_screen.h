/*
 * Hands its class name to the placeholder base and keeps the tab-switching callback, moved in from
 * the constructor's argument rather than copied twice.
 */
#pragma once

#include "screens/placeholder_screen.h"

#include <functional>
#include <utility>

class ConnectScreen : public PlaceholderScreen {
public:
    // `openLocations` switches to the Routes tab.
    explicit ConnectScreen(std::function<void()> openLocations, QWidget* parent = nullptr)
        : PlaceholderScreen(QStringLiteral("ConnectScreen"), parent)
        , _openLocations(std::move(openLocations)) {}

private:
    std::function<void()> _openLocations;
};
