#pragma once

#include <QString>

#include <nlohmann/json.hpp>

// Which device a sign-in or sign-up comes from, merged into the request bodies. Every member is
// a text, empty when unknown; the platform is always "windows".
struct DeviceIdentity {
    DeviceIdentity() = default;
    DeviceIdentity(QString deviceId, QString hwIdKind);

    // The machine identifier, or the stored random identifier.
    QString deviceId;
    QString platform = QStringLiteral("windows");
    // "machine_guid", "cookie" or empty (no identifier could be had).
    QString hwIdKind;
    QString attestationProvider;
    // The signup proof: 64 lower-case hexadecimal characters.
    QString attestationToken;
    QString attestationNonce;
    QString osVersion;
    QString appVersion;
    QString deviceModel;

    // "device_id", "platform" and "hw_id_kind" always; then each of "attestation_provider",
    // "attestation_token", "attestation_nonce", "os_version", "app_version" and "device_model"
    // only when it is not empty, in that order.
    nlohmann::ordered_json toJson() const;

    DeviceIdentity copyWith(QString appVersion, QString deviceModel, QString osVersion) const;
    DeviceIdentity withProof(QString nonce, QString provider, QString token) const;

    friend bool operator==(const DeviceIdentity&, const DeviceIdentity&) = default;

    // The provider named with a proof made from the build's key.
    static inline const QString kBuildKeyProvider = QStringLiteral("hmac_build");
    static inline const QString kMachineGuid = QStringLiteral("machine_guid");
    static inline const QString kCookie = QStringLiteral("cookie");
};
