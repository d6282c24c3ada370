/*
 * Checks who may claim the policy data kept on a device, and how its owner mark is written, read
 * and cleared together with that data. The functions under test hold no state of their own: they
 * work on the settings store passed to them, here one in memory. Writing and clearing are tasks
 * that report a failed write as a StorageError, while reading the owner answers at once.
 */
#include "platform/storage_error.h"
#include "services/routing/device_policy_scope.h"
#include "support/answer_timing.h"
#include "support/answer_timing_rows.h"
#include "support/memory_settings_store.h"
#include "support/run_task.h"

#include <QTest>

#include <optional>

class DevicePolicyScopeTest : public QObject {
    Q_OBJECT

private slots:
    void claimable_data() {
        QTest::addColumn<std::optional<QString>>("owner");
        QTest::addColumn<bool>("claimable");
        // A missing mark and an empty one mean different things: without a mark nobody may claim
        // the data, while an empty owner leaves it open to any account, here "acc-1".
        QTest::addRow("never stamped") << std::optional<QString>() << false;
        QTest::addRow("owned by nobody") << std::optional<QString>(QString()) << true;
        QTest::addRow("same account") << std::optional<QString>(QStringLiteral("acc-1")) << true;
        QTest::addRow("another account")
            << std::optional<QString>(QStringLiteral("acc-2")) << false;
        // Account identifiers are compared exactly, so "ACC-1" is a stranger to "acc-1".
        QTest::addRow("differs in letter case")
            << std::optional<QString>(QStringLiteral("ACC-1")) << false;
    }

    void claimable() {
        QFETCH(std::optional<QString>, owner);
        QFETCH(bool, claimable);
        QCOMPARE(DevicePolicyScope::claimableBy(owner, QStringLiteral("acc-1")), claimable);
    }

    void ownerRoundTrip_data() { addAnswerTimingRows(); }
    void ownerRoundTrip() {
        QFETCH(AnswerTiming, timing);
        MemorySettingsStore settings;
        settings.timing = timing;
        QCOMPARE(DevicePolicyScope::readOwner(settings), std::nullopt);
        // Writing an empty owner must store an empty value and not remove the key, or the next
        // read would give nullopt and the data could no longer be claimed.
        QVERIFY(runTask(DevicePolicyScope::writeOwner(settings, QString())).succeeded());
        QCOMPARE(DevicePolicyScope::readOwner(settings), std::optional<QString>(QString()));
        QVERIFY(
            runTask(DevicePolicyScope::writeOwner(settings, QStringLiteral("acc-1"))).succeeded());
        // Reads the raw key, which pins the name under which the mark is kept between runs.
        QCOMPARE(settings.getString(QStringLiteral("policy_local_owner_v1")),
                 std::optional<QString>(QStringLiteral("acc-1")));

        settings.setFailWrites(true);
        QVERIFY(failureAs<StorageError>(
            runTask(DevicePolicyScope::writeOwner(settings, QStringLiteral("x")))));
    }

    void clearAllRemovesEveryKey() {
        // Spelled out instead of taken from dataKeys(), so that a key added, dropped or moved
        // there fails the comparison until this list is changed too.
        const QStringList keys{"policy_personal_rules_v1",
                               "split_mirrored_domains_v1",
                               "split_mirrored_ips_v1",
                               "split_mode",
                               "split_apps",
                               "split_excluded_ips",
                               "split_excluded_domains",
                               "policy_local_owner_v1"};
        QCOMPARE(DevicePolicyScope::dataKeys(), keys);
        MemorySettingsStore settings;
        for (const QString& key : keys) {
            settings.setString(key, QStringLiteral("v"));
        }
        // A key outside the list, which must survive the clearing.
        settings.setString(QStringLiteral("tavrik.account.server_url"), QStringLiteral("kept"));

        QVERIFY(runTask(DevicePolicyScope::clearAll(settings)).succeeded());
        for (const QString& key : keys) {
            QVERIFY2(!settings.contains(key), qPrintable(key));
        }
        // The mark goes with the data, so the owner reads as never stamped, not as nobody.
        QCOMPARE(DevicePolicyScope::readOwner(settings), std::nullopt);
        QVERIFY(settings.contains(QStringLiteral("tavrik.account.server_url")));
    }

    // The data goes from memory even when persisting fails, and the failure is reported.
    void clearAllReportsAFailedWrite_data() { addAnswerTimingRows(); }
    void clearAllReportsAFailedWrite() {
        QFETCH(AnswerTiming, timing);
        MemorySettingsStore settings;
        settings.timing = timing;
        settings.setString(QStringLiteral("split_apps"), QStringLiteral("a"));
        settings.setString(QStringLiteral("policy_local_owner_v1"), QStringLiteral("acc-1"));
        // Switched on only after the two values are in place, so that the failure hits the
        // clearing and not the seeding.
        settings.setFailWrites(true);
        QVERIFY(failureAs<StorageError>(runTask(DevicePolicyScope::clearAll(settings))));
        QVERIFY(!settings.contains(QStringLiteral("split_apps")));
        QVERIFY(!settings.contains(QStringLiteral("policy_local_owner_v1")));
    }
};

QTEST_GUILESS_MAIN(DevicePolicyScopeTest)
#include "tst_device_policy_scope.moc"
