#pragma once

#include "l10n/app_localizations.h"
#include "l10n/app_localizations_members.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <nlohmann/json.hpp>

#include <memory>

// What the catalogue tests share: the message sources as written, the catalogue of each language,
// and sentinel arguments that are easy to find again in a message's text.
namespace message_fixture {

using Json = nlohmann::ordered_json;

// The five languages, English first.
const QStringList& languages();

// A data column "language" with one row per language.
void addLanguageRows(const QStringList& codes = languages());

// A catalogue of `language` ("en", "fa", ...).
std::unique_ptr<AppLocalizations> catalogue(const QString& language);

// A file of src/l10n/ as parsed JSON; app_<language>.json for a language.
const Json& sourceFile(const QString& fileName);
const Json& source(const QString& language);

// True while a language's source is still the placeholder copy of the English texts.
bool isEnglishCopy(const QString& language);

// The keys whose English metadata carries `flag` (e.g. "toolkitLabel"); for "keepEnglish", those
// that list `language`.
QStringList flaggedKeys(const char* flag, const QString& language = {});

// Sentinel values: a text argument is the parameter's name between "<<" and ">>", an integer a
// seven-digit number per position; neither occurs in any message text.
QString sentinelText(const QString& parameter);
qint64 sentinelInteger(qsizetype position);
QVariantList sentinelArguments(const AppLocalizationsMember& member);

// The member's text with sentinel arguments, as it reads: without the joiners that only keep a
// language's words whole at a line end.
QString probe(const AppLocalizations& catalogue, const AppLocalizationsMember& member);

// The member of `key`; fails the test when there is none.
const AppLocalizationsMember& member(const QString& key);

} // namespace message_fixture
