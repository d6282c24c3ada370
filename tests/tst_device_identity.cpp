/*
 * Checks how a device gets its identity, how that identity is turned into JSON and how a keyed
 * proof is added to it. The service under test takes a secret store, a source of device facts and
 * a hexadecimal key, and looks for an identifier in a fixed order: the machine's own, then the one
 * kept in the store, then a newly generated UUID. The fakes behind the store and the facts are
 * rebuilt before each run, and a test steers the service by changing them before its first call,
 * because the answer is cached afterwards. Tests fed by addAnswerTimingRows repeat the same checks
 * under each answer timing.
 */
#include "platform/device_facts.h"
#include "services/account/device_id_service.h"
#include "services/account/device_identity.h"
#include "services/http/user_agent.h"
#include "support/answer_timing.h"
#include "support/answer_timing_rows.h"
#include "support/fake_device_facts.h"
#include "support/json_keys.h"
#include "support/memory_secret_store.h"
#include "support/run_task.h"

#include <QRegularExpression>
#include <QTest>

#include <memory>

using OrderedJson = nlohmann::ordered_json;

namespace {

// Bytes 00 to 1f: a key of the right length whose proofs were computed independently.
const QString kKey =
    QStringLiteral("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
// Belongs to kKey and the exact text "nonce-1". Changing either means working out a new value
// outside this code, or the check would only compare the service with itself.
const QString kProofOfNonce1 =
    QStringLiteral("e8c90ebbfc0cc133ed532667cca83909caeee3c4191728c75a816ddac8c985a5");

// The tests seed and read the store under this literal name, so a rename inside the service fails
// here. Identifiers already saved under the old name would no longer be found.
const QString kStoredIdKey = QStringLiteral("tvk_device_id_v1");

// Accepts lower-case digits without braces only. The third group must start with the version digit
// 4 and the fourth with 8, 9, a or b, the variant digits.
const QRegularExpression kUuidV4(
    QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

// at() throws when the member is absent, so a missing member fails the test instead of passing as
// an empty text.
QString textOf(const OrderedJson& json, const char* key) {
    return QString::fromStdString(json.at(key).get<std::string>());
}

} // namespace

class DeviceIdentityTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so a stored
    // identifier or a failure set in one row cannot leak into the next.
    void init() {
        _secrets = std::make_unique<MemorySecretStore>();
        _facts = std::make_unique<FakeDeviceFacts>();
    }

    void jsonMembersAndOrder() {
        // With no kind and no optional facts, hw_id_kind is still written as an empty text, while
        // the attestation, version and model members are left out.
        const DeviceIdentity bare(QStringLiteral("id-1"), QString());
        QCOMPARE(keysOf(bare.toJson()), (QStringList{"device_id", "platform", "hw_id_kind"}));
        QCOMPARE(textOf(bare.toJson(), "platform"), QStringLiteral("windows"));
        QCOMPARE(textOf(bare.toJson(), "hw_id_kind"), QString());

        // The order of the copyWith arguments differs from the order in the JSON: the second,
        // "PC", comes out as device_model and the third, "Win", as os_version. The checks below
        // would catch a swap.
        const DeviceIdentity full =
            DeviceIdentity(QStringLiteral("id-1"), DeviceIdentity::kCookie)
                .copyWith(QStringLiteral("1.0"), QStringLiteral("PC"), QStringLiteral("Win"))
                .withProof(QStringLiteral("n"), QStringLiteral("hmac_build"), QStringLiteral("t"));
        // The comparison covers order as well as presence, which works because ordered_json keeps
        // members in the order of insertion.
        QCOMPARE(keysOf(full.toJson()),
                 (QStringList{"device_id", "platform", "hw_id_kind", "attestation_provider",
                              "attestation_token", "attestation_nonce", "os_version", "app_version",
                              "device_model"}));
        QCOMPARE(textOf(full.toJson(), "os_version"), QStringLiteral("Win"));
        QCOMPARE(textOf(full.toJson(), "device_model"), QStringLiteral("PC"));
        QCOMPARE(full.platform, QStringLiteral("windows"));
    }

    void machineIdentifierIsUsedAndNothingStored() {
        // The identifier is expected back unchanged, braces included, whereas the blanks around
        // the computer name are trimmed.
        _facts->machine = QStringLiteral("{5D1F-MACHINE}");
        _facts->name = QStringLiteral("  DESKTOP-7  ");
        DeviceIdService service(*_secrets, *_facts, kKey);
        const DeviceIdentity identity = runTask(service.get()).get();
        QCOMPARE(identity.deviceId, QStringLiteral("{5D1F-MACHINE}"));
        QCOMPARE(identity.hwIdKind, QStringLiteral("machine_guid"));
        QCOMPARE(identity.deviceModel, QStringLiteral("DESKTOP-7"));
        QCOMPARE(identity.osVersion, QStringLiteral("Windows 11 Pro"));
        QCOMPARE(identity.appVersion, UserAgent::version());
        QVERIFY(!_secrets->has(kStoredIdKey));
    }

    void storedIdentifierOutlivesTheProcess_data() { addAnswerTimingRows(); }
    void storedIdentifierOutlivesTheProcess() {
        QFETCH(AnswerTiming, timing);
        _secrets->timing = timing;
        QString first;
        {
            // This service is gone when the block ends, so the next one shares only the store with
            // it. An equal identifier can then come only from there.
            DeviceIdService service(*_secrets, *_facts, kKey);
            const DeviceIdentity identity = runTask(service.get()).get();
            QCOMPARE(identity.hwIdKind, QStringLiteral("cookie"));
            QVERIFY2(kUuidV4.match(identity.deviceId).hasMatch(), qPrintable(identity.deviceId));
            QCOMPARE(_secrets->value(kStoredIdKey), identity.deviceId);
            first = identity.deviceId;
        }
        DeviceIdService nextRun(*_secrets, *_facts, kKey);
        const DeviceIdentity again = runTask(nextRun.get()).get();
        QCOMPARE(again.deviceId, first);
        QCOMPARE(again.hwIdKind, QStringLiteral("cookie"));
    }

    // A machine identifier that cannot be read is the same as none.
    void failedMachineQueryFallsBackToTheStoredIdentifier_data() { addAnswerTimingRows(); }
    void failedMachineQueryFallsBackToTheStoredIdentifier() {
        QFETCH(AnswerTiming, timing);
        _secrets->timing = timing;
        _facts->failMachineId = true;
        // The seeded value is deliberately no UUID: getting it back shows that it was read and not
        // generated.
        _secrets->values().insert(kStoredIdKey, QStringLiteral("stored-id"));
        DeviceIdService service(*_secrets, *_facts, kKey);
        const DeviceIdentity identity = runTask(service.get()).get();
        QCOMPARE(identity.deviceId, QStringLiteral("stored-id"));
        QCOMPARE(identity.hwIdKind, QStringLiteral("cookie"));
    }

    // A passing read failure must not replace the identity stored earlier.
    void unreadableStoreServesAnUnsavedIdentifier_data() { addAnswerTimingRows(); }
    void unreadableStoreServesAnUnsavedIdentifier() {
        QFETCH(AnswerTiming, timing);
        _secrets->timing = timing;
        _secrets->values().insert(kStoredIdKey, QStringLiteral("stored-id"));
        // Only the read fails. The service must not take that for an empty store, since saving a
        // new identifier would then overwrite the one already there.
        _secrets->setFailure(MemorySecretStore::Op::read, kStoredIdKey);
        DeviceIdService service(*_secrets, *_facts, kKey);
        const DeviceIdentity identity = runTask(service.get()).get();
        // "stored-id" does not fit the pattern, so a match shows that a new identifier was
        // generated.
        QVERIFY(kUuidV4.match(identity.deviceId).hasMatch());
        QCOMPARE(identity.hwIdKind, QStringLiteral("cookie"));
        QCOMPARE(_secrets->value(kStoredIdKey), QStringLiteral("stored-id"));
        // The identifier of this run stays the same for the whole run.
        QCOMPARE(runTask(service.get()).get().deviceId, identity.deviceId);
    }

    void failedWriteStillGivesAnIdentity_data() { addAnswerTimingRows(); }
    void failedWriteStillGivesAnIdentity() {
        QFETCH(AnswerTiming, timing);
        _secrets->timing = timing;
        // The store is empty and refuses the write, so the generated identifier lives only in this
        // service object and the next run would get another.
        _secrets->setFailure(MemorySecretStore::Op::write, kStoredIdKey);
        DeviceIdService service(*_secrets, *_facts, kKey);
        const DeviceIdentity identity = runTask(service.get()).get();
        QVERIFY(kUuidV4.match(identity.deviceId).hasMatch());
        QVERIFY(!_secrets->has(kStoredIdKey));
    }

    void concurrentFirstCallsShareOneLoad_data() { addAnswerTimingRows(); }
    void concurrentFirstCallsShareOneLoad() {
        QFETCH(AnswerTiming, timing);
        _secrets->timing = timing;
        DeviceIdService service(*_secrets, *_facts, kKey);
        // Both tasks are created before either is waited for. Were each to load for itself, each
        // would generate its own UUID and the two identifiers would differ.
        RunningTask<DeviceIdentity> first(service.get());
        RunningTask<DeviceIdentity> second(service.get());
        const QString a = first.wait().get().deviceId;
        QCOMPARE(second.wait().get().deviceId, a);
        QCOMPARE(_secrets->value(kStoredIdKey), a);
        QCOMPARE(_facts->machineIdQueries, 1);

        // Cached: later calls ask nothing again.
        _facts->name = QStringLiteral("RENAMED");
        // The fake now answers "RENAMED", so the old name can only come from the cache.
        QCOMPARE(runTask(service.get()).get().deviceModel, QStringLiteral("DESKTOP-TEST"));
        QCOMPARE(runTask(service.get()).get().deviceId, a);
        QCOMPARE(runTask(service.get()).get().deviceId, a);
        QCOMPARE(_facts->machineIdQueries, 1);
    }

    void unavailableFactsLeaveEmptyTexts() {
        // Only the descriptive facts fail here. The machine identifier is still set, and the
        // identity must come through with empty texts that toJson leaves out.
        _facts->failInfo = true;
        _facts->machine = QStringLiteral("m-1");
        DeviceIdService service(*_secrets, *_facts, kKey);
        const DeviceIdentity identity = runTask(service.get()).get();
        QCOMPARE(identity.deviceModel, QString());
        QCOMPARE(identity.osVersion, QString());
        QVERIFY(!identity.toJson().contains("device_model"));
        QVERIFY(!identity.toJson().contains("os_version"));
    }

    void generatedIdentifiersAreVersion4() {
        // One sample proves little: a variant digit left random would still fit in 4 of 16 cases.
        // Two hundred samples make such a slip show.
        for (int i = 0; i < 200; ++i) {
            const QString id = DeviceIdService::_newUuidV4();
            QVERIFY2(kUuidV4.match(id).hasMatch(), qPrintable(id));
        }
        QVERIFY(DeviceIdService::_newUuidV4() != DeviceIdService::_newUuidV4());
    }

    void proofKeys_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("proof");
        QTest::addRow("valid") << kKey << kProofOfNonce1;
        // The key is normalised before use, so blanks around it and upper-case digits give the
        // same proof as the plain key.
        QTest::addRow("upper case, surrounded by blanks")
            << QStringLiteral("  ") + kKey.toUpper() + QStringLiteral("\n") << kProofOfNonce1;
        QTest::addRow("empty") << QString() << QString();
        // 63 digits leave the last byte with half a pair, so the whole key is refused instead of
        // being shortened.
        QTest::addRow("odd length") << kKey.left(63) << QString();
        // This key still has 64 characters, so a length check lets it through. Number parsers such
        // as QString::toInt accept "+1" and " 1" in base 16, which is why each character has to be
        // a hexadecimal digit.
        QTest::addRow("signed pair") << QStringLiteral("+1") + kKey.mid(2) << QString();
        QTest::addRow("blank inside a pair") << QStringLiteral(" 1") + kKey.mid(2) << QString();
        QTest::addRow("not hexadecimal") << QStringLiteral("zz") + kKey.mid(2) << QString();
    }

    void proofKeys() {
        QFETCH(QString, key);
        QFETCH(QString, proof);
        DeviceIdService service(*_secrets, *_facts, key);
        QCOMPARE(service.buildKeyProof(QStringLiteral("nonce-1")), proof);
        // An empty nonce gives an empty proof whatever the key, the valid one included.
        QCOMPARE(service.buildKeyProof(QString()), QString());
    }

    void proofOfANonAsciiNonce() {
        DeviceIdService service(*_secrets, *_facts, kKey);
        // Cyrillic letters have no Latin-1 form, so the proof depends on how the nonce is turned
        // into bytes. The fixed value pins that encoding.
        QCOMPARE(
            service.buildKeyProof(QStringLiteral("ключ")),
            QStringLiteral("5a1199cc9c8281e1aade52ee178e2129e02125b8b6b275c2de9389288030b9b4"));
    }

    void signupProofIsAttachedOnlyWithANonce() {
        DeviceIdService service(*_secrets, *_facts, kKey);
        const OrderedJson plain = runTask(service.withSignupProof(QString())).get().toJson();
        QVERIFY(!plain.contains("attestation_provider"));
        QVERIFY(!plain.contains("attestation_token"));
        QVERIFY(!plain.contains("attestation_nonce"));

        const OrderedJson proven =
            runTask(service.withSignupProof(QStringLiteral("nonce-1"))).get().toJson();
        QCOMPARE(textOf(proven, "attestation_provider"), QStringLiteral("hmac_build"));
        QCOMPARE(textOf(proven, "attestation_token"), kProofOfNonce1);
        QCOMPARE(textOf(proven, "attestation_nonce"), QStringLiteral("nonce-1"));

        // Without a key the call still yields an identity, but no token is attached even though a
        // nonce was given.
        DeviceIdService keyless(*_secrets, *_facts, QString());
        QVERIFY(!runTask(keyless.withSignupProof(QStringLiteral("nonce-1")))
                     .get()
                     .toJson()
                     .contains("attestation_token"));
    }

    void windows11ProductName_data() {
        QTest::addColumn<QString>("registry");
        QTest::addColumn<int>("build");
        QTest::addColumn<QString>("expected");
        // The build number decides, not the name: the same "Windows 10 Pro" stays as it is at
        // 19045 and becomes "Windows 11 Pro" from 22000 on.
        QTest::addRow("Windows 10") << "Windows 10 Pro" << 19045 << "Windows 10 Pro";
        QTest::addRow("first Windows 11 build") << "Windows 10 Pro" << 22000 << "Windows 11 Pro";
        QTest::addRow("every 10") << "Windows 10 Enterprise LTSC 10" << 22631
                                  << "Windows 11 Enterprise LTSC 11";
    }

    void windows11ProductName() {
        QFETCH(QString, registry);
        QFETCH(int, build);
        QFETCH(QString, expected);
        QCOMPARE(DeviceFacts::correctedProductName(registry, build), expected);
    }

private:
    // The services are locals of the test functions, so they are gone before init replaces the
    // store and the facts they were built on.
    std::unique_ptr<MemorySecretStore> _secrets;
    std::unique_ptr<FakeDeviceFacts> _facts;
};

// Runs on a QCoreApplication without a GUI. The moc include below is needed because the Q_OBJECT
// class is defined in a source file.
QTEST_GUILESS_MAIN(DeviceIdentityTest)
#include "tst_device_identity.moc"
