/*
 * Reads the account's devices and sign-in sessions from JSON. Both demand an id, and a time that
 * is not kept is still read, so a record whose time the reader refuses fails as a whole.
 */
#include "services/account/records/device_records.h"

#include "services/account/records/record_time.h"

using namespace json_read;

TunnelDevice TunnelDevice::fromJson(const Json& object) {
    requireObject(object, "device");
    // Called only for its check; the creation time is not put in the device.
    record_time::required(object, "created_at");
    TunnelDevice device;
    device.id = requireString(object, "id");
    device.name = string(object, "name");
    device.lastSeen = record_time::required(object, "last_seen");
    return device;
}

DeviceSession DeviceSession::fromJson(const Json& object) {
    requireObject(object, "session");
    // The expiry is likewise checked and dropped.
    record_time::required(object, "expires_at");
    DeviceSession session;
    session.id = requireString(object, "id");
    session.deviceLabel = string(object, "device_label");
    session.ipAddress = string(object, "ip_address");
    session.userAgent = string(object, "user_agent");
    session.createdAt = record_time::required(object, "created_at");
    session.lastUsedAt = record_time::strict(object, "last_used_at");
    return session;
}
