#pragma once

#include <QString>

// The one place that knows which platform the client runs on. The product is the Windows client,
// so the tag stays "windows" on every build; choices between desktop and mobile behaviour ask here.
class HostPlatform {
public:
    virtual ~HostPlatform() = default;

    virtual QString tag() const = 0;
    bool isDesktop() const { return true; }
    bool isMobile() const { return false; }

    static const HostPlatform& instance();
};
