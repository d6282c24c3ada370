/*
 * Keeps at most one translator installed, owned by a function-local static, so each call first
 * undoes the previous one.
 */
#include "platform/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

bool installQtTranslations(const QString& languageCode) {
    static std::unique_ptr<QTranslator> installed;
    // Removed ahead of the early return below, so that switching to English drops the earlier
    // language.
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    if (languageCode.isEmpty() || languageCode == QLatin1String("en")) {
        return false;
    }
    auto translator = std::make_unique<QTranslator>();
    // The locale's own fallbacks find the file: "zh" reaches qtbase_zh_CN.
    if (!translator->load(QLocale(languageCode), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return false;
    }
    QCoreApplication::installTranslator(translator.get());
    // The application holds only a pointer to the translator, so the static must keep it alive
    // until the next call.
    installed = std::move(translator);
    return true;
}
