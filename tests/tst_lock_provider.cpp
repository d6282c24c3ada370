/*
 * Drives LockProvider, which guards the application with a PIN and Windows Hello, on in-memory
 * stores, a hand-moved clock and a scripted authenticator. A test first seeds the stores, then
 * builds a provider through _make(), _loadedProvider() or _unlockedWithPin(), runs its coroutines
 * with runTask() and checks the state, the stores and the number of changed signals. Seeding has
 * to come first because load() reads the stores once and later tests of the state rely on what it
 * found. Building a second provider on the same stores stands for a restart of the application.
 * Many tests repeat their rows for each answer timing of the fakes.
 */
#include "platform/app_lifecycle.h"
#include "platform/storage_error.h"
#include "services/lock/lock_provider.h"
#include "support/answer_timing.h"
#include "support/answer_timing_rows.h"
#include "support/fake_clock.h"
#include "support/fake_local_auth.h"
#include "support/log_capture.h"
#include "support/memory_secret_store.h"
#include "support/memory_settings_store.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

// Declared so that the enums can be table columns, including the two nested in the fakes.
Q_DECLARE_METATYPE(LockPolicy)
Q_DECLARE_METATYPE(AppLifecycleState)
Q_DECLARE_METATYPE(FakeLocalAuth::Answer)
Q_DECLARE_METATYPE(MemorySecretStore::Op)

namespace {

// A PIN record written by another run: salt of sixteen zero bytes, PIN "1234".
const QString kZeroSalt = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA==");
// Belongs to kZeroSalt: unlocking needs both to fit the typed PIN, so changing one alone makes
// _unlockedWithPin() abort. As a fixed text it also notices a change of the hashing scheme, which
// would shut out PINs already stored.
const QString kHashOf1234 =
    QStringLiteral("e956ad67d5622790844ee21067246de1e5701cd87aa800e270af48fc3002c276");

// Spelled out here instead of taken from the provider, so renaming a key there fails these tests.
// Records stored under the old name would no longer be found.
const QString kHashKey = QStringLiteral("lock_pin_hash");
const QString kSaltKey = QStringLiteral("lock_pin_salt");

// Tells a StorageError from success and from any other exception. An exception_ptr does not reveal
// its type, so the error has to be rethrown and caught; catching by reference also accepts derived
// types.
template <typename T> bool failedWithStorageError(const Outcome<T>& outcome) {
    if (!outcome.error) {
        return false;
    }
    try {
        std::rethrow_exception(outcome.error);
    } catch (const StorageError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

// Qt Test calls init() and cleanup() around every single table row, so no row sees the stores,
// clock or provider of another.
class LockProviderTest : public QObject {
    Q_OBJECT

private slots:
    // Builds only the fakes. The provider has to wait until the test has seeded or replaced them,
    // since it is constructed on references to them.
    void init() {
        _settings = std::make_unique<MemorySettingsStore>();
        _secrets = std::make_unique<MemorySecretStore>();
        _clock = std::make_unique<FakeClock>();
        _lifecycle = std::make_unique<AppLifecycle>();
        _auth = std::make_unique<FakeLocalAuth>();
        // Without this, a test that does not fetch a timing would inherit that of the row before
        // it.
        _timing.reset();
    }
    // Runs even when a check has ended the test early. The provider has to go before the next
    // init() replaces the fakes it refers to.
    void cleanup() {
        _spy.reset();
        _provider.reset();
    }

    // --- Loading -------------------------------------------------------------------------------

    void loadReadsTheStoredState_data() { addAnswerTimingRows(); }
    // Looks at both sides of load(): before it the provider knows of no PIN although the store
    // holds one, and afterwards every stored value is in place.
    void loadReadsTheStoredState() {
        QFETCH(AnswerTiming, timing);
        _timing = timing;
        // Replacing the store is possible only before _make(), because the provider keeps working
        // on the object it was given.
        _settings = std::make_unique<MemorySettingsStore>(nlohmann::json{
            {"lock_biometric_enabled", true},
            {"lock_require_biometric_on_connect", true},
            {"lock_policy", "15m"},
        });
        _storeKnownPin();
        LockProvider& lock = _make();
        QVERIFY(!lock.loaded());
        QVERIFY(!lock.hasPin());

        QVERIFY(runTask(lock.load()).succeeded());
        QVERIFY(lock.loaded());
        QVERIFY(lock.hasPin());
        QVERIFY(lock.locked());
        QVERIFY(lock.biometricEnabled());
        QVERIFY(lock.requireBiometricOnConnect());
        QCOMPARE(lock.policy(), LockPolicy::after15m);
        // The whole load is announced once, not once per value read.
        QCOMPARE(_spy->count(), 1);
    }

    // Cells fill the columns in order, so the timing column is added before the others and the
    // cells streamed onto a row belong to the columns after it.
    void loadStartsLockedOnlyWithANonEmptyHash_data() {
        addAnswerTimingColumn();
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("hash");
        QTest::addColumn<bool>("hasPin");
        addAnswerTimingRows([&](const auto& row) {
            row("hash stored") << true << kHashOf1234 << true;
            row("empty hash") << true << QString() << false;
            row("nothing stored") << false << QString() << false;
        });
    }
    void loadStartsLockedOnlyWithANonEmptyHash() {
        QFETCH(AnswerTiming, timing);
        _timing = timing;
        QFETCH(bool, stored);
        QFETCH(QString, hash);
        QFETCH(bool, hasPin);
        // Separates a missing key from a key with an empty text. The salt is seeded in both stored
        // rows, so only the hash can make the difference.
        if (stored) {
            _secrets->values().insert(kHashKey, hash);
            _secrets->values().insert(kSaltKey, kZeroSalt);
        }
        LockProvider& lock = _loadedProvider();
        QCOMPARE(lock.hasPin(), hasPin);
        // With a PIN the provider starts locked, and without one it starts open.
        QCOMPARE(lock.locked(), hasPin);
        QVERIFY(lock.loaded());
    }

    // Whatever is not exactly one of the five keys ends as immediate, the policy that relocks
    // soonest. Upper case, an unknown duration, a number and a missing key are treated alike.
    void storedPolicyKeys_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<LockPolicy>("policy");
        QTest::addRow("immediate")
            << QByteArray(R"({"lock_policy":"immediate"})") << LockPolicy::immediate;
        QTest::addRow("1m") << QByteArray(R"({"lock_policy":"1m"})") << LockPolicy::after1m;
        QTest::addRow("5m") << QByteArray(R"({"lock_policy":"5m"})") << LockPolicy::after5m;
        QTest::addRow("15m") << QByteArray(R"({"lock_policy":"15m"})") << LockPolicy::after15m;
        QTest::addRow("startup") << QByteArray(R"({"lock_policy":"startup"})")
                                 << LockPolicy::onStartupOnly;
        QTest::addRow("missing") << QByteArray("{}") << LockPolicy::immediate;
        QTest::addRow("unknown key")
            << QByteArray(R"({"lock_policy":"10m"})") << LockPolicy::immediate;
        QTest::addRow("wrong case")
            << QByteArray(R"({"lock_policy":"Startup"})") << LockPolicy::immediate;
        QTest::addRow("empty") << QByteArray(R"({"lock_policy":""})") << LockPolicy::immediate;
        QTest::addRow("not a text") << QByteArray(R"({"lock_policy":5})") << LockPolicy::immediate;
    }
    void storedPolicyKeys() {
        QFETCH(QByteArray, settings);
        QFETCH(LockPolicy, policy);
        _settings = std::make_unique<MemorySettingsStore>(nlohmann::json::parse(settings.data()));
        QCOMPARE(_loadedProvider().policy(), policy);
    }

    // load() still finishes when the hash cannot be read, but without a PIN and unlocked. This is
    // the opposite of a read that fails during an unlock, which leaves the lock closed.
    void unreadableSecretStoreStartsWithoutTheGate() {
        _storeKnownPin();
        _secrets->setFailure(MemorySecretStore::Op::read, kHashKey);
        LogCapture log;
        LockProvider& lock = _loadedProvider();
        QVERIFY(lock.loaded());
        QVERIFY(!lock.hasPin());
        QVERIFY(!lock.locked());
        QVERIFY(log.printed(QStringLiteral(
            "[lock_provider] secure storage unreadable (injected read failure); starting without "
            "the PIN gate — a configured PIN cannot be enforced while the keyring is locked")));
        // The PIN stays and applies at the next start that can read it.
        QCOMPARE(_secrets->value(kHashKey), kHashOf1234);
        // The salt must survive along with the hash, since one without the other cannot be checked
        // against any PIN.
        QCOMPARE(_secrets->value(kSaltKey), kZeroSalt);
        _secrets->clearFailures();
        // A restart with a readable store finds the untouched record and locks. The call replaces
        // the provider, so `lock` must not be used after it.
        QVERIFY(_loadedProvider().locked());
    }

    // --- PIN -----------------------------------------------------------------------------------

    void knownAnswerVector() {
        // The record was not made by this run, so the test proves that PINs stored earlier still
        // work. Setting a PIN and then checking it would pass with any scheme that agrees with
        // itself.
        _storeKnownPin();
        LockProvider& lock = _loadedProvider();
        _spy->clear();

        QCOMPARE(runTask(lock.tryUnlockWithPin(QStringLiteral("1235"))).get(), false);
        QVERIFY(lock.locked());
        // A wrong PIN changes no state, so nobody is notified.
        QCOMPARE(_spy->count(), 0);

        QCOMPARE(runTask(lock.tryUnlockWithPin(QStringLiteral("1234"))).get(), true);
        QVERIFY(!lock.locked());
        // Unlocking opens the gate but keeps the PIN for the next lock.
        QVERIFY(lock.hasPin());
        QCOMPARE(_spy->count(), 1);
    }

    // A PIN is four to six ASCII digits, treated as text, so leading zeros count: "0000" and
    // "000000" are two different PINs. The refused rows sit just outside the length limits or
    // contain one character that is not such a digit.
    void pinFormat_data() {
        QTest::addColumn<QString>("pin");
        QTest::addColumn<bool>("accepted");
        QTest::addRow("four digits") << QStringLiteral("1234") << true;
        QTest::addRow("five digits") << QStringLiteral("98765") << true;
        QTest::addRow("six zeros") << QStringLiteral("000000") << true;
        QTest::addRow("four zeros") << QStringLiteral("0000") << true;
        QTest::addRow("three digits") << QStringLiteral("123") << false;
        QTest::addRow("seven digits") << QStringLiteral("1234567") << false;
        QTest::addRow("empty") << QString() << false;
        QTest::addRow("a letter") << QStringLiteral("12a4") << false;
        QTest::addRow("a blank") << QStringLiteral("12 4") << false;
        // A check that converted the text to a number would take this one, since number parsing
        // accepts a sign.
        QTest::addRow("a sign") << QStringLiteral("+123") << false;
        // QChar::isDigit() is true for Persian, Arabic-Indic and full-width digits, so a check
        // built on it would let these rows through. A user could then set a PIN on one keyboard
        // layout and be unable to type it on another.
        QTest::addRow("Persian digits") << QStringLiteral("۱۲۳۴") << false;
        QTest::addRow("Arabic-Indic digits") << QStringLiteral("١٢٣٤") << false;
        QTest::addRow("full-width digits") << QStringLiteral("１２３４") << false;
        QTest::addRow("one Persian digit among ASCII") << QStringLiteral("12۳4") << false;
        QTest::addRow("superscript digits") << QStringLiteral("¹²³⁴") << false;
    }
    void pinFormat() {
        QFETCH(QString, pin);
        QFETCH(bool, accepted);
        LockProvider& lock = _loadedProvider();
        _spy->clear();

        // A refused PIN is answered with false, not with an error, and leaves neither a hash nor a
        // salt behind.
        QCOMPARE(runTask(lock.setPin(pin)).get(), accepted);
        QCOMPARE(lock.hasPin(), accepted);
        QCOMPARE(_secrets->has(kHashKey), accepted);
        QCOMPARE(_secrets->has(kSaltKey), accepted);
        QCOMPARE(_spy->count(), accepted ? 1 : 0);
        if (accepted) {
            // setPin() leaves the provider open, so it is locked first to give the unlock
            // something to prove.
            lock.lockNow();
            QCOMPARE(runTask(lock.tryUnlockWithPin(pin)).get(), true);
        }
    }

    void setPinDrawsAFreshSaltEachTime_data() { addAnswerTimingRows(); }
    // The same PIN is set in each round, so a hash that differs from the earlier ones can only
    // come from a new salt.
    void setPinDrawsAFreshSaltEachTime() {
        QFETCH(AnswerTiming, timing);
        _timing = timing;
        _settings = std::make_unique<MemorySettingsStore>(nlohmann::json{
            {"lock_biometric_enabled", true},
            {"lock_require_biometric_on_connect", true},
            {"lock_policy", "1m"},
        });
        _storeKnownPin();
        LockProvider& lock = _loadedProvider();
        QVERIFY(lock.locked());

        // Sixteen bytes are 128 bits: 22 characters of 6 bits hold them, and "==" pads the text to
        // 24. The pattern allows - and _ but not + and /, so the salt is in the URL-safe alphabet
        // and has to be decoded as such.
        const QRegularExpression saltForm(QStringLiteral("^[A-Za-z0-9_-]{22}==$"));
        const QRegularExpression hashForm(QStringLiteral("^[0-9a-f]{64}$"));
        // The lists start with the seeded record, so the first round already has something to
        // differ from, and the second is compared with both earlier records.
        QStringList salts{kZeroSalt};
        QStringList hashes{kHashOf1234};
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(runTask(lock.setPin(QStringLiteral("1234"))).get(), true);
            // Changing the PIN leaves the application unlocked and the other settings alone.
            QVERIFY(!lock.locked());
            // The seeded values are all different from the defaults, so a setPin() that reset them
            // would be noticed.
            QVERIFY(lock.biometricEnabled());
            QVERIFY(lock.requireBiometricOnConnect());
            QCOMPARE(lock.policy(), LockPolicy::after1m);

            const QString salt = _secrets->value(kSaltKey);
            const QString hash = _secrets->value(kHashKey);
            QVERIFY2(saltForm.match(salt).hasMatch(), qPrintable(salt));
            QCOMPARE(QByteArray::fromBase64(salt.toLatin1(), QByteArray::Base64UrlEncoding).size(),
                     16);
            QVERIFY2(hashForm.match(hash).hasMatch(), qPrintable(hash));
            QVERIFY(!salts.contains(salt));
            QVERIFY(!hashes.contains(hash));
            salts.append(salt);
            hashes.append(hash);

            // Ends the round by proving that the new pair works: a wrong PIN is refused before the
            // right one opens the lock.
            lock.lockNow();
            QCOMPARE(runTask(lock.tryUnlockWithPin(QStringLiteral("4321"))).get(), false);
            QCOMPARE(runTask(lock.tryUnlockWithPin(QStringLiteral("1234"))).get(), true);
        }
    }

    void unlockWithoutPinTouchesNothing() {
        LockProvider& lock = _loadedProvider();
        _spy->clear();
        // Any read would fail and answer false.
        _secrets->setFailure(MemorySecretStore::Op::read, QString());
        LogCapture log;
        // Without a PIN any text is accepted, even one that could not be a PIN, and the empty log
        // shows that no failing read was met on the way.
        QCOMPARE(runTask(lock.tryUnlockWithPin(QStringLiteral("anything"))).get(), true);
        QCOMPARE(_spy->count(), 0);
        QVERIFY(log.prints().isEmpty());
    }

    // A damaged record must never open the lock. Missing and empty texts are separate rows because
    // the store can tell them apart.
    void unlockNeedsBothHashAndSalt_data() {
        addAnswerTimingColumn();
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("replacement"); // a null text removes the key
        addAnswerTimingRows([&](const auto& row) {
            row("hash without a salt") << kSaltKey << QString();
            row("empty salt") << kSaltKey << QStringLiteral("");
            row("hash gone after start") << kHashKey << QString();
            row("hash emptied after start") << kHashKey << QStringLiteral("");
        });
    }
    void unlockNeedsBothHashAndSalt() {
        QFETCH(AnswerTiming, timing);
        _timing = timing;
        QFETCH(QString, key);
        QFETCH(QString, replacement);
        _storeKnownPin();
        // The salt is damaged before the start, which load() does not notice: the hash alone
        // decides whether a PIN exists.
        if (key == kSaltKey) {
            _setOrRemove(key, replacement);
        }
        LockProvider& lock = _loadedProvider();
        QVERIFY(lock.locked());
        // The hash may be damaged only after the start. Had it been missing during load(), the
        // provider would have started without a PIN and accepted anything.
        if (key == kHashKey) {
            _setOrRemove(key, replacement);
        }
        // Tries the right PIN and a wrong one: a missing hash must neither match something nor be
        // taken for "no PIN set".
        for (const QString& pin : {QStringLiteral("1234"), QStringLiteral("0000")}) {
            QCOMPARE(runTask(lock.tryUnlockWithPin(pin)).get(), false);
        }
        QVERIFY(lock.locked());
    }

    void unlockWithUnreadableStoreFails_data() {
        addAnswerTimingColumn();
        QTest::addColumn<QString>("key");
        addAnswerTimingRows([&](const auto& row) {
            row("hash unreadable") << kHashKey;
            row("salt unreadable") << kSaltKey;
        });
    }
    // Covers a store that fails after a good start, where the lock must stay closed even for the
    // right PIN.
    void unlockWithUnreadableStoreFails() {
        QFETCH(AnswerTiming, timing);
        _timing = timing;
        QFETCH(QString, key);
        _storeKnownPin();
        LockProvider& lock = _loadedProvider();
        // Set after loading on purpose. An unreadable hash during load() would start the provider
        // unlocked, and there would be nothing left to test.
        _secrets->setFailure(MemorySecretStore::Op::read, key);
        _spy->clear();
        LogCapture log;
        QCOMPARE(runTask(lock.tryUnlockWithPin(QStringLiteral("1234"))).get(), false);
        QVERIFY(lock.locked());
        QCOMPARE(_spy->count(), 0);
        // Compares the whole log, so exactly one message may appear, the same for either key.
        QCOMPARE(log.prints(),
                 QStringList{QStringLiteral(
                     "[lock_provider] secure storage unreadable during unlock (injected read "
                     "failure)")});
    }

    void failedHashWriteKeepsThePreviousPin_data() {
        addAnswerTimingColumn();
        QTest::addColumn<bool>("hadPin");
        addAnswerTimingRows([&](const auto& row) {
            row("changing the PIN") << true;
            row("first PIN") << false;
        });
    }
    // setPin() stores the salt first and the hash second, so a failure of the second write leaves
    // a new salt in the store. These rows check that this step is undone.
    void failedHashWriteKeepsThePreviousPin() {
        QFETCH(AnswerTiming, timing);
        _timing = timing;
        QFETCH(bool, hadPin);
        if (hadPin) {
            _storeKnownPin();
        }
        LockProvider& lock = _loadedProvider();
        if (hadPin) {
            // Opened first so that both rows are unlocked before the change, and the check after
            // the failure can be the same for both.
            QVERIFY(runTask(lock.tryUnlockWithPin(QStringLiteral("1234"))).get());
        }
        _spy->clear();
        _secrets->setFailure(MemorySecretStore::Op::write, kHashKey);

        // The storage error reaches the caller, unlike a badly formed PIN, which is answered with
        // false.
        QVERIFY(failedWithStorageError(runTask(lock.setPin(QStringLiteral("5678")))));
        QCOMPARE(_spy->count(), 0);
        QCOMPARE(lock.hasPin(), hadPin);
        QVERIFY(!lock.locked());
        if (hadPin) {
            // The old salt has to be put back: the old hash with the new salt would refuse the old
            // PIN as well as the new one, and nobody could unlock again.
            QCOMPARE(_secrets->value(kSaltKey), kZeroSalt);
            QCOMPARE(_secrets->value(kHashKey), kHashOf1234);
            lock.lockNow();
            QCOMPARE(runTask(lock.tryUnlockWithPin(QStringLiteral("5678"))).get(), false);
            QCOMPARE(runTask(lock.tryUnlockWithPin(QStringLiteral("1234"))).get(), true);
        } else {
            // With no earlier salt to restore, the one just written has to be removed, so the
            // store is as empty as before.
            QVERIFY(_secrets->values().isEmpty());
        }
    }

    void setPinStoreFailuresChangeNothing_data() {
        addAnswerTimingColumn();
        QTest::addColumn<MemorySecretStore::Op>("op");
        addAnswerTimingRows([&](const auto& row) {
            row("old salt unreadable") << MemorySecretStore::Op::read;
            row("salt write fails") << MemorySecretStore::Op::write;
        });
    }
    // Here the failure comes before anything has been replaced. The old salt is read first because
    // undoing a later failure needs it, and if it cannot be read the change stops there.
    void setPinStoreFailuresChangeNothing() {
        QFETCH(AnswerTiming, timing);
        _timing = timing;
        QFETCH(MemorySecretStore::Op, op);
        _storeKnownPin();
        LockProvider& lock = _loadedProvider();
        _spy->clear();
        _secrets->setFailure(op, kSaltKey);

        QVERIFY(failedWithStorageError(runTask(lock.setPin(QStringLiteral("5678")))));
        QCOMPARE(_spy->count(), 0);
        QVERIFY(lock.hasPin());
        // The provider was never unlocked in this test, and a failed change must not open it. A
        // successful setPin() would have.
        QVERIFY(lock.locked());
        QCOMPARE(_secrets->value(kSaltKey), kZeroSalt);
        QCOMPARE(_secrets->value(kHashKey), kHashOf1234);
    }

    // The coroutine outlives the provider here. Its undo step may therefore use only what still
    // exists, such as the secret store, and no member of the destroyed object.
    void destroyedWhileStoringStillRollsBack() {
        _storeKnownPin();
        LockProvider& lock = _loadedProvider();
        _secrets->setFailure(MemorySecretStore::Op::write, kHashKey);
        // Keeps the task instead of running it to its end, so that the provider can be destroyed
        // halfway. This relies on the store answering later, through the event loop: if it
        // answered at once, the salt would already be restored when setPin() returns.
        QCoro::Task<bool> running = lock.setPin(QStringLiteral("5678"));
        // Bounds the wait, so a salt that never arrives ends in a failed check and not in a hang.
        QDeadlineTimer deadline(5s);
        while (_secrets->value(kSaltKey) == kZeroSalt && !deadline.hasExpired()) {
            QCoreApplication::processEvents();
        }
        // The new salt is stored and the hash write is under way when the object goes.
        QVERIFY(_secrets->value(kSaltKey) != kZeroSalt);
        // The spy goes first, as in cleanup(), because it watches the provider.
        _spy.reset();
        _provider.reset();

        // The task still has to finish and report the failed write although its provider is gone.
        QVERIFY(failedWithStorageError(runTask(std::move(running))));
        QCOMPARE(_secrets->value(kSaltKey), kZeroSalt);
        _secrets->clearFailures();
        // A new provider on the same store accepts the old PIN, which shows that hash and salt fit
        // together again.
        QVERIFY(runTask(_loadedProvider().tryUnlockWithPin(QStringLiteral("1234"))).get());
    }

    // --- Reset and setters ---------------------------------------------------------------------

    void resetTurnsTheLockOff_data() { addAnswerTimingRows(); }
    // reset() removes the PIN and switches biometric unlock off, but leaves the policy and the
    // connect confirmation alone. The settings are seeded with values that would show any change.
    void resetTurnsTheLockOff() {
        QFETCH(AnswerTiming, timing);
        _timing = timing;
        _settings = std::make_unique<MemorySettingsStore>(nlohmann::json{
            {"lock_biometric_enabled", true},
            {"lock_require_biometric_on_connect", true},
            {"lock_policy", "5m"},
        });
        _storeKnownPin();
        LockProvider& lock = _loadedProvider();
        QVERIFY(lock.locked());
        _spy->clear();

        QVERIFY(runTask(lock.reset()).succeeded());
        QVERIFY(!lock.hasPin());
        QVERIFY(!lock.locked());
        QVERIFY(!lock.biometricEnabled());
        // Only the fact that listeners are told is fixed here, not how many times.
        QVERIFY(_spy->count() >= 1);
        QVERIFY(_secrets->values().isEmpty());
        // The setting is stored as false, not removed: a missing key would give an empty optional.
        QCOMPARE(_settings->getBool(QStringLiteral("lock_biometric_enabled")),
                 std::optional(false));
        // The policy and the connect confirmation stay as they were.
        QCOMPARE(lock.policy(), LockPolicy::after5m);
        QCOMPARE(_settings->getString(QStringLiteral("lock_policy")),
                 std::optional(QStringLiteral("5m")));
        QVERIFY(lock.requireBiometricOnConnect());
        QCOMPARE(_settings->getBool(QStringLiteral("lock_require_biometric_on_connect")),
                 std::optional(true));
        // ...so the next connection still asks Windows Hello.
        QCOMPARE(runTask(lock.authenticateForConnect(QStringLiteral("connect"))).get(), true);
        // The recorded reason proves that the prompt was really shown. An answer of true alone
        // could also come from skipping it.
        QCOMPARE(_auth->reasons, QStringList{QStringLiteral("connect")});
        // Without a PIN nothing relocks.
        _leaveAndReturn(AppLifecycleState::paused, 3600s);
        // The hour away is far beyond the 300 s of the 5m policy, so with a PIN this return would
        // have locked.
        QVERIFY(!lock.locked());
    }

    // The stored hash is what decides. If it cannot be removed, everything stays as it was; once
    // it is gone the lock is off, even if a later step fails.
    void resetFailures_data() {
        addAnswerTimingColumn();
        QTest::addColumn<QString>("failing");
        QTest::addColumn<bool>("lockOff");
        addAnswerTimingRows([&](const auto& row) {
            row("hash removal") << "hash" << false;
            row("salt removal") << "salt" << true;
            row("biometric setting") << "setting" << true;
        });
    }
    // In each row the caller gets the storage error, and the memory state must still agree with
    // the hash left in the store.
    void resetFailures() {
        QFETCH(AnswerTiming, timing);
        _timing = timing;
        QFETCH(QString, failing);
        QFETCH(bool, lockOff);
        _settings =
            std::make_unique<MemorySettingsStore>(nlohmann::json{{"lock_biometric_enabled", true}});
        _storeKnownPin();
        LockProvider& lock = _loadedProvider();
        // Makes exactly one step of reset() fail. For the setting it is enough to refuse every
        // write, because the secrets live in another store.
        if (failing == QLatin1String("hash")) {
            _secrets->setFailure(MemorySecretStore::Op::remove, kHashKey);
        } else if (failing == QLatin1String("salt")) {
            _secrets->setFailure(MemorySecretStore::Op::remove, kSaltKey);
        } else {
            _settings->setFailWrites(true);
        }

        QVERIFY(failedWithStorageError(runTask(lock.reset())));
        QCOMPARE(lock.hasPin(), !lockOff);
        QCOMPARE(lock.locked(), !lockOff);
        // In the setting row the write failed, so the store still says true while the member is
        // already false. Without a PIN the stored value has no effect, because biometric unlock
        // refuses to prompt.
        QCOMPARE(lock.biometricEnabled(), !lockOff);
        QCOMPARE(_secrets->has(kHashKey), !lockOff);
        // The state says what the next start will find.
        _secrets->clearFailures();
        _settings->setFailWrites(false);
        // The answer itself tells the state: without a PIN any text is accepted, and with the
        // known PIN "0000" is wrong. So the result equals lockOff.
        QCOMPARE(runTask(lock.tryUnlockWithPin(QStringLiteral("0000"))).get(), lockOff);
        QCOMPARE(_loadedProvider().hasPin(), !lockOff);
    }

    void settersStoreThenNotify_data() {
        addAnswerTimingColumn();
        QTest::addColumn<QString>("key");
        addAnswerTimingRows([&](const auto& row) {
            row("biometric unlock") << "lock_biometric_enabled";
            row("connect confirmation") << "lock_require_biometric_on_connect";
        });
    }
    // Both switches follow the same rules, so the key picks the setter, the getter and the stored
    // entry to check.
    void settersStoreThenNotify() {
        QFETCH(AnswerTiming, timing);
        _timing = timing;
        QFETCH(QString, key);
        LockProvider& lock = _loadedProvider();
        // Returns the task without waiting for it, so the caller decides how to judge the result.
        const auto set = [&](bool value) {
            return key == QLatin1String("lock_biometric_enabled")
                       ? lock.setBiometricEnabled(value)
                       : lock.setRequireBiometricOnConnect(value);
        };
        const auto member = [&] {
            return key == QLatin1String("lock_biometric_enabled")
                       ? lock.biometricEnabled()
                       : lock.requireBiometricOnConnect();
        };
        // Going to true and then to false makes each step a real change, since the switch starts
        // as false in an empty store.
        for (const bool value : {true, false}) {
            _spy->clear();
            QVERIFY(runTask(set(value)).succeeded());
            QCOMPARE(member(), value);
            QCOMPARE(_settings->getBool(key), std::optional(value));
            QCOMPARE(_spy->count(), 1);
        }
        // A failed write: the member holds the new value, nobody is told.
        _settings->setFailWrites(true);
        // The switch is false at this point, so reading true afterwards proves that the member is
        // set before the write. setPin() behaves the other way round and keeps the old state when
        // it fails.
        _spy->clear();
        QVERIFY(failedWithStorageError(runTask(set(true))));
        QCOMPARE(member(), true);
        QCOMPARE(_spy->count(), 0);
    }

    // The keys must be the same texts that load() understands, or a saved policy would come back
    // as immediate.
    void setPolicyStoresItsKey_data() {
        QTest::addColumn<LockPolicy>("policy");
        QTest::addColumn<QString>("key");
        QTest::addRow("immediate") << LockPolicy::immediate << "immediate";
        QTest::addRow("after1m") << LockPolicy::after1m << "1m";
        QTest::addRow("after5m") << LockPolicy::after5m << "5m";
        QTest::addRow("after15m") << LockPolicy::after15m << "15m";
        QTest::addRow("onStartupOnly") << LockPolicy::onStartupOnly << "startup";
    }
    void setPolicyStoresItsKey() {
        QFETCH(LockPolicy, policy);
        QFETCH(QString, key);
        // Starts from 1m, so most rows are a real change. The after1m row is not, and it still has
        // to store and notify once.
        _settings = std::make_unique<MemorySettingsStore>(nlohmann::json{{"lock_policy", "1m"}});
        LockProvider& lock = _loadedProvider();
        _spy->clear();
        QVERIFY(runTask(lock.setPolicy(policy)).succeeded());
        QCOMPARE(lock.policy(), policy);
        QCOMPARE(_settings->getString(QStringLiteral("lock_policy")), std::optional(key));
        QCOMPARE(_spy->count(), 1);

        _settings->setFailWrites(true);
        _spy->clear();
        // Picks a policy different from the current one in every row; otherwise the check after
        // the failed write could not tell new from old.
        const LockPolicy other =
            policy == LockPolicy::after15m ? LockPolicy::after1m : LockPolicy::after15m;
        QVERIFY(failedWithStorageError(runTask(lock.setPolicy(other))));
        QCOMPARE(lock.policy(), other);
        QCOMPARE(_spy->count(), 0);
    }

    void lockNowNeedsAPin_data() {
        QTest::addColumn<bool>("hasPin");
        QTest::addRow("with a PIN") << true;
        QTest::addRow("without a PIN") << false;
    }
    // Without a PIN there is nothing to unlock with, so lockNow() does nothing and sends no
    // signal.
    void lockNowNeedsAPin() {
        QFETCH(bool, hasPin);
        // Only the chosen branch runs, so just one provider is built.
        LockProvider& lock = hasPin ? _unlockedWithPin() : _loadedProvider();
        _spy->clear();
        lock.lockNow();
        QCOMPARE(lock.locked(), hasPin);
        QCOMPARE(_spy->count(), hasPin ? 1 : 0);
    }

    // --- Relocking -----------------------------------------------------------------------------

    void relockAfterTimeAway_data() {
        // The rows sit on both sides of each limit. The limit itself locks: 59 s is too short for
        // 1m and 60 s is enough. Immediate needs no time at all, so even 0 s away locks.
        QTest::addColumn<QString>("policy");
        QTest::addColumn<AppLifecycleState>("leaveAs");
        QTest::addColumn<int>("secondsAway");
        QTest::addColumn<bool>("locks");
        const auto inactive = AppLifecycleState::inactive;
        const auto paused = AppLifecycleState::paused;
        QTest::addRow("immediate, a blink") << "immediate" << inactive << 0 << true;
        QTest::addRow("immediate, paused") << "immediate" << paused << 1 << true;
        QTest::addRow("1m, 59 s") << "1m" << paused << 59 << false;
        QTest::addRow("1m, 60 s") << "1m" << paused << 60 << true;
        QTest::addRow("5m, 299 s") << "5m" << inactive << 299 << false;
        QTest::addRow("5m, 300 s") << "5m" << inactive << 300 << true;
        QTest::addRow("15m, 899 s") << "15m" << paused << 899 << false;
        QTest::addRow("15m, 900 s") << "15m" << paused << 900 << true;
        // No length of absence locks under this policy; 30 * 86400 is 2,592,000 s, which still
        // fits an int.
        QTest::addRow("startup, a month") << "startup" << paused << 30 * 86400 << false;
    }
    // The policy is given by its stored key, because _unlockedWithPin() puts it into the settings
    // before loading.
    void relockAfterTimeAway() {
        QFETCH(QString, policy);
        QFETCH(AppLifecycleState, leaveAs);
        QFETCH(int, secondsAway);
        QFETCH(bool, locks);
        LockProvider& lock = _unlockedWithPin(policy);
        _spy->clear();
        _leaveAndReturn(leaveAs, std::chrono::seconds(secondsAway));
        QCOMPARE(lock.locked(), locks);
        // Locking on return notifies once, and a return that changes nothing is silent.
        QCOMPARE(_spy->count(), locks ? 1 : 0);
    }

    // The window becomes inactive at 0 s, paused at 100 s and returns at 300 s. Measured from the
    // first step that is 300 s and locks; if paused overwrote the start, only 200 s would count
    // and the lock would stay open.
    void earliestDepartureCounts() {
        LockProvider& lock = _unlockedWithPin(QStringLiteral("5m"));
        _lifecycle->setState(AppLifecycleState::inactive);
        _clock->advance(100s);
        _lifecycle->setState(AppLifecycleState::paused);
        _clock->advance(200s);
        _lifecycle->setState(AppLifecycleState::resumed);
        QVERIFY(lock.locked());
    }

    // A return that does not lock must still clear the start of the absence, or several short
    // absences would add up.
    void returnForgetsTheDeparture() {
        LockProvider& lock = _unlockedWithPin(QStringLiteral("5m"));
        _leaveAndReturn(AppLifecycleState::paused, 200s);
        QVERIFY(!lock.locked());
        // Hidden and detached record nothing, so this return measures from nowhere.
        _clock->advance(200s);
        // If the old departure had been kept, 800 s would have passed at the return, and if hidden
        // had recorded one, 400 s. Both are over the 300 s limit, so staying unlocked rules out
        // both.
        _lifecycle->setState(AppLifecycleState::hidden);
        _clock->advance(200s);
        _lifecycle->setState(AppLifecycleState::detached);
        _clock->advance(200s);
        _lifecycle->setState(AppLifecycleState::resumed);
        QVERIFY(!lock.locked());
    }

    // Uses the strictest policy and a full hour, so staying unlocked can only mean that hidden
    // records no departure.
    void hiddenAloneNeverLocks() {
        LockProvider& lock = _unlockedWithPin(QStringLiteral("immediate"));
        _leaveAndReturn(AppLifecycleState::hidden, 3600s);
        QVERIFY(!lock.locked());
    }

    // Time away is judged by two clocks, and reaching the limit on either one is enough. The
    // monotonic clock covers a wall clock that was set back, and the wall clock covers a machine
    // whose monotonic clock stood still in sleep.
    void wallClockChanges_data() {
        QTest::addColumn<int>("wallShift");   // seconds the wall clock jumps while away
        QTest::addColumn<int>("secondsAway"); // real seconds away
        QTest::addColumn<bool>("locks");
        QTest::addRow("clock set back an hour, 300 s away") << -3600 << 300 << true;
        QTest::addRow("clock set back an hour, 299 s away") << -3600 << 299 << false;
        // The wall clock shows 600 s and the monotonic one 0 s. Only the wall clock reaches the
        // 300 s of the 5m policy, and that locks.
        QTest::addRow("machine slept 10 min (monotonic stood still)") << 600 << 0 << true;
    }
    void wallClockChanges() {
        QFETCH(int, wallShift);
        QFETCH(int, secondsAway);
        QFETCH(bool, locks);
        LockProvider& lock = _unlockedWithPin(QStringLiteral("5m"));
        _lifecycle->setState(AppLifecycleState::paused);
        // The jump happens after the departure was recorded, so it falls inside the measured
        // absence.
        _clock->setWall(_clock->wallNow() + std::chrono::seconds(wallShift));
        _clock->advance(std::chrono::seconds(secondsAway));
        _lifecycle->setState(AppLifecycleState::resumed);
        QCOMPARE(lock.locked(), locks);
    }

    // The departure happens while there is no PIN, so it is not recorded. The PIN set during the
    // absence must not lock on return, although the policy is immediate and an hour has passed.
    void withoutAPinTheLifecycleIsIgnored() {
        LockProvider& lock = _loadedProvider();
        _lifecycle->setState(AppLifecycleState::paused);
        _clock->advance(3600s);
        QVERIFY(runTask(lock.setPin(QStringLiteral("1234"))).get());
        _lifecycle->setState(AppLifecycleState::resumed);
        QVERIFY(!lock.locked());
    }

    // Coming back to a closed lock is no change, so no signal is sent, but the recorded departure
    // still has to be cleared.
    void returnWhileLockedChangesNothing() {
        _storeKnownPin();
        LockProvider& lock = _loadedProvider();
        _spy->clear();
        _leaveAndReturn(AppLifecycleState::paused, 3600s);
        QVERIFY(lock.locked());
        QCOMPARE(_spy->count(), 0);
        // The departure was consumed: unlocking and returning again does not lock.
        QVERIFY(runTask(lock.tryUnlockWithPin(QStringLiteral("1234"))).get());
        // hidden records nothing, so only a leftover departure could lock here, and under the
        // immediate policy it would.
        _lifecycle->setState(AppLifecycleState::hidden);
        _lifecycle->setState(AppLifecycleState::resumed);
        QVERIFY(!lock.locked());
    }

    // A whole day away leaves the lock open, while a new provider on the same stores starts
    // locked. `first` is gone once the second provider exists.
    void onStartupOnlyLocksAtTheNextStart() {
        LockProvider& first = _unlockedWithPin(QStringLiteral("startup"));
        _leaveAndReturn(AppLifecycleState::paused, 86400s);
        QVERIFY(!first.locked());
        QVERIFY(_loadedProvider().locked());
    }

    // --- Windows Hello -------------------------------------------------------------------------

    void biometricUnlock_data() {
        // The prompt appears only when a PIN exists and biometric unlock is on. Without a PIN the
        // answer is false, whereas tryUnlockWithPin() answers true in that case.
        addAnswerTimingColumn();
        QTest::addColumn<bool>("hasPin");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<FakeLocalAuth::Answer>("answer");
        QTest::addColumn<bool>("unlocks");
        QTest::addColumn<bool>("prompted");
        using A = FakeLocalAuth::Answer;
        addAnswerTimingRows([&](const auto& row) {
            row("confirmed") << true << true << A::confirmed << true << true;
            row("cancelled") << true << true << A::cancelled << false << true;
            // An error of the authenticator is treated like a refusal: the caller gets false, not
            // an exception.
            row("authenticator fails") << true << true << A::error << false << true;
            row("biometric unlock off") << true << false << A::confirmed << false << false;
            row("no PIN") << false << true << A::confirmed << false << false;
        });
    }
    void biometricUnlock() {
        QFETCH(AnswerTiming, timing);
        _timing = timing;
        QFETCH(bool, hasPin);
        QFETCH(bool, enabled);
        QFETCH(FakeLocalAuth::Answer, answer);
        QFETCH(bool, unlocks);
        QFETCH(bool, prompted);
        _settings = std::make_unique<MemorySettingsStore>(
            nlohmann::json{{"lock_biometric_enabled", enabled}});
        if (hasPin) {
            _storeKnownPin();
        }
        _auth->answer = answer;
        LockProvider& lock = _loadedProvider();
        _spy->clear();

        QCOMPARE(runTask(lock.tryUnlockWithBiometric(QStringLiteral("Unlock Tavrik"))).get(),
                 unlocks);
        // An empty list proves that no prompt was shown, which an answer of false alone would not.
        QCOMPARE(_auth->reasons,
                 prompted ? QStringList{QStringLiteral("Unlock Tavrik")} : QStringList{});
        // Without a PIN the provider is never locked, so only the rows with a PIN depend on the
        // answer.
        QCOMPARE(lock.locked(), hasPin && !unlocks);
        QCOMPARE(_spy->count(), unlocks ? 1 : 0);
    }

    // The platform is asked in a fixed order, supported, checkable, enrolled, and the first no
    // ends the questions. The last column lists which ones may have been asked.
    void biometricAvailable_data() {
        addAnswerTimingColumn();
        QTest::addColumn<bool>("supported");
        QTest::addColumn<bool>("checkable");
        QTest::addColumn<bool>("enrolled");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QStringList>("asked");
        const QStringList all{"supported", "checkable", "enrolled"};
        addAnswerTimingRows([&](const auto& row) {
            row("all yes") << true << true << true << false << true << all;
            row("none enrolled") << true << true << false << false << false << all;
            row("cannot check") << true << false << true << false << false
                                << QStringList{"supported", "checkable"};
            row("no device") << false << true << true << false << false << QStringList{"supported"};
            // The very first question throws, so the other two are not reached and the result is
            // false.
            row("platform fails") << true << true << true << true << false
                                  << QStringList{"supported"};
        });
    }
    void biometricAvailable() {
        QFETCH(AnswerTiming, timing);
        _timing = timing;
        QFETCH(bool, supported);
        QFETCH(bool, checkable);
        QFETCH(bool, enrolled);
        QFETCH(bool, throws);
        QFETCH(bool, available);
        QFETCH(QStringList, asked);
        _auth->supported = supported;
        _auth->biometricsCheckable = checkable;
        _auth->biometricsEnrolled = enrolled;
        _auth->availabilityThrows = throws;
        LockProvider& lock = _loadedProvider();
        QCOMPARE(runTask(lock.biometricAvailable()).get(), available);
        QCOMPARE(_auth->questions, asked);
    }

    // Confirming a connection does not depend on a PIN, and cancelling and failing both count as
    // not confirmed.
    void authenticateForConnect_data() {
        addAnswerTimingColumn();
        QTest::addColumn<bool>("hasPin");
        QTest::addColumn<FakeLocalAuth::Answer>("answer");
        QTest::addColumn<bool>("confirmed");
        using A = FakeLocalAuth::Answer;
        addAnswerTimingRows([&](const auto& row) {
            row("no PIN, confirmed") << false << A::confirmed << true;
            row("no PIN, cancelled") << false << A::cancelled << false;
            row("locked, confirmed") << true << A::confirmed << true;
            row("authenticator fails") << true << A::error << false;
        });
    }
    // Confirming must leave the lock as it is, open or closed, and send no signal.
    void authenticateForConnect() {
        QFETCH(AnswerTiming, timing);
        _timing = timing;
        QFETCH(bool, hasPin);
        QFETCH(FakeLocalAuth::Answer, answer);
        QFETCH(bool, confirmed);
        if (hasPin) {
            _storeKnownPin();
        }
        _auth->answer = answer;
        // The confirmation asks regardless of the settings; the caller decides when to ask.
        LockProvider& lock = _loadedProvider();
        // Both switches are off here, yet the prompt has to appear.
        QVERIFY(!lock.requireBiometricOnConnect());
        QVERIFY(!lock.biometricEnabled());
        _spy->clear();

        QCOMPARE(runTask(lock.authenticateForConnect(QStringLiteral("Confirm to connect"))).get(),
                 confirmed);
        QCOMPARE(_auth->reasons, QStringList{QStringLiteral("Confirm to connect")});
        // A provider that was locked stays locked even after a confirmed prompt: agreeing to a
        // connection does not unlock the application.
        QCOMPARE(lock.locked(), hasPin);
        QCOMPARE(_spy->count(), 0);
    }

    // The answer varies because ignoring the prompt's own loss of focus must not depend on how the
    // prompt ended.
    void ownPromptDoesNotRelock_data() {
        addAnswerTimingColumn();
        QTest::addColumn<bool>("forConnect");
        QTest::addColumn<FakeLocalAuth::Answer>("answer");
        using A = FakeLocalAuth::Answer;
        addAnswerTimingRows([&](const auto& row) {
            row("connect, confirmed") << true << A::confirmed;
            row("connect, cancelled") << true << A::cancelled;
            row("connect, authenticator fails") << true << A::error;
            row("unlock, confirmed") << false << A::confirmed;
        });
    }
    // Opening the system prompt makes the window inactive, which under the immediate policy would
    // lock on return. Without an exception for it, every confirmation would end at the lock
    // screen.
    void ownPromptDoesNotRelock() {
        QFETCH(AnswerTiming, timing);
        _timing = timing;
        QFETCH(bool, forConnect);
        QFETCH(FakeLocalAuth::Answer, answer);
        _settings = std::make_unique<MemorySettingsStore>(
            nlohmann::json{{"lock_policy", "immediate"}, {"lock_biometric_enabled", true}});
        _storeKnownPin();
        LockProvider& lock = _loadedProvider();
        // The connect rows need an open lock to see whether it closes. The unlock row has to start
        // locked, or its prompt would have nothing to open.
        if (forConnect) {
            QVERIFY(runTask(lock.tryUnlockWithPin(QStringLiteral("1234"))).get());
        }
        // The system prompt takes the focus from the window for a while.
        _auth->answer = answer;
        // Runs while the fake prompt is open: the window goes inactive and 20 s pass, although
        // under this policy 0 s would do.
        _auth->whilePromptOpen = [this] {
            _lifecycle->setState(AppLifecycleState::inactive);
            _clock->advance(20s);
        };
        if (forConnect) {
            // The answer is not checked, since it differs from row to row and only the lock
            // matters here.
            runTask(lock.authenticateForConnect(QStringLiteral("connect")));
        } else {
            QVERIFY(runTask(lock.tryUnlockWithBiometric(QStringLiteral("unlock"))).get());
        }
        // The return is reported only after the prompt has been answered, so the departure made
        // during the prompt must not have been recorded for later.
        _lifecycle->setState(AppLifecycleState::resumed);
        QVERIFY(!lock.locked());

        // Once the prompt has closed, leaving the window counts again.
        _leaveAndReturn(AppLifecycleState::inactive, 1s);
        // One second away now locks, which shows that leaving is ignored only while the prompt is
        // open.
        QVERIFY(lock.locked());
    }

    void timeAwayBeforeAPromptStillCounts_data() { addAnswerTimingRows(); }
    // The window was left before the prompt opened, and this departure must survive it. The 400 s
    // pass while the prompt is open and exceed the 300 s of the 5m policy, so the return locks.
    // Clearing the departure when a prompt ends would leave the application open after a real
    // absence.
    void timeAwayBeforeAPromptStillCounts() {
        QFETCH(AnswerTiming, timing);
        _timing = timing;
        LockProvider& lock = _unlockedWithPin(QStringLiteral("5m"));
        _lifecycle->setState(AppLifecycleState::paused);
        // A connection started while the window is in the background asks for a confirmation.
        _auth->whilePromptOpen = [this] { _clock->advance(400s); };
        QVERIFY(runTask(lock.authenticateForConnect(QStringLiteral("connect"))).get());
        _lifecycle->setState(AppLifecycleState::resumed);
        QVERIFY(lock.locked());
    }

private:
    // Builds a provider on the current fakes without loading it. The reference lasts until the
    // next call or cleanup(), because the earlier provider is destroyed when the new one takes its
    // place.
    LockProvider& _make() {
        _spy.reset();
        // Applied here and not in init(), so it also reaches a settings store that the test has
        // put in place since.
        if (_timing) {
            _settings->timing = *_timing;
            _secrets->timing = *_timing;
            _auth->timing = *_timing;
        }
        _provider =
            std::make_unique<LockProvider>(*_settings, *_secrets, *_lifecycle, *_clock, *_auth);
        // Attached before load(), so the load signal is counted too. Tests interested in later
        // signals clear the spy first.
        _spy = std::make_unique<QSignalSpy>(_provider.get(), &LockProvider::changed);
        return *_provider;
    }
    // A new provider on the current stores, as at a start of the application.
    LockProvider& _loadedProvider() {
        LockProvider& lock = _make();
        runTask(lock.load()).get();
        return lock;
    }
    // A provider with the PIN "1234" and `policy`, unlocked.
    LockProvider& _unlockedWithPin(const QString& policy = QStringLiteral("immediate")) {
        // Written straight to the store, because the policy has to be there before load() reads
        // it.
        _settings->setString(QStringLiteral("lock_policy"), policy);
        _storeKnownPin();
        LockProvider& lock = _loadedProvider();
        // QVERIFY returns without a value and so cannot be used in a function that returns a
        // reference; qFatal() stops the run instead.
        if (!runTask(lock.tryUnlockWithPin(QStringLiteral("1234"))).get()) {
            qFatal("the known PIN did not unlock");
        }
        return lock;
    }
    // Puts the record directly into the map, so a failure set for the store does not get in the
    // way. Before load() it stands for an earlier run, as the hash is looked for when loading.
    void _storeKnownPin() {
        _secrets->values().insert(kSaltKey, kZeroSalt);
        _secrets->values().insert(kHashKey, kHashOf1234);
    }
    void _setOrRemove(const QString& key, const QString& value) {
        // isNull() and not isEmpty(): QString() means "remove the key", while QStringLiteral("")
        // is empty but not null and is stored as an empty text.
        if (value.isNull()) {
            _secrets->values().remove(key);
        } else {
            _secrets->values().insert(key, value);
        }
    }
    // One full absence: leave, let time pass, return. The clock has to move between the two
    // states, since the length is measured from one to the other. Seconds convert to the
    // microseconds of the parameter without loss.
    void _leaveAndReturn(AppLifecycleState leaveAs, Clock::Microseconds away) {
        _lifecycle->setState(leaveAs);
        _clock->advance(away);
        _lifecycle->setState(AppLifecycleState::resumed);
    }

    // Members are destroyed in reverse order, so the spy and the provider, declared after the
    // fakes, are gone before the objects they refer to.
    std::unique_ptr<MemorySettingsStore> _settings;
    std::unique_ptr<MemorySecretStore> _secrets;
    std::unique_ptr<FakeClock> _clock;
    std::unique_ptr<AppLifecycle> _lifecycle;
    std::unique_ptr<FakeLocalAuth> _auth;
    std::unique_ptr<LockProvider> _provider;
    std::unique_ptr<QSignalSpy> _spy;
    // How the fakes answer in a test that runs both ways; otherwise as each does by default.
    std::optional<AnswerTiming> _timing;
};

// A QCoreApplication is enough here: the tests need an event loop for answers that arrive later,
// but no window.
QTEST_GUILESS_MAIN(LockProviderTest)
#include "tst_lock_provider.moc"
