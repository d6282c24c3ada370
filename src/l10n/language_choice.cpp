/*
 * Resolves the language setting and the system's preferences to one supported language code, then
 * derives the layout direction from that code, so the two cannot disagree.
 */
#include "l10n/language_choice.h"

#include "l10n/app_localizations.h"
#include "l10n/app_localizations_delegate.h"

#include <QLocale>

namespace {

std::optional<QString> supportedLanguageOf(const QString& tag) {
    const QLocale locale(tag);
    if (!AppLocalizations::delegate.isSupported(locale)) {
        return std::nullopt;
    }
    return QLocale::languageToCode(locale.language());
}

LanguageChoice choiceOf(const QString& code) {
    return {code, QLocale(code).textDirection()};
}

} // namespace

LanguageChoice chooseLanguage(const std::optional<QString>& chosen,
                              const QStringList& systemLanguages) {
    // The first supported code is the fallback, so the order of that list matters and it must not
    // be empty.
    const QString fallback = AppLocalizations::supportedLanguageCodes().constFirst();
    if (chosen) {
        return choiceOf(supportedLanguageOf(*chosen).value_or(fallback));
    }
    for (const QString& tag : systemLanguages) {
        if (const auto code = supportedLanguageOf(tag)) {
            return choiceOf(*code);
        }
    }
    return choiceOf(fallback);
}
