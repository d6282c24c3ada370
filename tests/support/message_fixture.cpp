/*
 * Gives the catalogue tests their message sources, parsed from the source tree, and a way to call
 * a catalogue member with arguments that can be recognised in its text. The English file leads:
 * its plain keys hold texts and its keys with a leading @ hold metadata, which isEnglishCopy skips
 * and flaggedKeys reads. probe finds no member itself; it takes one, such as member returns, and
 * fills it with sentinelArguments.
 */
#include "message_fixture.h"

#include "l10n/word_wrap.h"

#include <QFile>
#include <QLocale>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace message_fixture {

const QStringList& languages() {
    static const QStringList codes{"en", "fa", "kk", "ru", "zh"};
    return codes;
}

void addLanguageRows(const QStringList& codes) {
    QTest::addColumn<QString>("language");
    for (const QString& language : codes) {
        QTest::newRow(qPrintable(language)) << language;
    }
}

std::unique_ptr<AppLocalizations> catalogue(const QString& language) {
    return lookupAppLocalizations(QLocale(language));
}

const Json& sourceFile(const QString& fileName) {
    // Files are parsed once and kept. A std::map leaves its elements in place when others are
    // added, so the references handed out earlier stay valid.
    static std::map<QString, Json> files;
    auto found = files.find(fileName);
    if (found == files.end()) {
        QFile file(QStringLiteral(TAVRIK_SOURCE_DIR "/src/l10n/") + fileName);
        if (!file.open(QIODevice::ReadOnly)) {
            qFatal("cannot read %s", qPrintable(file.fileName()));
        }
        found = files.emplace(fileName, Json::parse(file.readAll().toStdString())).first;
    }
    return found->second;
}

const Json& source(const QString& language) {
    return sourceFile(QStringLiteral("app_%1.json").arg(language));
}

bool isEnglishCopy(const QString& language) {
    const Json& english = source(QStringLiteral("en"));
    const Json& translated = source(language);
    for (const auto& [key, value] : english.items()) {
        // A missing key counts as a difference; a key that is in the translation alone is not
        // looked at. For English itself the result is true.
        if (key.front() != '@' && (!translated.contains(key) || translated.at(key) != value)) {
            return false;
        }
    }
    return true;
}

QStringList flaggedKeys(const char* flag, const QString& language) {
    QStringList keys;
    for (const auto& [key, value] : source(QStringLiteral("en")).items()) {
        if (key.front() != '@' || !value.contains(flag)) {
            continue;
        }
        const Json& setting = value.at(flag);
        // A flag is either a list of language codes, which has to contain the language, or a plain
        // true, for which the language does not matter.
        const bool listed = setting.is_array() ? std::find(setting.begin(), setting.end(),
                                                           language.toStdString()) != setting.end()
                                               : setting == true;
        if (listed) {
            keys.append(QString::fromStdString(key.substr(1)));
        }
    }
    return keys;
}

QString sentinelText(const QString& parameter) {
    return QStringLiteral("<<%1>>").arg(parameter);
}

qint64 sentinelInteger(qsizetype position) {
    // Positions 0, 1 and 2 give 7340219, 8451330 and 9562441, so swapped integer arguments show up
    // in the text.
    return 7340219 + 1111111 * position;
}

QVariantList sentinelArguments(const AppLocalizationsMember& member) {
    QVariantList arguments;
    for (qsizetype i = 0; i < member.parameters.size(); ++i) {
        const AppLocalizationsParameter& parameter = member.parameters.at(i);
        // The position counts text parameters too: an integer after one text argument gets the
        // value of position 1, 8451330.
        arguments.append(parameter.isInteger ? QVariant(sentinelInteger(i))
                                             : QVariant(sentinelText(parameter.name)));
    }
    return arguments;
}

QString probe(const AppLocalizations& catalogue, const AppLocalizationsMember& member) {
    return withoutWordJoiners(member.call(catalogue, sentinelArguments(member)));
}

const AppLocalizationsMember& member(const QString& key) {
    for (const AppLocalizationsMember& candidate : appLocalizationsMembers()) {
        if (candidate.key == key) {
            return candidate;
        }
    }
    // There is no member to return a reference to, so control must not come back from here.
    qFatal("no catalogue member %s", qPrintable(key));
    std::abort();
}

} // namespace message_fixture
