#pragma once

#include <QString>

// Chinese runs its words together, and the line breaker may end a line between any two of its
// characters, so a name in a narrow column parts in the middle ("中" / "国"). For Chinese this
// puts a word joiner (U+2060) between the characters of each word the language's dictionary
// finds, so lines break between words only; it draws nothing. The interface's own words that
// the dictionary lacks are kept too, and a word of one character that ends a run of Han text
// stays with the word before it, so that character never stands alone on a line ("头。").
// Other languages come back as given.
QString keepWordsWhole(const QString& text, const QString& languageCode);

// The text without the joiners keepWordsWhole puts in, for text that leaves the client (a file,
// the clipboard): another program breaks its own lines, and a joiner there is a stray character
// that some editors show.
QString withoutWordJoiners(QString text);
