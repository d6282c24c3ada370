#pragma once

#include <QString>

// The connection state every screen shows, in this order.
enum class TunnelState { disconnected, connecting, connected, disconnecting, error };

// "connected"
QString tunnelStateName(TunnelState state);
// "TunnelState.connected", the form some log lines use.
QString tunnelStateQualifiedName(TunnelState state);
