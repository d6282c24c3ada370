#pragma once

#include <QLocale>

#include <memory>

class AppLocalizations;

// The catalogue's loader, as the localization scope uses it: which locales have a catalogue, and
// the catalogue of one, created at once.
class AppLocalizationsDelegate {
public:
    constexpr AppLocalizationsDelegate() = default;

    // True exactly when the locale's language has a catalogue; script and region are ignored.
    bool isSupported(const QLocale& locale) const;

    // A new catalogue of the locale's language, ready when it returns (nothing is loaded from
    // files). std::invalid_argument for a locale that is not supported.
    std::unique_ptr<AppLocalizations> load(const QLocale& locale) const;

    // Catalogues never change while the program runs, so a replaced loader never reloads.
    bool shouldReload(const AppLocalizationsDelegate& /*previous*/) const { return false; }
};
