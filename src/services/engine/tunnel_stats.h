#pragma once

#include <QString>

#include <nlohmann/json.hpp>

// One frame of the engine's session statistics. Immutable.
class TunnelStats {
public:
    struct Fields {
        qint64 bytesUp = 0;
        qint64 bytesDown = 0;
        bool connected = false;
        // The engine's own word for the session; "reconnecting" is the one the client acts on.
        QString connState = QStringLiteral("disconnected");
        bool killSwitch = false;
        // The system accepted the kill switch.
        bool killSwitchArmed = false;
        QString killSwitchError;
        QString transport;
    };

    explicit TunnelStats(Fields fields)
        : _fields(std::move(fields)) {}

    // Missing or null members take their defaults; a member of another type fails the whole read
    // (json_read::TypeError), also among the counters the client does not keep.
    static TunnelStats fromJson(const nlohmann::json& object);

    qint64 bytesUp() const { return _fields.bytesUp; }
    qint64 bytesDown() const { return _fields.bytesDown; }
    bool connected() const { return _fields.connected; }
    const QString& connState() const { return _fields.connState; }
    bool killSwitch() const { return _fields.killSwitch; }
    bool killSwitchArmed() const { return _fields.killSwitchArmed; }
    const QString& killSwitchError() const { return _fields.killSwitchError; }
    const QString& transport() const { return _fields.transport; }

    // On, but the system did not arm it: traffic is not blocked.
    bool killSwitchUnarmed() const { return _fields.killSwitch && !_fields.killSwitchArmed; }

    // Everything but the byte counters is the same: the session, the kill switch and the
    // transport stand as they stood.
    bool sameApartFromCounters(const TunnelStats& other) const;

    // "1023 B", "1.5 KB", "1024.0 MB", "1.00 GB": always with a point.
    QString formattedUp() const { return _formatBytes(_fields.bytesUp); }
    QString formattedDown() const { return _formatBytes(_fields.bytesDown); }

private:
    static QString _formatBytes(qint64 bytes);

    Fields _fields;
};
