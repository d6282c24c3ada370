/*
 * Points the global AppPaths at folders under _dir for the object's lifetime and restores the
 * previous paths at the end. Each setter edits the member copy and publishes it whole. Objects
 * that overlap must end in reverse order, since each restores what it found.
 */
#include "support/temp_app_paths.h"

#include <QDir>

TempAppPaths::TempAppPaths(bool withLocalAppData)
    : _previous(AppPaths::current()) {
    const QString root = _dir.path();
    _paths.applicationSupport = root + QStringLiteral("/support");
    _paths.documents = root + QStringLiteral("/documents");
    _paths.downloads = root + QStringLiteral("/downloads");
    _paths.executableDir = root + QStringLiteral("/bin");
    for (const QString& folder :
         {_paths.applicationSupport, _paths.documents, _paths.downloads, _paths.executableDir}) {
        QDir().mkpath(folder);
    }
    // This folder is only named, not created, unlike the four above.
    if (withLocalAppData) {
        _paths.localAppData = root + QStringLiteral("/local");
    }
    AppPaths::setCurrent(_paths);
    AppPaths::routeClientLog();
}

TempAppPaths::~TempAppPaths() {
    AppPaths::setCurrent(_previous);
}

void TempAppPaths::setLocalAppData(std::optional<QString> folder) {
    _paths.localAppData = std::move(folder);
    AppPaths::setCurrent(_paths);
}

void TempAppPaths::setExecutableDir(const QString& folder) {
    _paths.executableDir = folder;
    AppPaths::setCurrent(_paths);
}
