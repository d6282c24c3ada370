/*
 * Maps a connection state to its fixed lowercase word, bare or behind a type prefix.
 */
#include "services/engine/tunnel_state.h"

QString tunnelStateName(TunnelState state) {
    switch (state) {
    case TunnelState::disconnected:
        return QStringLiteral("disconnected");
    case TunnelState::connecting:
        return QStringLiteral("connecting");
    case TunnelState::connected:
        return QStringLiteral("connected");
    case TunnelState::disconnecting:
        return QStringLiteral("disconnecting");
    case TunnelState::error:
        return QStringLiteral("error");
    }
    // Reached only by a value outside the enumerators; the qualified name is then the prefix
    // alone.
    return {};
}

QString tunnelStateQualifiedName(TunnelState state) {
    return QStringLiteral("TunnelState.") + tunnelStateName(state);
}
