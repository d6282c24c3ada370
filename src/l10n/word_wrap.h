#pragma once

#include <QString>

// Chinese runs its words together, and the line breaker may end a line between any two of its
// characters, so a name in a narrow column parts in the middle ("中" / "国"). For Chinese this
// puts a word joiner (U+2060) between the characters of each word the language's dictionary
// finds, so lines break between words only; it draws nothing. Other languages come back as given.
QString keepWordsWhole(const QString& text, const QString& languageCode);
