#pragma once

#include "core/clock.h"

#include <QString>

// A date as a language writes it briefly: year, abbreviated month name and day, in that
// language's usual order and digits ("Jul 4, 2026", "4 июл. 2026 г."). The calendar day is taken
// in UTC, as the server stamped it, and always of the Gregorian calendar the server counts in.
QString shortDate(Clock::WallTime time, const QString& languageCode);
