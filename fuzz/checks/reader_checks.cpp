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
    };
    return all;
}

void prepareProcess() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "reader_checks";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
    static QTemporaryDir root;
    AppPaths paths;
    paths.applicationSupport = root.filePath(QStringLiteral("support"));
    paths.documents = root.filePath(QStringLiteral("documents"));
    paths.downloads = root.filePath(QStringLiteral("downloads"));
    paths.executableDir = root.filePath(QStringLiteral("bin"));
    AppPaths::setCurrent(paths);
}

} // namespace reader_checks
