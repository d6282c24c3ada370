#pragma once

#include "core/clock.h"
#include "core/json_read.h"

#include <QString>

#include <optional>

// A device of the account (elements of "devices" in GET "/v1/me/devices").
struct TunnelDevice {
    QString id;
    QString name;
    Clock::WallTime lastSeen;

    static TunnelDevice fromJson(const json_read::Json& object);
};

// A signed-in session of the account (elements of "sessions" in GET "/v1/me/sessions").
struct DeviceSession {
    QString id;
    QString deviceLabel;
    QString ipAddress;
    QString userAgent;
    Clock::WallTime createdAt;
    std::optional<Clock::WallTime> lastUsedAt;

    static DeviceSession fromJson(const json_read::Json& object);
};
