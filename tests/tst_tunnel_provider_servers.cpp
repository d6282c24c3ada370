/*
 * Checks how a tunnel provider loads stored settings, merges managed server lists, measures
 * latencies, decides on auto-connect and saves edits, with a scripted engine and an in-memory
 * settings store in place of real ones. A typical test builds a fixture with _make(), fills the
 * store, calls load(), acts on the provider, then compares its getters with the stored keys, the
 * calls the engine recorded and the captured log. The order matters: the load sees what was stored
 * before it, and a probe reply has to be set before the probe that should get it. Servers are
 * written as letters, and the helpers at the top convert both ways, so list order can be compared
 * as a short string.
 */
#include "core/json_read.h"
#include "services/engine/tavrik_ffi.h"
#include "services/tunnel/tunnel_provider.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "support/tunnel_fixture.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using nlohmann::json;

// Lets the enum be used as a column type by addColumn and QFETCH, which carry values through Qt's
// meta-type system. The macro specialises a Qt template, so it stands at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(AutoConnectDecision)

namespace {

// Log checks match on this prefix, so lines written by other sources do not count.
const QString kTag = QStringLiteral("[tunnel_provider] ");

// "U", "A", ... stand for servers 127.0.0.1:9201, ...: letters keep the rows readable.
QString server(const QString& letter) {
    // Adds the letter's place in the alphabet to 9200: "A" gives port 9201, "C" 9203 and "U" 9200
    // + 85 - 65 + 1 = 9221. The string must not be empty, and characters after the first are
    // ignored.
    return QStringLiteral("127.0.0.1:%1").arg(9200 + letter.at(0).unicode() - 'A' + 1);
}

// The order of the letters becomes the list order, so a letter's position in the string is also
// its configuration's index: in "UCA", A has index 2.
std::vector<TunnelConfig> configsOf(const QString& letters) {
    std::vector<TunnelConfig> configs;
    for (const QChar letter : letters) {
        configs.push_back(TunnelFixture::config(server(letter)));
    }
    return configs;
}

// The letters of the configurations, in list order.
QString lettersOf(const std::vector<TunnelConfig>& configs) {
    QString letters;
    for (const TunnelConfig& config : configs) {
        // The inverse of server(): the number after the last colon goes back to a letter, so 9203
        // gives 3 + 65 - 1 = 67, which is 'C'. An address that server() did not build would give a
        // meaningless character.
        letters += QChar(config.server().mid(config.server().lastIndexOf(':') + 1).toInt() - 9200 +
                         'A' - 1);
    }
    return letters;
}

// Reads the list back from the saved text instead of asking the provider, so a match proves that
// the change was written. The key has to exist, since value() throws on an empty optional.
QString storedLetters(const MemorySettingsStore& settings) {
    return lettersOf(TunnelConfig::listFromStored(
        json_read::parse(settings.getString(QStringLiteral("saved_configs")).value().toUtf8())));
}

// A negative latency gives a refusal with error text, and the reply then says -1 whatever negative
// number was passed. Zero and above give a plain measurement: 33 becomes {"latency_ms":33}.
QByteArray latencyReply(int latency) {
    return latency < 0 ? QByteArray(R"({"latency_ms":-1,"error":"refused"})")
                       : QByteArray(R"({"latency_ms":)") + QByteArray::number(latency) + '}';
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data supplies the rows for the slot
// of the same name, and init() and cleanup() run around every row, so no state passes from one row
// to the next.
class TunnelProviderServersTest : public QObject {
    Q_OBJECT

private slots:
    // The capture starts before a test calls _make(), so lines written while the fixture is built
    // and loaded are caught too.
    void init() { _log = std::make_unique<LogCapture>(); }
    // Also runs when a test stopped at a failed check, possibly before it made a fixture, hence
    // the null test. The engine is drained while the fixture that owns it still exists.
    void cleanup() {
        const int outstanding = _fixture ? _fixture->drainEngine() : 0;
        _fixture.reset();
        _log.reset();
        // Compared last because a failed QCOMPARE returns at once: placed earlier, it would skip
        // the resets and leave the old fixture to the next row.
        QCOMPARE(outstanding, 0);
    }

    // --- Load ----------------------------------------------------------------------------------

    void loadTakesDefaultsFromAnEmptyStore() {
        TunnelFixture& f = _make();
        TunnelProvider& p = f.provider();
        // False before the load and true after it, so the later check shows that the load itself
        // applies the default.
        QVERIFY(!p.desktopVpnEnabled());
        f.load();
        QVERIFY(p.desktopVpnEnabled());
        QVERIFY(!p.killSwitch());
        QVERIFY(!p.systemKillSwitch());
        QVERIFY(p.disableIpv6());
        QCOMPARE(p.dnsUpstream(), QStringLiteral("1.1.1.1:53"));
        QCOMPARE(p.tlsFingerprintOverride(), QString());
        QVERIFY(!p.autoConnect());
        QVERIFY(!p.autostart());
        QVERIFY(!p.pinnedServer());
        QVERIFY(p.configs().empty());
        QCOMPARE(p.activeIndex(), -1);
        QVERIFY(!p.activeConfig());
        QVERIFY(_log->contains(
            kTag + "auto-connect: armed=false (setting=false, configs=0, active=false)"));
        // Nothing was stored by the load.
        QVERIFY(f.settings.keys().isEmpty());
    }

    // The stored switches, upstream and fingerprint all differ from the defaults that the test
    // above expects, and the active index is 1 instead of 0. A key that the load overlooked would
    // therefore show up as a default value.
    void loadReadsEveryStoredSetting() {
        TunnelFixture& f = _make();
        f.storeConfigs(configsOf("AB"), 1);
        f.settings.setBool(QStringLiteral("desktop_vpn"), false);
        f.settings.setBool(QStringLiteral("kill_switch"), true);
        f.settings.setBool(QStringLiteral("system_kill_switch"), true);
        f.settings.setBool(QStringLiteral("disable_ipv6"), false);
        f.settings.setString(QStringLiteral("dns_upstream"), QStringLiteral("8.8.8.8:53"));
        f.settings.setString(QStringLiteral("tls_fingerprint_override"), QStringLiteral("safari"));
        f.settings.setBool(QStringLiteral("auto_connect"), true);
        f.settings.setString(QStringLiteral("pinned_server"), server("B"));
        // Managed servers are remembered by full address, port included. With A alone in the list,
        // B counts as the user's own.
        f.settings.setStringList(QStringLiteral("managed_config_keys"), {server("A")});
        f.load();
        TunnelProvider& p = f.provider();
        QVERIFY(!p.desktopVpnEnabled());
        QVERIFY(p.killSwitch());
        QVERIFY(p.systemKillSwitch());
        QVERIFY(!p.disableIpv6());
        QCOMPARE(p.dnsUpstream(), QStringLiteral("8.8.8.8:53"));
        QCOMPARE(p.tlsFingerprintOverride(), QStringLiteral("safari"));
        QVERIFY(p.autoConnect());
        QCOMPARE(p.pinnedServer(), std::optional(server("B")));
        QCOMPARE(lettersOf(p.configs()), QStringLiteral("AB"));
        QCOMPARE(p.activeIndex(), 1);
        QCOMPARE(p.activeConfig()->server(), server("B"));
        QVERIFY(p.isManaged(server("A")));
        QVERIFY(!p.isManaged(server("B")));
        QVERIFY(_log->contains(kTag +
                               "auto-connect: armed=true (setting=true, configs=2, active=true)"));
        // The engine was asked for its view once.
        QCOMPARE(f.engine().callCount("TavrikGetConnectionState"), 1);
    }

    // In both rows the stored value and the engine's answer disagree, so the result shows which of
    // the two won.
    void autostartTakesTheEnginesAnswer_data() {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QByteArray>("engine");
        QTest::addColumn<bool>("expected");
        QTest::addRow("stored on, not installed") << true << QByteArray("0") << false;
        QTest::addRow("stored off, installed") << false << QByteArray("1") << true;
    }
    void autostartTakesTheEnginesAnswer() {
        QFETCH(bool, stored);
        QFETCH(QByteArray, engine);
        QFETCH(bool, expected);
        TunnelFixture& f = _make();
        f.settings.setBool(QStringLiteral("autostart"), stored);
        f.engine().queueResult("TavrikIsAutostartInstalled", engine);
        f.load();
        // Polled, because the engine's answer may reach the provider after load() has returned.
        QTRY_COMPARE_WITH_TIMEOUT(f.provider().autostart(), expected, 2000);
        // The answer is not stored.
        QCOMPARE(f.settings.getBool(QStringLiteral("autostart")), std::optional(stored));
    }

    void theUpstreamOfOlderConfigurationsIsAdopted_data() {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<qint64>("activeIndex");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("stored");
        QTest::addRow("own upstream") << "9.9.9.9:53" << qint64(1) << "9.9.9.9:53" << true;
        QTest::addRow("the default") << "1.1.1.1:53" << qint64(1) << "1.1.1.1:53" << false;
        QTest::addRow("empty") << "" << qint64(1) << "1.1.1.1:53" << false;
        QTest::addRow("none active: the first")
            << "9.9.9.9:53" << qint64(-1) << "1.1.1.1:53" << false;
    }
    void theUpstreamOfOlderConfigurationsIsAdopted() {
        QFETCH(QString, configured);
        QFETCH(qint64, activeIndex);
        QFETCH(QString, expected);
        QFETCH(bool, stored);
        TunnelFixture& f = _make();
        // The upstream sits on the second configuration only: with none active the first
        // configuration's (the default) is looked at.
        TunnelConfig::Fields second = TunnelFixture::config(server("B")).fields();
        second.dnsUpstream = configured;
        f.storeConfigs({TunnelFixture::config(server("A")), TunnelConfig(second)}, activeIndex);
        f.load();
        QCOMPARE(f.provider().dnsUpstream(), expected);
        // nullopt stands for an absent key. Comparing the provider's value alone would not show
        // whether the default had been written to the store.
        QCOMPARE(f.settings.getString(QStringLiteral("dns_upstream")),
                 stored ? std::optional(expected) : std::nullopt);
    }

    void aSetUpstreamIsNotReplacedByTheConfiguration() {
        TunnelFixture& f = _make();
        TunnelConfig::Fields fields = TunnelFixture::config(server("A")).fields();
        fields.dnsUpstream = QStringLiteral("9.9.9.9:53");
        f.storeConfigs({TunnelConfig(fields)});
        f.settings.setString(QStringLiteral("dns_upstream"), QStringLiteral("1.1.1.1:53"));
        f.load();
        QCOMPARE(f.provider().dnsUpstream(), QStringLiteral("1.1.1.1:53"));
    }

    void anUnreadableListDoesNotStopTheLoad_data() {
        QTest::addColumn<QString>("saved");
        QTest::addRow("not JSON") << "[{\"server\":";
        QTest::addRow("not a list") << R"({"server":"127.0.0.1:9201"})";
        // The first element is valid by itself, yet the test expects an empty list: one bad
        // element makes the whole list unreadable instead of leaving a shortened one.
        QTest::addRow("ill-typed element") << R"([{"server":"127.0.0.1:9201"},{"server":5}])";
        QTest::addRow("element not an object") << R"(["127.0.0.1:9201"])";
    }
    void anUnreadableListDoesNotStopTheLoad() {
        QFETCH(QString, saved);
        TunnelFixture& f = _make();
        f.settings.setString(QStringLiteral("saved_configs"), saved);
        f.settings.setBool(QStringLiteral("auto_connect"), true);
        // This setting and auto-connect are there to show that the load carries on past the broken
        // list and still reads the others.
        f.settings.setBool(QStringLiteral("kill_switch"), true);
        // The older one-server settings do not stand in for the unreadable list: auto-connect
        // would dial that server.
        f.settings.setString(QStringLiteral("server"), server("B"));
        f.load();
        QVERIFY(f.provider().configs().empty());
        QCOMPARE(f.provider().activeIndex(), -1);
        QVERIFY(f.provider().killSwitch());
        QCOMPARE(_log->startingWith(kTag + "saved_configs could not be read").size(), 1);
        // The rest of the load ran: reconciliation and auto-connect arming.
        QCOMPARE(f.engine().callCount("TavrikGetConnectionState"), 1);
        QVERIFY(_log->contains(kTag +
                               "auto-connect: armed=true (setting=true, configs=0, active=false)"));
        // The unreadable text is left as it was, and a copy kept aside.
        QCOMPARE(f.settings.getString(QStringLiteral("saved_configs")), std::optional(saved));
        QCOMPARE(f.settings.getString(QStringLiteral("saved_configs.broken")),
                 std::optional(saved));
        // A configuration applied later still auto-connects.
        f.provider().syncManagedConfigs(configsOf("A"));
        // The load armed auto-connect although it had no configurations, and nothing has used that
        // up since, so this first request starts the tunnel with the server that was just applied.
        const Outcome<AutoConnectDecision> decision = runTask(f.provider().tryAutoConnect());
        QCOMPARE(decision.get(), AutoConnectDecision::start);
        QCOMPARE(f.provider().state(), TunnelState::connected);
    }

    void favouritesComeFirstAndTheActiveOneFollows() {
        TunnelFixture& f = _make();
        f.storeConfigs(configsOf("ABCD"), 1);
        // The favourites are stored as C, A but the result begins with A, C: they move to the
        // front in their list order, not in the order of this key. B, the active one, goes from
        // index 1 to index 2, and the active index has to go with it.
        f.settings.setStringList(QStringLiteral("favorite_configs"), {server("C"), server("A")});
        f.load();
        QCOMPARE(lettersOf(f.provider().configs()), QStringLiteral("ACBD"));
        QCOMPARE(f.provider().activeConfig()->server(), server("B"));
        QCOMPARE(f.provider().activeIndex(), 2);
    }

    void theFirstProbeFollowsTheLoad() {
        TunnelProvider::Timing timing = TunnelFixture::fastTiming();
        // Long enough for the check right after load() to find no probe call yet, and short enough
        // for the wait further down.
        timing.firstProbeDelay = 20ms;
        TunnelFixture& f = _make(timing);
        f.storeConfigs(configsOf("AB"));
        f.engine().setProbeReply(server("A"), latencyReply(33));
        f.engine().setProbeReply(server("B"), latencyReply(44));
        f.load();
        QCOMPARE(f.engine().callCount("TavrikTestConnection"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(f.provider().latencies(), (QMap<int, int>{{0, 33}, {1, 44}}),
                                  2000);
    }

    // --- Managed configurations ----------------------------------------------------------------

    void aManagedUpdateKeepsTheUsersOwnAndTheActiveServer_data() {
        QTest::addColumn<QString>("active");
        QTest::addColumn<int>("expectedIndex");
        // The list goes from U, C, A to U, A, B. An active A moves from index 2 to 1, an active U
        // stays at 0, and when the active C disappears the choice falls back to index 0.
        QTest::addRow("A active") << "A" << 1;
        QTest::addRow("C active, gone") << "C" << 0;
        QTest::addRow("U active") << "U" << 0;
    }
    // C and A are managed and U is the user's own. The update brings A with another SNI and a new
    // B, so U has to stay, C has to go, A has to take its new fields and B has to be added.
    void aManagedUpdateKeepsTheUsersOwnAndTheActiveServer() {
        QFETCH(QString, active);
        QFETCH(int, expectedIndex);
        TunnelFixture& f = _make();
        f.storeConfigs(configsOf("UCA"), QStringLiteral("UCA").indexOf(active));
        f.settings.setStringList(QStringLiteral("managed_config_keys"), {server("C"), server("A")});
        f.load();
        _probe(f, {{"U", 30}, {"C", 40}, {"A", 50}});
        // The starting point for the comparison after the update: A's 50 has to move from index 2
        // to index 1, and C's 40 has to vanish instead of passing to whatever server takes index
        // 1.
        QCOMPARE(f.provider().latencies(), (QMap<int, int>{{0, 30}, {1, 40}, {2, 50}}));

        std::vector<TunnelConfig> update{TunnelFixture::config(server("A"), "new.sni"),
                                         TunnelFixture::config(server("B"))};
        // The probe that the update starts is held, so the latencies below are the update's own.
        for (const char* letter : {"U", "A", "B"}) {
            f.engine().setProbeReply(server(letter), latencyReply(1), 5000);
        }
        // Created after the load and the first round, so their signals are not counted and the
        // whole update can be held to a single one.
        QSignalSpy changes(&f.provider(), &TunnelProvider::changed);
        f.provider().syncManagedConfigs(update);
        QCOMPARE(lettersOf(f.provider().configs()), QStringLiteral("UAB"));
        QCOMPARE(f.provider().configs()[1].sni(), QStringLiteral("new.sni"));
        QCOMPARE(f.provider().activeIndex(), expectedIndex);
        // Each latency follows its server: U's and A's stay, C's is gone, B has none yet.
        QCOMPARE(f.provider().latencies(), (QMap<int, int>{{0, 30}, {1, 50}}));
        QCOMPARE(changes.count(), 1);
        QCOMPARE(f.settings.getStringList(QStringLiteral("managed_config_keys")),
                 QStringList({server("A"), server("B")}));
        QCOMPARE(storedLetters(f.settings), QStringLiteral("UAB"));
        QCOMPARE(f.settings.getInt(QStringLiteral("active_config_index")), qint64(expectedIndex));
        // B became managed through the update, and C stopped being managed when it left the list.
        // U is never marked, which is what keeps it through later updates.
        QVERIFY(f.provider().isManaged(server("B")));
        QVERIFY(!f.provider().isManaged(server("C")));
        QVERIFY(!f.provider().isManaged(server("U")));
        // Then every server is probed again.
        for (const char* letter : {"U", "A", "B"}) {
            // Sets replies without a delay before the held ones are released, so a probe that
            // begins after the release does not wait five seconds again.
            f.engine().setProbeReply(server(letter), latencyReply(1));
        }
        f.engine().releaseDelays();
        // The count runs from the start of the test: three servers probed by _probe() and the same
        // number after the update make six. A higher count is accepted.
        QTRY_VERIFY_WITH_TIMEOUT(f.engine().callCount("TavrikTestConnection") >= 6, 2000);
    }

    // --- Probes ----------------------------------------------------------------------------------

    void aFailedProbeKeepsAUsefulLastValue_data() {
        // The last two columns go together: the expected latency, and the number of servers the
        // log line counts as having kept theirs. In the first row 85 stays and the count is 1.
        QTest::addColumn<std::optional<int>>("previous");
        QTest::addColumn<QByteArray>("failure");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("line");
        const QByteArray refused = R"({"latency_ms":-1,"error":"refused"})";
        // %1 takes the number of servers that kept their last value and %2 the reason for the
        // failure. The part about the first failure belongs to replies with a reason, so the last
        // row writes out its own line without it.
        const QString failedOnce = u"probe round: 1 servers, 0 answered, 1 failed (%1 kept their "
                                   "last latency); first failure: server 0 (unsuccessful: %2)"_s;
        QTest::addRow("85 ms kept")
            << std::optional(85) << refused << 85 << failedOnce.arg(u"1"_s, u"refused"_s);
        QTest::addRow("never measured")
            << std::optional<int>() << refused << -1 << failedOnce.arg(u"0"_s, u"refused"_s);
        // Zero is not treated as a useful measurement, so it gives way to -1 and the count is 0.
        QTest::addRow("0 ms is not kept")
            << std::optional(0) << refused << -1 << failedOnce.arg(u"0"_s, u"refused"_s);
        // The latency is -1 before and after, so the map cannot tell this row from the one never
        // measured. The count does: 1 here, where an earlier result exists, and 0 there.
        QTest::addRow("a failure is kept")
            << std::optional(-1) << refused << -1 << failedOnce.arg(u"1"_s, u"refused"_s);
        QTest::addRow("no response")
            << std::optional(85) << QByteArray() << 85 << failedOnce.arg(u"1"_s, u"No response"_s);
        // "slow" is a marker for the test body, not a reply. The body sets a normal answer that
        // comes too late.
        QTest::addRow("time-out") << std::optional(85) << QByteArray("slow") << 85
                                  << failedOnce.arg(u"1"_s, u"timeout"_s);
        // Without error text the reply is taken as a result: its -1 replaces the 85 and nothing
        // counts as kept, though the line still reports one failure.
        QTest::addRow("latency without error text")
            << std::optional(85) << QByteArray(R"({"latency_ms":-1})") << -1
            << u"probe round: 1 servers, 0 answered, 1 failed (0 kept their last latency)"_s;
    }
    void aFailedProbeKeepsAUsefulLastValue() {
        QFETCH(std::optional<int>, previous);
        QFETCH(QByteArray, failure);
        QFETCH(int, expected);
        QFETCH(QString, line);
        TunnelProvider::Timing timing = TunnelFixture::fastTiming();
        // Only the slow row waits for the time-out; the others' probes must not meet it.
        timing.probeTimeout = failure == "slow" ? 300ms : 30s;
        TunnelFixture& f = _make(timing);
        f.storeConfigs(configsOf("A"));
        f.load();
        // With no previous value this round is skipped, so the provider holds no entry for the
        // server, which is a different state from holding 0 or -1.
        if (previous) {
            _probe(f, {{"A", *previous}});
            QCOMPARE(f.provider().latencies().value(0), *previous);
        }
        // The preparing round wrote a line of its own, which would make the comparison at the end
        // find two.
        _log->clear();
        if (failure == "slow") {
            // The answer of 10 is due after 2000 ms and the time-out strikes at 300 ms, so the
            // round ends as a time-out and the 85 has to survive.
            f.engine().setProbeReply(server("A"), latencyReply(10), 2000);
        } else {
            f.engine().setProbeReply(server("A"), failure);
        }
        // The round itself succeeds even when its server failed: a failed probe shows in the
        // latencies and in the log, not in the task's outcome.
        QVERIFY(runTask(f.provider().pingAllServers()).succeeded());
        QCOMPARE(f.provider().latencies(), (QMap<int, int>{{0, expected}}));
        // Comparing the whole list checks the wording and also that exactly one such line was
        // written.
        QCOMPARE(_log->startingWith(kTag + "probe "), QStringList{kTag + line});
    }

    // A round over many servers that cannot be reached writes one line with its counts, whatever
    // the number of servers: a line a server would push everything else out of the log.
    void aProbeRoundWritesOneLineWithItsCounts_data() {
        // The counts in each line follow from the columns: with 10 of 26 reachable, 16 fail, and
        // since nothing was measured before, none of them can keep a value. The 26 servers use the
        // letters A to Z.
        QTest::addColumn<int>("servers");
        QTest::addColumn<int>("reachable");
        QTest::addColumn<bool>("measuredBefore");
        QTest::addColumn<QString>("line");
        QTest::addRow("none reachable, measured before")
            << 26 << 0 << true
            << u"probe round: 26 servers, 0 answered, 26 failed (26 kept their last latency); "
               "first failure: server 0 (unsuccessful: refused)"_s;
        QTest::addRow("some reachable, never measured")
            << 26 << 10 << false
            << u"probe round: 26 servers, 10 answered, 16 failed (0 kept their last latency); "
               "first failure: server 10 (unsuccessful: refused)"_s;
        QTest::addRow("all reachable")
            << 3 << 3 << true
            << u"probe round: 3 servers, 3 answered, 0 failed (0 kept their last latency)"_s;
    }
    void aProbeRoundWritesOneLineWithItsCounts() {
        QFETCH(int, servers);
        QFETCH(int, reachable);
        QFETCH(bool, measuredBefore);
        QFETCH(QString, line);
        TunnelFixture& f = _make(TunnelFixture::fastTiming());
        QString letters;
        for (int i = 0; i < servers; ++i) {
            letters.append(QChar(u'A' + i));
        }
        f.storeConfigs(configsOf(letters));
        f.load();
        if (measuredBefore) {
            std::vector<std::pair<QString, int>> replies;
            for (const QChar letter : letters) {
                // 40 is a useful value, so in the first row all 26 failed servers keep it and the
                // line counts 26. Where all servers answer, nothing has to be kept and the count
                // is 0.
                replies.emplace_back(QString(letter), 40);
            }
            _probe(f, replies);
        }
        _log->clear();
        for (int i = 0; i < servers; ++i) {
            const QString letter(letters.at(i));
            // The reachable servers come first in the list, so the first failing index equals
            // their number: 10 in the second row, 0 in the first.
            if (i < reachable) {
                f.engine().setProbeReply(server(letter), latencyReply(50));
            } else {
                f.engine().setProbeReply(server(letter),
                                         QByteArray(R"({"latency_ms":-1,"error":"refused"})"));
            }
        }
        QVERIFY(runTask(f.provider().pingAllServers()).succeeded());
        // The prefix is cut down to "p" to catch more than the summary: another provider line
        // beginning with that letter would also break the comparison.
        QCOMPARE(_log->startingWith(kTag + "p"), QStringList{kTag + line});
    }

    // A sign-out while a round runs: the round says nothing more of the servers the account was
    // issued (its line would name one), nor records a result for them.
    void aRoundThatOutlivesTheAccountsServersSaysNothing() {
        TunnelProvider::Timing timing = TunnelFixture::fastTiming();
        timing.probeTimeout = 30s;
        TunnelFixture& f = _make(timing);
        // Loaded with an empty store, so the round under test is the one started by
        // syncManagedConfigs() below.
        f.load();
        _log->clear();
        // A fails without delay while B is held, so the round already has a failure it could
        // report at the moment the account state is reset. The 30 s time-out keeps B's probe from
        // ending early.
        f.engine().setProbeReply(server("A"), QByteArray(R"({"latency_ms":-1,"error":"refused"})"));
        f.engine().setProbeReply(server("B"), latencyReply(7), 5000);
        f.provider().syncManagedConfigs(configsOf("AB"));
        // A has failed; B's probe is held.
        QTRY_VERIFY_WITH_TIMEOUT(f.engine().callCount("TavrikTestConnection") +
                                         f.engine().callCount("TavrikTestConnectionFull") >=
                                     2,
                                 5000);
        f.provider().resetAccountState();
        f.engine().releaseDelays();
        // Waits until the engine owes no more replies, so B's late answer has been handed over
        // before the checks.
        QTRY_COMPARE_WITH_TIMEOUT(f.engine().outstandingResults(), 0, 2000);
        // That something did not happen cannot be waited for, so the end of the round gets a
        // little time to run. Without it the checks could pass before a stray line was written.
        settle(50ms);
        QCOMPARE(_log->startingWith(kTag + "probe "), QStringList());
        QVERIFY(f.provider().latencies().isEmpty());
    }

    void aProbeResultFollowsItsServerThroughAReindex() {
        // C's probe is held until the end of the test: it must not time out on a slow machine.
        TunnelProvider::Timing timing = TunnelFixture::fastTiming();
        timing.probeTimeout = 30s;
        TunnelFixture& f = _make(timing);
        f.load();
        // Three speeds set the order of events: B answers at once, A after 100 ms and C when it is
        // released. That leaves a window in which B's result is in and A's is still on its way.
        f.engine().setProbeReply(server("B"), latencyReply(5));
        f.engine().setProbeReply(server("A"), latencyReply(42), 100);
        f.engine().setProbeReply(server("C"), latencyReply(7), 5000);
        // The list is [B, A], so B has index 0 and A index 1. The waits below use -2 as the value
        // for a missing entry, since it can be neither a measurement nor the -1 of a failure.
        f.provider().syncManagedConfigs(configsOf("BA"));
        // B answered; A's probe (index 1) is under way when the list becomes [A, C].
        QTRY_COMPARE_WITH_TIMEOUT(f.provider().latencies().value(0, -2), 5, 2000);
        f.provider().syncManagedConfigs(configsOf("AC"));
        QCOMPARE(lettersOf(f.provider().configs()), QStringLiteral("AC"));
        // B's 5 left together with B, and A has no result yet. An entry here would mean that index
        // 0 had passed B's latency on to A.
        QVERIFY(f.provider().latencies().isEmpty());
        // A's result lands at A's new index, never on C at A's old one. (The probe that the
        // second update started waits on A, then on C until released.)
        QTRY_COMPARE_WITH_TIMEOUT(f.provider().latencies().value(0, -2), 42, 2000);
        QVERIFY(!f.provider().latencies().contains(1));
        // The second look catches a result that reaches the old index slightly later than the new
        // one.
        settle(20ms);
        QVERIFY(!f.provider().latencies().contains(1));
        // Released only once C's probe is held; a release before it would not shorten it.
        const auto probing = [&f](const QString& target) {
            // The engine has two probe calls, and both take the server as first argument, so the
            // latest arguments of each are examined.
            for (const char* name : {"TavrikTestConnection", "TavrikTestConnectionFull"}) {
                const nlohmann::json arguments = f.engine().lastArguments(name);
                // Checked before at(0), which throws on a value that is not an array and on an
                // empty array.
                if (arguments.is_array() && !arguments.empty() &&
                    arguments.at(0) == target.toStdString()) {
                    return true;
                }
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(probing(server("C")), 5000);
        f.engine().releaseDelays();
        QTRY_COMPARE_WITH_TIMEOUT(f.provider().latencies().value(1, -2), 7, 2000);
    }

    void aProbeOfARemovedServerIsDropped() {
        TunnelFixture& f = _make();
        f.load();
        f.provider().syncManagedConfigs(configsOf("A"));
        QTRY_COMPARE_WITH_TIMEOUT(f.provider().latencies().size(), 1, 2000);
        // The latency is visible before the round has necessarily finished, so the round gets a
        // moment to end before the next one is requested.
        settle(10ms);
        // A answers after 60 ms, which leaves time to replace the list while its probe is under
        // way.
        f.engine().setProbeReply(server("A"), latencyReply(42), 60);
        QCoro::Task<> probing = f.provider().pingAllServers();
        // B's reply is held, so an entry at index 0 after the round could come from nowhere but
        // A's late answer, filed under the index that B has taken over.
        f.engine().setProbeReply(server("B"), latencyReply(5), 5000);
        f.provider().syncManagedConfigs(configsOf("B"));
        QVERIFY(runTask(std::move(probing)).succeeded());
        QVERIFY(!f.provider().latencies().contains(0));
        // Lets B's held reply go, because cleanup() expects no results to be outstanding.
        f.engine().releaseDelays();
    }

    void probesAreSkippedWhileATunnelRuns() {
        TunnelFixture& f = _make();
        f.storeConfigs(configsOf("A"));
        f.load();
        f.connectOrFail();
        // Taken after connecting, so probes made earlier do not matter and the comparison covers
        // just the request below. That request succeeds although it sends nothing.
        const int probes = f.engine().callCount("TavrikTestConnection");
        QVERIFY(runTask(f.provider().pingAllServers()).succeeded());
        QCOMPARE(f.engine().callCount("TavrikTestConnection"), probes);
        QVERIFY(_log->contains(
            kTag + "skipping latency probe: tunnel is connected, probes would be captured by it"));
    }

    void theProbeCarriesTheServersTransport() {
        TunnelFixture& f = _make();
        TunnelConfig::Fields fields = TunnelFixture::config(server("A"), "cdn.test").fields();
        // With a transport, key and fingerprint set, the probe goes through the call that takes
        // five arguments. The check below fixes their order: server, SNI, fingerprint, transport,
        // key.
        fields.transport = QStringLiteral("obfs");
        fields.psk = QStringLiteral("secret");
        fields.fingerprint = QStringLiteral("firefox");
        f.storeConfigs({TunnelConfig(fields)});
        f.load();
        f.engine().setProbeReply(server("A"), latencyReply(12));
        QVERIFY(runTask(f.provider().pingAllServers()).succeeded());
        QVERIFY(f.engine().lastArguments("TavrikTestConnectionFull") ==
                json({server("A").toStdString(), "cdn.test", "firefox", "obfs", "secret"}));
        QCOMPARE(f.provider().latencies(), (QMap<int, int>{{0, 12}}));
    }

    // --- Auto-connect --------------------------------------------------------------------------

    void autoConnectDecidesOnce_data() {
        // "before" names the step the test body takes between the load and the request. An empty
        // string means none.
        QTest::addColumn<bool>("setting");
        QTest::addColumn<QString>("before");
        QTest::addColumn<AutoConnectDecision>("decision");
        QTest::addColumn<QString>("line");
        // Arming happens at load time from the stored setting. Turning it on afterwards gives
        // enabled=true in the line, but the answer is still notArmed.
        QTest::addRow("off at start-up")
            << false << "turn on" << AutoConnectDecision::notArmed
            << "auto-connect: notArmed (enabled=true, hasConfig=true, state=disconnected)";
        QTest::addRow("start") << true << "" << AutoConnectDecision::start
                               << "auto-connect: start (enabled=true, hasConfig=true, "
                                  "state=disconnected)";
        // The reverse case: armed by the load, then switched off. The current setting is consulted
        // as well, so the request is refused as disabled.
        QTest::addRow("turned off since")
            << true << "turn off" << AutoConnectDecision::disabled
            << "auto-connect: disabled (enabled=false, hasConfig=true, state=disconnected)";
        QTest::addRow("no configuration")
            << true << "no config" << AutoConnectDecision::noConfig
            << "auto-connect: noConfig (enabled=true, hasConfig=false, state=disconnected)";
        QTest::addRow("busy") << true << "connect" << AutoConnectDecision::busy
                              << "auto-connect: busy (enabled=true, hasConfig=true, "
                                 "state=connected)";
    }
    void autoConnectDecidesOnce() {
        QFETCH(bool, setting);
        QFETCH(QString, before);
        QFETCH(AutoConnectDecision, decision);
        QFETCH(QString, line);
        TunnelFixture& f = _make();
        if (before != QLatin1String("no config")) {
            f.storeConfigs(configsOf("A"));
        }
        f.settings.setBool(QStringLiteral("auto_connect"), setting);
        f.load();
        if (before == QLatin1String("turn on")) {
            f.provider().setAutoConnect(true);
        } else if (before == QLatin1String("turn off")) {
            f.provider().setAutoConnect(false);
        } else if (before == QLatin1String("connect")) {
            f.connectOrFail();
        }
        // Counted after the step above because connectOrFail() may itself start the engine. The
        // checks below look at the difference, which is 1 when the decision was to start and 0
        // otherwise.
        const int starts = f.engine().callCount("TavrikStartDesktopVPN");
        QCOMPARE(runTask(f.provider().tryAutoConnect()).get(), decision);
        QVERIFY(_log->contains(kTag + line));
        QCOMPARE(f.engine().callCount("TavrikStartDesktopVPN") - starts,
                 decision == AutoConnectDecision::start ? 1 : 0);
        if (decision == AutoConnectDecision::start) {
            QCOMPARE(f.provider().state(), TunnelState::connected);
            // Disconnects again so that a running tunnel is not what prevents a second start.
            QVERIFY(runTask(f.provider().disconnect()).succeeded());
        }
        // Whatever it decided, the next request finds it disarmed.
        if (before == QLatin1String("no config")) {
            // For the same reason a configuration is added here: the refusal below must come from
            // being disarmed, not from an empty list.
            f.provider().addConfig(TunnelFixture::config(server("A")));
        }
        // Each decision uses up the arming, refusals included. The busy row is still connected at
        // this point and gets notArmed, not busy.
        QCOMPARE(runTask(f.provider().tryAutoConnect()).get(), AutoConnectDecision::notArmed);
        QCOMPARE(f.engine().callCount("TavrikStartDesktopVPN") - starts,
                 decision == AutoConnectDecision::start ? 1 : 0);
    }

    void theWatchdogReportsAnUnansweredAutoConnect_data() {
        QTest::addColumn<bool>("answered");
        QTest::addRow("never answered") << false;
        QTest::addRow("answered") << true;
    }
    void theWatchdogReportsAnUnansweredAutoConnect() {
        QFETCH(bool, answered);
        TunnelProvider::Timing timing = TunnelFixture::fastTiming();
        timing.autoConnectWatchdog = 30ms;
        TunnelFixture& f = _make(timing);
        f.settings.setBool(QStringLiteral("auto_connect"), true);
        f.load();
        if (answered) {
            // Being told that there is no configuration counts as an answer, so this alone has to
            // silence the watchdog.
            QCOMPARE(runTask(f.provider().tryAutoConnect()).get(), AutoConnectDecision::noConfig);
        }
        // The 30s in this text is fixed wording and does not follow the 30 ms set above, so
        // changing the timer here leaves the expected line as it is.
        const QString line = kTag +
                             "auto-connect: armed 30s ago and never answered — no config was "
                             "applied, so no tunnel will be started (state=disconnected, "
                             "hasConfig=false)";
        if (answered) {
            // Well past the 30 ms of the watchdog, so a report would have been written by now.
            settle(80ms);
            QVERIFY(!_log->contains(line));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(_log->contains(line), 2000);
            // It only reports: a configuration applied later still auto-connects.
            f.provider().syncManagedConfigs(configsOf("A"));
            // The report left the arming in place: had the watchdog disarmed auto-connect, this
            // would be notArmed.
            QCOMPARE(runTask(f.provider().tryAutoConnect()).get(), AutoConnectDecision::start);
        }
    }

    // --- Settings ------------------------------------------------------------------------------

    void settersStoreUnderTheirKeys() {
        TunnelFixture& f = _make();
        f.load();
        TunnelProvider& p = f.provider();
        // Attached after the load, so it counts the setters alone. Seven calls follow, each with a
        // value that differs from the default, and the total of seven means one signal per change.
        QSignalSpy changes(&p, &TunnelProvider::changed);
        // This setter and the one for the upstream return tasks, because they may have to pass the
        // value to a running engine. The others take effect on return.
        QVERIFY(runTask(p.setKillSwitch(true)).succeeded());
        p.setSystemKillSwitch(true);
        QVERIFY(runTask(p.setDnsUpstream(QStringLiteral("8.8.4.4:53"))).succeeded());
        p.setDisableIPv6(false);
        p.setTlsFingerprintOverride(QStringLiteral("safari"));
        p.setAutoConnect(true);
        p.setDesktopVpnEnabled(false);
        QCOMPARE(changes.count(), 7);
        QCOMPARE(f.settings.getBool(QStringLiteral("kill_switch")), std::optional(true));
        QCOMPARE(f.settings.getBool(QStringLiteral("system_kill_switch")), std::optional(true));
        QCOMPARE(f.settings.getString(QStringLiteral("dns_upstream")),
                 std::optional(QStringLiteral("8.8.4.4:53")));
        QCOMPARE(f.settings.getBool(QStringLiteral("disable_ipv6")), std::optional(false));
        QCOMPARE(f.settings.getString(QStringLiteral("tls_fingerprint_override")),
                 std::optional(QStringLiteral("safari")));
        QCOMPARE(f.settings.getBool(QStringLiteral("auto_connect")), std::optional(true));
        QCOMPARE(f.settings.getBool(QStringLiteral("desktop_vpn")), std::optional(false));
        // Nothing ran while disconnected.
        QCOMPARE(f.engine().callCount("TavrikSetKillSwitch"), 0);
        QCOMPARE(f.engine().callCount("TavrikSetDNSUpstream"), 0);
        // An empty override removes the key.
        p.setTlsFingerprintOverride(QString());
        QVERIFY(!f.settings.contains(QStringLiteral("tls_fingerprint_override")));
        QCOMPARE(p.tlsFingerprintOverride(), QString());
    }

    void aRunningEngineTakesTheKillSwitchAndTheUpstream() {
        TunnelFixture& f = _make();
        f.storeConfigs(configsOf("A"));
        f.load();
        f.connectOrFail();
        // Connecting may push the kill switch too, so the count is taken afterwards and the setter
        // has to add exactly one call.
        const int pushes = f.engine().callCount("TavrikSetKillSwitch");
        QVERIFY(runTask(f.provider().setKillSwitch(true)).succeeded());
        QCOMPARE(f.engine().callCount("TavrikSetKillSwitch"), pushes + 1);
        // The engine receives the switch as a number, 1 for on.
        QVERIFY(f.engine().lastArguments("TavrikSetKillSwitch") == json({1}));
        QVERIFY(runTask(f.provider().setDnsUpstream(QStringLiteral("8.8.4.4:53"))).succeeded());
        QVERIFY(f.engine().lastArguments("TavrikSetDNSUpstream") == json({"8.8.4.4:53"}));
        // The engine's error text is ignored; the setting stands.
        QVERIFY(runTask(f.provider().setDnsUpstream(QStringLiteral("not an address"))).succeeded());
        // The text is stored just as it was given. The provider does not check that it is an
        // address, and a refusal by the engine does not undo the change.
        QCOMPARE(f.settings.getString(QStringLiteral("dns_upstream")),
                 std::optional(QStringLiteral("not an address")));
    }

    // Three outcomes are kept apart. Success turns the setting on and stores it. Error text from
    // the engine turns it back off and goes to error(). A call that fails outright leaves the
    // value on, stores nothing and passes the error to the caller.
    void autostartRollsBackOnAnEngineError_data() {
        QTest::addColumn<QByteArray>("engine");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("passedOn");
        QTest::addColumn<QString>("error");
        QTest::addRow("installed") << QByteArray() << true << true << false << QString();
        QTest::addRow("error text")
            << QByteArray("access denied") << false << false << false << "access denied";
        QTest::addRow("the call fails") << QByteArray("\xff") << true << false << true << QString();
    }
    void autostartRollsBackOnAnEngineError() {
        QFETCH(QByteArray, engine);
        QFETCH(bool, expected);
        QFETCH(bool, stored);
        QFETCH(bool, passedOn);
        QFETCH(QString, error);
        TunnelFixture& f = _make();
        f.storeConfigs(configsOf("A"));
        f.load();
        // The load asks the engine about autostart and adopts the answer. Had that answer arrived
        // after setAutostart(), it would overwrite the value under test, so it is awaited here and
        // given a moment to take effect.
        QTRY_VERIFY_WITH_TIMEOUT(f.engine().callCount("TavrikIsAutostartInstalled") == 1, 2000);
        settle(10ms);
        // With a tunnel up, the state check below shows that an autostart error does not disturb
        // the connection.
        f.connectOrFail();
        // A null array means that no result is queued and the engine gives its usual reply. An
        // empty array that is not null would be queued.
        if (!engine.isNull()) {
            f.engine().queueResult("TavrikInstallAutostart", engine);
        }
        const Outcome<void> outcome = runTask(f.provider().setAutostart(true));
        QCOMPARE(bool(outcome.error), passedOn);
        QCOMPARE(f.provider().autostart(), expected);
        QCOMPARE(f.settings.contains(QStringLiteral("autostart")), stored);
        // Engine text is published through error(). A failed call leaves this empty, because the
        // outcome carries its error instead.
        QCOMPARE(f.provider().error(), error.isEmpty() ? std::nullopt : std::optional(error));
        QCOMPARE(f.provider().state(), TunnelState::connected);
        QCOMPARE(f.engine().callCount("TavrikInstallAutostart"), 1);
    }

    void autostartOffUninstalls() {
        TunnelFixture& f = _make();
        f.load();
        QVERIFY(runTask(f.provider().setAutostart(false)).succeeded());
        // Autostart is already off after the load, yet the request still reaches the engine and is
        // stored. It is not skipped as unchanged.
        QCOMPARE(f.engine().callCount("TavrikUninstallAutostart"), 1);
        QCOMPARE(f.settings.getBool(QStringLiteral("autostart")), std::optional(false));
    }

    // --- List edits ----------------------------------------------------------------------------

    void listEditsStoreAndNotify() {
        TunnelFixture& f = _make();
        f.load();
        TunnelProvider& p = f.provider();
        QSignalSpy changes(&p, &TunnelProvider::changed);
        p.addConfig(TunnelFixture::config(server("A")));
        QCOMPARE(p.activeIndex(), 0);
        QCOMPARE(storedLetters(f.settings), QStringLiteral("A"));
        p.addConfig(TunnelFixture::config(server("B")));
        // The first configuration added to an empty list becomes active. Later ones do not take
        // over.
        QCOMPARE(p.activeIndex(), 0);
        p.selectConfig(1);
        QCOMPARE(f.settings.getInt(QStringLiteral("active_config_index")), qint64(1));
        // With two configurations the valid indexes are 0 and 1. 2 and -1 are ignored without a
        // signal, so index 1 stays active.
        p.selectConfig(2);
        p.selectConfig(-1);
        QCOMPARE(p.activeIndex(), 1);
        // Two additions and one valid selection. The two refused selections add nothing.
        QCOMPARE(changes.count(), 3);

        p.pinServer(server("A"));
        p.pinServer(server("A"));
        QCOMPARE(f.settings.getString(QStringLiteral("pinned_server")), std::optional(server("A")));
        p.clearServerPin();
        p.clearServerPin();
        QVERIFY(!f.settings.contains(QStringLiteral("pinned_server")));
        // Pinning the same server twice gives one signal, and so does clearing twice: 3 + 1 + 1 =
        // 5.
        QCOMPARE(changes.count(), 5);
    }

    void configLabelIsTheHost_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("label");
        QTest::addRow("host and port") << "de1.example.net:443"
                                       << "de1.example.net";
        QTest::addRow("no port") << "de1.example.net"
                                 << "de1.example.net";
        QTest::addRow("empty") << ""
                               << "";
        // Brackets stay in the label, and the colons inside them do not count as the start of a
        // port.
        QTest::addRow("IPv6 with port") << "[2001:db8::1]:443"
                                        << "[2001:db8::1]";
        QTest::addRow("IPv6 without port") << "[2001:db8::1]"
                                           << "[2001:db8::1]";
        // Several colons without brackets cannot be split into host and port, so the address is
        // left whole. Cutting at the last colon would give "2001:db8:".
        QTest::addRow("IPv6 without brackets") << "2001:db8::1"
                                               << "2001:db8::1";
        QTest::addRow("unclosed bracket") << "[2001:db8::1:443"
                                          << "[2001:db8::1:443";
    }
    void configLabelIsTheHost() {
        // This local variable hides the helper function server(), so the address goes into the
        // configuration as written in the row and is not treated as a letter.
        QFETCH(QString, server);
        QFETCH(QString, label);
        QCOMPARE(TunnelProvider::configLabel(TunnelFixture::config(server)), label);
    }

    void signOutForgetsTheServersButKeepsThePinAndTheSettings() {
        TunnelFixture& f = _make();
        // U is the user's own and A is managed. Both are gone after the reset, so the user's own
        // entries do not survive a sign-out as they do a managed update.
        f.storeConfigs(configsOf("UA"), 1);
        f.settings.setStringList(QStringLiteral("managed_config_keys"), {server("A")});
        // The pin names a server that the reset removes from the list. It has to stay all the
        // same, in contrast to the managed marking.
        f.settings.setString(QStringLiteral("pinned_server"), server("A"));
        f.settings.setBool(QStringLiteral("kill_switch"), true);
        f.load();
        _probe(f, {{"A", 20}, {"U", 30}});
        // Makes sure there is something to clear. Otherwise the check for empty latencies after
        // the reset would prove nothing.
        QVERIFY(!f.provider().latencies().isEmpty());
        QSignalSpy changes(&f.provider(), &TunnelProvider::changed);
        f.provider().resetAccountState();
        QCOMPARE(changes.count(), 1);
        QVERIFY(f.provider().configs().empty());
        QCOMPARE(f.provider().activeIndex(), -1);
        QVERIFY(f.provider().latencies().isEmpty());
        QVERIFY(!f.provider().isManaged(server("A")));
        QVERIFY(!f.settings.contains(QStringLiteral("saved_configs")));
        QCOMPARE(f.provider().pinnedServer(), std::optional(server("A")));
        QVERIFY(f.provider().killSwitch());
        QCOMPARE(f.settings.getBool(QStringLiteral("kill_switch")), std::optional(true));
    }

private:
    // The returned reference is valid until the next _make() or until cleanup(), since the fixture
    // stays owned by the member.
    TunnelFixture& _make(TunnelProvider::Timing timing = TunnelFixture::fastTiming()) {
        // Destroys an earlier fixture first. The assignment alone would build the new one while
        // the old one was still alive.
        _fixture.reset();
        _fixture = std::make_unique<TunnelFixture>(timing);
        return *_fixture;
    }

    // Probes every server once with the given replies (by letter).
    static void _probe(TunnelFixture& f, const std::vector<std::pair<QString, int>>& replies) {
        // Replies are set by server, so the pairs may come in a different order from the list.
        for (const auto& [letter, latency] : replies) {
            f.engine().setProbeReply(server(letter), latencyReply(latency));
        }
        // A failed check here is recorded but returns from this helper alone, and the calling test
        // runs on. Callers that rely on the values therefore compare the latencies themselves.
        QVERIFY(runTask(f.provider().pingAllServers()).succeeded());
    }

    // Declared before the fixture and so destroyed after it, the same order as in cleanup(): the
    // capture outlasts whatever the fixture logs while it is torn down.
    std::unique_ptr<LogCapture> _log;
    std::unique_ptr<TunnelFixture> _fixture;
};

// Creates an application object without a GUI, so the tests need no display but still have the
// event loop that timers, polling waits and tasks depend on.
QTEST_GUILESS_MAIN(TunnelProviderServersTest)
#include "tst_tunnel_provider_servers.moc"
