/*
 * Exercises ServerList against an in-memory settings store and a captured log, so that both its
 * state in memory and what it writes can be compared. Helper functions turn letters into
 * configurations and back, which lets a test state a whole list order as one short string. A
 * typical test fills the store, makes a list, calls load, changes the list and checks the result
 * on both sides.
 */
#include "core/json_read.h"
#include "services/tunnel/server_list.h"
#include "support/log_capture.h"
#include "support/memory_settings_store.h"

#include <QTest>

#include <limits>
#include <memory>

using namespace Qt::StringLiterals;
using nlohmann::json;

namespace {

// _make hands this tag to the list's log, and the tests put it in front of the lines they look
// for. If the two differed, the checks for absent lines would pass without testing anything.
const QString kTag = u"[tunnel_provider] "_s;

using Latencies = QMap<int, int>;

// "U", "A", ... stand for servers 127.0.0.1:9201, ...: letters keep the rows readable.
QString server(const QString& letter) {
    // The port carries the letter: "A" gives 9200 + 65 - 65 + 1 = 9201 and "U" gives 9221. The
    // first character is read unchecked, so the text must not be empty.
    return u"127.0.0.1:%1"_s.arg(9200 + letter.at(0).unicode() - 'A' + 1);
}

TunnelConfig config(const QString& serverText, const QString& sni = u"sni.test"_s) {
    TunnelConfig::Fields fields;
    fields.server = serverText;
    fields.sni = sni;
    return TunnelConfig(std::move(fields));
}

std::vector<TunnelConfig> configsOf(const QString& letters) {
    std::vector<TunnelConfig> configs;
    for (const QChar letter : letters) {
        configs.push_back(config(server(letter)));
    }
    return configs;
}

// The letters of the configurations, in list order.
QString lettersOf(const std::vector<TunnelConfig>& configs) {
    QString letters;
    for (const TunnelConfig& each : configs) {
        letters +=
            QChar(each.server().mid(each.server().lastIndexOf(':') + 1).toInt() - 9200 + 'A' - 1);
    }
    return letters;
}

// Reads the store instead of asking the ServerList, so a comparison shows what the next load would
// find. value() throws when saved_configs is absent, so call this where a list must have been
// stored.
QString storedLetters(const MemorySettingsStore& settings) {
    return lettersOf(TunnelConfig::listFromStored(
        json_read::parse(settings.getString(u"saved_configs"_s).value().toUtf8())));
}

// Writes the settings directly, without a ServerList, to set up what a load finds. saved_configs
// is a text that spells a JSON array, not an array value in the store. Without an activeIndex the
// index key is left unwritten.
void storeConfigs(MemorySettingsStore& settings, const std::vector<TunnelConfig>& configs,
                  std::optional<qint64> activeIndex = std::nullopt) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const TunnelConfig& each : configs) {
        list.push_back(each.toMap());
    }
    settings.setString(u"saved_configs"_s, QString::fromUtf8(json_read::toText(list)));
    if (activeIndex) {
        settings.setInt(u"active_config_index"_s, *activeIndex);
    }
}

// The one-server settings of an older version.
void storeOlderServer(MemorySettingsStore& settings) {
    settings.setString(u"server"_s, u"old.example:443"_s);
    settings.setString(u"sni"_s, u"cover.test"_s);
}

} // namespace

class ServerListTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function, and for a data-driven one before each row, so
    // no setting or log line carries over. The checks for absent keys and exact line counts depend
    // on that.
    void init() {
        _settings = std::make_unique<MemorySettingsStore>();
        _log = std::make_unique<LogCapture>();
    }
    void cleanup() {
        _log.reset();
        _settings.reset();
    }

    // --- Load ----------------------------------------------------------------------------------

    void theActiveIndexIsCheckedAgainstTheList_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<int>("expected");
        // The lowest qint64 marks a row that stores no index at all. -1 cannot serve as the
        // marker, because it is a stored value with its own meaning: no server chosen.
        const qint64 missing = std::numeric_limits<qint64>::min();
        QTest::addRow("missing, two servers") << 2 << missing << 0;
        // A missing index or one past the end falls back to the first server. "2 of two" tests the
        // edge, since the last valid index there is 1. With no servers there is nothing to fall
        // back to, and the result is -1.
        QTest::addRow("5 of two") << 2 << qint64(5) << 0;
        QTest::addRow("2 of two") << 2 << qint64(2) << 0;
        QTest::addRow("1 of two") << 2 << qint64(1) << 1;
        QTest::addRow("missing, no servers") << 0 << missing << -1;
        QTest::addRow("3, no servers") << 0 << qint64(3) << -1;
        QTest::addRow("none chosen") << 2 << qint64(-1) << -1;
    }
    void theActiveIndexIsCheckedAgainstTheList() {
        QFETCH(int, count);
        QFETCH(qint64, stored);
        QFETCH(int, expected);
        storeConfigs(*_settings, configsOf(u"AB"_s.left(count)),
                     stored == std::numeric_limits<qint64>::min() ? std::nullopt
                                                                  : std::optional(stored));
        ServerList list = _make();
        list.load();
        QCOMPARE(list.activeIndex(), expected);
        QCOMPARE(list.activeConfig().has_value(), expected >= 0);
    }

    void theOlderSettingsAreMigratedOnce() {
        _settings->setString(u"server"_s, u"old.example:443"_s);
        _settings->setString(u"sni"_s, u"cover.test"_s);
        _settings->setString(u"user_id"_s, u"u-1"_s);
        _settings->setString(u"psk"_s, u"k"_s);
        _settings->setString(u"traffic_profile"_s, u"video"_s);
        _settings->setInt(u"rotation_threshold_kb"_s, 128);
        ServerList list = _make();
        list.load();
        QCOMPARE(list.configs().size(), size_t(1));
        QCOMPARE(list.activeIndex(), 0);
        const TunnelConfig migrated = list.configs().front();
        QCOMPARE(migrated.server(), u"old.example:443"_s);
        // Neither listen nor transport was stored above, so the load has to fill in both values.
        // The fingerprint further down likewise equals the field default.
        QCOMPARE(migrated.listen(), u"127.0.0.1:1080"_s);
        QCOMPARE(migrated.transport(), u"tls"_s);
        QCOMPARE(migrated.sni(), u"cover.test"_s);
        QCOMPARE(migrated.userId(), u"u-1"_s);
        QCOMPARE(migrated.psk(), u"k"_s);
        QCOMPARE(migrated.trafficProfile(), u"video"_s);
        QCOMPARE(migrated.rotationThresholdKb(), 128);
        QCOMPARE(migrated.fingerprint(), TunnelConfig::Fields().fingerprint);
        QCOMPARE(_settings->getInt(u"active_config_index"_s), qint64(0));
        const std::vector<TunnelConfig> stored = TunnelConfig::listFromStored(
            json_read::parse(_settings->getString(u"saved_configs"_s)->toUtf8()));
        QCOMPARE(stored.size(), size_t(1));
        QCOMPARE(stored[0].listen(), u"127.0.0.1:1080"_s);
        // The older keys stay in place.
        QVERIFY(_settings->contains(u"server"_s));

        // The next start reads the list back and does not migrate again.
        _settings->setString(u"server"_s, u"newer.example:443"_s);
        ServerList next = _make();
        next.load();
        QCOMPARE(next.configs().size(), size_t(1));
        QCOMPARE(next.configs().front().server(), u"old.example:443"_s);
    }

    void aStoredListenSurvivesTheMigration() {
        _settings->setString(u"server"_s, u"old.example:443"_s);
        _settings->setString(u"listen"_s, u"127.0.0.1:2080"_s);
        ServerList list = _make();
        list.load();
        QCOMPARE(list.configs().front().listen(), u"127.0.0.1:2080"_s);
        QCOMPARE(list.configs().front().sni(), TunnelConfig::Fields().sni);
    }

    void anEmptyOlderServerIsNotMigrated() {
        _settings->setString(u"server"_s, QString());
        ServerList list = _make();
        list.load();
        QVERIFY(list.configs().empty());
        // The key must stay absent: a stored list, even an empty one, would keep later loads from
        // migrating a server entered afterwards.
        QVERIFY(!_settings->contains(u"saved_configs"_s));
    }

    void aStoredListIsNeverReplacedByTheOlderServer_data() {
        QTest::addColumn<QString>("saved");
        // False: the store holds the JSON value that `saved` spells, not a text.
        QTest::addColumn<bool>("asText");
        QTest::addColumn<bool>("readable");
        QTest::addRow("not JSON") << "[{\"server\":" << true << false;
        QTest::addRow("not a list") << R"({"server":"127.0.0.1:9201"})" << true << false;
        // One bad element makes the whole list unreadable; the valid first server is not salvaged.
        QTest::addRow("ill-typed element")
            << R"([{"server":"127.0.0.1:9201"},{"server":5}])" << true << false;
        QTest::addRow("element not an object") << R"(["127.0.0.1:9201"])" << true << false;
        QTest::addRow("empty text") << "" << true << false;
        QTest::addRow("a list, not a text") << R"([{"server":"127.0.0.1:9201"}])" << false << false;
        QTest::addRow("an empty list") << "[]" << true << true;
    }
    void aStoredListIsNeverReplacedByTheOlderServer() {
        QFETCH(QString, saved);
        QFETCH(bool, asText);
        QFETCH(bool, readable);
        if (asText) {
            _settings->setString(u"saved_configs"_s, saved);
        } else {
            // setString would store a text, so the store is built from JSON to put a real array
            // under the key. This has to happen before _make, because a list keeps working on the
            // store it was given.
            _settings = std::make_unique<MemorySettingsStore>(
                json{{"saved_configs", json::parse(saved.toStdString())}});
        }
        // The older server is present in every row, so a load that fell back to the migration
        // would show one configuration instead of none.
        storeOlderServer(*_settings);
        ServerList list = _make();
        list.load();
        QVERIFY(list.configs().empty());
        QCOMPARE(list.activeIndex(), -1);
        QVERIFY(!_settings->contains(u"active_config_index"_s));
        QCOMPARE(_log->startingWith(kTag + "saved_configs could not be read, starting with no "
                                           "servers: ")
                     .size(),
                 readable ? 0 : 1);
        // An unreadable text is copied aside, and the list itself is left as it was.
        const bool kept = !readable && asText;
        // The five rows with unreadable text expect a copy. The array row has no text to copy and
        // the empty list is readable, so these two expect neither the copy nor its log line.
        QCOMPARE(_settings->getString(ServerList::kBrokenSavedConfigsKey),
                 kept ? std::optional(saved) : std::nullopt);
        QCOMPARE(
            _log->contains(kTag + "the unreadable saved_configs is kept as saved_configs.broken"),
            kept);
        if (asText) {
            QCOMPARE(_settings->getString(u"saved_configs"_s), std::optional(saved));
        }
        // The first list stored afterwards replaces it; the copy stays.
        list.addConfig(config(server("A")));
        QCOMPARE(storedLetters(*_settings), u"A"_s);
        QCOMPARE(_settings->getString(ServerList::kBrokenSavedConfigsKey),
                 kept ? std::optional(saved) : std::nullopt);
    }

    void favouritesComeFirstAndTheActiveOneFollows() {
        storeConfigs(*_settings, configsOf(u"ABCD"_s), 1);
        _settings->setStringList(u"favorite_configs"_s, {server("C"), server("A")});
        ServerList list = _make();
        list.load();
        // The load keeps the stored order; the sort is the caller's step.
        QCOMPARE(lettersOf(list.configs()), u"ABCD"_s);
        list.setLatency(1, 20);
        list.setLatency(2, 30);
        // The favourites are stored as C, A, yet the result starts with A, C: they move forward as
        // a group and keep their order in the list, as do the others, B and D.
        list.sortByFavorites();
        QCOMPARE(lettersOf(list.configs()), u"ACBD"_s);
        QCOMPARE(list.activeConfig()->server(), server("B"));
        QCOMPARE(list.activeIndex(), 2);
        // Latencies are held by index, so the sort has to move them along: B's 20 goes from 1 to 2
        // and C's 30 from 2 to 1. The extra parentheses keep the commas in the map from splitting
        // the macro's arguments.
        QCOMPARE(list.latencies(), (QMap<int, int>{{1, 30}, {2, 20}}));
        // The sort itself is not stored.
        QCOMPARE(_settings->getInt(u"active_config_index"_s), qint64(1));
        // Stored index 1 and stored order ABCD still name B together. Writing just one of the two
        // would make the next load activate C.
        QCOMPARE(storedLetters(*_settings), u"ABCD"_s);
    }

    // --- Managed configurations ----------------------------------------------------------------

    void aManagedUpdateKeepsTheUsersOwnAndTheActiveServer_data() {
        QTest::addColumn<QString>("active");
        QTest::addColumn<int>("expectedIndex");
        // The list goes from UCA to UAB. An active A moves from index 2 to 1, an active U stays at
        // 0, and when the active C is dropped, the first server of the new list takes over.
        QTest::addRow("A active") << "A" << 1;
        QTest::addRow("C active, gone") << "C" << 0;
        QTest::addRow("U active") << "U" << 0;
    }
    void aManagedUpdateKeepsTheUsersOwnAndTheActiveServer() {
        QFETCH(QString, active);
        QFETCH(int, expectedIndex);
        storeConfigs(*_settings, configsOf(u"UCA"_s), u"UCA"_s.indexOf(active));
        _settings->setStringList(u"managed_config_keys"_s, {server("C"), server("A")});
        ServerList list = _make();
        list.load();
        list.setLatency(0, 30);
        list.setLatency(1, 40);
        list.setLatency(2, 50);

        // The update replaces the managed servers and leaves U alone. C is missing from it and
        // goes, and B is new. A is matched by its address although its sni differs, so it takes
        // the new sni but keeps its latency and, if active, stays active.
        list.syncManagedConfigs({config(server("A"), u"new.sni"_s), config(server("B"))});
        QCOMPARE(lettersOf(list.configs()), u"UAB"_s);
        QCOMPARE(list.configs()[1].sni(), u"new.sni"_s);
        QCOMPARE(list.activeIndex(), expectedIndex);
        // Each latency follows its server: U's and A's stay, C's is gone, B has none yet.
        QCOMPARE(list.latencies(), (QMap<int, int>{{0, 30}, {1, 50}}));
        QCOMPARE(_settings->getStringList(u"managed_config_keys"_s),
                 QStringList({server("A"), server("B")}));
        QCOMPARE(storedLetters(*_settings), u"UAB"_s);
        QCOMPARE(_settings->getInt(u"active_config_index"_s), qint64(expectedIndex));
        QVERIFY(list.isManaged(server("B")));
        QVERIFY(!list.isManaged(server("C")));
        QVERIFY(!list.isManaged(server("U")));
    }

    void anEmptyManagedUpdateLeavesOnlyTheUsersOwn() {
        storeConfigs(*_settings, configsOf(u"CUA"_s), 2);
        _settings->setStringList(u"managed_config_keys"_s, {server("C"), server("A")});
        ServerList list = _make();
        list.load();
        list.syncManagedConfigs({});
        QCOMPARE(lettersOf(list.configs()), u"U"_s);
        QCOMPARE(list.activeIndex(), 0);
        QCOMPARE(_settings->getStringList(u"managed_config_keys"_s), QStringList());
        list.resetAccountState();
        // With no server left at all, the same empty update must give -1; an index of 0 would
        // point past the end of the list.
        list.syncManagedConfigs({});
        QCOMPARE(list.activeIndex(), -1);
    }

    void aFirstManagedUpdateActivatesItsFirstServerAndFavouritesLead() {
        _settings->setStringList(u"favorite_configs"_s, {server("B")});
        ServerList list = _make();
        list.load();
        // Unlike load, a managed update applies the favourites itself: it is given AB, and B leads
        // without a call to sortByFavorites.
        list.syncManagedConfigs(configsOf(u"AB"_s));
        QCOMPARE(lettersOf(list.configs()), u"BA"_s);
        // No server was active: the first of the update becomes active, and stays so through
        // the sort.
        QCOMPARE(list.activeIndex(), 1);
        QCOMPARE(list.activeConfig()->server(), server("A"));
        list.selectConfig(0);
        list.syncManagedConfigs(configsOf(u"ABC"_s));
        QCOMPARE(lettersOf(list.configs()), u"BAC"_s);
        QCOMPARE(list.activeConfig()->server(), server("B"));
    }

    // --- Latencies -----------------------------------------------------------------------------

    void theAutomaticChoiceIsTheLowestLatency_data() {
        QTest::addColumn<Latencies>("latencies");
        QTest::addColumn<int>("expected");
        // Indices 1 and 2 both have 80, and the earlier one is chosen. In the next row 0 beats 50
        // while -1 is passed over, so a failure does not count as the fastest.
        QTest::addRow("lower index wins a tie") << Latencies{{0, 120}, {1, 80}, {2, 80}} << 1;
        QTest::addRow("zero counts, failures do not") << Latencies{{0, -1}, {1, 0}, {2, 50}} << 1;
        QTest::addRow("an unmeasured index is skipped") << Latencies{{2, 70}} << 2;
        QTest::addRow("nothing measured") << Latencies{{0, -1}, {1, -1}, {2, -1}} << -1;
        QTest::addRow("no latencies") << Latencies{} << -1;
    }
    void theAutomaticChoiceIsTheLowestLatency() {
        // The alias is needed because QFETCH is a macro: the comma in QMap<int, int> would split
        // the type into two arguments.
        QFETCH(Latencies, latencies);
        QFETCH(int, expected);
        storeConfigs(*_settings, configsOf(u"ABC"_s));
        ServerList list = _make();
        list.load();
        for (auto it = latencies.constBegin(); it != latencies.constEnd(); ++it) {
            list.setLatency(it.key(), it.value());
        }
        QCOMPARE(list.autoPickIndex(), expected);
    }

    void aFailedProbeKeepsAUsefulLastValue_data() {
        QTest::addColumn<std::optional<int>>("previous");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("kept");
        // A positive latency survives a failed probe, while 0, -2 and a missing entry become -1. A
        // previous -1 counts as kept, since the value does not change.
        QTest::addRow("85 ms kept") << std::optional(85) << 85 << true;
        QTest::addRow("1 ms kept") << std::optional(1) << 1 << true;
        QTest::addRow("0 ms is not kept") << std::optional(0) << -1 << false;
        QTest::addRow("a failure is kept") << std::optional(-1) << -1 << true;
        QTest::addRow("another negative value is not kept") << std::optional(-2) << -1 << false;
        QTest::addRow("never measured") << std::optional<int>() << -1 << false;
    }
    void aFailedProbeKeepsAUsefulLastValue() {
        QFETCH(std::optional<int>, previous);
        QFETCH(int, expected);
        QFETCH(bool, kept);
        storeConfigs(*_settings, configsOf(u"AB"_s));
        ServerList list = _make();
        list.load();
        list.setLatency(0, 40);
        // In the "never measured" row index 1 has no entry until recordFailedProbe adds one with
        // -1.
        if (previous) {
            list.setLatency(1, *previous);
        }
        QCOMPARE(list.recordFailedProbe(1), kept);
        QCOMPARE(list.latencies(), (QMap<int, int>{{0, 40}, {1, expected}}));
        // The probe round writes one line for all its servers; a server's failure writes none.
        QCOMPARE(_log->startingWith(kTag + "probe "), QStringList());
    }

    void aProbeResultBelongsToTheServerItMeasured_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("probedIndex");
        QTest::addColumn<QString>("probed");
        QTest::addColumn<int>("expected");
        // The first column is the list at the time of the lookup, and probedIndex is the position
        // noted for the probe. That position alone is not enough: in the third row index 1 now
        // holds C, so B's result must be dropped with -1. In the second, B is found again at 0.
        QTest::addRow("unmoved") << "AB" << 1 << "B" << 1;
        QTest::addRow("moved up") << "B" << 1 << "B" << 0;
        QTest::addRow("another server took its place") << "AC" << 1 << "B" << -1;
        QTest::addRow("past the end, gone") << "A" << 3 << "B" << -1;
    }
    void aProbeResultBelongsToTheServerItMeasured() {
        QFETCH(QString, before);
        QFETCH(int, probedIndex);
        QFETCH(QString, probed);
        QFETCH(int, expected);
        storeConfigs(*_settings, configsOf(before));
        ServerList list = _make();
        list.load();
        QCOMPARE(list.indexOfProbed(probedIndex, server(probed)), expected);
    }

    // --- Edits and storage ---------------------------------------------------------------------

    void editsStoreAndSayWhetherTheyChangedAnything() {
        ServerList list = _make();
        list.load();
        list.addConfig(config(server("A")));
        // The first server added to an empty list becomes active and its index is stored at once;
        // adding another leaves the choice alone.
        QCOMPARE(list.activeIndex(), 0);
        QCOMPARE(storedLetters(*_settings), u"A"_s);
        QCOMPARE(_settings->getInt(u"active_config_index"_s), qint64(0));
        list.addConfig(config(server("B")));
        QCOMPARE(list.activeIndex(), 0);
        QCOMPARE(storedLetters(*_settings), u"AB"_s);

        // The first and the last index are inside; one past each side is not.
        QVERIFY(list.selectConfig(1));
        QCOMPARE(_settings->getInt(u"active_config_index"_s), qint64(1));
        QVERIFY(list.selectConfig(0));
        QVERIFY(!list.selectConfig(2));
        QVERIFY(!list.selectConfig(-1));
        QCOMPARE(list.activeIndex(), 0);
        QCOMPARE(_settings->getInt(u"active_config_index"_s), qint64(0));

        // A pin is a bare address that need not belong to a listed server. The return value says
        // whether anything changed, so repeating the same pin or clearing twice gives false.
        QVERIFY(list.pinServer(u"anywhere.example:443"_s));
        QVERIFY(!list.pinServer(u"anywhere.example:443"_s));
        QCOMPARE(list.pinnedServer(), std::optional(u"anywhere.example:443"_s));
        QCOMPARE(_settings->getString(u"pinned_server"_s),
                 std::optional(u"anywhere.example:443"_s));
        QVERIFY(list.clearServerPin());
        QVERIFY(!list.clearServerPin());
        QVERIFY(!list.pinnedServer());
        QVERIFY(!_settings->contains(u"pinned_server"_s));
    }

    void signOutForgetsTheServersButKeepsThePin() {
        storeConfigs(*_settings, configsOf(u"UA"_s), 1);
        _settings->setStringList(u"managed_config_keys"_s, {server("A")});
        _settings->setStringList(u"favorite_configs"_s, {server("A")});
        _settings->setString(u"pinned_server"_s, server("A"));
        ServerList list = _make();
        list.load();
        list.setLatency(0, 30);
        list.setLatency(1, 20);
        list.resetAccountState();
        QVERIFY(list.configs().empty());
        QCOMPARE(list.activeIndex(), -1);
        QVERIFY(list.latencies().isEmpty());
        QVERIFY(!list.isManaged(server("A")));
        for (const char* key :
             {"saved_configs", "active_config_index", "favorite_configs", "managed_config_keys"}) {
            QVERIFY2(!_settings->contains(QString::fromLatin1(key)), key);
        }
        // The pin outlives the reset in the store and in memory, even though the server it names
        // is no longer listed.
        QCOMPARE(_settings->getString(u"pinned_server"_s), std::optional(server("A")));
        QCOMPARE(list.pinnedServer(), std::optional(server("A")));
        // The favourites are forgotten too: a server added later is not sorted forward.
        list.addConfig(config(server("U")));
        list.addConfig(config(server("A")));
        list.sortByFavorites();
        QCOMPARE(lettersOf(list.configs()), u"UA"_s);
    }

    void aFailedWriteIsLoggedAndTheValueKept() {
        ServerList list = _make();
        list.load();
        list.addConfig(config(server("A")));
        list.addConfig(config(server("B")));
        list.pinServer(server("A"));
        // Writes fail only from here on, so the setup above is stored normally and adds no failure
        // lines to the log.
        _settings->setFailWrites(true);
        // The result reports the change in memory, not that it reached the store.
        QVERIFY(list.selectConfig(1));
        QVERIFY(list.clearServerPin());
        QCOMPARE(list.activeIndex(), 1);
        QVERIFY(!list.pinnedServer());
        // Each failed call gives one line, in call order. Clearing the pin deletes a key, so it is
        // logged as a remove and not as a write.
        QCOMPARE(_log->startingWith(kTag + "settings store: "),
                 QStringList({kTag + "settings store: write active_config_index failed",
                              kTag + "settings store: remove pinned_server failed"}));
    }

private:
    // Each call makes a new list over the same store, so a second call within one test acts as a
    // restart of the program. The store must exist before the call and outlive the list.
    ServerList _make() { return ServerList(*_settings, TaggedLog(kTag)); }

    std::unique_ptr<MemorySettingsStore> _settings;
    std::unique_ptr<LogCapture> _log;
};

QTEST_GUILESS_MAIN(ServerListTest)
#include "tst_server_list.moc"
