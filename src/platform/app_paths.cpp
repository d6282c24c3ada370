/*
 * Works out the client's folders at the first request and keeps them as one set shared by the
 * process. Reads and replacements of the set take the same mutex, and callers get copies. The
 * log's path is looked up through the current set, so a set installed later moves the log as well.
 */
#include "platform/app_paths.h"

#include "core/client_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <mutex>

namespace {

std::mutex& pathsMutex() {
    static std::mutex mutex;
    return mutex;
}

// Touch this only while holding pathsMutex; the accessor itself does not lock.
std::optional<AppPaths>& installedPaths() {
    static std::optional<AppPaths> paths;
    return paths;
}

std::optional<QString> localAppDataFromEnvironment() {
    // Checked on every platform, so on Linux a LOCALAPPDATA that is set wins over XDG_DATA_HOME.
    // An empty variable counts as unset.
    const QString fromVariable = qEnvironmentVariable("LOCALAPPDATA");
    if (!fromVariable.isEmpty()) {
        return QDir::cleanPath(fromVariable);
    }
#ifdef Q_OS_WIN
    return std::nullopt;
#else
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!xdg.isEmpty()) {
        return QDir::cleanPath(xdg);
    }
    const QString home = QDir::homePath();
    if (home.isEmpty()) {
        return std::nullopt;
    }
    return AppPaths::join(home, {QStringLiteral(".local"), QStringLiteral("share")});
#endif
}

} // namespace

AppPaths AppPaths::fromSystem() {
    AppPaths paths;
    paths.applicationSupport = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    paths.documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    paths.downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Qt knows the executable's folder only once an application object exists. As current() keeps
    // the first result, its first call belongs after that object is created and named; the
    // application data folder depends on the names too.
    paths.executableDir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    paths.localAppData = localAppDataFromEnvironment();
    return paths;
}

AppPaths AppPaths::current() {
    std::lock_guard lock(pathsMutex());
    auto& paths = installedPaths();
    if (!paths) {
        paths = fromSystem();
    }
    // Copied while the lock is held, so a later setCurrent cannot change what the caller is
    // reading.
    return *paths;
}

void AppPaths::setCurrent(const AppPaths& paths) {
    std::lock_guard lock(pathsMutex());
    installedPaths() = paths;
}

QString AppPaths::join(const QString& base, const QStringList& components) {
    QString path = base;
    for (const QString& component : components) {
        // Adds a slash only where one is missing: "/data" and "/data/" with "tavrik" and "a.log"
        // both give "/data/tavrik/a.log".
        if (!path.endsWith(QLatin1Char('/'))) {
            path += QLatin1Char('/');
        }
        path += component;
    }
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

std::optional<QString> AppPaths::underLocalAppData(const QStringList& components) const {
    // An empty folder counts as none, because join would turn it into a path at the root, such as
    // "/tavrik".
    if (!localAppData || localAppData->isEmpty()) {
        return std::nullopt;
    }
    return join(*localAppData, components);
}

void AppPaths::routeClientLog() {
    setClientLogPathSource([] {
        return current().underLocalAppData(
            {QStringLiteral("tavrik"), QStringLiteral("tavrik-client.log")});
    });
}
