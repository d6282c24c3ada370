#include "util/day_count.h"

#include <algorithm>

namespace {

constexpr qint64 kMicrosecondsPerDay = 86'400'000'000;
constexpr qint64 kMaxShownDays = 999;

} // namespace

qint64 wholeDaysUntil(Clock::WallTime end, Clock::WallTime now) {
    // Integer division truncates toward zero.
    return (end - now).count() / kMicrosecondsPerDay;
}

int shownDayCount(qint64 days) {
    return int(std::clamp<qint64>(days, 0, kMaxShownDays));
}

int dayCountUntil(Clock::WallTime end, Clock::WallTime now) {
    return shownDayCount(wholeDaysUntil(end, now));
}
