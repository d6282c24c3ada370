/*
 * Holds the latest latency of each node in memory and sorts strategies by it. record stores a
 * measurement and then writes the whole set to the settings as JSON text. latencyFor decides
 * whether a measurement still counts, and hasMeasurements and ordered go by its answer. Until bind
 * supplies them, nothing is saved and the system clock is used.
 */
#include "services/tunnel/latency_store.h"

#include "core/json_read.h"
#include "core/time_text.h"
#include "platform/settings_store.h"

#include <algorithm>
#include <numeric>

LatencyStore& LatencyStore::instance() {
    static LatencyStore store;
    return store;
}

// The store keeps bare pointers, so both objects must stay alive until reset or another bind.
void LatencyStore::bind(SettingsStore* settings, const Clock* clock) {
    _settings = settings;
    _boundClock = clock;
}

const Clock& LatencyStore::_clock() const {
    return _boundClock ? *_boundClock : Clock::system();
}

void LatencyStore::record(const QString& nodeId, int latencyMs) {
    if (nodeId.isEmpty()) {
        return;
    }
    const Clock::WallTime now = _clock().wallNow();
    QByteArray mirrored;
    try {
        // The JSON piece, such as "n1":{"ms":42,"at":"..."}, is made once here, so that saving
        // only has to join the pieces.
        json_read::appendString(json_read::encodeUtf8(nodeId), mirrored);
        mirrored.append(R"(:{"ms":)").append(QByteArray::number(latencyMs)).append(R"(,"at":)");
        json_read::appendString(json_read::encodeUtf8(formatIsoLocal(now)), mirrored);
        mirrored.append('}');
    } catch (...) {
        // An identifier that is no valid text is left out of the mirror, which nothing reads.
        mirrored.clear();
    }
    // Replaces an earlier measurement of the same node.
    _measurements.insert(nodeId, Measurement{latencyMs, now, std::move(mirrored)});
    _save();
}

std::optional<int> LatencyStore::latencyFor(const QString& nodeId) const {
    const auto it = _measurements.constFind(nodeId);
    if (it == _measurements.constEnd()) {
        return std::nullopt;
    }
    const Clock::Microseconds age = _clock().wallNow() - it->measuredAt;
    // An age of exactly kValidity still counts. A negative latency is stored but reads as no
    // measurement.
    if (age > kValidity || it->latencyMs < 0) {
        return std::nullopt;
    }
    return it->latencyMs;
}

bool LatencyStore::hasMeasurements() const {
    for (auto it = _measurements.keyBegin(); it != _measurements.keyEnd(); ++it) {
        if (latencyFor(*it)) {
            return true;
        }
    }
    return false;
}

QString LatencyStore::_nodeIdOf(const nlohmann::json& strategy) {
    if (!strategy.is_object()) {
        return {};
    }
    const auto it = strategy.find("node_id");
    if (it == strategy.end() || !it->is_string()) {
        return {};
    }
    return QString::fromStdString(it->get<std::string>());
}

std::vector<nlohmann::json>
LatencyStore::ordered(const std::vector<nlohmann::json>& strategies) const {
    std::vector<std::optional<int>> latencies;
    latencies.reserve(strategies.size());
    for (const nlohmann::json& strategy : strategies) {
        // Read once before sorting: a measurement that expired between two comparisons would make
        // the order inconsistent. A strategy without a usable id gets an empty one, which record
        // never stores.
        latencies.push_back(latencyFor(_nodeIdOf(strategy)));
    }
    std::vector<size_t> positions(strategies.size());
    std::iota(positions.begin(), positions.end(), size_t{0});
    // The input position decides every tie, so the order does not depend on the sort's stability.
    std::sort(positions.begin(), positions.end(), [&](size_t a, size_t b) {
        const std::optional<int>& la = latencies[a];
        const std::optional<int>& lb = latencies[b];
        // Faster first, unmeasured last: latencies 80, none, 30, 80 give the positions 2, 0, 3, 1.
        if (la && lb && *la != *lb) {
            return *la < *lb;
        }
        if (la.has_value() != lb.has_value()) {
            return la.has_value();
        }
        return a < b;
    });
    std::vector<nlohmann::json> result;
    result.reserve(strategies.size());
    for (const size_t position : positions) {
        result.push_back(strategies[position]);
    }
    return result;
}

void LatencyStore::_save() const {
    if (!_settings) {
        return;
    }
    QByteArray mirror;
    mirror.reserve(qsizetype(_measurements.size()) * 64 + 2);
    mirror.append('{');
    for (const Measurement& measurement : _measurements) {
        if (measurement.mirrored.isEmpty()) {
            continue;
        }
        // Goes by what is already written, not by position, because skipped entries must not leave
        // a stray comma.
        if (mirror.size() > 1) {
            mirror.append(',');
        }
        mirror.append(measurement.mirrored);
    }
    mirror.append('}');
    // A refused write only loses the mirror, which nothing reads back.
    _settings->setString(kMirrorKey, QString::fromUtf8(mirror));
}

void LatencyStore::reset() {
    // Only the memory is cleared; the text saved in the settings stays as it was.
    _measurements.clear();
    _settings = nullptr;
    _boundClock = nullptr;
}
