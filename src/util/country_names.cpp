/*
 * Looks up a country's display name by its code in a fixed table that pairs each code with the
 * AppLocalizations method returning its name. The code is upper-cased first, then compared with
 * the entries in turn, and the method found is called on the catalogue passed in. No translated
 * text is stored here, so a call with another catalogue gives that catalogue's wording.
 */
#include "util/country_names.h"

#include "l10n/app_localizations.h"

#include <QStringView>

namespace {

// One row of the table. Both members are compile-time constants, which lets the table be
// constexpr.
struct CountryName {
    // A view of a string literal, which lives as long as the program. It must be in capitals,
    // because the lookup compares it with an upper-cased code.
    QStringView code;
    // A pointer to a const member function without arguments, so a method of another signature
    // does not fit in the table.
    QString (AppLocalizations::*name)() const;
};

// The countries the location list can name, each with a message of its own.
constexpr CountryName kCountryNames[] = {
    {u"DE", &AppLocalizations::countryDE}, {u"NL", &AppLocalizations::countryNL},
    {u"FR", &AppLocalizations::countryFR}, {u"GB", &AppLocalizations::countryGB},
    {u"IE", &AppLocalizations::countryIE}, {u"SE", &AppLocalizations::countrySE},
    {u"NO", &AppLocalizations::countryNO}, {u"FI", &AppLocalizations::countryFI},
    {u"DK", &AppLocalizations::countryDK}, {u"PL", &AppLocalizations::countryPL},
    {u"CZ", &AppLocalizations::countryCZ}, {u"AT", &AppLocalizations::countryAT},
    {u"CH", &AppLocalizations::countryCH}, {u"ES", &AppLocalizations::countryES},
    {u"PT", &AppLocalizations::countryPT}, {u"IT", &AppLocalizations::countryIT},
    {u"BE", &AppLocalizations::countryBE}, {u"LU", &AppLocalizations::countryLU},
    {u"EE", &AppLocalizations::countryEE}, {u"LV", &AppLocalizations::countryLV},
    {u"LT", &AppLocalizations::countryLT}, {u"RO", &AppLocalizations::countryRO},
    {u"BG", &AppLocalizations::countryBG}, {u"HU", &AppLocalizations::countryHU},
    {u"SK", &AppLocalizations::countrySK}, {u"SI", &AppLocalizations::countrySI},
    {u"HR", &AppLocalizations::countryHR}, {u"RS", &AppLocalizations::countryRS},
    {u"MD", &AppLocalizations::countryMD}, {u"UA", &AppLocalizations::countryUA},
    {u"GR", &AppLocalizations::countryGR}, {u"US", &AppLocalizations::countryUS},
    {u"CA", &AppLocalizations::countryCA}, {u"MX", &AppLocalizations::countryMX},
    {u"JP", &AppLocalizations::countryJP}, {u"KR", &AppLocalizations::countryKR},
    {u"SG", &AppLocalizations::countrySG}, {u"HK", &AppLocalizations::countryHK},
    {u"TW", &AppLocalizations::countryTW}, {u"TH", &AppLocalizations::countryTH},
    {u"VN", &AppLocalizations::countryVN}, {u"ID", &AppLocalizations::countryID},
    {u"PH", &AppLocalizations::countryPH}, {u"MY", &AppLocalizations::countryMY},
    {u"IN", &AppLocalizations::countryIN}, {u"AU", &AppLocalizations::countryAU},
    {u"NZ", &AppLocalizations::countryNZ}, {u"AE", &AppLocalizations::countryAE},
    {u"SA", &AppLocalizations::countrySA}, {u"TR", &AppLocalizations::countryTR},
    {u"IL", &AppLocalizations::countryIL}, {u"EG", &AppLocalizations::countryEG},
    {u"IR", &AppLocalizations::countryIR}, {u"BR", &AppLocalizations::countryBR},
    {u"AR", &AppLocalizations::countryAR}, {u"CL", &AppLocalizations::countryCL},
    {u"CO", &AppLocalizations::countryCO}, {u"ZA", &AppLocalizations::countryZA},
    {u"RU", &AppLocalizations::countryRU}, {u"BY", &AppLocalizations::countryBY},
    {u"KZ", &AppLocalizations::countryKZ}, {u"AM", &AppLocalizations::countryAM},
    {u"GE", &AppLocalizations::countryGE}, {u"AZ", &AppLocalizations::countryAZ},
};

} // namespace

QString countryDisplayName(const QString& code, const AppLocalizations& l10n) {
    // Serves both as the search key and as the fallback result: "de" becomes "DE" and finds its
    // row, while "xx" finds none and comes back as "XX".
    const QString upper = code.toUpper();
    for (const CountryName& country : kCountryNames) {
        if (country.code == upper) {
            // The parentheses around l10n.*country.name are needed, since a call binds tighter
            // than the member-pointer operator.
            return (l10n.*country.name)();
        }
    }
    return upper;
}
