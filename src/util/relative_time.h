#pragma once

#include "core/clock.h"

#include <QString>

class AppLocalizations;

// How long before `now` the time `time` was, as the device, session and ticket lists show it:
// "just now" under a minute (and for every time after `now`), then whole minutes, whole hours,
// whole days up to 29, and from 30 days on the local calendar date of `time` (YYYY-MM-DD).
QString humanDelta(const AppLocalizations& l10n, Clock::WallTime time, Clock::WallTime now);
