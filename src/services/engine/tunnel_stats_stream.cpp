/*
 * Polls the reader on a repeating timer and emits each result as a frame, an empty one included.
 */
#include "services/engine/tunnel_stats_stream.h"

TunnelStatsStream::TunnelStatsStream(std::chrono::milliseconds period, Reader reader,
                                     QObject* parent)
    : QObject(parent)
    , _reader(std::move(reader)) {
    _timer.setTimerType(Qt::PreciseTimer);
    connect(&_timer, &QTimer::timeout, this, [this] { emit frame(_reader()); });
    _timer.start(period);
}
