#pragma once

#include "core/clock.h"

#include <QString>
#include <QStringView>

#include <chrono>
#include <optional>

// The text forms of times and durations that the client writes into its log and stored records.

// Local time, extended ISO-8601, no zone: "2026-12-15T10:05:03.120", with three more digits when
// the microseconds are not zero ("2026-12-15T10:05:03.120456").
QString formatIsoLocal(Clock::WallTime time);

// Reads the form above; also a "Z" or "+hh:mm" zone, a blank in place of "T", a date alone and any
// number of fraction digits (beyond microseconds they are cut). Years have four digits, signed
// ones also six (the form written outside 0000 to 9999), as far as the clock reaches (about
// 290,000 years either side of 1970). Anything else is none.
std::optional<Clock::WallTime> parseIsoTime(QStringView text);

// Hours, two-digit minutes and seconds, six digits of microseconds: 45.12 s is "0:00:45.120000".
QString formatDuration(std::chrono::microseconds duration);
