/*
 * Lists the checks by family name and sets up the process they run in. prepareProcess has to run
 * before a check is taken from families(), because it redirects the client's folders.
 */
#include "checks/reader_checks.h"

#include "platform/app_paths.h"

#include <QCoreApplication>
#include <QTemporaryDir>

namespace reader_checks {

const std::vector<Family>& families() {
    static const std::vector<Family> all{
        {"engine_replies", &engineReplies},
        {"tunnel_config", &tunnelConfig},
        {"speed_test_history", &speedTestHistory},
        {"control_plane_records", &controlPlaneRecords},
        {"event_stream", &eventStream},
        {"settings_file", &settingsFile},
        {"account_services", &accountServices},
        {"policy", &policy},
        {"account_state", &accountState},
    };
    return all;
}

void prepareProcess() {
    if (!QCoreApplication::instance()) {
        // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so
        // both are static; the object itself is never deleted here.
        static int argc = 1;
        static char name[] = "reader_checks";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
    // Static so that the folder outlasts this call; its destructor removes it at process exit.
    static QTemporaryDir root;
    AppPaths paths;
    paths.applicationSupport = root.filePath(QStringLiteral("support"));
    paths.documents = root.filePath(QStringLiteral("documents"));
    paths.downloads = root.filePath(QStringLiteral("downloads"));
    // The stand-in engine, found where the client looks for it first.
    paths.executableDir = QStringLiteral(TAVRIK_FUZZ_ENGINE_DIR);
    AppPaths::setCurrent(paths);
    // The engine keeps its own log under this folder.
    qputenv("LOCALAPPDATA", root.filePath(QStringLiteral("local")).toLocal8Bit());
}

} // namespace reader_checks
