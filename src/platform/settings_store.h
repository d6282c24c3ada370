#pragma once

#include "core/tagged_log.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

// The persistent key-value store of user settings: texts, truth values, integers, reals and lists
// of texts. A key holding a value of another type reads as missing. Setters update the value at
// once and then persist; they return false when persisting failed (the value stays in memory for
// this run, as the settings screen showed it).
class SettingsStore {
public:
    virtual ~SettingsStore();

    bool contains(const QString& key) const;
    QStringList keys() const;

    std::optional<QString> getString(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;

    bool setString(const QString& key, const QString& value);
    // The same for a text already in UTF-8, such as a document just written, without the round
    // trip through UTF-16 (megabytes for a long list of servers); false, and nothing stored, when
    // `utf8` is not valid UTF-8.
    bool setUtf8String(const QString& key, const QByteArray& utf8);
    bool setBool(const QString& key, bool value);
    bool setInt(const QString& key, qint64 value);
    bool setDouble(const QString& key, double value);
    bool setStringList(const QString& key, const QStringList& value);
    bool remove(const QString& key);

protected:
    explicit SettingsStore(nlohmann::json values);
    // Writes the whole store; false on failure.
    virtual bool _persist(const nlohmann::json& values) = 0;

private:
    const nlohmann::json* _find(const QString& key) const;
    bool _set(const QString& key, nlohmann::json value);

    nlohmann::json _values;
};

// The real store: one JSON file, replaced atomically on every change so that a crash never leaves a
// half-written file. A file that cannot be read back is kept aside as a copy and the store starts
// empty.
class JsonFileSettingsStore final : public SettingsStore {
public:
    explicit JsonFileSettingsStore(const QString& path);

    QString path() const { return _path; }

    // The store of this installation, in the application-support folder.
    static std::unique_ptr<SettingsStore> openDefault();

protected:
    bool _persist(const nlohmann::json& values) override;

private:
    static nlohmann::json _load(const QString& path);

    QString _path;
};

// What a caller does when the store could not persist a change: each call site names one of the
// two, so its policy shows where it happens. The value stays in memory either way.
enum class SettingsOp { write, remove };

// "settings store: write <key> failed" (or "remove").
QString settingsFailureText(const QString& key, SettingsOp op = SettingsOp::write);

// The failure reaches the caller as a StorageError with the text above.
void passOnFailedWrite(bool persisted, const QString& key, SettingsOp op = SettingsOp::write);

// The caller goes on: one line "<tag><lead><text above>"; the next change stores the value again.
void logFailedWrite(bool persisted, const QString& key, const TaggedLog& log,
                    SettingsOp op = SettingsOp::write, const QString& lead = QString());
