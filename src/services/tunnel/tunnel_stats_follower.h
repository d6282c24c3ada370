#pragma once

#include "core/clock.h"
#include "services/engine/tunnel_state.h"
#include "services/engine/tunnel_stats.h"
#include "services/tunnel/tunnel_session.h"

#include <QObject>

#include <chrono>
#include <optional>

class TunnelStatsStream;

// Follows the engine's statistics while a session is up or an error watches for recovery: keeps
// each frame in the session, moves the state by it (a frame never disconnects), clears an error
// once the engine reports a connected session, and says when empty frames suggest the session
// ended behind the client's back.
class TunnelStatsFollower : public QObject {
    Q_OBJECT

public:
    // `session` and `clock` must outlive this object.
    TunnelStatsFollower(TunnelSession& session, const Clock& clock,
                        std::chrono::milliseconds period, QObject* parent = nullptr);
    ~TunnelStatsFollower() override;

    // A fresh subscription: an earlier one ends and the count of empty frames starts again.
    void start();
    void cancel();
    bool isRunning() const { return _stream != nullptr; }

    // The state a frame gives: unchanged when it is not connected, `connecting` while the engine
    // reconnects, else `connected`.
    static TunnelState stateFromFrame(TunnelState current, const TunnelStats& frame);

signals:
    // The session moved.
    void changed();
    // The third empty frame in a row while connected: only the engine can tell whether the
    // session is gone.
    void sessionMayHaveEnded();

private:
    void _onFrame(const std::optional<TunnelStats>& frame);

    TunnelSession& _session;
    const Clock& _clock;
    const std::chrono::milliseconds _period;
    TunnelStatsStream* _stream = nullptr;
    int _emptyFrames = 0;
};
