/*
 * Converts wall-clock times to and from their text form, and durations to text. Writing goes
 * through the platform's local time. Reading walks the text once, left to right, with a Reader and
 * gives up at the first mismatch; only then are the fields turned into epoch seconds, by calendar
 * arithmetic when the text names a zone and by the platform's local-time rules when it does not.
 * Both directions share the signed six-digit year form, so what formatIsoLocal writes for a
 * distant year can be read back.
 */
#include "core/time_text.h"

#include <cstdint>
#include <ctime>
#include <limits>

namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::seconds;

// `width` is a minimum: a shorter value gains leading zeros, a longer one keeps all its digits.
QString pad(qint64 value, int width) {
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

// Year 12345 gives "+012345" and -5 gives "-000005". The magnitude is taken in 64 bits, where
// negating the smallest int cannot overflow.
QString formatYear(int year) {
    if (year >= 0 && year <= 9999) {
        return pad(year, 4);
    }
    // Years outside four digits get a sign and six digits, as ISO-8601's expanded form.
    return (year < 0 ? QStringLiteral("-") : QStringLiteral("+")) +
           pad(year < 0 ? -qint64(year) : year, 6);
}

bool isLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// `month` must be 1 to 12, since it indexes the table; parseIsoTime checks that range first.
int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so a leap day falls at the end of its year and January and
    // February belong to the year before.
    y -= m <= 2;
    // Division cuts toward zero, so negative years are shifted first: -1 gives era -1 and a year
    // of era of 399, never a negative one.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days. For 1970-01-01: y = 1969, era 4, yoe 369, doy 306, doe
    // 135080, and 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// A cursor over text that it only views, so the text must outlive it. At the end peek gives a null
// character, which matches no digit or separator, so callers may test without asking atEnd first.
// A failed `digits` leaves the cursor after the digits it had already read; the parser returns at
// once in that case.
class Reader {
public:
    explicit Reader(QStringView text)
        : _text(text) {}
    bool atEnd() const { return _pos >= _text.size(); }
    QChar peek() const { return atEnd() ? QChar() : _text[_pos]; }
    bool take(QChar c) {
        if (peek() == c) {
            ++_pos;
            return true;
        }
        return false;
    }
    // Exactly `count` ASCII digits.
    std::optional<int> digits(int count) {
        int value = 0;
        for (int i = 0; i < count; ++i) {
            const QChar c = peek();
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                return std::nullopt;
            }
            value = value * 10 + (c.unicode() - '0');
            ++_pos;
        }
        return value;
    }

private:
    QStringView _text;
    qsizetype _pos = 0;
};

} // namespace

QString formatIsoLocal(Clock::WallTime time) {
    const auto sinceEpoch = time.time_since_epoch();
    auto secs = duration_cast<seconds>(sinceEpoch);
    auto micros = (sinceEpoch - secs).count();
    // Before 1970 the cast rounds toward zero and leaves a negative remainder. At -0.25 s that is
    // 0 s and -250000, which becomes -1 s and 750000, so the fraction always counts forward.
    if (micros < 0) {
        micros += 1'000'000;
        secs -= seconds(1);
    }
    const std::time_t t = static_cast<std::time_t>(secs.count());
    std::tm tm{};
#ifdef _WIN32
    // The Windows function takes its two arguments in the reverse order.
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    QString text = formatYear(tm.tm_year + 1900) + QLatin1Char('-') + pad(tm.tm_mon + 1, 2) +
                   QLatin1Char('-') + pad(tm.tm_mday, 2) + QLatin1Char('T') + pad(tm.tm_hour, 2) +
                   QLatin1Char(':') + pad(tm.tm_min, 2) + QLatin1Char(':') + pad(tm.tm_sec, 2) +
                   QLatin1Char('.') + pad(micros / 1000, 3);
    if (micros % 1000 != 0) {
        text += pad(micros % 1000, 3);
    }
    return text;
}

std::optional<Clock::WallTime> parseIsoTime(QStringView text) {
    Reader r(text.trimmed());
    int sign = 1;
    bool hasSign = true;
    if (r.take(QLatin1Char('-'))) {
        sign = -1;
    } else if (!r.take(QLatin1Char('+'))) {
        hasSign = false;
    }
    std::optional<int> year = r.digits(4);
    // The first four of the six digits are already read: "+012345-" gives 123, then 45, and 123 *
    // 100 + 45 = 12345. A signed year followed directly by "-" keeps its four digits.
    if (year && hasSign && r.peek() != QLatin1Char('-')) {
        // The expanded form that formatIsoLocal writes outside 0000 to 9999: six digits.
        const auto more = r.digits(2);
        year = more ? std::optional(*year * 100 + *more) : std::nullopt;
    }
    if (!year || !r.take(QLatin1Char('-'))) {
        return std::nullopt;
    }
    const auto month = r.digits(2);
    if (!month || !r.take(QLatin1Char('-'))) {
        return std::nullopt;
    }
    const auto day = r.digits(2);
    // The order matters: the month's range is tested before daysInMonth uses it as an index. The
    // sign is applied so that the leap-year test sees the real year.
    if (!day || *month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(sign * *year, *month)) {
        return std::nullopt;
    }
    int hour = 0, minute = 0, second = 0;
    qint64 micros = 0;
    bool hasZone = false;
    qint64 zoneOffsetSeconds = 0;
    // A date alone keeps the zeros set above, so it means local midnight.
    if (!r.atEnd()) {
        if (!r.take(QLatin1Char('T')) && !r.take(QLatin1Char(' '))) {
            return std::nullopt;
        }
        const auto h = r.digits(2);
        if (!h || !r.take(QLatin1Char(':'))) {
            return std::nullopt;
        }
        const auto m = r.digits(2);
        if (!m) {
            return std::nullopt;
        }
        hour = *h;
        minute = *m;
        if (r.take(QLatin1Char(':'))) {
            const auto s = r.digits(2);
            if (!s) {
                return std::nullopt;
            }
            second = *s;
            if (r.take(QLatin1Char('.')) || r.take(QLatin1Char(','))) {
                int count = 0;
                while (!r.atEnd() && r.peek() >= QLatin1Char('0') && r.peek() <= QLatin1Char('9')) {
                    const int digit = *r.digits(1);
                    // Digits past the sixth are read but dropped, so the zone after them is still
                    // found.
                    if (count < 6) {
                        micros = micros * 10 + digit;
                    }
                    ++count;
                }
                if (count == 0) {
                    return std::nullopt;
                }
                // Scales a short fraction to microseconds: ".12" is 12 after two digits and
                // becomes 120000.
                for (; count < 6; ++count) {
                    micros *= 10;
                }
            }
        }
        // Second 60 is refused, so a leap second does not parse.
        if (hour > 23 || minute > 59 || second > 59) {
            return std::nullopt;
        }
        if (r.take(QLatin1Char('Z')) || r.take(QLatin1Char('z'))) {
            hasZone = true;
        } else if (r.peek() == QLatin1Char('+') || r.peek() == QLatin1Char('-')) {
            // A "-" is consumed by the condition; otherwise the comma expression consumes the "+"
            // and gives 1.
            const int zoneSign = r.take(QLatin1Char('-')) ? -1 : (r.take(QLatin1Char('+')), 1);
            const auto zh = r.digits(2);
            if (!zh) {
                return std::nullopt;
            }
            // The colon is optional: "+0530" reads like "+05:30".
            r.take(QLatin1Char(':'));
            const auto zm = r.digits(2);
            if (!zm || *zh > 23 || *zm > 59) {
                return std::nullopt;
            }
            hasZone = true;
            zoneOffsetSeconds = zoneSign * (qint64(*zh) * 3600 + qint64(*zm) * 60);
        }
        if (!r.atEnd()) {
            return std::nullopt;
        }
    }

    qint64 epochSeconds = 0;
    if (hasZone) {
        // The offset is how far local time is ahead of UTC, so it is subtracted: 10:00+05:00 is
        // 05:00 UTC.
        epochSeconds = daysFromCivil(sign * *year, *month, *day) * 86400 + hour * 3600 +
                       minute * 60 + second - zoneOffsetSeconds;
    } else {
        std::tm tm{};
        tm.tm_year = sign * *year - 1900;
        tm.tm_mon = *month - 1;
        tm.tm_mday = *day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = second;
        // A negative value lets mktime work out whether daylight saving time applies on that date.
        tm.tm_isdst = -1;
        epochSeconds = static_cast<qint64>(std::mktime(&tm));
    }
    // Six-digit years reach beyond what the clock's microseconds can hold.
    constexpr qint64 kLimitSeconds = std::numeric_limits<qint64>::max() / 1'000'000 - 1;
    // The limit stops one second short of the largest whole second, which leaves room for adding
    // the fraction below.
    if (epochSeconds > kLimitSeconds || epochSeconds < -kLimitSeconds) {
        return std::nullopt;
    }
    return Clock::WallTime(seconds(epochSeconds) + microseconds(micros));
}

QString formatDuration(std::chrono::microseconds duration) {
    qint64 us = duration.count();
    QString text;
    if (us < 0) {
        text = QStringLiteral("-");
        us = -us;
    }
    // Hours have no upper wrap, so a day and an hour shows 25. For 3725000001 the parts are 1, 2,
    // 5 and 1, written "1:02:05.000001".
    const qint64 hours = us / 3'600'000'000LL;
    const qint64 minutes = (us / 60'000'000LL) % 60;
    const qint64 secs = (us / 1'000'000LL) % 60;
    const qint64 fraction = us % 1'000'000LL;
    text += QString::number(hours) + QLatin1Char(':') + pad(minutes, 2) + QLatin1Char(':') +
            pad(secs, 2) + QLatin1Char('.') + pad(fraction, 6);
    return text;
}
