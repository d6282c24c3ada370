/*
 * Asks ICU for the plural keyword of a count and maps it to the enum. The rule objects live in a
 * cache shared by all callers for the life of the program.
 */
#include "l10n/plural_category.h"

#include <unicode/locid.h>
#include <unicode/plurrule.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

// Rules are built once per language: building them parses the platform's data.
const icu::PluralRules* rulesFor(const QString& languageCode) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<icu::PluralRules>> cache;
    const std::string code = languageCode.toStdString();
    // The lock covers lookup and insertion. Entries are never removed or replaced, so the returned
    // pointer stays valid after it is released.
    const std::lock_guard lock(mutex);
    auto found = cache.find(code);
    if (found == cache.end()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::PluralRules> rules(
            icu::PluralRules::forLocale(icu::Locale(code.c_str()), status));
        if (U_FAILURE(status)) {
            // A failure is cached as null too, so it is not tried again and the language keeps
            // getting `other`.
            rules.reset();
        }
        found = cache.emplace(code, std::move(rules)).first;
    }
    return found->second.get();
}

} // namespace

PluralCategory pluralCategory(const QString& languageCode, qint64 count) {
    const icu::PluralRules* rules = rulesFor(languageCode);
    if (rules == nullptr) {
        return PluralCategory::other;
    }
    const icu::UnicodeString keyword = rules->select(static_cast<double>(count));
    // "other" needs no entry, as it is the fall-through: in English 1 selects "one", 5 selects
    // "other".
    static const std::pair<const char16_t*, PluralCategory> categories[] = {
        {u"zero", PluralCategory::zero}, {u"one", PluralCategory::one},
        {u"two", PluralCategory::two},   {u"few", PluralCategory::few},
        {u"many", PluralCategory::many},
    };
    for (const auto& [name, category] : categories) {
        if (keyword == icu::UnicodeString(name)) {
            return category;
        }
    }
    return PluralCategory::other;
}
