#pragma once

#include "core/clock.h"

#include <QtGlobal>

// Day counts until an end date (a subscription's end, a trial's), as the account screens weigh
// and show them.

// Whole days from `now` until `end`, truncated toward zero: 0 until `end` is a full day ahead,
// negative once it has passed by a day or more.
qint64 wholeDaysUntil(Clock::WallTime end, Clock::WallTime now);

// A day count as a message shows it: limited to 0..999, so a past date reads 0 and a far one
// never widens its line.
int shownDayCount(qint64 days);

// shownDayCount of wholeDaysUntil.
int dayCountUntil(Clock::WallTime end, Clock::WallTime now);
