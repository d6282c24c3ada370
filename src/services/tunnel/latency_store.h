#pragma once

#include "core/clock.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <vector>

class SettingsStore;

// The latency last measured for each tunnel node, kept for the whole process: the locations view
// records one value after every probe it runs, and a connection start reads the store to put the
// chosen server's transport strategies in order of their nodes' latency. A value counts for
// twelve hours; older values are not removed, they simply stop counting.
//
// Every record is mirrored to the settings store under "node_latency_ms", but the store is never
// loaded from it: each run of the program begins empty. UI thread only.
class LatencyStore {
public:
    // How long a measurement counts, inclusive.
    static constexpr Clock::Microseconds kValidity = std::chrono::hours(12);

    // Where the store is mirrored in the settings.
    static inline const QString kMirrorKey = QStringLiteral("node_latency_ms");

    static LatencyStore& instance();

    LatencyStore(const LatencyStore&) = delete;
    LatencyStore& operator=(const LatencyStore&) = delete;

    // Where "now" comes from and where the mirror is written. The application root binds the
    // store once at start-up; until then it uses the system clock and mirrors nothing. Both must
    // outlive their use here.
    void bind(SettingsStore* settings, const Clock* clock);

    // Keeps a measurement taken now (-1 for a failed probe), replacing what the node had, and
    // mirrors the whole store. An empty identifier is ignored.
    void record(const QString& nodeId, int latencyMs);

    // The node's latency while it has a valid measurement: measured at most kValidity ago and not
    // negative.
    std::optional<int> latencyFor(const QString& nodeId) const;
    bool hasMeasurements() const;

    // The same strategy objects, measured ones first by ascending latency, then the unmeasured
    // ones; ties keep their input order. A strategy is known by its "node_id" text; one without
    // it counts as never measured.
    std::vector<nlohmann::json> ordered(const std::vector<nlohmann::json>& strategies) const;

    // Forgets every measurement and the binding. For tests only: the program never clears the
    // store.
    void reset();

private:
    struct Measurement {
        int latencyMs = -1;
        Clock::WallTime measuredAt;
        // Its member of the mirror, "<id>":{"ms":..,"at":".."}: a round over thousands of servers
        // mirrors the whole store after every probe, and each mirror is then a join.
        QByteArray mirrored;
    };

    LatencyStore() = default;

    void _save() const;
    const Clock& _clock() const;
    static QString _nodeIdOf(const nlohmann::json& strategy);

    QMap<QString, Measurement> _measurements;
    SettingsStore* _settings = nullptr;
    const Clock* _boundClock = nullptr;
};
