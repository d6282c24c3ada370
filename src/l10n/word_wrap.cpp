#include "l10n/word_wrap.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace {

bool isHanCharacter(QChar c) {
    return !c.isSurrogate() && c.script() == QChar::Script_Han;
}

} // namespace

QString keepWordsWhole(const QString& text, const QString& languageCode) {
    if (languageCode != u"zh" || text.size() < 2) {
        return text;
    }
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::BreakIterator> words(
        icu::BreakIterator::createWordInstance(icu::Locale("zh"), status));
    if (U_FAILURE(status) || !words) {
        return text;
    }
    const icu::UnicodeString source(reinterpret_cast<const UChar*>(text.utf16()),
                                    int32_t(text.size()));
    words->setText(source);
    QString joined;
    joined.reserve(text.size() * 2);
    int32_t start = words->first();
    for (int32_t end = words->next(); end != icu::BreakIterator::DONE;
         start = end, end = words->next()) {
        for (int32_t i = start; i < end; ++i) {
            if (i > start && isHanCharacter(text.at(i - 1)) && isHanCharacter(text.at(i))) {
                joined += QChar(0x2060);
            }
            joined += text.at(i);
        }
    }
    return joined;
}
