/*
 * Builds the record that tells the server which device a request comes from, and its JSON form.
 * The copying methods return a changed copy and leave the object they are called on as it was, so
 * one cached identity can carry a different proof for each request.
 */
#include "services/account/device_identity.h"

#include "core/json_read.h"

#include <utility>

DeviceIdentity::DeviceIdentity(QString deviceId, QString hwIdKind)
    : deviceId(std::move(deviceId))
    , hwIdKind(std::move(hwIdKind)) {}

nlohmann::ordered_json DeviceIdentity::toJson() const {
    nlohmann::ordered_json json{{"device_id", json_read::encodeUtf8(deviceId)},
                                {"platform", json_read::encodeUtf8(platform)},
                                {"hw_id_kind", json_read::encodeUtf8(hwIdKind)}};
    // The table holds pointers to the members, so no text is copied before it is known to be
    // needed. Its order is the order of the keys in the output, since ordered_json keeps insertion
    // order.
    const std::pair<const char*, const QString*> optional[] = {
        {"attestation_provider", &attestationProvider},
        {"attestation_token", &attestationToken},
        {"attestation_nonce", &attestationNonce},
        {"os_version", &osVersion},
        {"app_version", &appVersion},
        {"device_model", &deviceModel},
    };
    for (const auto& [key, value] : optional) {
        if (!value->isEmpty()) {
            json[key] = json_read::encodeUtf8(*value);
        }
    }
    return json;
}

DeviceIdentity DeviceIdentity::copyWith(QString newAppVersion, QString newDeviceModel,
                                        QString newOsVersion) const {
    DeviceIdentity copy = *this;
    // All three are overwritten, so an empty argument clears its field and toJson then omits the
    // key.
    copy.appVersion = std::move(newAppVersion);
    copy.deviceModel = std::move(newDeviceModel);
    copy.osVersion = std::move(newOsVersion);
    return copy;
}

DeviceIdentity DeviceIdentity::withProof(QString nonce, QString provider, QString token) const {
    DeviceIdentity copy = *this;
    copy.attestationNonce = std::move(nonce);
    copy.attestationProvider = std::move(provider);
    copy.attestationToken = std::move(token);
    return copy;
}
