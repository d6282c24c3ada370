#pragma once

#include "l10n/app_localizations.h"
#include "screens/placeholder_screen.h"
#include "screens/speed_test_screen.h"

class AppSettingsScreen : public PlaceholderScreen {
public:
    explicit AppSettingsScreen(QWidget* parent = nullptr)
        : PlaceholderScreen(QStringLiteral("AppSettingsScreen"), parent) {
        addLink(
            QStringLiteral("settings-speed-test"),
            [](const AppLocalizations& t) { return t.speedTest(); },
            [] { return new SpeedTestScreen(); });
    }
};
