/*
 * Provides the one shared platform object, built at first request and kept until the process ends.
 */
#include "platform/host_platform.h"

namespace {

class RealHostPlatform final : public HostPlatform {
public:
    QString tag() const override { return QStringLiteral("windows"); }
};

} // namespace

const HostPlatform& HostPlatform::instance() {
    static const RealHostPlatform platform;
    return platform;
}
