/*
 * Tests how split tunnel rules move between the settings store, the provider's memory and the
 * engine. A test seeds the in-memory store by key, runs a load, a policy sync or a reset to its
 * end, then compares the rules, the stored values, the engine's call count and arguments, and the
 * number of change signals. The rule behind most cases is that the provider remembers which
 * entries came from the policy, so a sync can take those out again and leave the user's own
 * entries alone. The store has to be seeded before the load, since the provider works from what it
 * has loaded.
 */
#include "core/json_read.h"
#include "platform/storage_error.h"
#include "services/tunnel/split_tunnel_provider.h"
#include "support/answer_timing.h"
#include "support/answer_timing_rows.h"
#include "support/memory_settings_store.h"
#include "support/run_task.h"
#include "support/stand_in_engine.h"

#include <QSignalSpy>
#include <QTest>

using nlohmann::json;

namespace {

// The tests read and write the store by these raw keys, so a key renamed in the provider makes
// them fail instead of silently losing saved rules. The mode is stored as a string, the other five
// as string lists.
const QString kMode = QStringLiteral("split_mode");
const QString kApps = QStringLiteral("split_apps");
const QString kIps = QStringLiteral("split_excluded_ips");
const QString kDomains = QStringLiteral("split_excluded_domains");
const QString kMirroredDomains = QStringLiteral("split_mirrored_domains_v1");
const QString kMirroredIps = QStringLiteral("split_mirrored_ips_v1");

} // namespace

// Qt Test runs init() and cleanup() around each test function, and around each row when a function
// has a matching _data slot. Nothing carries over from one row to the next.
class SplitTunnelProviderTest : public QObject {
    Q_OBJECT

private slots:
    // The fixture has to exist first, because _fresh() resets the engine it holds.
    void init() {
        _engine = std::make_unique<EngineFixture>();
        _fresh();
    }
    // The spy and the provider go first, then the count is read while the fixture is still alive.
    // A result left outstanding fails the test that caused it.
    void cleanup() {
        _changes.reset();
        _provider.reset();
        QCOMPARE(engine().outstandingResults(), 0);
        _engine.reset();
    }

    void isDirectAllKnowsTwoModes_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("directAll");
        QTest::addRow("direct_all") << "direct_all" << true;
        QTest::addRow("include") << "include" << true;
        QTest::addRow("tunnel_all") << "tunnel_all" << false;
        QTest::addRow("exclude") << "exclude" << false;
        QTest::addRow("empty") << "" << false;
        // The comparison is exact, so a mode in other letter case counts as unknown, and unknown
        // modes are not direct.
        QTest::addRow("other case") << "Direct_All" << false;
    }
    void isDirectAllKnowsTwoModes() {
        QFETCH(QString, mode);
        QFETCH(bool, directAll);
        QCOMPARE(isDirectAll(mode), directAll);
    }

    void loadReadsTheSixKeys() {
        _settings->setString(kMode, QStringLiteral("direct_all"));
        _settings->setStringList(kApps, {"app.b", "app.a", "app.b"});
        _settings->setStringList(kIps, {"10.0.0.0/8", "10.0.0.0/8"});
        _settings->setStringList(kDomains, {"u.test", "p.test"});
        _settings->setStringList(kMirroredDomains, {"p.test", "p.test"});
        _settings->setStringList(kMirroredIps, {"10.0.0.0/8"});
        QVERIFY(runTask(_provider->loadRules()).succeeded());
        const SplitTunnelRules& rules = _provider->rules();
        QCOMPARE(rules.mode(), QStringLiteral("direct_all"));
        // Apps lose their duplicates on load and keep the order of first appearance: b, a, b
        // becomes b, a.
        QCOMPARE(rules.apps(), QStringList({"app.b", "app.a"}));
        // The lists keep their duplicates; the sets do not.
        QCOMPARE(rules.excludedIPs(), QStringList({"10.0.0.0/8", "10.0.0.0/8"}));
        QCOMPARE(rules.excludedDomains(), QStringList({"u.test", "p.test"}));
        QCOMPARE(_provider->mirroredDomains(), QStringList({"p.test"}));
        QCOMPARE(_provider->mirroredAddresses(), QStringList({"10.0.0.0/8"}));
        // Six keys are read but one signal is sent, and the engine is not called: loading alone
        // pushes nothing.
        QCOMPARE(_changes->count(), 1);
        QCOMPARE(engine().callCount("TavrikUpdateSplitTunnel"), 0);
    }

    // The mode is stored as a list and the domains as a string, both the wrong type, while the
    // other four keys are missing. Neither case is an error: the load succeeds, the mode falls
    // back to tunnel_all and the lists are empty.
    void loadTakesDefaultsForMissingOrIllTypedKeys() {
        _settings->setStringList(kMode, {"direct_all"});
        _settings->setString(kDomains, QStringLiteral("p.test"));
        QVERIFY(runTask(_provider->loadRules()).succeeded());
        QCOMPARE(_provider->rules().mode(), QStringLiteral("tunnel_all"));
        QVERIFY(_provider->rules().excludedDomains().isEmpty());
        QVERIFY(_provider->mirroredDomains().isEmpty());
        QCOMPARE(_changes->count(), 1);
    }

    // Each row: the list and the mirrored set before, what the policy asks for, and after.
    void syncReconcilesOnlyMirroredEntries_data() {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QStringList>("mirrored");
        QTest::addColumn<QStringList>("desired");
        QTest::addColumn<QStringList>("expectedList");
        QTest::addColumn<QStringList>("expectedMirrored");
        // True where the list itself changes. A change to the mirrored set alone stays in memory
        // and causes no write, signal or push.
        QTest::addColumn<bool>("saved");
        QTest::addRow("trimmed, empty skipped, once each")
            << QStringList() << QStringList() << QStringList{" p.test ", "", "p.test", "q.test"}
            << QStringList{"p.test", "q.test"} << QStringList{"p.test", "q.test"} << true;
        // Both entries are in the list, but only p.test is in the mirrored set. With nothing asked
        // for, p.test goes and u.test stays, as it belongs to the user.
        QTest::addRow("no longer asked for is removed")
            << QStringList{"u.test", "p.test"} << QStringList{"p.test"} << QStringList()
            << QStringList{"u.test"} << QStringList() << true;
        // The list is already right, so nothing is saved, yet x.test joins the mirrored set in
        // memory. From then on the policy owns the entry.
        QTest::addRow("present already: adopted, not duplicated")
            << QStringList{"x.test"} << QStringList() << QStringList{"x.test"}
            << QStringList{"x.test"} << QStringList{"x.test"} << false;
        // One mirrored entry removes one list entry: p, u, p becomes u, p. The second p.test may
        // be the user's own and is kept.
        QTest::addRow("only the first equal entry goes")
            << QStringList{"p.test", "u.test", "p.test"} << QStringList{"p.test"} << QStringList()
            << QStringList{"u.test", "p.test"} << QStringList() << true;
        QTest::addRow("mirrored but absent: nothing to remove")
            << QStringList{"u.test"} << QStringList{"gone.test"} << QStringList()
            << QStringList{"u.test"} << QStringList() << false;
        QTest::addRow("blank entries only")
            << QStringList{"u.test"} << QStringList() << QStringList{"  ", "\t"}
            << QStringList{"u.test"} << QStringList() << false;
    }
    void syncReconcilesOnlyMirroredEntries() {
        QFETCH(QStringList, list);
        QFETCH(QStringList, mirrored);
        QFETCH(QStringList, desired);
        QFETCH(QStringList, expectedList);
        QFETCH(QStringList, expectedMirrored);
        QFETCH(bool, saved);
        // The same rule for both lists: domains in the first pass, addresses in the second.
        for (const bool addresses : {false, true}) {
            // The second pass needs an empty store and an engine count of zero, or the first pass
            // would show up in its numbers.
            _fresh();
            _settings->setStringList(addresses ? kIps : kDomains, list);
            _settings->setStringList(addresses ? kMirroredIps : kMirroredDomains, mirrored);
            QVERIFY(runTask(_provider->loadRules()).succeeded());
            // Taken after the seeding and the load, so the difference below covers the sync alone.
            // Clearing the spy drops the load's signal for the same reason.
            const int writes = _settings->writeCount();
            _changes->clear();

            // The current mode is handed back unchanged, because a new mode is by itself a reason
            // to save and would hide what the lists do.
            const QString mode = _provider->rules().mode();
            QVERIFY(runTask(addresses ? _provider->syncFromPolicy({}, desired, mode)
                                      : _provider->syncFromPolicy(desired, {}, mode))
                        .succeeded());
            const SplitTunnelRules& rules = _provider->rules();
            QCOMPARE(addresses ? rules.excludedIPs() : rules.excludedDomains(), expectedList);
            QCOMPARE(addresses ? _provider->mirroredAddresses() : _provider->mirroredDomains(),
                     expectedMirrored);
            QCOMPARE(_changes->count(), saved ? 1 : 0);
            // A save writes all six keys, even when a single list has changed.
            QCOMPARE(_settings->writeCount() - writes, saved ? 6 : 0);
            QCOMPARE(engine().callCount("TavrikUpdateSplitTunnel"), saved ? 1 : 0);
            // Without a save the store still holds the old mirrored set, which may differ from the
            // one in memory. In the adopted row memory has x.test and the store has none, so
            // comparing them would fail.
            if (saved) {
                QCOMPARE(_settings->getStringList(addresses ? kIps : kDomains), expectedList);
                QCOMPARE(_settings->getStringList(addresses ? kMirroredIps : kMirroredDomains),
                         expectedMirrored);
            }
        }
    }

    // The first sync adopts the user's x.test without saving or pushing. The second no longer asks
    // for it, and the adoption kept in memory is enough to remove it, save the empty list and push
    // once.
    void anAdoptedEntryIsRemovedWhenNoLongerAsked() {
        _settings->setStringList(kDomains, {"x.test"});
        QVERIFY(runTask(_provider->loadRules()).succeeded());
        QVERIFY(runTask(_provider->syncFromPolicy({"x.test"}, {}, "tunnel_all")).succeeded());
        QCOMPARE(engine().callCount("TavrikUpdateSplitTunnel"), 0);
        QVERIFY(runTask(_provider->syncFromPolicy({}, {}, "tunnel_all")).succeeded());
        QVERIFY(_provider->rules().excludedDomains().isEmpty());
        QCOMPARE(_settings->getStringList(kDomains), QStringList());
        QCOMPARE(engine().callCount("TavrikUpdateSplitTunnel"), 1);
    }

    void aModeChangeAloneIsSavedAndPushedOnce_data() { addAnswerTimingRows(); }
    void aModeChangeAloneIsSavedAndPushedOnce() {
        QFETCH(AnswerTiming, timing);
        _settings->timing = timing;
        QVERIFY(runTask(_provider->syncFromPolicy({"p.test"}, {"10.1.0.0/16"}, "tunnel_all"))
                    .succeeded());
        QCOMPARE(engine().callCount("TavrikUpdateSplitTunnel"), 1);
        // The lists are the same as in the first sync, so the mode is the one difference, and it
        // brings the second push. The third sync repeats the second exactly and must add neither a
        // write nor a push.
        QVERIFY(runTask(_provider->syncFromPolicy({"p.test"}, {"10.1.0.0/16"}, "direct_all"))
                    .succeeded());
        QCOMPARE(engine().callCount("TavrikUpdateSplitTunnel"), 2);
        QCOMPARE(_settings->getString(kMode), QStringLiteral("direct_all"));
        QCOMPARE(_provider->rules().mode(), QStringLiteral("direct_all"));
        const int writes = _settings->writeCount();
        QVERIFY(runTask(_provider->syncFromPolicy({"p.test"}, {"10.1.0.0/16"}, "direct_all"))
                    .succeeded());
        QCOMPARE(engine().callCount("TavrikUpdateSplitTunnel"), 2);
        QCOMPARE(_settings->writeCount(), writes);
    }

    void saveHandsTheEngineAddressesFirst_data() { addAnswerTimingRows(); }
    void saveHandsTheEngineAddressesFirst() {
        QFETCH(AnswerTiming, timing);
        _settings->timing = timing;
        QVERIFY(
            runTask(_provider->syncFromPolicy({"p.test", "q.test"}, {"10.0.0.0/8"}, "tunnel_all"))
                .succeeded());
        // The engine gets two strings, each the text of a JSON array: addresses first, then
        // domains. syncFromPolicy takes them the other way round, so a swap would show here.
        const json expected = {R"(["10.0.0.0/8"])", R"(["p.test","q.test"])"};
        QVERIFY(engine().lastArguments("TavrikUpdateSplitTunnel") == expected);
        QCOMPARE(_settings->getString(kMode), QStringLiteral("tunnel_all"));
        QCOMPARE(_settings->getStringList(kApps), QStringList());
        QCOMPARE(_settings->getStringList(kIps), QStringList({"10.0.0.0/8"}));
        QCOMPARE(_settings->getStringList(kDomains), QStringList({"p.test", "q.test"}));
        QCOMPARE(_settings->getStringList(kMirroredDomains), QStringList({"p.test", "q.test"}));
        QCOMPARE(_settings->getStringList(kMirroredIps), QStringList({"10.0.0.0/8"}));
    }

    void aFailedWriteEndsTheSaveBeforeTheEngine_data() { addAnswerTimingRows(); }
    void aFailedWriteEndsTheSaveBeforeTheEngine() {
        QFETCH(AnswerTiming, timing);
        _settings->timing = timing;
        _settings->setFailWrites(true);
        const Outcome<void> outcome =
            runTask(_provider->syncFromPolicy({"p.test"}, {}, QStringLiteral("tunnel_all")));
        QVERIFY(outcome.error);
        QVERIFY_THROWS_EXCEPTION(StorageError, outcome.get());
        // The writes come before the push, so a failed write means the engine never hears of the
        // new rules. Memory was changed and the signal sent before that.
        QCOMPARE(engine().callCount("TavrikUpdateSplitTunnel"), 0);
        // The rules in memory keep the new state.
        QCOMPARE(_provider->rules().excludedDomains(), QStringList({"p.test"}));
        QCOMPARE(_changes->count(), 1);
    }

    // Starts from a mix of the user's own app and domain and the policy's entries. A reset removes
    // both kinds, unlike a sync, which spares what the user added.
    void resetEmptiesEverythingAndTheEngine() {
        _settings->setStringList(kApps, {"app.a"});
        _settings->setStringList(kDomains, {"u.test"});
        QVERIFY(runTask(_provider->loadRules()).succeeded());
        QVERIFY(runTask(_provider->syncFromPolicy({"p.test"}, {"10.0.0.0/8"}, "direct_all"))
                    .succeeded());
        _changes->clear();
        QVERIFY(runTask(_provider->resetForAccountChange()).succeeded());
        QCOMPARE(_settings->getString(kMode), QStringLiteral("tunnel_all"));
        for (const QString& key : {kApps, kIps, kDomains, kMirroredDomains, kMirroredIps}) {
            QCOMPARE(_settings->getStringList(key), QStringList());
        }
        // The engine is sent two empty arrays, so it drops the old exclusions and does not keep
        // them until the next sync.
        QVERIFY(engine().lastArguments("TavrikUpdateSplitTunnel") == json({"[]", "[]"}));
        QCOMPARE(_provider->rules().mode(), QStringLiteral("tunnel_all"));
        QVERIFY(_provider->rules().apps().isEmpty());
        QVERIFY(_provider->mirroredDomains().isEmpty());
        QCOMPARE(_changes->count(), 1);
    }

private:
    // A new provider on empty settings, and an engine with nothing counted.
    void _fresh() {
        // The spy and the provider are dropped before the store is replaced, because the provider
        // was built on the old store.
        _changes.reset();
        _provider.reset();
        engine().reset();
        _settings = std::make_unique<MemorySettingsStore>();
        _provider = std::make_unique<SplitTunnelProvider>(*_settings);
        _changes = std::make_unique<QSignalSpy>(_provider.get(), &SplitTunnelProvider::changed);
    }

    StandInEngine& engine() { return _engine->engine(); }

    // Members are destroyed in reverse order, so the spy and the provider go before the store and
    // the engine they use. Keep this order when adding members.
    std::unique_ptr<EngineFixture> _engine;
    std::unique_ptr<MemorySettingsStore> _settings;
    std::unique_ptr<SplitTunnelProvider> _provider;
    std::unique_ptr<QSignalSpy> _changes;
};

QTEST_GUILESS_MAIN(SplitTunnelProviderTest)
#include "tst_split_tunnel_provider.moc"
