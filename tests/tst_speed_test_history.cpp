/*
 * Checks how speed test results are written to JSON, read back and kept as a short history, along
 * with the small helpers for the mode header, echo statistics and phase names. No speed test is
 * run: results are built by resultAt() from a fake clock and stored through _persist(), which
 * calls the service's own writer. Each history test has its own memory store and service, so no
 * order between tests is needed.
 */
#include "core/json_read.h"
#include "core/time_text.h"
#include "services/speed_test/speed_test_records.h"
#include "services/speed_test/speed_test_service.h"
#include "support/fake_clock.h"
#include "support/memory_settings_store.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// Only the time, label and download vary; the peak follows as 1.5 times the download, so 50 gives
// 75. The fractional 20.25 and 1.5 are exactly representable in binary, which lets results be
// compared for equality.
SpeedTestResult resultAt(const FakeClock& clock, const QString& label, double download = 50) {
    return SpeedTestResult(clock.wallNow(), label, label + QStringLiteral(":443"),
                           SpeedTestSample(download, download * 1.5, 10, 12, 20.25, 1.5));
}

} // namespace

// The history is written by successful runs only; the run itself is covered against the engine.
class SpeedTestHistoryTest : public QObject {
    Q_OBJECT

private slots:
    void sampleWritesErrorOnlyWhenSet() {
        const auto ok = SpeedTestSample(50, 60, 10, 11, 20, 2).toJson();
        // Compares the whole text, which pins the order of the keys and the form of the numbers: a
        // whole value is written as 50.0, not 50. It also shows that a successful sample has no
        // error key.
        QCOMPARE(QString::fromUtf8(json_read::toText(ok)),
                 QStringLiteral(R"({"download_mbps":50.0,"download_peak_mbps":60.0,)"
                                R"("upload_mbps":10.0,"upload_peak_mbps":11.0,"latency_ms":20.0,)"
                                R"("jitter_ms":2.0})"));
        const auto failed = SpeedTestSample::failed(QStringLiteral("Exception: boom")).toJson();
        QVERIFY(failed.contains("error"));
        // back() is the last value of the object, so the error has to be appended after the
        // measurements.
        QVERIFY(failed.back() == "Exception: boom");
    }

    void resultRoundTripsWithMicroseconds() {
        FakeClock clock;
        // 123456us is not a whole number of milliseconds. A time stamp cut to 123ms would come
        // back different and fail the comparison below.
        clock.advance(123456us);
        const SpeedTestResult result = resultAt(clock, QStringLiteral("de1.example.net"));
        const auto json = result.toJson();
        QCOMPARE(QString::fromStdString(json.begin().key()), QStringLiteral("timestamp"));
        QCOMPARE(SpeedTestResult::fromJson(nlohmann::json::parse(json.dump())), result);
    }

    // Draws the line between missing and wrong: an absent field or an unparsable time falls back
    // to a default, while a value of the wrong JSON type makes the whole entry unreadable.
    void tolerantReads_data() {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<bool>("readable");
        QTest::addRow("integers read as reals")
            << QByteArray(R"({"sample":{"download_mbps":50}})") << true;
        QTest::addRow("sample missing") << QByteArray(R"({"server_label":"a"})") << true;
        QTest::addRow("timestamp unparsable") << QByteArray(R"({"timestamp":"soon"})") << true;
        QTest::addRow("label is a number") << QByteArray(R"({"server_label":7})") << false;
        QTest::addRow("number as text") << QByteArray(R"({"sample":{"jitter_ms":"1"}})") << false;
        QTest::addRow("sample not an object") << QByteArray(R"({"sample":[]})") << false;
    }
    void tolerantReads() {
        QFETCH(QByteArray, entry);
        QFETCH(bool, readable);
        const FakeClock clock;
        const auto json = nlohmann::json::parse(entry.toStdString());
        if (!readable) {
            QVERIFY_THROWS_EXCEPTION(json_read::TypeError,
                                     SpeedTestResult::fromJson(json, clock.wallNow()));
            return;
        }
        const SpeedTestResult result = SpeedTestResult::fromJson(json, clock.wallNow());
        // contains() has to come first, because operator[] on a const json object requires the key
        // to exist. In both cases the time passed to fromJson() takes the place of the entry's
        // own.
        if (!json.contains("timestamp") || json["timestamp"] == "soon") {
            QCOMPARE(result.timestamp(), clock.wallNow());
        }
        if (json.contains("sample")) {
            QCOMPARE(result.sample().downloadMbps(), json["sample"].value("download_mbps", 0.0));
        } else {
            QCOMPARE(result.sample(), SpeedTestSample());
        }
    }

    void historyKeepsTenNewestFirst() {
        MemorySettingsStore settings;
        FakeClock clock;
        SpeedTestService service(settings, {}, clock);
        // Eleven results, s0 to s10, are stored one second apart. The limit of ten drops the
        // oldest, s0, so the list runs from s10 down to s1.
        for (int i = 0; i < 11; ++i) {
            clock.advance(1s);
            QVERIFY(_persist(service, resultAt(clock, QStringLiteral("s%1").arg(i))));
        }
        const QList<SpeedTestResult> history = service.loadHistory();
        QCOMPARE(history.size(), 10);
        QCOMPARE(history.first().serverLabel(), QStringLiteral("s10"));
        QCOMPARE(history.last().serverLabel(), QStringLiteral("s1"));
    }

    void failedResultsAreNotStored() {
        MemorySettingsStore settings;
        FakeClock clock;
        SpeedTestService service(settings, {}, clock);
        QVERIFY(_persist(service, resultAt(clock, QStringLiteral("ok"))));
        const QString before = *settings.getString(SpeedTestService::kHistoryKey);
        // Saving a failed result still reports success, as _persist() returns true, but the stored
        // text must stay exactly as it was.
        QVERIFY(_persist(service, SpeedTestResult(clock.wallNow(), QStringLiteral("x"), {},
                                                  SpeedTestSample::failed(QStringLiteral("e")))));
        QCOMPARE(*settings.getString(SpeedTestService::kHistoryKey), before);
    }

    void unreadableHistoryReadsEmptyAndIsReplaced_data() {
        QTest::addColumn<QString>("stored");
        QTest::addRow("not json") << "[{";
        QTest::addRow("not a list") << R"({"a":1})";
        QTest::addRow("element not an object") << R"([1])";
        // One bad element spoils the list: the readable entry "a" is not rescued either.
        QTest::addRow("numeric label") << R"([{"server_label":"a"},{"server_label":5}])";
        QTest::addRow("empty text") << "";
    }
    void unreadableHistoryReadsEmptyAndIsReplaced() {
        QFETCH(QString, stored);
        MemorySettingsStore settings;
        FakeClock clock;
        settings.setString(SpeedTestService::kHistoryKey, stored);
        SpeedTestService service(settings, {}, clock);
        QVERIFY(service.loadHistory().isEmpty());
        QVERIFY(_persist(service, resultAt(clock, QStringLiteral("fresh"))));
        // A count of one shows that the new result replaces the unreadable text and nothing of it
        // is carried over.
        QCOMPARE(service.loadHistory().size(), 1);
    }

    void clearRemovesTheKey() {
        MemorySettingsStore settings;
        FakeClock clock;
        SpeedTestService service(settings, {}, clock);
        QVERIFY(_persist(service, resultAt(clock, QStringLiteral("a"))));
        QCOMPARE(service.clearHistory().outcome(), std::optional(true));
        // The key itself has to go; an empty list stored under it would not be enough.
        QVERIFY(!settings.contains(SpeedTestService::kHistoryKey));
    }

    // Seconds are limited to 1 through 30 before they become the second byte: -5 and 0 give 1, 8
    // stays 8, and 31 gives 30. The other three bytes don't depend on the input.
    void modeHeaderClampsSeconds_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("byte");
        QTest::addRow("0") << 0 << 1;
        QTest::addRow("-5") << -5 << 1;
        QTest::addRow("8") << 8 << 8;
        QTest::addRow("30") << 30 << 30;
        QTest::addRow("31") << 31 << 30;
    }
    void modeHeaderClampsSeconds() {
        QFETCH(int, seconds);
        QFETCH(int, byte);
        QCOMPARE(speedTestModeHeader(seconds), (std::array<char, 4>{1, char(byte), 0, 0}));
    }

    void echoStatistics_data() {
        QTest::addColumn<QList<double>>("times");
        QTest::addColumn<double>("latency");
        QTest::addColumn<double>("jitter");
        QTest::addRow("none") << QList<double>{} << 0.0 << 0.0;
        QTest::addRow("one") << QList<double>{12} << 12.0 << 0.0;
        QTest::addRow("two") << QList<double>{10, 30} << 20.0 << 0.0;
        QTest::addRow("10 20 10") << QList<double>{10, 20, 10} << 40.0 / 3 << 0.0;
        // Latency is the mean, 70 / 3. Jitter fits the spread of the steps between neighbours:
        // steps of 10 and 20 average 15 and each lies 5 away. Step size counts without its sign,
        // since 10 20 10 gives 0, and a single step has no spread.
        QTest::addRow("10 20 40") << QList<double>{10, 20, 40} << 70.0 / 3 << 5.0;
    }
    void echoStatistics() {
        QFETCH(QList<double>, times);
        QFETCH(double, latency);
        QFETCH(double, jitter);
        // The leading :: is needed because this test method has the same name and would hide the
        // free function.
        const EchoStatistics stats = ::echoStatistics(times);
        // qFuzzyCompare works relative to the size of its arguments and is of no use around 0, so
        // both sides are shifted by 1 for the rows that expect 0.
        QVERIFY(qFuzzyCompare(stats.latencyMs + 1, latency + 1));
        QVERIFY(qFuzzyCompare(stats.jitterMs + 1, jitter + 1));
    }

    void phaseNames() {
        QCOMPARE(speedTestPhaseName(SpeedTestPhase::upload),
                 QStringLiteral("SpeedTestPhase.upload"));
    }

private:
    // The history writer is private to the service; a run is the only caller in production.
    static bool _persist(SpeedTestService& service, const SpeedTestResult& result) {
        return service._persistResult(result).outcome() == std::optional(true);
    }
};

QTEST_GUILESS_MAIN(SpeedTestHistoryTest)
#include "tst_speed_test_history.moc"
