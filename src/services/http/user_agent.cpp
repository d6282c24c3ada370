/*
 * Builds the client's identity texts on the first call of values() and hands out copies from then
 * on. The getters and init share that one static, so they may be called in any order, and threads
 * that arrive during the first call wait for it.
 */
#include "services/http/user_agent.h"

#include "build_config.h"
#include "platform/host_platform.h"

namespace {

struct Values {
    QString platformTag;
    QString version;
    QString text;
};

const Values& values() {
    static const Values fixed = [] {
        Values v;
        v.platformTag = HostPlatform::instance().tag();
        v.version = UserAgent::versionOf(QString::fromUtf8(build_config::kVersion));
        v.text = QStringLiteral("tavrik-") + v.platformTag + QLatin1Char('/') + v.version;
        return v;
    }();
    return fixed;
}

} // namespace

void UserAgent::init() {
    // The result is dropped; the call only fills the static now.
    values();
}

QString UserAgent::platformTag() {
    return values().platformTag;
}

QString UserAgent::version() {
    return values().version;
}

QString UserAgent::text() {
    return values().text;
}

QString UserAgent::versionOf(const QString& buildVersion) {
    const QString cut = buildVersion.section(QLatin1Char('+'), 0, 0);
    return cut.isEmpty() ? QStringLiteral("0.0.0") : cut;
}
