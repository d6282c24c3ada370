/*
 * Yields the device's identity together with app and system details, and can attach a keyed proof
 * for a sign-up nonce. get() answers from the cached identity or runs a shared load, which prefers
 * the machine's own identifier and otherwise takes a UUID kept in the secret store. Facts that
 * cannot be read are left empty, and a fallback that throws gives a default identity.
 * withSignupProof() builds on get() and returns the plain identity when no proof can be made.
 */
#include "services/account/device_id_service.h"

#include "build_config.h"

#include "platform/device_facts.h"
#include "platform/secret_store.h"
#include "services/http/user_agent.h"

#include <QMessageAuthenticationCode>
#include <QPointer>
#include <QRandomGenerator>

#include <array>

namespace {

int hexDigit(QChar c) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
        return c.unicode() - '0';
    }
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f')) {
        return c.unicode() - 'a' + 10;
    }
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F')) {
        return c.unicode() - 'A' + 10;
    }
    // A value outside 0 to 15, so that the caller can tell a bad character from the digit 0.
    return -1;
}

} // namespace

DeviceIdService::DeviceIdService(SecretStore& secrets, const DeviceFacts& facts, QString proofKey,
                                 QObject* parent)
    : QObject(parent)
    , _secrets(secrets)
    , _facts(facts)
    , _proofKey(std::move(proofKey)) {}

DeviceIdService& DeviceIdService::instance() {
    // Never destroyed: a load may still be running while the process exits.
    static KeychainSecretStore* secrets = new KeychainSecretStore;
    static DeviceIdService* service = new DeviceIdService(*secrets, DeviceFacts::system());
    return *service;
}

QString DeviceIdService::buildProofKey() {
    return QString::fromUtf8(build_config::kSignupProofKey);
}

QCoro::Task<DeviceIdentity> DeviceIdService::get() {
    if (_cached) {
        // A copy: QCoro's return_value moves from any non-const lvalue it is given.
        co_return DeviceIdentity(*_cached);
    }
    // `run` calls the factory at once, while this object certainly lives.
    const SharedOperation<DeviceIdentity>::Factory start = [this] { return _load(); };
    // Callers that arrive during the first load share it; separate loads could each generate and
    // store a different UUID.
    co_return co_await _loading.run(start);
}

QCoro::Task<DeviceIdentity> DeviceIdService::withSignupProof(QString nonce) {
    QPointer self(this);
    const DeviceIdentity identity = co_await get();
    // The service may be gone after the wait, and buildKeyProof reads its key. The identity lives
    // in this coroutine, so it can still be returned.
    if (nonce.isEmpty() || !self) {
        co_return identity;
    }
    const QString proof = buildKeyProof(nonce);
    if (proof.isEmpty()) {
        co_return identity;
    }
    co_return identity.withProof(nonce, DeviceIdentity::kBuildKeyProvider, proof);
}

QString DeviceIdService::buildKeyProof(const QString& nonce) const {
    // The HMAC is keyed with the decoded bytes, not with the hex text. Whitespace around the key
    // is trimmed first because _decodeHex refuses any character that is not a hex digit.
    const std::optional<QByteArray> key = _decodeHex(_proofKey.trimmed());
    if (!key || key->isEmpty() || nonce.isEmpty()) {
        return {};
    }
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(nonce.toUtf8(), *key, QCryptographicHash::Sha256).toHex());
}

QString DeviceIdService::_newUuidV4() {
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), static_cast<qsizetype>(words.size()));
    QByteArray bytes(reinterpret_cast<const char*>(words.data()),
                     static_cast<qsizetype>(sizeof(words)));
    // The high four bits become the version, 4, and the low four stay random: 0xAB turns into
    // 0x4B.
    bytes[6] = static_cast<char>((static_cast<quint8>(bytes[6]) & 0x0F) | 0x40);
    // The top two bits become the variant, binary 10: 0xFF turns into 0xBF.
    bytes[8] = static_cast<char>((static_cast<quint8>(bytes[8]) & 0x3F) | 0x80);
    const QString hex = QString::fromLatin1(bytes.toHex());
    // The 16 bytes give 32 digits, grouped 8-4-4-4-12.
    return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) +
           QLatin1Char('-') + hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20);
}

std::optional<QByteArray> DeviceIdService::_decodeHex(const QString& text) {
    // An even length also keeps text[i + 1] below within range.
    if (text.isEmpty() || text.size() % 2 != 0) {
        return std::nullopt;
    }
    QByteArray bytes;
    bytes.reserve(text.size() / 2);
    for (qsizetype i = 0; i < text.size(); i += 2) {
        const int high = hexDigit(text[i]);
        const int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // "3f" gives 3 * 16 + 15 = 63; the highest pair, "ff", gives 255 and still fits one byte.
        bytes.append(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

QCoro::Task<DeviceIdentity> DeviceIdService::_load() {
    QPointer self(this);
    // Read before any wait, while this object certainly lives, since _facts is reached through it.
    const Meta meta = _resolveMeta();
    if (const std::optional<DeviceIdentity> hardware = _resolveHardwareId()) {
        _cached = hardware->copyWith(meta.appVersion, meta.computerName, meta.productName);
        // A copy: QCoro's return_value moves from any non-const lvalue it is given.
        co_return DeviceIdentity(*_cached);
    }
    DeviceIdentity identity;
    try {
        identity = co_await _resolveUuidFallback();
    } catch (...) {
        // The default identity still gets the details below and is cached, so later calls do not
        // ask the store again.
        identity = DeviceIdentity();
    }
    identity = identity.copyWith(meta.appVersion, meta.computerName, meta.productName);
    // Only the cache needs the service; the caller gets the identity even when it is gone.
    if (self) {
        _cached = identity;
    }
    co_return identity;
}

DeviceIdService::Meta DeviceIdService::_resolveMeta() const {
    Meta meta;
    const QString agentVersion = UserAgent::version();
    // "0.0.0" counts as no version, and the system's facts are asked instead.
    if (!agentVersion.isEmpty() && agentVersion != QLatin1String("0.0.0")) {
        meta.appVersion = agentVersion;
    } else {
        try {
            meta.appVersion = _facts.applicationVersion();
        } catch (...) {
            meta.appVersion.clear();
        }
    }
    // The two names stand or fall together: if the second read throws, the first name is cleared
    // too.
    try {
        meta.computerName = _facts.computerName();
        meta.productName = _facts.osProductName();
    } catch (...) {
        meta.computerName.clear();
        meta.productName.clear();
    }
    meta.appVersion = meta.appVersion.trimmed();
    meta.computerName = meta.computerName.trimmed();
    meta.productName = meta.productName.trimmed();
    return meta;
}

std::optional<DeviceIdentity> DeviceIdService::_resolveHardwareId() const {
    QString machineId;
    try {
        machineId = _facts.machineId();
    } catch (...) {
        return std::nullopt;
    }
    // An empty identifier is treated like a failed read, so that _load goes on to the stored UUID.
    if (machineId.isEmpty()) {
        return std::nullopt;
    }
    return DeviceIdentity(machineId, DeviceIdentity::kMachineGuid);
}

QCoro::Task<DeviceIdentity> DeviceIdService::_resolveUuidFallback() {
    // Only the store is used after the wait; it outlives this object.
    SecretStore& secrets = _secrets;
    const SecretResult stored = co_await secrets.read(kStoredIdKey);
    if (stored.ok() && !stored.value.isEmpty()) {
        co_return DeviceIdentity(stored.value, DeviceIdentity::kCookie);
    }
    const QString fresh = _newUuidV4();
    // Only a store that says the entry is not there gets a new one: after a passing read failure
    // the identifier stored earlier must stay the device's identity, so this one serves this run
    // alone.
    if (!stored.failed()) {
        co_await secrets.write(kStoredIdKey, fresh);
    }
    co_return DeviceIdentity(fresh, DeviceIdentity::kCookie);
}
