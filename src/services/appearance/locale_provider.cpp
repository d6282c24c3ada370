/*
 * Holds the chosen interface language, keeps it in the settings store and names it for display.
 * The value in memory stays as the caller or the store gave it; canonicalCode is applied when
 * writing and when looking up a name. Listeners are told before the write, whose failure is logged
 * and does not undo the choice.
 */
#include "services/appearance/locale_provider.h"

#include "platform/settings_store.h"

#include <QHash>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

const TaggedLog localeLog(u"[locale] "_s);

} // namespace

LocaleProvider::LocaleProvider(SettingsStore& settings, QObject* parent)
    : QObject(parent)
    , _settings(settings) {
    QMetaObject::invokeMethod(this, &LocaleProvider::_load, Qt::QueuedConnection);
}

void LocaleProvider::setLocale(std::optional<QString> code) {
    _locale = std::move(code);
    emit changed();
    if (!_locale) {
        // "Follow the system" is stored as a missing key, which _load reads back as no choice.
        logFailedWrite(_settings.remove(kLocaleKey), kLocaleKey, localeLog, SettingsOp::remove);
    } else {
        logFailedWrite(_settings.setString(kLocaleKey, canonicalCode(*_locale)), kLocaleKey,
                       localeLog);
    }
}

QString LocaleProvider::displayName(const std::optional<QString>& code) {
    if (!code) {
        return u"System"_s;
    }
    const QString canonical = canonicalCode(*code);
    // The whole canonical code has to match: "EN" shows as "English", while "en_US" falls through
    // to the end and shows as "en-US".
    if (canonical == QLatin1String("en")) {
        return u"English"_s;
    }
    if (canonical == QLatin1String("ru")) {
        return u"Русский"_s;
    }
    if (canonical == QLatin1String("zh")) {
        return u"中文"_s;
    }
    if (canonical == QLatin1String("fa")) {
        return u"فارسی"_s;
    }
    if (canonical == QLatin1String("kk")) {
        return u"Қазақша"_s;
    }
    return canonical;
}

QString LocaleProvider::canonicalCode(const QString& code) {
    // Language subtags that were retired in favour of another; the supported five are their own
    // canonical forms.
    static const QHash<QString, QString> deprecated{
        {u"iw"_s, u"he"_s}, {u"in"_s, u"id"_s}, {u"ji"_s, u"yi"_s},
        {u"jw"_s, u"jv"_s}, {u"mo"_s, u"ro"_s}, {u"tl"_s, u"fil"_s},
    };
    // Underscore and hyphen spellings meet here: "zh_hans_cn" becomes "zh-Hans-CN" and "iw_il"
    // becomes "he-IL".
    QString text = code.trimmed();
    text.replace(u'_', u'-');
    QStringList parts = text.split(u'-');
    // An empty first subtag, as in "" or "_US", leaves no language to work on, so the input is
    // returned untouched, surrounding spaces included.
    if (parts.isEmpty() || parts.first().isEmpty()) {
        return code;
    }
    parts[0] = deprecated.value(parts[0].toLower(), parts[0].toLower());
    for (int i = 1; i < parts.size(); ++i) {
        // Scripts are title case, regions upper case.
        if (parts[i].size() == 4) {
            parts[i] = parts[i].left(1).toUpper() + parts[i].mid(1).toLower();
        } else {
            parts[i] = parts[i].toUpper();
        }
    }
    return parts.join(u'-');
}

void LocaleProvider::_load() {
    if (const std::optional<QString> stored = _settings.getString(kLocaleKey)) {
        _locale = *stored;
    }
    emit changed();
}
