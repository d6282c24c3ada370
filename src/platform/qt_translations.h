#pragma once

#include <QString>

// Qt's own translations of its standard controls (a line edit's context menu, the buttons of
// standard dialogs) for the interface language `languageCode`, replacing the ones installed
// before. A language Qt has no translation for (Kazakh) and English leave Qt's English wording.
// True when a translation was installed.
bool installQtTranslations(const QString& languageCode);
