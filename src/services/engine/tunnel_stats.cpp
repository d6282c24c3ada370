/*
 * Turns one JSON frame of statistics into an immutable value, compares two such values and formats
 * byte counts for display. Reading is all or nothing: the members gather in a local, which becomes
 * a TunnelStats only after the last type check has passed.
 */
#include "services/engine/tunnel_stats.h"

#include "core/json_read.h"

TunnelStats TunnelStats::fromJson(const nlohmann::json& object) {
    json_read::requireObject(object, "stats");
    const Fields defaults;
    Fields fields;
    fields.bytesUp = json_read::integer(object, "bytes_up");
    fields.bytesDown = json_read::integer(object, "bytes_down");
    fields.connected = json_read::boolean(object, "connected");
    // The fallback comes from a default Fields, so a frame without a state reads as
    // "disconnected", not as empty text.
    fields.connState = json_read::string(object, "conn_state", defaults.connState);
    fields.killSwitch = json_read::boolean(object, "kill_switch");
    fields.killSwitchArmed = json_read::boolean(object, "kill_switch_armed");
    fields.killSwitchError = json_read::string(object, "kill_switch_error");
    fields.transport = json_read::string(object, "transport");
    // Read only to refuse a frame whose counters have the wrong type.
    for (const char* key :
         {"active_streams", "connection_count", "uptime_seconds", "strategy_switches"}) {
        json_read::optInteger(object, key);
    }
    json_read::optString(object, "active_strategy");
    return TunnelStats(std::move(fields));
}

bool TunnelStats::sameApartFromCounters(const TunnelStats& other) const {
    const Fields& a = _fields;
    const Fields& b = other._fields;
    // A member added to Fields must join this list, or a change in it alone goes unnoticed.
    return a.connected == b.connected && a.connState == b.connState &&
           a.killSwitch == b.killSwitch && a.killSwitchArmed == b.killSwitchArmed &&
           a.killSwitchError == b.killSwitchError && a.transport == b.transport;
}

QString TunnelStats::_formatBytes(qint64 bytes) {
    constexpr qint64 kib = 1024;
    constexpr qint64 mib = kib * 1024;
    constexpr qint64 gib = mib * 1024;
    // Negative counts end here too, as plain bytes.
    if (bytes < kib) {
        return QString::number(bytes) + QStringLiteral(" B");
    }
    const double n = static_cast<double>(bytes);
    // The unit is chosen before rounding: 1048575 is below one mib, so it gives "1024.0 KB".
    if (bytes < mib) {
        return QString::number(n / kib, 'f', 1) + QStringLiteral(" KB");
    }
    if (bytes < gib) {
        return QString::number(n / mib, 'f', 1) + QStringLiteral(" MB");
    }
    return QString::number(n / gib, 'f', 2) + QStringLiteral(" GB");
}
