#pragma once

#include <QString>

class AppLocalizations;

// The name of a location's country in the interface language, by its ISO code in any case. Codes
// the catalogue has no name for come back in capitals, untranslated; an empty code stays empty.
QString countryDisplayName(const QString& code, const AppLocalizations& l10n);
