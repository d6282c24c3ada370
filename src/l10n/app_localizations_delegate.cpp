/*
 * Answers support questions by the locale's language code alone, and hands the whole locale to the
 * catalogue lookup when one is to be created.
 */
#include "l10n/app_localizations_delegate.h"

#include "l10n/app_localizations.h"

const AppLocalizationsDelegate AppLocalizations::delegate;

bool AppLocalizationsDelegate::isSupported(const QLocale& locale) const {
    return AppLocalizations::supportedLanguageCodes().contains(
        QLocale::languageToCode(locale.language()));
}

std::unique_ptr<AppLocalizations> AppLocalizationsDelegate::load(const QLocale& locale) const {
    return lookupAppLocalizations(locale);
}
