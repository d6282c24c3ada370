/*
 * Maps each tunnel state to its words and its colour through two parallel switches, so a new state
 * needs a case in both.
 */
#include "widgets/tunnel_state_style.h"

#include "l10n/app_localizations.h"
#include "theme/tavrik_theme.h"

namespace tunnel_state_style {

QString stateText(TunnelState state, const AppLocalizations& t) {
    // Without a default the compiler can warn of an unhandled state; a value outside the enum
    // falls to the return below and reads as not connected.
    switch (state) {
    case TunnelState::disconnected:
        return t.notConnected();
    case TunnelState::connecting:
        return t.connecting();
    case TunnelState::connected:
        return t.connected();
    case TunnelState::disconnecting:
        return t.disconnecting();
    case TunnelState::error:
        return t.statusError();
    }
    return t.notConnected();
}

QColor stateColor(TunnelState state, const TavrikTheme& theme) {
    switch (state) {
    case TunnelState::disconnected:
        return theme.colors.onSurfaceVariant;
    // Both directions of change share amber, so only the text tells them apart.
    case TunnelState::connecting:
    case TunnelState::disconnecting:
        return status_colors::amber;
    case TunnelState::connected:
        return status_colors::green;
    case TunnelState::error:
        return theme.colors.error;
    }
    return theme.colors.onSurfaceVariant;
}

} // namespace tunnel_state_style
