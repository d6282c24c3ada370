/*
 * Lets ICU pick a language's own pattern for year, short month and day, then fills it in. The
 * result is an empty string when an ICU step reports failure.
 */
#include "util/short_date.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>

QString shortDate(Clock::WallTime time, const QString& languageCode) {
    // The keyword overrides a language's default calendar, such as the Buddhist one for Thai.
    const std::string name = languageCode.toStdString() + "@calendar=gregorian";
    const icu::Locale locale(name.c_str());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) {
        return {};
    }
    const icu::UnicodeString pattern = generator->getBestPattern(u"yMMMd", status);
    if (U_FAILURE(status)) {
        return {};
    }
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status)) {
        return {};
    }
    // The formatter takes ownership of the zone. Under the computer's default zone, a time near
    // midnight could show a neighbouring day.
    format.adoptTimeZone(icu::TimeZone::createTimeZone(u"UTC"));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch());
    icu::UnicodeString text;
    format.format(UDate(ms.count()), text);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}
