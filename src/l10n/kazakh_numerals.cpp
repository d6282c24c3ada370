#include "l10n/kazakh_numerals.h"

#include <array>

namespace {

constexpr QStringView kFront = u"\u2011і";
constexpr QStringView kBack = u"\u2011ы";
constexpr QStringView kFrontAfterVowel = u"\u2011сі";
constexpr QStringView kBackAfterVowel = u"\u2011сы";

// нөл, бір, екі, үш, төрт, бес, алты, жеті, сегіз, тоғыз
constexpr std::array<QStringView, 10> kOnes{kFront, kFront, kFrontAfterVowel, kFront,
                                            kFront, kFront, kBackAfterVowel,  kFrontAfterVowel,
                                            kFront, kBack};
// (none), он, жиырма, отыз, қырық, елу, алпыс, жетпіс, сексен, тоқсан
constexpr std::array<QStringView, 10> kTens{kFront, kBack, kBackAfterVowel, kBack,  kBack,
                                            kFront, kBack, kFront,          kFront, kBack};

} // namespace

QStringView kazakhPossessiveEnding(qint64 number) {
    // The magnitude as unsigned, so the most negative number has one too; "минус" comes first
    // and leaves the last word as it is.
    const quint64 magnitude = number < 0 ? 0 - quint64(number) : quint64(number);
    if (magnitude % 10 != 0 || magnitude == 0) {
        return kOnes[magnitude % 10];
    }
    if (magnitude % 100 != 0) {
        return kTens[magnitude / 10 % 10];
    }
    if (magnitude % 1000 != 0) {
        return kFront; // жүз
    }
    // мың, миллион, миллиард, триллион and the larger names all end on a back syllable and a
    // consonant.
    return kBack;
}
