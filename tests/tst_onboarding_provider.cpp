/*
 * Checks how OnboardingProvider turns stored settings into a list of pending steps and a completed
 * flag, and how it writes both back. The cases each start from an empty in-memory store, build a
 * provider over it and compare what it reports. A second provider over the same store plays the
 * part of a restart. The seen list and the flag are treated as separate values: either can be
 * stored, missing or malformed without changing how the other is read.
 */
#include "services/onboarding/onboarding_provider.h"
#include "support/memory_settings_store.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// The order counts: pendingFrom() is compared with this list element by element, not as a set.
const QStringList kAllSteps{"referral", "connect", "location", "routes", "account"};

} // namespace

class OnboardingProviderTest : public QObject {
    Q_OBJECT

private slots:
    void freshInstallationHasEveryStepPending() {
        MemorySettingsStore settings;
        OnboardingProvider onboarding(settings);
        QVERIFY(onboarding.loaded());
        QVERIFY(!onboarding.completed());
        QCOMPARE(onboarding.pendingFrom(), kAllSteps);
    }

    void storedState_data() {
        QTest::addColumn<QVariant>("seen");
        QTest::addColumn<QVariant>("completed");
        QTest::addColumn<QStringList>("pending");
        QTest::addColumn<bool>("completedAfter");

        // The flag alone marks no step as seen, so all five are still pending although completed()
        // is true.
        QTest::addRow("completed without a list")
            << QVariant() << QVariant(true) << kAllSteps << true;
        // Pending steps keep the order of kAllSteps whatever order the seen ones were stored in.
        QTest::addRow("some seen, not completed")
            << QVariant(QStringList{"routes", "referral"}) << QVariant()
            << QStringList{"connect", "location", "account"} << false;
        QTest::addRow("ids that are no step are ignored")
            << QVariant(QStringList{"old_step", "account"}) << QVariant(true)
            << QStringList{"referral", "connect", "location", "routes"} << true;
        // A value of another type reads as missing.
        QTest::addRow("list of another type")
            << QVariant(QStringLiteral("connect")) << QVariant(QStringLiteral("yes")) << kAllSteps
            << false;
    }
    void storedState() {
        QFETCH(QVariant, seen);
        QFETCH(QVariant, completed);
        QFETCH(QStringList, pending);
        QFETCH(bool, completedAfter);

        MemorySettingsStore settings;
        // The type held by the column picks the setter: a list is stored as a list, any other
        // valid value as a string, and an invalid one leaves the key absent. The last row thus
        // puts plain text under both keys.
        if (seen.typeId() == QMetaType::QStringList) {
            settings.setStringList(OnboardingProvider::kSeenStepsKey, seen.toStringList());
        } else if (seen.isValid()) {
            settings.setString(OnboardingProvider::kSeenStepsKey, seen.toString());
        }
        if (completed.typeId() == QMetaType::Bool) {
            settings.setBool(OnboardingProvider::kCompletedKey, completed.toBool());
        } else if (completed.isValid()) {
            settings.setString(OnboardingProvider::kCompletedKey, completed.toString());
        }

        OnboardingProvider onboarding(settings);
        QVERIFY(onboarding.loaded());
        QCOMPARE(onboarding.pendingFrom(), pending);
        QCOMPARE(onboarding.completed(), completedAfter);
    }

    void markSeenNotifiesThenStoresInOrderOfInsertion() {
        MemorySettingsStore settings;
        OnboardingProvider onboarding(settings);
        // "unset" would remain if the slot never ran, while "missing" shows that it ran before the
        // list was stored.
        QStringList storedWhenNotified{"unset"};
        connect(&onboarding, &OnboardingProvider::changed, this, [&] {
            storedWhenNotified = settings.getStringList(OnboardingProvider::kSeenStepsKey)
                                     .value_or(QStringList{"missing"});
        });

        onboarding.markSeen({"routes", "connect"});
        QCOMPARE(storedWhenNotified, QStringList{"missing"});
        QVERIFY(onboarding.completed());
        QCOMPARE(onboarding.pendingFrom(), (QStringList{"referral", "location", "account"}));

        // Two of these ids are already stored, so only "invented" is appended. It is kept although
        // it is no step, and the pending list stays the same.
        onboarding.markSeen({"connect", "invented", "routes"});
        QCOMPARE(settings.getStringList(OnboardingProvider::kSeenStepsKey),
                 (QStringList{"routes", "connect", "invented"}));
        QCOMPARE(settings.getBool(OnboardingProvider::kCompletedKey), true);
        QCOMPARE(onboarding.pendingFrom(), (QStringList{"referral", "location", "account"}));

        // A restart reads the same state back.
        OnboardingProvider restarted(settings);
        QCOMPARE(restarted.seenSteps(), (QStringList{"routes", "connect", "invented"}));
        QVERIFY(restarted.completed());
    }

    void replayMakesEveryStepDueAndKeepsCompleted() {
        MemorySettingsStore settings;
        {
            OnboardingProvider onboarding(settings);
            onboarding.markSeen(kAllSteps);
            QVERIFY(onboarding.pendingFrom().isEmpty());

            // Created after markSeen(), so the count of 1 belongs to replay() alone.
            QSignalSpy changed(&onboarding, &OnboardingProvider::changed);
            onboarding.replay();
            QCOMPARE(changed.count(), 1);
            QCOMPARE(onboarding.pendingFrom(), kAllSteps);
            QVERIFY(onboarding.completed());
            // The key is removed, not set to an empty list; the restarted provider then finds
            // nothing stored and reports every step as pending.
            QVERIFY(!settings.contains(OnboardingProvider::kSeenStepsKey));
        }
        OnboardingProvider restarted(settings);
        QCOMPARE(restarted.pendingFrom(), kAllSteps);
        QVERIFY(restarted.completed());
    }
};

QTEST_GUILESS_MAIN(OnboardingProviderTest)
#include "tst_onboarding_provider.moc"
