/*
 * Keeps the current language choice and its catalogue in step, and publishes the scope to an
 * object tree through a dynamic property on the root. Both setters store their input and go
 * through _resolve, while AppLocalizations::of climbs the parents from any object to find the
 * scope.
 */
#include "l10n/localization_scope.h"

#include "l10n/app_localizations_delegate.h"

#include <QLocale>
#include <QVariant>

namespace {

constexpr char scopeProperty[] = "tavrikLocalizationScope";

} // namespace

// Members initialize in declaration order, and each of the last two steps depends on the one
// before: the choice needs the languages, the catalogue needs the choice.
LocalizationScope::LocalizationScope(QStringList systemLanguages, QObject* parent)
    : QObject(parent)
    , _systemLanguages(std::move(systemLanguages))
    , _choice(chooseLanguage(_chosen, _systemLanguages))
    , _catalogue(AppLocalizations::delegate.load(QLocale(_choice.languageCode))) {}

// The property holds a plain pointer, so it is cleared before the scope goes away; _root is null
// if the root was destroyed first.
LocalizationScope::~LocalizationScope() {
    if (_root) {
        _root->setProperty(scopeProperty, QVariant());
    }
}

void LocalizationScope::setChosenLanguage(std::optional<QString> code) {
    _chosen = std::move(code);
    _resolve();
}

void LocalizationScope::setSystemLanguages(QStringList languages) {
    _systemLanguages = std::move(languages);
    _resolve();
}

void LocalizationScope::substituteCatalogue(std::unique_ptr<AppLocalizations> catalogue) {
    // The name is read before the catalogue is moved from.
    _choice = LanguageChoice{catalogue->localeName(), Qt::LeftToRight};
    _catalogue = std::move(catalogue);
    emit changed();
}

void LocalizationScope::install(QObject* root) {
    if (_root) {
        _root->setProperty(scopeProperty, QVariant());
    }
    _root = root;
    if (_root) {
        _root->setProperty(scopeProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    }
}

const LocalizationScope* LocalizationScope::installedAbove(const QObject* context) {
    for (const QObject* object = context; object != nullptr; object = object->parent()) {
        const QVariant scope = object->property(scopeProperty);
        if (scope.isValid()) {
            return qobject_cast<const LocalizationScope*>(scope.value<QObject*>());
        }
    }
    return nullptr;
}

void LocalizationScope::_resolve() {
    LanguageChoice choice = chooseLanguage(_chosen, _systemLanguages);
    if (choice == _choice) {
        return;
    }
    // Every catalogue is made fresh for its load; nothing is kept from the previous language.
    _catalogue = AppLocalizations::delegate.load(QLocale(choice.languageCode));
    // Both members are replaced before the signal, so receivers see a matching pair.
    _choice = std::move(choice);
    emit changed();
}

const AppLocalizations* AppLocalizations::of(const QObject* context) {
    const LocalizationScope* scope = LocalizationScope::installedAbove(context);
    return scope != nullptr ? &scope->catalogue() : nullptr;
}
