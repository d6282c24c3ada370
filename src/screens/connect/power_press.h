#pragma once

#include "services/account/records/me_response.h"
#include "services/engine/tunnel_state.h"

#include <optional>

// What a press of the connect screen's power button does.
enum class PowerPress {
    // Connect or disconnect, as the tunnel's toggle decides.
    toggle,
    // Servers but none chosen: the tunnel picks one and connects.
    connect,
    // No session and nothing to connect to: the user is sent to the locations.
    openLocations,
    // Signed in without servers: the configuration is fetched again, and the user told none are
    // there yet.
    refetchServers,
    // The access has ended and no subscription explains the empty list: the user is told so,
    // and nothing is fetched.
    accessEnded,
};

// The press for the tunnel (its state, whether a server is chosen, whether it has servers) and the
// account (whether there is a session, its record when read, whether it has a subscription). The
// first rule that applies wins: a busy tunnel or a chosen server toggles; servers without a
// choice connect; without a session the locations open; a lapsed access without a subscription
// is told; anything else fetches the servers again.
PowerPress powerPressFor(TunnelState state, bool hasActiveConfig, bool hasConfigs, bool hasSession,
                         const std::optional<MeResponse>& me, bool hasSubscription);
