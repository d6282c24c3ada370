#pragma once

#include "platform/app_paths.h"

#include <QTemporaryDir>

// Points every folder of the process at a fresh temporary directory for the life of the object,
// and puts the previous folders back afterwards.
class TempAppPaths {
public:
    explicit TempAppPaths(bool withLocalAppData = true);
    ~TempAppPaths();

    const AppPaths& paths() const { return _paths; }
    QString root() const { return _dir.path(); }
    void setLocalAppData(std::optional<QString> folder);
    // Stands in for the folder of the running executable (where the engine library is looked for).
    void setExecutableDir(const QString& folder);

private:
    QTemporaryDir _dir;
    AppPaths _previous;
    AppPaths _paths;
};
