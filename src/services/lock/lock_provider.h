#pragma once

#include "core/clock.h"
#include "platform/app_lifecycle.h"
#include "services/lock/lock_policy.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class LocalAuth;
class SecretStore;
class SettingsStore;

// The user's own application lock: an optional PIN of four to six digits that keeps the signed-in
// interface behind the lock screen, optional unlocking with Windows Hello, a policy that locks the
// application again after time in the background, and an optional Windows Hello confirmation before
// every connection. The PIN never leaves the machine: only a salted SHA-256 of it is kept, in the
// secret store.
//
// Everything runs on the UI thread. Operations that store something throw StorageError when the
// store fails; a caller that does not await them must run them through fireAndForget so the error
// is logged. A wrong PIN has no consequence beyond the false answer (no attempt counter, no delay):
// the lock screen tries the digits typed so far at four, five and six digits.
class LockProvider : public QObject {
    Q_OBJECT

public:
    // The stores, the lifecycle, the clock and the authenticator must outlive this object.
    LockProvider(SettingsStore& settings, SecretStore& secrets, AppLifecycle& lifecycle,
                 const Clock& clock, LocalAuth& localAuth, QObject* parent = nullptr);

    // `load` has finished; until then the authentication gate waits.
    bool loaded() const { return _loaded; }
    // A non-empty PIN hash is stored (and was readable at start).
    bool hasPin() const { return _hasPin; }
    bool biometricEnabled() const { return _biometricEnabled; }
    LockPolicy policy() const { return _policy; }
    // The lock screen is due. Only ever true while hasPin().
    bool locked() const { return _locked; }
    bool requireBiometricOnConnect() const { return _requireBiometricOnConnect; }

    // Reads the stored state once at start: with a PIN the application starts locked, whatever the
    // policy. An unreadable secret store means no PIN gate for this run (the stored PIN stays and
    // applies at the next start). Then follows the application lifecycle for relocking. Never
    // throws.
    QCoro::Task<> load();

    // True at once when no PIN is set, without touching the secret store. Otherwise true when `pin`
    // (taken as it is, without the format test) matches the stored hash, which also unlocks; false
    // on a wrong PIN, a missing hash or salt, or an unreadable store. Never throws.
    QCoro::Task<bool> tryUnlockWithPin(QString pin);

    // False at once unless a PIN is set and biometric unlock is enabled. Otherwise asks Windows
    // Hello with `reason` in its prompt; a verified user is unlocked and gets true, anything else
    // gives false and changes nothing. Never throws.
    QCoro::Task<bool> tryUnlockWithBiometric(QString reason);

    // The device supports local authentication, can check biometrics and has at least one
    // enrolled, asked in that order and stopping at the first no. Any failure answers false.
    QCoro::Task<bool> biometricAvailable();

    // Asks Windows Hello to verify the user, with `reason` in its prompt, and answers whether it
    // did. It checks none of the members and works with or without a PIN: the caller decides when
    // to ask (TunnelProvider asks before each connection only while requireBiometricOnConnect() is
    // true, and turns false into the error "biometric_required_canceled"). Never throws: a missing
    // device, a refusal, a cancellation or any failure answers false. Changes no state.
    QCoro::Task<bool> authenticateForConnect(QString reason);

    // Sets up or changes the PIN. False, with nothing changed, unless `pin` is 4 to 6 ASCII digits
    // '0' to '9'. Otherwise stores a new salt and the hash, leaves the application unlocked, and
    // answers true. Throws StorageError when the store fails; the PIN stored before then still
    // works. Biometric unlock, the policy and the connect confirmation are left as they are.
    QCoro::Task<bool> setPin(QString pin);

    // The three setters assign, store, then notify. A failed store throws StorageError: the member
    // already holds the new value, and no notification follows.
    QCoro::Task<> setPolicy(LockPolicy policy);
    QCoro::Task<> setBiometricEnabled(bool enabled);
    QCoro::Task<> setRequireBiometricOnConnect(bool required);

    // Locks at once when a PIN is set; without one it does nothing.
    void lockNow();

    // Turns the lock off (the user's choice, or sign-out): deletes the PIN hash and salt, turns
    // biometric unlock off and leaves the application unlocked. The policy and the connect
    // confirmation keep their values. Throws StorageError when the store fails; once the hash is
    // deleted the lock is off even if a later step failed.
    QCoro::Task<> reset();

signals:
    void changed();

private:
    // When the application left the foreground, on both clocks.
    struct BackgroundTime {
        Clock::WallTime wall;
        Clock::MonoTime mono;
    };

    void _onLifecycle(AppLifecycleState state);
    Clock::Microseconds _timeInBackground(const BackgroundTime& since) const;
    void _unlock();
    QCoro::Task<bool> _verifyUser(QString reason);

    static bool _validPinFormat(const QString& pin);
    static QString _newSalt();
    static QString _hashPin(const QString& salt, const QString& pin);

    SettingsStore& _settings;
    SecretStore& _secrets;
    AppLifecycle& _lifecycle;
    const Clock& _clock;
    LocalAuth& _localAuth;

    bool _loaded = false;
    bool _hasPin = false;
    bool _biometricEnabled = false;
    LockPolicy _policy = LockPolicy::immediate;
    bool _locked = false;
    bool _requireBiometricOnConnect = false;
    std::optional<BackgroundTime> _backgroundSince;
    // Windows Hello prompts of ours that are open; the focus changes they cause are not time away.
    int _promptsOpen = 0;
};
