#include "services/lock/lock_provider.h"

#include "core/tagged_log.h"
#include "platform/local_auth.h"
#include "platform/secret_store.h"
#include "platform/settings_store.h"
#include "platform/storage_error.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

const TaggedLog lockLog(u"[lock_provider] "_s, TaggedLog::Output::printOnly);

const QString kPolicyKey = QStringLiteral("lock_policy");
const QString kBiometricKey = QStringLiteral("lock_biometric_enabled");
const QString kConnectBiometricKey = QStringLiteral("lock_require_biometric_on_connect");
const QString kSaltKey = QStringLiteral("lock_pin_salt");
const QString kHashKey = QStringLiteral("lock_pin_hash");

constexpr qsizetype kMinPinLength = 4;
constexpr qsizetype kMaxPinLength = 6;

// Compares two digests without stopping at the first difference, so the time taken says nothing
// about how much of a guess was right. The length of a digest is no secret.
bool digestsEqual(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

StorageError secretFailure(const QString& action, const QString& key, const SecretResult& result) {
    return StorageError(QStringLiteral("secret store: ") + action + QLatin1Char(' ') + key +
                        QStringLiteral(" failed (") + result.error + QLatin1Char(')'));
}

void printUnlockReadFailure(const SecretResult& result) {
    lockLog.line(u"secure storage unreadable during unlock (%1)"_s, result.error);
}

} // namespace

LockProvider::LockProvider(SettingsStore& settings, SecretStore& secrets, AppLifecycle& lifecycle,
                           const Clock& clock, LocalAuth& localAuth, QObject* parent)
    : QObject(parent)
    , _settings(settings)
    , _secrets(secrets)
    , _lifecycle(lifecycle)
    , _clock(clock)
    , _localAuth(localAuth) {}

QCoro::Task<> LockProvider::load() {
    QPointer self(this);
    _biometricEnabled = _settings.getBool(kBiometricKey).value_or(false);
    _requireBiometricOnConnect = _settings.getBool(kConnectBiometricKey).value_or(false);
    _policy = LockPolicyExt::fromKey(_settings.getString(kPolicyKey));

    const SecretResult hash = co_await _secrets.read(kHashKey);
    if (!self) {
        co_return;
    }
    if (hash.failed()) {
        // Nothing is deleted: the PIN applies again at the next start that can read it.
        lockLog.line(u"secure storage unreadable (%1); starting without the PIN gate — a "
                     "configured PIN cannot be enforced while the keyring is locked"_s,
                     hash.error);
    }
    _hasPin = hash.ok() && !hash.value.isEmpty();
    _locked = _hasPin;
    _loaded = true;
    emit changed();
    connect(&_lifecycle, &AppLifecycle::stateChanged, this, &LockProvider::_onLifecycle,
            Qt::UniqueConnection);
}

QCoro::Task<bool> LockProvider::tryUnlockWithPin(QString pin) {
    if (!_hasPin) {
        co_return true;
    }
    QPointer self(this);
    const SecretResult hash = co_await _secrets.read(kHashKey);
    if (!self) {
        co_return false;
    }
    if (hash.failed()) {
        printUnlockReadFailure(hash);
        co_return false;
    }
    const SecretResult salt = co_await _secrets.read(kSaltKey);
    if (!self) {
        co_return false;
    }
    if (salt.failed()) {
        printUnlockReadFailure(salt);
        co_return false;
    }
    if (!hash.ok() || hash.value.isEmpty() || !salt.ok() || salt.value.isEmpty()) {
        co_return false;
    }
    if (!digestsEqual(_hashPin(salt.value, pin).toUtf8(), hash.value.toUtf8())) {
        co_return false;
    }
    _unlock();
    co_return true;
}

QCoro::Task<bool> LockProvider::tryUnlockWithBiometric(QString reason) {
    if (!_hasPin || !_biometricEnabled) {
        co_return false;
    }
    QPointer self(this);
    const bool verified = co_await _verifyUser(std::move(reason));
    if (!self || !verified) {
        co_return false;
    }
    _unlock();
    co_return true;
}

QCoro::Task<bool> LockProvider::biometricAvailable() {
    // Touches only the authenticator after a wait, so it stays safe when this object goes away.
    LocalAuth& auth = _localAuth;
    try {
        if (!co_await auth.isDeviceSupported()) {
            co_return false;
        }
        if (!co_await auth.canCheckBiometrics()) {
            co_return false;
        }
        co_return co_await auth.hasEnrolledBiometrics();
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> LockProvider::authenticateForConnect(QString reason) {
    return _verifyUser(std::move(reason));
}

QCoro::Task<bool> LockProvider::setPin(QString pin) {
    if (!_validPinFormat(pin)) {
        co_return false;
    }
    QPointer self(this);
    // The store steps run to their end even if this object goes away meanwhile: stopping between
    // the salt and the hash would leave a salt that matches no stored hash.
    SecretStore& secrets = _secrets;
    // The salt is written before the hash; should the hash write fail, the previous salt goes back
    // so that the previous PIN still verifies against the previous hash.
    const SecretResult previousSalt = co_await secrets.read(kSaltKey);
    if (previousSalt.failed()) {
        throw secretFailure(QStringLiteral("read"), kSaltKey, previousSalt);
    }
    const QString salt = _newSalt();
    const SecretResult saltWritten = co_await secrets.write(kSaltKey, salt);
    if (!saltWritten.ok()) {
        throw secretFailure(QStringLiteral("write"), kSaltKey, saltWritten);
    }
    const SecretResult hashWritten = co_await secrets.write(kHashKey, _hashPin(salt, pin));
    if (!hashWritten.ok()) {
        SecretResult restored;
        if (previousSalt.ok()) {
            restored = co_await secrets.write(kSaltKey, previousSalt.value);
        } else {
            restored = co_await secrets.remove(kSaltKey);
        }
        if (restored.failed()) {
            lockLog.line(u"previous PIN salt not restored (%1)"_s, restored.error);
        }
        throw secretFailure(QStringLiteral("write"), kHashKey, hashWritten);
    }
    if (self) {
        _hasPin = true;
        _locked = false;
        emit changed();
    }
    co_return true;
}

QCoro::Task<> LockProvider::setPolicy(LockPolicy policy) {
    _policy = policy;
    QPointer self(this);
    // Listeners hear of the value once it is stored; a failed write leaves it in memory
    // unannounced.
    co_await passOnFailedWrite(_settings.setString(kPolicyKey, LockPolicyExt::key(policy)),
                               kPolicyKey);
    if (self) {
        emit changed();
    }
}

QCoro::Task<> LockProvider::setBiometricEnabled(bool enabled) {
    _biometricEnabled = enabled;
    QPointer self(this);
    co_await passOnFailedWrite(_settings.setBool(kBiometricKey, enabled), kBiometricKey);
    if (self) {
        emit changed();
    }
}

QCoro::Task<> LockProvider::setRequireBiometricOnConnect(bool required) {
    _requireBiometricOnConnect = required;
    QPointer self(this);
    co_await passOnFailedWrite(_settings.setBool(kConnectBiometricKey, required),
                               kConnectBiometricKey);
    if (self) {
        emit changed();
    }
}

void LockProvider::lockNow() {
    if (!_hasPin) {
        return;
    }
    _locked = true;
    _backgroundSince.reset();
    emit changed();
}

QCoro::Task<> LockProvider::reset() {
    QPointer self(this);
    // As in setPin, the store steps finish even if this object goes away meanwhile.
    SecretStore& secrets = _secrets;
    SettingsStore& settings = _settings;
    const SecretResult hashRemoved = co_await secrets.remove(kHashKey);
    if (hashRemoved.failed()) {
        throw secretFailure(QStringLiteral("remove"), kHashKey, hashRemoved);
    }
    // Without the hash no PIN can be checked, so from here on the lock is off, even if a later step
    // fails; a salt left behind is harmless and replaced by the next PIN.
    if (self) {
        _hasPin = false;
        _locked = false;
        _backgroundSince.reset();
    }
    const SecretResult saltRemoved = co_await secrets.remove(kSaltKey);
    const SettingsWrite biometricWritten = settings.setBool(kBiometricKey, false);
    if (self) {
        _biometricEnabled = false;
        emit changed();
    }
    if (saltRemoved.failed()) {
        throw secretFailure(QStringLiteral("remove"), kSaltKey, saltRemoved);
    }
    co_await passOnFailedWrite(biometricWritten, kBiometricKey);
}

void LockProvider::_onLifecycle(AppLifecycleState state) {
    if (!_hasPin) {
        return;
    }
    switch (state) {
    case AppLifecycleState::paused:
    case AppLifecycleState::inactive:
        // Our own Windows Hello prompt takes the focus from the window; that is no time away.
        if (_promptsOpen == 0 && !_backgroundSince) {
            _backgroundSince = BackgroundTime{_clock.wallNow(), _clock.monotonicNow()};
        }
        return;
    case AppLifecycleState::resumed: {
        const std::optional<BackgroundTime> since = std::exchange(_backgroundSince, std::nullopt);
        if (_locked || !since) {
            return;
        }
        const std::optional<std::chrono::seconds> threshold = LockPolicyExt::relockAfter(_policy);
        if (threshold && _timeInBackground(*since) >= *threshold) {
            _locked = true;
            emit changed();
        }
        return;
    }
    case AppLifecycleState::hidden:
    case AppLifecycleState::detached:
        return;
    }
}

Clock::Microseconds LockProvider::_timeInBackground(const BackgroundTime& since) const {
    // The monotonic clock cannot be set back, so turning the wall clock back never skips a relock.
    // On Linux it stands still while the machine sleeps, which the wall clock still counts; the
    // longer of the two only ever locks sooner.
    return std::max(_clock.monotonicNow() - since.mono, _clock.wallNow() - since.wall);
}

void LockProvider::_unlock() {
    _locked = false;
    _backgroundSince.reset();
    emit changed();
}

QCoro::Task<bool> LockProvider::_verifyUser(QString reason) {
    QPointer self(this);
    ++_promptsOpen;
    bool verified = false;
    try {
        verified = co_await _localAuth.authenticate(std::move(reason));
    } catch (...) {
        verified = false;
    }
    if (!self) {
        co_return false;
    }
    --_promptsOpen;
    co_return verified;
}

bool LockProvider::_validPinFormat(const QString& pin) {
    // QChar::isDigit would also take Persian, Arabic-Indic and full-width digits, which hash to
    // other bytes than the same PIN typed on the lock screen's keypad.
    return pin.size() >= kMinPinLength && pin.size() <= kMaxPinLength &&
           std::all_of(pin.cbegin(), pin.cend(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

QString LockProvider::_newSalt() {
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), static_cast<qsizetype>(words.size()));
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()),
                           static_cast<qsizetype>(sizeof(words)));
    // 16 bytes in base64url with padding: 24 characters, the last two "=".
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
}

QString LockProvider::_hashPin(const QString& salt, const QString& pin) {
    const QByteArray input = (salt + QLatin1Char(':') + pin).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex());
}
