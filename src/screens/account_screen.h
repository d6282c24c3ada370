#pragma once

#include "l10n/app_localizations.h"
#include "screens/placeholder_screen.h"
#include "screens/stats_screen.h"

class AccountScreen : public PlaceholderScreen {
public:
    explicit AccountScreen(QWidget* parent = nullptr)
        : PlaceholderScreen(QStringLiteral("AccountScreen"), parent) {
        addLink(
            QStringLiteral("account-stats"),
            [](const AppLocalizations& t) { return t.statsTitle(); },
            [] { return new StatsScreen(); });
    }
};
