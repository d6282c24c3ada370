/*
 * Decides what a power press means from the values it is given, without acting on them.
 */
#include "screens/connect/power_press.h"

PowerPress powerPressFor(TunnelState state, bool hasActiveConfig, bool hasConfigs, bool hasSession,
                         const std::optional<MeResponse>& me, bool hasSubscription) {
    if (state == TunnelState::connected || state == TunnelState::connecting ||
        state == TunnelState::disconnecting || hasActiveConfig) {
        return PowerPress::toggle;
    }
    if (hasConfigs) {
        return PowerPress::connect;
    }
    if (!hasSession) {
        return PowerPress::openLocations;
    }
    // With no account record read yet, `me` is empty and the press falls through to fetching.
    if (me && me->accessLapsed() && !hasSubscription) {
        return PowerPress::accessEnded;
    }
    return PowerPress::refetchServers;
}
