/*
 * Runs KeychainSecretStore through write, read and remove, with each operation driven to its end
 * by runTask. A trial write in initTestCase decides whether the tests run at all. The tests then
 * cover a full round trip and the handling of keys that were never written.
 */
#include "platform/secret_store.h"
#include "support/run_task.h"

#include <QTest>
#include <QUuid>

// Runs the real store against the Secret Service of the test session (scripts/test starts one).
class SecretStoreTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // A skip in initTestCase skips the test functions too, so a machine without a session bus
        // reports no failures.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            QSKIP("no D-Bus session bus: run through scripts/test, which starts a Secret Service");
        }
        // A session bus alone does not prove that a keyring answers, so one real write is tried
        // first.
        const auto probe = runTask(_store.write(_key(QStringLiteral("probe")), QStringLiteral("x")),
                                   std::chrono::seconds(20));
        if (!probe.value || !probe.value->ok()) {
            QSKIP(qPrintable(QStringLiteral("no usable Secret Service: ") +
                             (probe.value ? probe.value->error : QStringLiteral("threw"))));
        }
        runTask(_store.remove(_key(QStringLiteral("probe"))), std::chrono::seconds(20));
    }

    void writesReadsAndRemoves() {
        const QString key = _key(QStringLiteral("session"));
        // Non-ASCII letters and quotes would expose a lossy encoding or bad escaping on the way
        // through the store.
        const QString secret = QStringLiteral("tøken with ünïcode and \"quotes\"");
        QCOMPARE(runTask(_store.write(key, secret)).get().status, SecretStatus::ok);

        const SecretResult read = runTask(_store.read(key)).get();
        QCOMPARE(read.status, SecretStatus::ok);
        QCOMPARE(read.value, secret);

        // Writing to an existing key has to replace its value.
        QCOMPARE(runTask(_store.write(key, QStringLiteral("second"))).get().status,
                 SecretStatus::ok);
        QCOMPARE(runTask(_store.read(key)).get().value, QStringLiteral("second"));

        QCOMPARE(runTask(_store.remove(key)).get().status, SecretStatus::ok);
        QCOMPARE(runTask(_store.read(key)).get().status, SecretStatus::notFound);
    }

    void missingKeyIsNotFoundNotAFailure() {
        QCOMPARE(runTask(_store.read(_key(QStringLiteral("never")))).get().status,
                 SecretStatus::notFound);
        // Removing a missing key may report any status but failed; only the read must say
        // notFound.
        const SecretStatus removed =
            runTask(_store.remove(_key(QStringLiteral("never")))).get().status;
        QVERIFY(removed != SecretStatus::failed);
    }

private:
    // Keys unique to this run, so a shared keyring never mixes runs.
    QString _key(const QString& name) const { return _prefix + name; }

    KeychainSecretStore _store{QStringLiteral("tavrik-tests")};
    QString _prefix = QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('.');
};

QTEST_GUILESS_MAIN(SecretStoreTest)
#include "tst_secret_store.moc"
