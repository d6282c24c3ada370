#pragma once

#include <QString>
#include <QStringList>
#include <Qt>

#include <optional>

// The interface language and the direction its layout runs in.
struct LanguageChoice {
    QString languageCode;
    Qt::LayoutDirection direction = Qt::LeftToRight;

    bool operator==(const LanguageChoice&) const = default;
};

// The language of the interface. `chosen` is the language setting's code, or none to follow the
// system: a chosen code is used when its language has a catalogue, and any other chosen code (a
// settings file edited by hand) falls to English without asking the system. With nothing chosen,
// the first of the system's preferred languages (BCP 47 tags, most preferred first) whose language
// has a catalogue is used, else English.
LanguageChoice chooseLanguage(const std::optional<QString>& chosen,
                              const QStringList& systemLanguages);
