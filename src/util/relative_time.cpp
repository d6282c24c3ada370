#include "util/relative_time.h"

#include "core/time_text.h"
#include "l10n/app_localizations.h"

namespace {

constexpr qint64 kMicrosecondsPerMinute = 60'000'000;
constexpr qint64 kMicrosecondsPerHour = 60 * kMicrosecondsPerMinute;
constexpr qint64 kMicrosecondsPerDay = 24 * kMicrosecondsPerHour;
constexpr qint64 kMaxDaysAgo = 29;

} // namespace

QString humanDelta(const AppLocalizations& l10n, Clock::WallTime time, Clock::WallTime now) {
    // Whole units, truncated toward zero; a time in the future is under a minute.
    const qint64 delta = (now - time).count();
    const qint64 minutes = delta / kMicrosecondsPerMinute;
    if (minutes < 1) {
        return l10n.justNow();
    }
    const qint64 hours = delta / kMicrosecondsPerHour;
    if (hours < 1) {
        return l10n.minutesAgo(minutes);
    }
    const qint64 days = delta / kMicrosecondsPerDay;
    if (days < 1) {
        return l10n.hoursAgo(hours);
    }
    if (days <= kMaxDaysAgo) {
        return l10n.daysAgo(days);
    }
    // The date part of the local ISO form.
    return formatIsoLocal(time).section(QLatin1Char('T'), 0, 0);
}
