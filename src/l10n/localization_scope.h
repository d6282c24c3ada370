#pragma once

#include "l10n/app_localizations.h"
#include "l10n/language_choice.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

// The catalogue the interface shows: the language follows the language setting and the system's
// preferred languages, and a change of the resulting language brings a new catalogue and
// changed(). The application shell feeds it both inputs and rebuilds its screens on changed().
class LocalizationScope : public QObject {
    Q_OBJECT

public:
    // No language chosen yet; `systemLanguages` as QLocale::system().uiLanguages() gives them.
    explicit LocalizationScope(QStringList systemLanguages, QObject* parent = nullptr);
    ~LocalizationScope() override;

    // Valid until the next changed(), which replaces it.
    const AppLocalizations& catalogue() const { return *_catalogue; }
    const LanguageChoice& choice() const { return _choice; }

    // The language setting's code, or none to follow the system.
    void setChosenLanguage(std::optional<QString> code);
    void setSystemLanguages(QStringList languages);
    // Shows `catalogue`, left to right, until the language setting or the system's languages next
    // change the resulting language: how tests put a language the client does not offer (longer
    // texts than any translation) on the real window.
    void substituteCatalogue(std::unique_ptr<AppLocalizations> catalogue);

    // Makes the catalogue reachable through AppLocalizations::of from `root` and everything
    // below it; one root at a time.
    void install(QObject* root);

    // The scope installed on `context` or the nearest of its parents, if any.
    static const LocalizationScope* installedAbove(const QObject* context);

signals:
    void changed();

private:
    void _resolve();

    std::optional<QString> _chosen;
    QStringList _systemLanguages;
    LanguageChoice _choice;
    std::unique_ptr<AppLocalizations> _catalogue;
    QPointer<QObject> _root;
};
