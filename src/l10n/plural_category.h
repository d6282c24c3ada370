#pragma once

#include <QString>

// The CLDR plural categories.
enum class PluralCategory { zero, one, two, few, many, other };

// The category of `count` by the platform's plural rules of `languageCode`; other when the
// platform has no rules for the language.
PluralCategory pluralCategory(const QString& languageCode, qint64 count);
