#pragma once

#include "services/engine/tunnel_state.h"

#include <QObject>
#include <QString>

#include <optional>

class AppLocalizations;
class QWidget;
class TunnelProvider;

// Tells assistive technology each change of the tunnel's state, whatever has the focus and
// whichever tab shows: connecting, connected, disconnecting, disconnected, a failure with its
// reason as the status strip words it, and a connection that ended without being asked to (the
// engine no longer has it) as lost. Each change once; a new failure reason is a change.
class TunnelAnnouncer : public QObject {
    Q_OBJECT

public:
    // Speaks in `window`'s window, which it lives as long as.
    TunnelAnnouncer(TunnelProvider& tunnel, QWidget* window);

    // What the change from `before` to the tunnel's `after` (with its error text) is told as.
    static QString told(TunnelState before, TunnelState after, const std::optional<QString>& error,
                        const AppLocalizations& t);

private:
    void _changed();

    TunnelProvider& _tunnel;
    QWidget* _window;
    TunnelState _state;
    std::optional<QString> _error;
};
