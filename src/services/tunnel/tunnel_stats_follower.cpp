#include "services/tunnel/tunnel_stats_follower.h"

#include "services/engine/tavrik_bridge.h"
#include "services/engine/tunnel_stats_stream.h"

using namespace Qt::StringLiterals;

TunnelStatsFollower::TunnelStatsFollower(TunnelSession& session, const Clock& clock,
                                         std::chrono::milliseconds period, QObject* parent)
    : QObject(parent)
    , _session(session)
    , _clock(clock)
    , _period(period) {}

TunnelStatsFollower::~TunnelStatsFollower() {
    cancel();
}

TunnelState TunnelStatsFollower::stateFromFrame(TunnelState current, const TunnelStats& frame) {
    if (!frame.connected()) {
        return current;
    }
    return frame.connState() == "reconnecting"_L1 ? TunnelState::connecting
                                                  : TunnelState::connected;
}

void TunnelStatsFollower::start() {
    cancel();
    _emptyFrames = 0;
    _stream = TavrikBridge::statsFrames(_period).release();
    _stream->setParent(this);
    QObject::connect(_stream, &TunnelStatsStream::frame, this, &TunnelStatsFollower::_onFrame);
}

void TunnelStatsFollower::cancel() {
    if (!_stream) {
        return;
    }
    // Deleted later: this may run inside the stream's own frame signal.
    QObject::disconnect(_stream, nullptr, this, nullptr);
    _stream->deleteLater();
    _stream = nullptr;
}

void TunnelStatsFollower::_onFrame(const std::optional<TunnelStats>& frame) {
    if (!frame) {
        ++_emptyFrames;
        // A session that ended shows only as empty frames.
        if (_session.state == TunnelState::connected && _emptyFrames > 2) {
            _emptyFrames = 0;
            emit sessionMayHaveEnded();
        }
        return;
    }
    _emptyFrames = 0;
    // A line a second would fill the log's 2 MiB in hours and push out what led up to a fault:
    // a frame that only moves the counters is not written.
    if (!_session.stats || !_session.stats->sameApartFromCounters(*frame)) {
        tunnelLog.line(u"stats: connected=%1 state=%2 up=%3 down=%4"_s,
                       tunnelTruth(frame->connected()), frame->connState(),
                       QString::number(frame->bytesUp()), QString::number(frame->bytesDown()));
    }
    _session.stats = frame;
    const TunnelState previous = _session.state;
    _session.state = stateFromFrame(previous, *frame);
    if (_session.state == TunnelState::connected && !_session.connectedSince) {
        _session.connectedSince = _clock.wallNow();
    }
    if (previous == TunnelState::error && _session.state != TunnelState::error) {
        tunnelLog.line(u"error cleared — core reports %1"_s, frame->connState());
        _session.error.reset();
    }
    emit changed();
}
