#pragma once

#include "core/clock.h"
#include "core/tagged_log.h"
#include "services/engine/tunnel_state.h"
#include "services/engine/tunnel_stats.h"

#include <QString>

#include <chrono>
#include <optional>

// The session as every part of the connection controller sees it. The controller owns the one
// instance; its parts move it and then tell the controller's listeners.
struct TunnelSession {
    TunnelState state = TunnelState::disconnected;
    // The last statistics frame.
    std::optional<TunnelStats> stats;
    // When the current session became connected; the uptime counts from it.
    std::optional<Clock::WallTime> connectedSince;
    // The message of the last failed start or autostart switch.
    std::optional<QString> error;
    // When the last connect attempt began.
    std::optional<Clock::WallTime> connectingSince;
};

// Every duration the connection controller and its parts use; tests shorten them.
struct TunnelTiming {
    static constexpr Clock::Microseconds kForegroundRecovery = std::chrono::seconds(20);

    // A start that has not returned by then is an error; the engine call goes on.
    std::chrono::milliseconds startTimeout{std::chrono::seconds(20)};
    std::chrono::milliseconds statsPeriod{std::chrono::seconds(1)};
    std::chrono::milliseconds monitorPeriod{std::chrono::seconds(5)};
    // Each server probe of a probe of all servers.
    std::chrono::milliseconds probeTimeout{std::chrono::seconds(15)};
    // From the end of the start-up load to the first probe of all servers.
    std::chrono::milliseconds firstProbeDelay{std::chrono::seconds(3)};
    // Reports an armed auto-connect that no configuration has answered.
    std::chrono::milliseconds autoConnectWatchdog{std::chrono::seconds(30)};
    // How long a connection may sit in `connecting` before a return to the foreground recovers
    // it.
    Clock::Microseconds foregroundRecovery{kForegroundRecovery};
};

// The controller's lines carry one tag, whichever part writes them.
inline const TaggedLog tunnelLog{QStringLiteral("[tunnel_provider] ")};

// A truth value as the controller's lines print it.
inline QString tunnelTruth(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
