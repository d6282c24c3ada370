#include "core/client_log.h"

#include "core/clock.h"
#include "core/time_text.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

std::mutex& printMutex() {
    static std::mutex mutex;
    return mutex;
}

std::mutex& hookMutex() {
    static std::mutex mutex;
    return mutex;
}

using Hook = std::function<void(const QString&)>;

Hook& hook() {
    static Hook function;
    return function;
}

Hook& printHook() {
    static Hook function;
    return function;
}

using PathSource = std::function<std::optional<QString>()>;

PathSource& pathSource() {
    static PathSource function;
    return function;
}

// Calls the hook outside the lock, so a hook may itself log.
void notify(Hook& slot, const QString& message) {
    Hook observer;
    {
        std::lock_guard lock(hookMutex());
        observer = slot;
    }
    if (observer) {
        observer(message);
    }
}

// The user's alone, as the settings file is: the lines name servers and accounts.
constexpr QFileDevice::Permissions kPrivate = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// An earlier version created the files readable by everybody: the first write of a run to a log
// takes that back from the file and from its older copy. Called on the writer thread only.
void makePrivateOnce(const QString& path) {
    static QString done;
    if (done == path) {
        return;
    }
    done = path;
    for (const QString& file : {path, path + QStringLiteral(".1")}) {
        const QFileInfo info(file);
        if (info.exists() && (info.permissions() &
                              ~(kPrivate | QFileDevice::ReadUser | QFileDevice::WriteUser)) != 0) {
            QFile::setPermissions(file, kPrivate);
        }
    }
}

void writeLine(const QByteArray& line) {
    const auto path = clientLogPath();
    if (!path) {
        return;
    }
    const QFileInfo info(*path);
    QDir().mkpath(info.absolutePath());
    makePrivateOnce(*path);
    if (info.exists() && info.size() > kClientLogRotationBytes) {
        // std::filesystem::rename replaces an existing ".1" file on every platform, so the log
        // keeps rotating; a failure leaves the line to the oversized file and the next write
        // tries again.
        std::error_code ignored;
        std::filesystem::rename(
            std::filesystem::path(path->toStdU16String()),
            std::filesystem::path((*path + QStringLiteral(".1")).toStdU16String()), ignored);
    }
    QFile file(*path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append, kPrivate)) {
        file.write(line);
    }
}

// The file and its older copy become one file of the lines of both that start with `keeping`
// after the time that opens every line. Called on the writer thread only.
void emptyFile(const QByteArray& keeping) {
    const auto path = clientLogPath();
    if (!path) {
        return;
    }
    const QString older = *path + QStringLiteral(".1");
    QByteArray kept;
    if (!keeping.isEmpty()) {
        for (const QString& file : {older, *path}) {
            QFile log(file);
            if (!log.open(QIODevice::ReadOnly)) {
                continue;
            }
            for (const QByteArray& line : log.readAll().split('\n')) {
                const qsizetype message = line.indexOf(' ') + 1;
                if (message > 0 && QByteArrayView(line).sliced(message).startsWith(keeping)) {
                    kept += line + '\n';
                }
            }
        }
    }
    QFile::remove(older);
    QFile file(*path);
    if (QFileInfo::exists(*path) &&
        file.open(QIODevice::WriteOnly | QIODevice::Truncate, kPrivate)) {
        file.write(kept);
    }
}

// One writer thread works through the queue, so callers never wait on the disk and lines keep
// their order.
class LogWriter {
public:
    ~LogWriter() {
        {
            std::lock_guard lock(_mutex);
            _stopping = true;
        }
        _wake.notify_all();
        if (_thread.joinable()) {
            _thread.join();
        }
    }

    // A line, or with `empty` the emptying of the file, keeping the lines that start with
    // `line`.
    void enqueue(QByteArray line, bool empty = false) {
        {
            std::lock_guard lock(_mutex);
            _queue.push_back({std::move(line), empty});
            if (!_thread.joinable()) {
                _thread = std::thread([this] { _run(); });
            }
        }
        _wake.notify_all();
    }

    void drain() {
        std::unique_lock lock(_mutex);
        _idle.wait(lock, [this] { return _queue.empty() && !_writing; });
    }

private:
    void _run() {
        std::unique_lock lock(_mutex);
        for (;;) {
            _wake.wait(lock, [this] { return _stopping || !_queue.empty(); });
            if (_queue.empty()) {
                return;
            }
            Entry entry = std::move(_queue.front());
            _queue.pop_front();
            _writing = true;
            lock.unlock();
            try {
                if (entry.empty) {
                    emptyFile(entry.line);
                } else {
                    writeLine(entry.line);
                }
            } catch (...) {
                // A failed write loses this line only.
            }
            lock.lock();
            _writing = false;
            if (_queue.empty()) {
                _idle.notify_all();
            }
        }
    }

    std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _idle;
    struct Entry {
        QByteArray line;
        bool empty = false;
    };
    std::deque<Entry> _queue;
    bool _writing = false;
    bool _stopping = false;
    std::thread _thread;
};

LogWriter& writer() {
    static LogWriter instance;
    return instance;
}

} // namespace

void printLine(const QString& message) {
    const QByteArray bytes = message.toUtf8() + '\n';
    {
        std::lock_guard lock(printMutex());
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
        std::fflush(stdout);
    }
    notify(printHook(), message);
}

void setClientLogPathSource(std::function<std::optional<QString>()> source) {
    std::lock_guard lock(hookMutex());
    pathSource() = std::move(source);
}

std::optional<QString> clientLogPath() {
    PathSource source;
    {
        std::lock_guard lock(hookMutex());
        source = pathSource();
    }
    return source ? source() : std::nullopt;
}

void clientLog(const QString& message) {
    printLine(message);
    const QString line =
        formatIsoLocal(Clock::system().wallNow()) + QLatin1Char(' ') + message + QLatin1Char('\n');
    writer().enqueue(line.toUtf8());
    notify(hook(), message);
}

void emptyClientLog(const QString& keeping) {
    writer().enqueue(keeping.toUtf8(), true);
}

void clientLogDrain() {
    writer().drain();
}

void setClientLogHook(std::function<void(const QString& message)> function) {
    std::lock_guard lock(hookMutex());
    hook() = std::move(function);
}

void setPrintLineHook(std::function<void(const QString& message)> function) {
    std::lock_guard lock(hookMutex());
    printHook() = std::move(function);
}
