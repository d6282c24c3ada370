/*
 * Holds settings in memory as shared, immutable JSON values and, in the file-backed store, saves
 * them all to one JSON file. A setter replaces the map entry and calls _persist, which hands out a
 * future and starts a timer for the first change of a batch. When the timer fires or flush is
 * called, _startWrite gives a snapshot to a single writer thread, which serializes it, leaves out
 * expendable groups if it is too large, and replaces the file. The map and the timer belong to the
 * store's thread; the writer takes its values from the snapshot alone.
 */
#include "platform/settings_store.h"

#include "platform/storage_error.h"

#include "core/json_read.h"
#include "platform/app_paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QSaveFile>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <limits>

using nlohmann::json;
using namespace Qt::StringLiterals;

namespace {

const TaggedLog settingsLog(u"[settings] "_s);

// The store holds the account's cached configuration with its tunnel credentials: its file and
// every copy of it are the user's alone. On Windows the permission bits mean little; the
// application-support folder in the user's profile is the user's alone already.
constexpr QFileDevice::Permissions kPrivate = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Replaces `path` atomically with `size` bytes at `data`, readable by the user alone from the
// moment the file has content.
bool writePrivately(const QString& path, const char* data, qint64 size) {
    // The folder may not exist yet; if it cannot be made, the open below fails and reports it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // QSaveFile writes to a temporary file that commit renames over `path`, so a failure at any
    // step, a short write included, leaves the old file whole. The permissions are set before the
    // first byte goes in.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kPrivate) ||
        file.write(data, size) != size || !file.commit()) {
        settingsLog.line(u"cannot write %1: %2"_s, path, file.errorString());
        return false;
    }
    return true;
}

} // namespace

SettingsWrite SettingsWrite::settled(bool persisted) {
    return SettingsWrite(QtFuture::makeReadyFuture(persisted));
}

std::optional<bool> SettingsWrite::outcome() const {
    // Checked first because result() would block on a write still running.
    if (!_outcome.isFinished()) {
        return std::nullopt;
    }
    return _outcome.result();
}

// Calls `then` before returning when the outcome is known, otherwise later from the calling
// thread's event loop, so a caller must be ready for both orders.
void SettingsWrite::whenSettled(std::function<void(bool persisted)> then) const {
    if (_outcome.isFinished()) {
        then(_outcome.result());
        return;
    }
    // A watcher of its own for each listener: a future has room for one continuation only.
    auto* watcher = new QFutureWatcher<bool>();
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, then = std::move(then)] {
                         // The deletion waits for the event loop, so the watcher can still be read
                         // on the next line.
                         watcher->deleteLater();
                         then(watcher->result());
                     });
    // Set last, so that the connection stands before the future can report its finish.
    watcher->setFuture(_outcome);
}

SettingsStore::SettingsStore(json values) {
    if (!values.is_object()) {
        return;
    }
    for (auto it = values.begin(); it != values.end(); ++it) {
        // Each value gets an allocation of its own, so a snapshot can share it by pointer and a
        // later set can be told by a different pointer.
        _values.emplace(it.key(), std::make_shared<const json>(std::move(it.value())));
    }
}

SettingsStore::~SettingsStore() = default;

// The pointer is good only until the key is next set or removed, so the getters copy the value out
// before they return.
const json* SettingsStore::_find(const QString& key) const {
    const auto it = _values.find(key.toStdString());
    return it == _values.end() ? nullptr : it->second.get();
}

bool SettingsStore::contains(const QString& key) const {
    return _find(key) != nullptr;
}

QStringList SettingsStore::keys() const {
    QStringList list;
    for (const auto& [key, value] : _values) {
        list.append(json_read::textOf(key));
    }
    return list;
}

std::optional<QString> SettingsStore::getString(const QString& key) const {
    const json* value = _find(key);
    // A value of another type answers none, just as a missing key does; contains() tells the two
    // apart.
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
    // The parser stores a non-negative integer as unsigned, while setInt stores a signed one, so a
    // 42 takes this branch after a reload and the lower one before it. Above 9223372036854775807 a
    // cast would change the number, so the answer is none.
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
    // Integers are not converted: a bare 2 in the file answers none here. A 2.0 from setDouble is
    // dumped as 2.0 and so stays a float after a reload.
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
        // One element of another type refuses the whole list: ["a", 1] answers none, not ["a"].
        if (!element.is_string()) {
            return std::nullopt;
        }
        list.append(json_read::textOf(element.get_ref<const std::string&>()));
    }
    return list;
}

SettingsWrite SettingsStore::_set(const QString& key, json value) {
    return _set(key, std::make_shared<const json>(std::move(value)));
}

SettingsWrite SettingsStore::_set(const QString& key, std::shared_ptr<const json> value) {
    // The map changes before the write is scheduled, so getters see the new value at once,
    // whatever becomes of the write. Nothing compares old and new: setting an equal value joins or
    // starts a write too.
    _values.insert_or_assign(key.toStdString(), std::move(value));
    return _persist();
}

SettingsWrite SettingsStore::setString(const QString& key, const QString& value) {
    return _set(key, value.toStdString());
}

SettingsWrite SettingsStore::setUtf8String(const QString& key, const QByteArray& utf8) {
    return setUtf8String(key, utf8.toStdString());
}

SettingsWrite SettingsStore::setUtf8String(const QString& key, std::string utf8) {
    // dump() throws on invalid UTF-8, and one such value would fail the write of all settings. It
    // is refused here, before the map is touched.
    if (!QByteArrayView(utf8.data(), qsizetype(utf8.size())).isValidUtf8()) {
        return SettingsWrite::settled(false);
    }
    return _set(key, std::move(utf8));
}

SettingsWrite SettingsStore::setBool(const QString& key, bool value) {
    return _set(key, value);
}

SettingsWrite SettingsStore::setInt(const QString& key, qint64 value) {
    return _set(key, value);
}

SettingsWrite SettingsStore::setDouble(const QString& key, double value) {
    return _set(key, value);
}

// Converts the texts once, so that setting the same list again through setStoredTextList only
// copies a pointer.
StoredTextList::StoredTextList(const QStringList& texts) {
    json array = json::array();
    array.get_ref<json::array_t&>().reserve(size_t(texts.size()));
    for (const QString& item : texts) {
        array.push_back(item.toStdString());
    }
    _value = std::make_shared<const json>(std::move(array));
}

SettingsWrite SettingsStore::setStringList(const QString& key, const QStringList& value) {
    return setStoredTextList(key, StoredTextList(value));
}

SettingsWrite SettingsStore::setStoredTextList(const QString& key, const StoredTextList& value) {
    // The value is never changed in place: the store shares it with the list.
    return _set(key, value._value);
}

SettingsWrite SettingsStore::remove(const QString& key) {
    // An absent key answers true at once, without a write.
    if (_values.erase(key.toStdString()) == 0) {
        return SettingsWrite::settled(true);
    }
    return _persist();
}

void SettingsStore::_removeIfUnchanged(const std::string& key,
                                       const std::shared_ptr<const json>& value) {
    // Pointers are compared, not contents: a different one means the key was set again after the
    // snapshot, and that newer value stays.
    if (const auto it = _values.find(key); it != _values.end() && it->second == value) {
        _values.erase(it);
    }
}

std::string SettingsStore::_text(const Values& values) {
    // What nlohmann's dump writes for the object, without first copying every value into one.
    std::string text(1, '{');
    for (const auto& [key, value] : values) {
        // A lone brace means no member is written yet, so no comma is due: a = 1 and b = true give
        // {"a":1,"b":true}.
        if (text.size() > 1) {
            text += ',';
        }
        // Dumping the key as a JSON string adds the quotes and escapes.
        text += json(key).dump();
        text += ':';
        text += value->dump();
    }
    text += '}';
    return text;
}

namespace {

// Converted once at construction, so the writer thread can look the keys up in the form the map
// uses.
std::vector<std::vector<std::string>> keysOf(const std::vector<QStringList>& groups) {
    std::vector<std::vector<std::string>> keys;
    for (const QStringList& group : groups) {
        std::vector<std::string>& each = keys.emplace_back();
        for (const QString& key : group) {
            each.push_back(key.toStdString());
        }
    }
    return keys;
}

} // namespace

// _load runs before any member of this class exists, so it gets the path and the limit as
// arguments and must not touch members.
JsonFileSettingsStore::JsonFileSettingsStore(const QString& path, qint64 maxFileBytes,
                                             std::vector<QStringList> expendable)
    : SettingsStore(_load(path, maxFileBytes))
    , _path(path)
    , _maxFileBytes(maxFileBytes)
    , _expendable(keysOf(expendable)) {
    // One thread keeps the writes in order; with two, an older snapshot could land on top of a
    // newer one.
    _writer.setMaxThreadCount(1);
    _delay.setSingleShot(true);
    _delay.setInterval(kWriteDelay);
    QObject::connect(&_delay, &QTimer::timeout, &_delay, [this] { _startWrite(); });
}

JsonFileSettingsStore::~JsonFileSettingsStore() {
    // Done while the members still live: a write under way uses them, and a batch waiting for the
    // timer would otherwise be lost.
    flush();
}

// Answers the stored object, or an empty one when the file is absent or unusable. `problem` stays
// empty only on success. A file that cannot be opened sets neither `content` nor `oversized`, so
// no copy of it is kept.
json JsonFileSettingsStore::_load(const QString& path, qint64 maxFileBytes) {
    QFile file(path);
    if (!file.exists()) {
        return json::object();
    }
    QString problem;
    std::optional<QByteArray> content;
    // Set when the file is larger than a store may be: it is moved aside unread.
    std::optional<qint64> oversized;
    json values;
    if (!file.open(QIODevice::ReadOnly)) {
        problem = file.errorString();
    } else if (file.size() > maxFileBytes) {
        oversized = file.size();
    } else {
        // What its size promised and one byte more, never past the bound: a file that grows
        // meanwhile is not read whole either.
        content = file.read(std::min(file.size(), maxFileBytes) + 1);
        // With a limit of 100, a file that measured 100 bytes and has grown since yields 101 here
        // and counts as oversized; one still at 100 passes.
        if (content->size() > maxFileBytes) {
            oversized = content->size();
            content.reset();
        }
    }
    // Closed before the rename below, which Windows may refuse for an open file.
    file.close();
    if (oversized) {
        problem = u"%1 bytes, over the limit of %2 bytes"_s.arg(QString::number(*oversized),
                                                                QString::number(maxFileBytes));
    } else if (content) {
        try {
            values = json_read::parse(*content);
            // Valid JSON such as [1] or 3 is turned down too: settings need keys.
            if (!values.is_object()) {
                problem = QStringLiteral("not a JSON object");
            }
        } catch (const json_read::FormatError& e) {
            problem = QString::fromUtf8(e.what());
        }
    }
    if (problem.isEmpty()) {
        return values;
    }
    // Keep the unreadable file for inspection instead of overwriting it with the next change.
    const QString aside =
        path + QStringLiteral(".broken-") +
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmsszzz"));
    bool kept = false;
    if (content) {
        // Written from the bytes already read; the original stays at `path` until the next
        // successful write replaces it.
        kept = writePrivately(aside, content->constData(), content->size());
    } else if (oversized) {
        // Moved, not copied: a copy would read it whole after all.
        kept = QFile::rename(path, aside) && QFile::setPermissions(aside, kPrivate);
    }
    if (kept) {
        // The newest copies only, this one among them whatever the clock says.
        QStringList older = _keptCopies(path);
        // This copy is taken out of the count, hence the minus one. If three were kept, say, and
        // three older ones exist, the oldest goes and two stay beside this one. The list shrinks
        // even when a removal fails, so the loop ends.
        older.removeAll(aside);
        while (older.size() > kKeptCopies - 1) {
            QFile::remove(older.takeFirst());
        }
    }
    // The reason gives the position, never the content: the file holds the tunnel credentials.
    settingsLog.line(u"unreadable settings file %1 (%2); starting empty%3"_s, path, problem,
                     kept ? u", kept as "_s + aside : QString());
    return json::object();
}

// Lists the copies set aside next to `path`, oldest first; _load relies on that order when it
// removes from the front.
QStringList JsonFileSettingsStore::_keptCopies(const QString& path) {
    const QFileInfo info(path);
    const QDir folder = info.absoluteDir();
    QStringList copies;
    // The UTC times in the names sort as the copies were made.
    for (const QString& name : folder.entryList({info.fileName() + QStringLiteral(".broken-*")},
                                                QDir::Files | QDir::Hidden, QDir::Name)) {
        copies.append(folder.filePath(name));
    }
    return copies;
}

// The copies hold what the settings file held, so clearing the settings alone leaves that on disk.
// One that cannot be removed is logged and the others are still tried.
void JsonFileSettingsStore::removeKeptCopies() {
    for (const QString& copy : _keptCopies(_path)) {
        if (!QFile::remove(copy)) {
            settingsLog.line(u"cannot remove %1"_s, copy);
        }
    }
}

SettingsWrite JsonFileSettingsStore::_persist() {
    // Only the first change of a batch starts the timer. Later ones share its promise and do not
    // restart it, so a steady stream of changes cannot put the write off: changes at 0 and at half
    // the delay both settle with one write.
    if (!_unstored) {
        _unstored = std::make_shared<QPromise<bool>>();
        _unstored->start();
        _delay.start();
    }
    return SettingsWrite(_unstored->future());
}

// Reached from the timer and from flush(). Stopping the timer spares a firing for a batch that
// flush() has taken, and moving the promise out leaves `_unstored` null, so the next change opens
// a new batch.
void JsonFileSettingsStore::_startWrite() {
    _delay.stop();
    if (!_unstored) {
        return;
    }
    // The copy shares the values with the store: taking it costs a few pointers per key.
    _writer.start([this, values = _current(), outcome = std::move(_unstored)] {
        const bool persisted = _write(values);
        // Added before finish(), since listeners read the result as soon as the future is
        // finished.
        outcome->addResult(persisted);
        outcome->finish();
    });
}

// Runs on the writer thread. Text over the limit loses whole expendable groups, largest first,
// until it fits: with a limit of 100, a text of 150 and groups of 60 and 20, dropping the first
// leaves about 90 and the second stays. If it never fits, nothing is written and the old file
// remains.
bool JsonFileSettingsStore::_write(const Values& values) {
    std::string text;
    Values leftOut;
    try {
        text = _text(values);
        if (qint64(text.size()) > _maxFileBytes) {
            // What each group takes in the text: its members and their commas.
            std::vector<std::pair<qint64, const std::vector<std::string>*>> groups;
            for (const std::vector<std::string>& group : _expendable) {
                qint64 size = 0;
                for (const std::string& key : group) {
                    if (const auto it = values.find(key); it != values.end()) {
                        // The 2 stands for the colon and a comma: "a":1, takes 3 + 1 + 2 = 6
                        // bytes. The sum only ranks the groups; whether the text fits is measured
                        // on the text itself.
                        size += qint64(json(key).dump().size() + it->second->dump().size()) + 2;
                    }
                }
                if (size > 0) {
                    groups.emplace_back(size, &group);
                }
            }
            // Stable, so groups of equal size are dropped in the order the caller listed them.
            std::stable_sort(groups.begin(), groups.end(),
                             [](const auto& a, const auto& b) { return a.first > b.first; });
            const qint64 whole = qint64(text.size());
            Values kept = values;
            QStringList names;
            for (const auto& [size, group] : groups) {
                if (qint64(text.size()) <= _maxFileBytes) {
                    break;
                }
                for (const std::string& key : *group) {
                    if (const auto it = kept.find(key); it != kept.end()) {
                        // Keeps the very pointer from the snapshot, which _removeIfUnchanged
                        // compares later.
                        leftOut.insert(*it);
                        kept.erase(it);
                        names.append(QString::fromStdString(key));
                    }
                }
                text = _text(kept);
            }
            if (qint64(text.size()) > _maxFileBytes) {
                settingsLog.line(u"cannot write %1: %2 bytes, over the limit of %3 bytes"_s, _path,
                                 QString::number(text.size()), QString::number(_maxFileBytes));
                return false;
            }
            settingsLog.line(u"%1 would take %2 bytes, over the limit of %3 bytes: left out %4"_s,
                             _path, QString::number(whole), QString::number(_maxFileBytes),
                             names.join(u", "_s));
        }
    } catch (const std::exception& e) {
        // Reached when a value cannot be dumped. The whole write fails, while the values stay in
        // memory.
        settingsLog.line(u"cannot write %1: %2"_s, _path, QString::fromUtf8(e.what()));
        return false;
    }
    if (!writePrivately(_path, text.data(), static_cast<qint64>(text.size()))) {
        return false;
    }
    ++_replaces;
    // Only after a successful write do the left-out values leave memory too, so that the next
    // write need not cut them again. The call is queued with the timer as its context and is
    // dropped if the store goes first.
    if (!leftOut.empty()) {
        // On the store's own thread, where its values change.
        QMetaObject::invokeMethod(&_delay,
                                  [this, leftOut = std::move(leftOut)] { _dropLeftOut(leftOut); });
    }
    return true;
}

void JsonFileSettingsStore::_dropLeftOut(const Values& leftOut) {
    // No _persist here: the file just written already lacks these keys.
    for (const auto& [key, value] : leftOut) {
        _removeIfUnchanged(key, value);
    }
}

// Blocks until the open batch and any earlier write have succeeded or failed. Waiting first would
// miss the batch still held by the timer. Listeners waiting through a watcher hear of it later,
// from the event loop.
void JsonFileSettingsStore::flush() {
    _startWrite();
    _writer.waitForDone();
}

std::unique_ptr<SettingsStore>
JsonFileSettingsStore::openDefault(std::vector<QStringList> expendable) {
    return std::make_unique<JsonFileSettingsStore>(
        AppPaths::join(AppPaths::current().applicationSupport, {QStringLiteral("settings.json")}),
        kMaxFileBytes, std::move(expendable));
}

// Names the key and the operation, never the value, as in "settings store: write theme failed".
QString settingsFailureText(const QString& key, SettingsOp op) {
    return QStringLiteral("settings store: %1 %2 failed")
        .arg(op == SettingsOp::write ? QStringLiteral("write") : QStringLiteral("remove"), key);
}

// The arguments are taken by value because the coroutine may outlast the caller's own across the
// wait.
QCoro::Task<> passOnFailedWrite(SettingsWrite write, QString key, SettingsOp op) {
    if (!write.outcome()) {
        QFutureWatcher<bool> watcher;
        watcher.setFuture(write.future());
        // The watcher reports through the event loop, so a finish between setFuture and this line
        // is not missed.
        co_await qCoro(&watcher, &QFutureWatcherBase::finished);
    }
    if (!*write.outcome()) {
        throw StorageError(settingsFailureText(key, op));
    }
}

void logFailedWrite(const SettingsWrite& write, const QString& key, const TaggedLog& log,
                    SettingsOp op, const QString& lead) {
    // The line is built now and the log copied, since the callback may run after the caller's
    // arguments are gone.
    write.whenSettled([line = lead + settingsFailureText(key, op), log](bool persisted) {
        if (!persisted) {
            log.line(line);
        }
    });
}
