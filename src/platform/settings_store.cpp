#include "platform/settings_store.h"

#include "platform/storage_error.h"

#include "core/json_read.h"
#include "platform/app_paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <limits>

using nlohmann::json;
using namespace Qt::StringLiterals;

namespace {

const TaggedLog settingsLog(u"[settings] "_s);

} // namespace

SettingsStore::SettingsStore(json values)
    : _values(std::move(values)) {
    if (!_values.is_object()) {
        _values = json::object();
    }
}

SettingsStore::~SettingsStore() = default;

const json* SettingsStore::_find(const QString& key) const {
    const auto it = _values.find(key.toStdString());
    return it == _values.end() ? nullptr : &*it;
}

bool SettingsStore::contains(const QString& key) const {
    return _find(key) != nullptr;
}

QStringList SettingsStore::keys() const {
    QStringList list;
    for (auto it = _values.begin(); it != _values.end(); ++it) {
        list.append(json_read::textOf(it.key()));
    }
    return list;
}

std::optional<QString> SettingsStore::getString(const QString& key) const {
    const json* value = _find(key);
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    return json_read::textOf(value->get_ref<const std::string&>());
}

std::optional<bool> SettingsStore::getBool(const QString& key) const {
    const json* value = _find(key);
    if (!value || !value->is_boolean()) {
        return std::nullopt;
    }
    return value->get<bool>();
}

std::optional<qint64> SettingsStore::getInt(const QString& key) const {
    const json* value = _find(key);
    if (!value) {
        return std::nullopt;
    }
    if (value->is_number_unsigned()) {
        const auto u = value->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return static_cast<qint64>(u);
    }
    if (!value->is_number_integer()) {
        return std::nullopt;
    }
    return value->get<qint64>();
}

std::optional<double> SettingsStore::getDouble(const QString& key) const {
    const json* value = _find(key);
    if (!value || !value->is_number_float()) {
        return std::nullopt;
    }
    return value->get<double>();
}

std::optional<QStringList> SettingsStore::getStringList(const QString& key) const {
    const json* value = _find(key);
    if (!value || !value->is_array()) {
        return std::nullopt;
    }
    QStringList list;
    for (const json& element : *value) {
        if (!element.is_string()) {
            return std::nullopt;
        }
        list.append(json_read::textOf(element.get_ref<const std::string&>()));
    }
    return list;
}

bool SettingsStore::_set(const QString& key, json value) {
    _values[key.toStdString()] = std::move(value);
    return _persist(_values);
}

bool SettingsStore::setString(const QString& key, const QString& value) {
    return _set(key, value.toStdString());
}

bool SettingsStore::setUtf8String(const QString& key, const QByteArray& utf8) {
    if (!utf8.isValidUtf8()) {
        return false;
    }
    return _set(key, utf8.toStdString());
}

bool SettingsStore::setBool(const QString& key, bool value) {
    return _set(key, value);
}

bool SettingsStore::setInt(const QString& key, qint64 value) {
    return _set(key, value);
}

bool SettingsStore::setDouble(const QString& key, double value) {
    return _set(key, value);
}

bool SettingsStore::setStringList(const QString& key, const QStringList& value) {
    json array = json::array();
    for (const QString& item : value) {
        array.push_back(item.toStdString());
    }
    return _set(key, std::move(array));
}

bool SettingsStore::remove(const QString& key) {
    if (_values.erase(key.toStdString()) == 0) {
        return true;
    }
    return _persist(_values);
}

JsonFileSettingsStore::JsonFileSettingsStore(const QString& path)
    : SettingsStore(_load(path))
    , _path(path) {}

json JsonFileSettingsStore::_load(const QString& path) {
    QFile file(path);
    if (!file.exists()) {
        return json::object();
    }
    QString problem;
    json values;
    if (!file.open(QIODevice::ReadOnly)) {
        problem = file.errorString();
    } else {
        try {
            values = json_read::parse(file.readAll());
            if (!values.is_object()) {
                problem = QStringLiteral("not a JSON object");
            }
        } catch (const json_read::FormatError& e) {
            problem = QString::fromUtf8(e.what());
        }
        file.close();
    }
    if (problem.isEmpty()) {
        return values;
    }
    // Keep the unreadable file for inspection instead of overwriting it with the next change.
    const QString aside =
        path + QStringLiteral(".broken-") +
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmsszzz"));
    const bool kept = QFile::copy(path, aside);
    settingsLog.line(u"unreadable settings file (%1); starting empty%2"_s, problem,
                     kept ? u", kept as "_s + aside : QString());
    return json::object();
}

bool JsonFileSettingsStore::_persist(const json& values) {
    QDir().mkpath(QFileInfo(_path).absolutePath());
    QSaveFile file(_path);
    if (!file.open(QIODevice::WriteOnly)) {
        settingsLog.line(u"cannot write %1: %2"_s, _path, file.errorString());
        return false;
    }
    const std::string text = values.dump();
    if (file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !file.commit()) {
        settingsLog.line(u"cannot write %1: %2"_s, _path, file.errorString());
        return false;
    }
    return true;
}

std::unique_ptr<SettingsStore> JsonFileSettingsStore::openDefault() {
    return std::make_unique<JsonFileSettingsStore>(
        AppPaths::join(AppPaths::current().applicationSupport, {QStringLiteral("settings.json")}));
}

QString settingsFailureText(const QString& key, SettingsOp op) {
    return QStringLiteral("settings store: %1 %2 failed")
        .arg(op == SettingsOp::write ? QStringLiteral("write") : QStringLiteral("remove"), key);
}

void passOnFailedWrite(bool persisted, const QString& key, SettingsOp op) {
    if (!persisted) {
        throw StorageError(settingsFailureText(key, op));
    }
}

void logFailedWrite(bool persisted, const QString& key, const TaggedLog& log, SettingsOp op,
                    const QString& lead) {
    if (!persisted) {
        log.line(lead + settingsFailureText(key, op));
    }
}
