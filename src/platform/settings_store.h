#pragma once

#include "core/tagged_log.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The outcome of one change of the settings store: whether it reached storage. Changes that go
// to storage together share one outcome.
class SettingsWrite {
public:
    // A change whose outcome is known at once (nothing to write, or a store that writes in place).
    static SettingsWrite settled(bool persisted);
    explicit SettingsWrite(QFuture<bool> outcome)
        : _outcome(std::move(outcome)) {}

    // Whether the change reached storage; none while it is on its way.
    std::optional<bool> outcome() const;
    // For a watcher. Await it with passOnFailedWrite: QCoro 0.8's own await of it crashes.
    const QFuture<bool>& future() const { return _outcome; }
    // Calls `then` with the outcome: at once when it is known, else later on the calling thread
    // (which runs an event loop).
    void whenSettled(std::function<void(bool persisted)> then) const;

private:
    QFuture<bool> _outcome;
};

// A list of texts in the settings store's own form, made ahead of its store: on any thread, so a
// list of a hundred thousand entries is not converted on the window's thread.
class StoredTextList {
public:
    explicit StoredTextList(const QStringList& texts = {});

private:
    friend class SettingsStore;
    std::shared_ptr<const nlohmann::json> _value;
};

// The persistent key-value store of user settings: texts, truth values, integers, reals and lists
// of texts. A key holding a value of another type reads as missing. Setters change the value in
// memory at once, so the next read sees it, and hand the change to storage; the write they return
// tells whether it got there (the value stays in memory for this run either way, as the settings
// screen showed it).
//
// A QObject only so that work which may outlive the store (a measurement that finishes in the
// background) can hold it by a QPointer and tell whether it is still there.
class SettingsStore : public QObject {
public:
    ~SettingsStore() override;

    bool contains(const QString& key) const;
    QStringList keys() const;

    std::optional<QString> getString(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;

    SettingsWrite setString(const QString& key, const QString& value);
    // The same for a text already in UTF-8, such as a document just written, without the round
    // trip through UTF-16 (megabytes for a long list of servers); a failed write, and nothing
    // stored, when `utf8` is not valid UTF-8.
    SettingsWrite setUtf8String(const QString& key, const QByteArray& utf8);
    // Takes the text over, so a megabyte list is not copied once more on the window's thread.
    SettingsWrite setUtf8String(const QString& key, std::string utf8);
    SettingsWrite setBool(const QString& key, bool value);
    SettingsWrite setInt(const QString& key, qint64 value);
    SettingsWrite setDouble(const QString& key, double value);
    SettingsWrite setStringList(const QString& key, const QStringList& value);
    // The same for a list already in the store's form.
    SettingsWrite setStoredTextList(const QString& key, const StoredTextList& value);
    SettingsWrite remove(const QString& key);

    // Writes every change not yet stored and waits until it is: at quit, so none is lost.
    virtual void flush() {}
    // Removes the copies of unreadable stores kept aside for diagnosis: they hold whatever the
    // account had issued when they were made, which leaves with the account.
    virtual void removeKeptCopies() {}

protected:
    // The values by key. A value is never changed in place, only replaced, so a copy of the map
    // can be read on another thread while the store goes on changing.
    using Values = std::map<std::string, std::shared_ptr<const nlohmann::json>>;

    explicit SettingsStore(nlohmann::json values);
    // The store has changed; `_current` holds it as it stands now.
    virtual SettingsWrite _persist() = 0;
    const Values& _current() const { return _values; }
    // Removes the value of `key` when it is still `value`, without storing: the file left it out
    // already.
    void _removeIfUnchanged(const std::string& key,
                            const std::shared_ptr<const nlohmann::json>& value);
    // The whole store as the text of one JSON object, members in key order.
    static std::string _text(const Values& values);

private:
    const nlohmann::json* _find(const QString& key) const;
    SettingsWrite _set(const QString& key, nlohmann::json value);
    SettingsWrite _set(const QString& key, std::shared_ptr<const nlohmann::json> value);

    Values _values;
};

// The real store: one JSON file, readable by the user alone, replaced atomically so that a crash
// never leaves a half-written file. Changes are written on a thread of the store's own, never on
// the caller's: those made within kWriteDelay of the first unstored one go into one replace. A
// file that cannot be read back, or is larger than a store may be, is kept aside as a copy
// ("<path>.broken-<UTC time>", the newest kKeptCopies of them) and the store starts empty.
//
// So the store never writes a file it would refuse: a write that would take the file past its
// bound leaves out the expendable values (what came from outside and comes again: caches of the
// control plane's answers, a mirror of measurements), a group at a time and the largest first,
// each group whole (a cache with its tag), and drops them from the store; when even that is not
// enough, nothing is written and the file stays as it was. The user's own settings never go to
// make room.
class JsonFileSettingsStore final : public SettingsStore {
public:
    static constexpr std::chrono::milliseconds kWriteDelay{250};
    // The whole file is read and parsed before the window shows. The heaviest store the client
    // writes (a 5,000-server account) is about 2.5 MB; with the cached configuration at its
    // answer limit of 16 MiB, stored as an escaped text, and the server list made from it, it
    // may pass this bound, and the cache then gives way. A larger file was not written by the
    // client, and reading it would hold up every start.
    static constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;
    // Enough to tell a failure that repeats from one that happened once, and no more: a store
    // that fails at every start must not fill the folder.
    static constexpr int kKeptCopies = 3;

    // `expendable`: the groups of keys that a write may leave out, each whole.
    explicit JsonFileSettingsStore(const QString& path, qint64 maxFileBytes = kMaxFileBytes,
                                   std::vector<QStringList> expendable = {});
    // Flushes.
    ~JsonFileSettingsStore() override;

    QString path() const { return _path; }
    void flush() override;
    void removeKeptCopies() override;
    // Replaces of the file since the store was opened.
    int replaceCount() const { return _replaces.load(); }

    // The store of this installation, in the application-support folder.
    static std::unique_ptr<SettingsStore> openDefault(std::vector<QStringList> expendable = {});

protected:
    SettingsWrite _persist() override;

private:
    static nlohmann::json _load(const QString& path, qint64 maxFileBytes);
    // The copies of unreadable files beside `path`, oldest first.
    static QStringList _keptCopies(const QString& path);
    void _startWrite();
    bool _write(const Values& values);
    // Takes the values a write left out out of the store too, those not changed meanwhile.
    void _dropLeftOut(const Values& leftOut);

    const QString _path;
    const qint64 _maxFileBytes;
    const std::vector<std::vector<std::string>> _expendable;
    // The outcome shared by the changes since the last write started; none when all are on
    // their way to the file.
    std::shared_ptr<QPromise<bool>> _unstored;
    QTimer _delay;
    // One thread, so the writes reach the file in the order of the changes.
    QThreadPool _writer;
    std::atomic<int> _replaces{0};
};

// What a caller does when the store could not persist a change: each call site names one of the
// two, so its policy shows where it happens. The value stays in memory either way.
enum class SettingsOp { write, remove };

// "settings store: write <key> failed" (or "remove").
QString settingsFailureText(const QString& key, SettingsOp op = SettingsOp::write);

// The failure reaches the caller, which awaits the write, as a StorageError with the text above.
QCoro::Task<> passOnFailedWrite(SettingsWrite write, QString key,
                                SettingsOp op = SettingsOp::write);

// The caller goes on without waiting; a failure writes one line "<tag><lead><text above>" when
// it is known. The next change stores the value again.
void logFailedWrite(const SettingsWrite& write, const QString& key, const TaggedLog& log,
                    SettingsOp op = SettingsOp::write, const QString& lead = QString());
