/*
 * Checks how the latency store records a measurement per node, lets it expire, mirrors its
 * contents as JSON text in the settings, and sorts strategies by it. The store is one shared
 * instance, so each test starts by resetting it and binding it to a new in-memory settings store
 * and a fake clock. Tests then record values, move the clock forward by hand instead of waiting,
 * and compare lookups, mirrored text or sorted names.
 */
#include "core/json_read.h"
#include "core/time_text.h"
#include "services/tunnel/latency_store.h"
#include "support/fake_clock.h"
#include "support/memory_settings_store.h"

#include <QTest>

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

const QString kMirrorKey = QStringLiteral("node_latency_ms");

// Without a node id the key is left out entirely, not set to null, which is how the ordering rows
// build an unmeasured strategy.
json strategy(const char* name, std::optional<const char*> nodeId) {
    json object{{"name", name}};
    if (nodeId) {
        object["node_id"] = *nodeId;
    }
    return object;
}

QStringList namesOf(const std::vector<json>& strategies) {
    QStringList names;
    for (const json& s : strategies) {
        names.append(QString::fromStdString(s.at("name").get<std::string>()));
    }
    return names;
}

} // namespace

class LatencyStoreTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and again for each data row, so no row sees
    // another's measurements or write count. The store gets raw pointers while the fixture keeps
    // ownership.
    void init() {
        _settings = std::make_unique<MemorySettingsStore>();
        _clock = std::make_unique<FakeClock>();
        store().reset();
        store().bind(_settings.get(), _clock.get());
    }
    // Resetting here unbinds the store before the next init() destroys the settings and clock it
    // was bound to.
    void cleanup() { store().reset(); }

    void validityEndsTwelveHoursAfterTheMeasurement_data() {
        QTest::addColumn<int>("latency");
        QTest::addColumn<qint64>("ageMicros");
        QTest::addColumn<bool>("valid");
        const qint64 twelveHours = 43'200'000'000LL;
        QTest::addRow("fresh") << 80 << qint64(0) << true;
        // The limit is inclusive: an age of exactly 43,200,000,000 us (12 × 3600 × 1,000,000) is
        // still valid, and one microsecond more is not.
        QTest::addRow("exactly 12 h") << 80 << twelveHours << true;
        QTest::addRow("12 h and 1 us") << 80 << twelveHours + 1 << false;
        QTest::addRow("zero counts") << 0 << qint64(0) << true;
        QTest::addRow("failed probe") << -1 << qint64(0) << false;
        // Together with the -1 row this shows that validity depends on the sign, not on one
        // special value.
        QTest::addRow("other negative") << -7 << qint64(0) << false;
    }
    void validityEndsTwelveHoursAfterTheMeasurement() {
        QFETCH(int, latency);
        QFETCH(qint64, ageMicros);
        QFETCH(bool, valid);
        store().record(QStringLiteral("P"), latency);
        _clock->advance(std::chrono::microseconds(ageMicros));
        QCOMPARE(store().latencyFor(QStringLiteral("P")).has_value(), valid);
        if (valid) {
            QCOMPARE(*store().latencyFor(QStringLiteral("P")), latency);
        }
        // P is the sole node here, so an expired or failed entry must also stop counting as a
        // measurement.
        QCOMPARE(store().hasMeasurements(), valid);
    }

    void aFailedProbeReplacesAnOlderValue() {
        store().record(QStringLiteral("P"), 40);
        store().record(QStringLiteral("Q"), 90);
        store().record(QStringLiteral("P"), -1);
        QVERIFY(!store().latencyFor(QStringLiteral("P")));
        QVERIFY(store().hasMeasurements());
        store().record(QStringLiteral("Q"), -1);
        QVERIFY(!store().hasMeasurements());
        // The next measurement counts again.
        store().record(QStringLiteral("P"), 55);
        QCOMPARE(store().latencyFor(QStringLiteral("P")), std::optional<int>(55));
    }

    void everyRecordMirrorsTheWholeStore() {
        const Clock::WallTime first = _clock->wallNow();
        store().record(QStringLiteral("P"), 80);
        _clock->advance(1500us);
        const Clock::WallTime second = _clock->wallNow();
        store().record(QStringLiteral("Q"), -1);
        const json mirror = json_read::parse(_settings->getString(kMirrorKey).value().toUtf8());
        const json expected = {
            {"P", {{"ms", 80}, {"at", formatIsoLocal(first).toStdString()}}},
            {"Q", {{"ms", -1}, {"at", formatIsoLocal(second).toStdString()}}},
        };
        // Both sides are compared as text. nlohmann::json sorts object keys by default, so the
        // order in which they were written does not matter. P must keep its first timestamp
        // although the second write came 1.5 ms later.
        QCOMPARE(QString::fromStdString(mirror.dump()), QString::fromStdString(expected.dump()));
        // Microseconds are kept in the text when they are not zero.
        QVERIFY(formatIsoLocal(second).endsWith(QStringLiteral(".001500")));
    }

    void anEmptyIdentifierChangesNothing() {
        store().record(QString(), 30);
        QVERIFY(!store().hasMeasurements());
        QVERIFY(!store().latencyFor(QString()));
        QVERIFY(!_settings->contains(kMirrorKey));
        QCOMPARE(_settings->writeCount(), 0);
    }

    void theMirrorIsNeverReadBackAndItsFailuresAreSwallowed() {
        _settings->setString(kMirrorKey,
                             QStringLiteral(R"({"P":{"ms":10,"at":"2026-03-01T12:00:00.000"}})"));
        QVERIFY(!store().latencyFor(QStringLiteral("P")));
        _settings->setFailWrites(true);
        store().record(QStringLiteral("Q"), 25);
        QCOMPARE(store().latencyFor(QStringLiteral("Q")), std::optional<int>(25));
        // Unbound, nothing is mirrored at all.
        store().reset();
        // Counted after the reset, so the comparison below covers the write for R alone.
        const int writes = _settings->writeCount();
        store().record(QStringLiteral("R"), 5);
        QCOMPARE(_settings->writeCount(), writes);
        QCOMPARE(store().latencyFor(QStringLiteral("R")), std::optional<int>(5));
    }

    void orderedPutsMeasuredStrategiesFirst_data() {
        QTest::addColumn<QStringList>("input");
        QTest::addColumn<QStringList>("expected");
        // Strategies are named "<name>:<node>"; nodes P unmeasured, Q 80 ms, R 20 ms, S 80 ms,
        // E expired, F failed.
        QTest::addRow("empty") << QStringList() << QStringList();
        QTest::addRow("the example")
            << QStringList{"A:P", "B:Q", "C:R"} << QStringList{"C", "B", "A"};
        QTest::addRow("nothing valid keeps the input order")
            << QStringList{"A:P", "B:E", "C:F", "D:-"} << QStringList{"A", "B", "C", "D"};
        // Q and S are both 80 ms, so A stays ahead of C as in the input, and unmeasured B moves
        // behind them.
        QTest::addRow("equal latencies keep their order")
            << QStringList{"A:S", "B:P", "C:Q"} << QStringList{"A", "C", "B"};
        QTest::addRow("one node for all")
            << QStringList{"A:Q", "B:Q", "C:Q"} << QStringList{"A", "B", "C"};
        // B (20 ms) comes before D (80 ms); A and C have no usable value and follow in input
        // order.
        QTest::addRow("missing node_id is unmeasured")
            << QStringList{"A:-", "B:R", "C:P", "D:Q"} << QStringList{"B", "D", "A", "C"};
    }
    void orderedPutsMeasuredStrategiesFirst() {
        QFETCH(QStringList, input);
        QFETCH(QStringList, expected);
        store().record(QStringLiteral("E"), 5);
        // E must be recorded before this jump and the others after it. If E were still valid, its
        // 5 ms would sort ahead of every other node.
        _clock->advance(LatencyStore::kValidity + 1us);
        store().record(QStringLiteral("Q"), 80);
        store().record(QStringLiteral("R"), 20);
        store().record(QStringLiteral("S"), 80);
        store().record(QStringLiteral("F"), -1);
        std::vector<json> strategies;
        for (const QString& entry : input) {
            const QStringList parts = entry.split(QLatin1Char(':'));
            const std::string name = parts[0].toStdString();
            const std::string node = parts[1].toStdString();
            // The pointers refer to the local strings, which outlive the call; the JSON object
            // keeps its own copies of the text.
            strategies.push_back(
                strategy(name.c_str(), node == "-" ? std::nullopt : std::optional(node.c_str())));
        }
        // This copy lets the last check prove that sorting leaves the caller's vector unchanged.
        const std::vector<json> before = strategies;
        QCOMPARE(namesOf(store().ordered(strategies)), expected);
        QVERIFY(strategies == before);
    }

    void orderedKeepsEachStrategyWhole() {
        store().record(QStringLiteral("R"), 20);
        const json measured = {{"name", "C"}, {"node_id", "R"}, {"transport", "obfs"}, {"w", 3}};
        // A node_id that is a number, not a string, is tolerated: the strategy ranks as unmeasured
        // and comes back with the 7 intact.
        const json other = {{"name", "A"}, {"node_id", 7}};
        const std::vector<json> result = store().ordered({other, measured});
        QCOMPARE(result.size(), size_t(2));
        QVERIFY(result[0] == measured);
        QVERIFY(result[1] == other);
    }

private:
    static LatencyStore& store() { return LatencyStore::instance(); }

    std::unique_ptr<MemorySettingsStore> _settings;
    std::unique_ptr<FakeClock> _clock;
};

// The guiless main creates a QCoreApplication, so no display is needed. The .moc include has to
// follow because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(LatencyStoreTest)
#include "tst_latency_store.moc"
