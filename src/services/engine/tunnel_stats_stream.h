#pragma once

#include "services/engine/tunnel_stats.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

// Statistics frames, one per tick of a periodic timer, the first one period after creation; a
// frame is none when the engine had nothing readable. Runs until it is deleted; never ends by
// itself and never fails.
class TunnelStatsStream : public QObject {
    Q_OBJECT

public:
    using Reader = std::function<std::optional<TunnelStats>()>;

    TunnelStatsStream(std::chrono::milliseconds period, Reader reader, QObject* parent = nullptr);

signals:
    void frame(const std::optional<TunnelStats>& stats);

private:
    Reader _reader;
    QTimer _timer;
};
