/*
 * Turns the span between two times into whole days and limits that number for display.
 */
#include "util/day_count.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr qint64 kMaxShownDays = 999;

} // namespace

qint64 wholeDaysUntil(Clock::WallTime end, Clock::WallTime now) {
    // A duration cast truncates toward zero.
    return std::chrono::duration_cast<std::chrono::days>(end - now).count();
}

int shownDayCount(qint64 days) {
    // Clamped while still 64 bits wide, so the narrowing to int cannot lose anything.
    return int(std::clamp<qint64>(days, 0, kMaxShownDays));
}

int dayCountUntil(Clock::WallTime end, Clock::WallTime now) {
    return shownDayCount(wholeDaysUntil(end, now));
}
