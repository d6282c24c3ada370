#pragma once

#include "core/async/shared_operation.h"
#include "services/account/device_identity.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class DeviceFacts;
class SecretStore;

// Produces this device's identity once per process, and the signup proof: an HMAC-SHA-256 of the
// server's challenge nonce under a key fixed in the build, which tells the control plane that a
// sign-up comes from a genuine build of the client.
//
// The identifier is the operating system's machine identifier when there is one; otherwise a
// random version-4 UUID kept in the secret store under "tvk_device_id_v1", made at the first run
// and kept across runs and sign-outs. No failure of the device facts or the secret store reaches
// the caller: each falls back, down to an identity without identifier.
//
// UI thread only. The secret store and the facts must outlive this object.
class DeviceIdService : public QObject {
public:
    // An empty or malformed key disables the proof.
    DeviceIdService(SecretStore& secrets, const DeviceFacts& facts,
                    QString proofKey = buildProofKey(), QObject* parent = nullptr);

    // The process's service: the system's secret store and device facts, the build's key.
    static DeviceIdService& instance();
    // The signup-proof key of this build (hexadecimal text, never logged).
    static QString buildProofKey();

    // The identity, computed at the first call and cached until the process ends; concurrent
    // first calls share one load (and one new identifier).
    QCoro::Task<DeviceIdentity> get();

    // The identity with the proof of `nonce` attached when one can be made: not for an empty
    // nonce (the challenge failed) nor without a usable key.
    QCoro::Task<DeviceIdentity> withSignupProof(QString nonce);

    // 64 lower-case hexadecimal characters, or "" without a usable key or with an empty nonce.
    QString buildKeyProof(const QString& nonce) const;

    // 36 lower-case characters "xxxxxxxx-xxxx-4xxx-[89ab]xxx-xxxxxxxxxxxx" from the secure random
    // source.
    static QString _newUuidV4();
    // Pairs of hexadecimal digits, strictly (no sign, no blanks); none for an empty text, an odd
    // length or any pair that is not two hexadecimal digits.
    static std::optional<QByteArray> _decodeHex(const QString& text);

    static inline const QString kStoredIdKey = QStringLiteral("tvk_device_id_v1");

private:
    struct Meta {
        QString appVersion;
        QString computerName;
        QString productName;
    };

    QCoro::Task<DeviceIdentity> _load();
    Meta _resolveMeta() const;
    std::optional<DeviceIdentity> _resolveHardwareId() const;
    QCoro::Task<DeviceIdentity> _resolveUuidFallback();

    SecretStore& _secrets;
    const DeviceFacts& _facts;
    const QString _proofKey;
    std::optional<DeviceIdentity> _cached;
    SharedOperation<DeviceIdentity> _loading;
};
