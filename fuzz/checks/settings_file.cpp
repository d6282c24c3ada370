/*
 * Writes the input as a settings file, opens a store on it and compares what the typed getters
 * answer with what the parsed JSON says they must. Both sides take the same shape, an object per
 * key holding the types that answered, so one comparison covers values, types and the set of keys.
 * One setting is then changed, and a second store reads the file again. Runs share one temporary
 * folder, which has to be emptied before each.
 */
#include "checks/reader_checks.h"

#include "core/json_read.h"
#include "platform/settings_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <limits>

namespace reader_checks {

namespace {

using Json = nlohmann::json;

const QString kProbeKey = QStringLiteral("reader_checks.probe");

// Everything a store answers for `key`, one member per typed getter.
Json answersFor(const SettingsStore& store, const QString& key) {
    // Every getter is asked, so a value that answers as two types shows up: a stored 1 that also
    // read as a real would give both "int" and "double", where only "int" is expected.
    Json answers = Json::object();
    if (const auto text = store.getString(key)) {
        answers["text"] = text->toStdString();
    }
    if (const auto flag = store.getBool(key)) {
        answers["bool"] = *flag;
    }
    if (const auto number = store.getInt(key)) {
        answers["int"] = *number;
    }
    if (const auto real = store.getDouble(key)) {
        answers["double"] = *real;
    }
    if (const auto list = store.getStringList(key)) {
        Json texts = Json::array();
        for (const QString& text : *list) {
            texts.push_back(text.toStdString());
        }
        answers["list"] = texts;
    }
    return answers;
}

// What the typed getters must answer for a stored value: its own type, nothing else.
Json answersFor(const Json& value) {
    Json answers = Json::object();
    if (value.is_string()) {
        answers["text"] = value;
    } else if (value.is_boolean()) {
        answers["bool"] = value;
    } else if (value.is_number_float()) {
        answers["double"] = value;
    } else if (value.is_number_integer() &&
               (!value.is_number_unsigned() ||
                value.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<qint64>::max()))) {
        // Only integers that fit 64 signed bits get here: 9223372036854775807 does, while
        // 9223372036854775808 is left with no answer at all.
        answers["int"] = value.get<qint64>();
    } else if (value.is_array() && std::all_of(value.begin(), value.end(),
                                               [](const Json& e) { return e.is_string(); })) {
        // An empty array passes the test as well and must answer as an empty list; one element
        // that is not a text leaves the whole array without an answer.
        answers["list"] = value;
    }
    return answers;
}

Json everything(const SettingsStore& store) {
    Json all = Json::object();
    for (const QString& key : store.keys()) {
        all[key.toStdString()] = answersFor(store, key);
    }
    return all;
}

// Made on the first call and kept for the process; `root` comes first because `dir` takes its path
// from it.
QDir& folder() {
    static QTemporaryDir root;
    static QDir dir(root.path());
    return dir;
}

void clear(QDir& dir) {
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
        dir.remove(name);
    }
}

} // namespace

void settingsFile(QByteArrayView input) {
    QDir& dir = folder();
    clear(dir);
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    {
        // The inner scope closes the file, so its buffered bytes are on disk before the store
        // opens the path.
        QFile file(path);
        require(file.open(QIODevice::WriteOnly) &&
                    file.write(input.data(), input.size()) == input.size(),
                "the check writes its settings file");
    }
    Json stored;
    // Valid JSON that is not an object, such as [1], counts as unreadable too. `stored` is looked
    // at only after the parse gave a value.
    const bool readable =
        endingOf(
            [&] {
                stored = json_read::parse(std::string_view(input.data(), size_t(input.size())));
            },
            "json_read::parse") == Ending::value &&
        stored.is_object();

    JsonFileSettingsStore store(path);
    Json expected = Json::object();
    if (readable) {
        for (const auto& [key, value] : stored.items()) {
            expected[key] = answersFor(value);
        }
    } else {
        // An unreadable file starts an empty store and is kept aside, byte for byte.
        const QStringList aside = dir.entryList({QStringLiteral("settings.json.broken-*")});
        require(aside.size() == 1, "an unreadable settings file is kept aside once");
        QFile kept(dir.filePath(aside.first()));
        require(kept.open(QIODevice::ReadOnly) && kept.readAll() == input,
                "the copy kept aside is the unreadable file");
    }
    const Json answers = everything(store);
    if (answers != expected) {
        violated("settings store answers " + shown(answers) + " where the file says " +
                 shown(expected));
    }

    // A change writes the whole store, which then reads back the same plus the change.
    const SettingsWrite probe = store.setString(kProbeKey, QStringLiteral("\ufeffprobe"));
    store.flush();
    require(probe.outcome() == std::optional(true), "the store writes its file");
    // Adds the probe, or replaces whatever the input held under that key. Its leading U+FEFF must
    // survive both writing and reading.
    expected[kProbeKey.toStdString()] = Json{{"text", "\ufeffprobe"}};
    const Json reopened = everything(JsonFileSettingsStore(path));
    if (reopened != expected) {
        violated("written settings read back as " + shown(reopened) + " instead of " +
                 shown(expected));
    }
}

} // namespace reader_checks
