/*
 * Compares each notification of the tunnel provider with the state and error last seen, and
 * announces a localized sentence when they differ in a way worth telling. The wording is a
 * separate static function that depends on its arguments alone.
 */
#include "screens/shell/tunnel_announcer.h"

#include "l10n/app_localizations.h"
#include "screens/shell/connection_status_bar.h"
#include "services/tunnel/tunnel_provider.h"
#include "toolkit/announcer.h"
#include "widgets/tunnel_state_style.h"

#include <QWidget>

// The present state is the baseline, so nothing is spoken for it on creation.
TunnelAnnouncer::TunnelAnnouncer(TunnelProvider& tunnel, QWidget* window)
    : QObject(window)
    , _tunnel(tunnel)
    , _window(window)
    , _state(tunnel.state())
    , _error(tunnel.error()) {
    connect(&_tunnel, &TunnelProvider::changed, this, &TunnelAnnouncer::_changed);
}

QString TunnelAnnouncer::told(TunnelState before, TunnelState after,
                              const std::optional<QString>& error, const AppLocalizations& t) {
    if (after == TunnelState::error) {
        return t.a11yConnectionFailed(ConnectionStatusBar::errorLabel(error, t));
    }
    // Only a disconnect the user asked for passes through disconnecting.
    if (after == TunnelState::disconnected && before == TunnelState::connected) {
        return t.a11yConnectionLost();
    }
    return tunnel_state_style::stateText(after, t);
}

void TunnelAnnouncer::_changed() {
    const TunnelState before = _state;
    const std::optional<QString> beforeError = _error;
    // Stored before the catalogue is looked up: a change that finds none is dropped and not told
    // later as part of another.
    _state = _tunnel.state();
    _error = _tunnel.error();
    // The statistics notify every second; only a new state, or a new failure, is news.
    if (_state == before && (_state != TunnelState::error || _error == beforeError)) {
        return;
    }
    if (const AppLocalizations* t = AppLocalizations::of(_window)) {
        announce(_window, told(before, _state, _error, *t));
    }
}
