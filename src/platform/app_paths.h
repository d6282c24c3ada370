#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The folders the client reads and writes. The process uses one set (`current`), taken from the
// system at first use; tests install their own set pointing at a temporary folder.
struct AppPaths {
    QString applicationSupport;
    QString documents;
    QString downloads;
    QString executableDir;
    // The folder that Windows names in LOCALAPPDATA; on Linux, when the variable is unset, the XDG
    // data home stands in. None when neither is known: files kept there are then not written.
    std::optional<QString> localAppData;

    static AppPaths fromSystem();

    // Thread-safe: the client log reads it from its writer thread.
    static AppPaths current();
    static void setCurrent(const AppPaths& paths);

    // `base` followed by each component, with the platform's separator.
    static QString join(const QString& base, const QStringList& components);

    // Sends the client log to "<localAppData>/tavrik/tavrik-client.log" of the current set, read
    // again for every line. Called once at start (and by tests that install their own set).
    static void routeClientLog();

    // A path below `localAppData`, or none when there is no such folder.
    std::optional<QString> underLocalAppData(const QStringList& components) const;
};
