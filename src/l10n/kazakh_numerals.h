#pragma once

#include <QStringView>

// The possessive ending a Kazakh number takes after its digits ("2‑сі", "6‑сы", "10‑ы"), joined
// with a non-breaking hyphen. The ending follows the last word the number is read with: -сы/-сі
// after a vowel, -ы/-і after a consonant, back or front as that word's vowels are.
QStringView kazakhPossessiveEnding(qint64 number);
