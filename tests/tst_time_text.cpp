/*
 * Checks the conversions between wall-clock times, ISO 8601 text and durations, down to the
 * microsecond. Tables of rows feed single calls, while parsesWhatItWrites hands formatted text
 * back to the parser. Text without a zone is read and written as local time, so the expected
 * values hold only while the process's TZ is UTC, which is set before the first test. The one test
 * that changes the zone puts it back itself.
 */
#include "core/time_text.h"

#include <QTest>

#include <cstdlib>
#include <ctime>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

Clock::WallTime utc(qint64 epochSeconds, qint64 micros = 0) {
    return Clock::WallTime(seconds(epochSeconds) + microseconds(micros));
}

} // namespace

class TimeTextTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Local time is what the log writes; pin it so expectations are fixed.
        qputenv("TZ", "UTC");
        // The C library keeps the zone it last read, so a changed TZ needs tzset to take effect.
        tzset();
    }

    void formatsLocalTime_data() {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<QString>("expected");
        QTest::addRow("whole second") << qint64(0) << "2026-03-01T12:00:00.000";
        QTest::addRow("milliseconds only") << qint64(120'000) << "2026-03-01T12:00:00.120";
        QTest::addRow("microseconds shown") << qint64(120'456) << "2026-03-01T12:00:00.120456";
        QTest::addRow("one microsecond") << qint64(1) << "2026-03-01T12:00:00.000001";
    }
    void formatsLocalTime() {
        QFETCH(qint64, micros);
        QFETCH(QString, expected);
        QCOMPARE(formatIsoLocal(utc(1772366400, micros)), expected);
    }

    void formatsInTheLocalZone() {
        qputenv("TZ", "Asia/Tehran");
        tzset();
        const QString text = formatIsoLocal(utc(1772366400));
        // Restored before the comparison, because a failed QCOMPARE returns at once and would
        // leave later tests in Tehran's zone.
        qputenv("TZ", "UTC");
        tzset();
        QCOMPARE(text, QStringLiteral("2026-03-01T15:30:00.000"));
    }

    void parsesWhatItWrites() {
        // A count of 120'000 is written with three decimals and 7 with six, so both lengths are
        // read back.
        for (const qint64 micros : {qint64(0), qint64(120'000), qint64(999'999), qint64(7)}) {
            const auto time = utc(1772366400, micros);
            QCOMPARE(parseIsoTime(formatIsoLocal(time)), std::optional(time));
        }
        // Years before 0000 are written in the six-digit expanded form.
        const auto early = parseIsoTime(QStringLiteral("-0001-03-01T12:00:00"));
        // Leaves the test when the text was refused, so the dereferences below have a value.
        QVERIFY(early);
        QCOMPARE(formatIsoLocal(*early), QStringLiteral("-000001-03-01T12:00:00.000"));
        QCOMPARE(parseIsoTime(formatIsoLocal(*early)), early);
        // And so are years after 9999, which must read back too.
        const auto late = parseIsoTime(QStringLiteral("+010000-06-01T00:00:00Z"));
        QVERIFY(late);
        QVERIFY(formatIsoLocal(*late).startsWith(QStringLiteral("+010000-06-")));
        QCOMPARE(parseIsoTime(formatIsoLocal(*late)), late);
    }

    void parsesOtherForms_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("epochMicros");
        QTest::addRow("zone Z") << "2026-03-01T12:00:00.5Z" << qint64(1772366400'500000);
        QTest::addRow("offset") << "2026-03-01T15:30:00+03:30" << qint64(1772366400'000000);
        QTest::addRow("blank separator") << "2026-03-01 12:00:00" << qint64(1772366400'000000);
        // Midnight, which is 12 hours or 43,200 s before the noon of the row above.
        QTest::addRow("date alone") << "2026-03-01" << qint64(1772323200'000000);
        QTest::addRow("no seconds") << "2026-03-01T12:00" << qint64(1772366400'000000);
        // Digits past the sixth are dropped; rounding would give 123457.
        QTest::addRow("nanoseconds cut")
            << "2026-03-01T12:00:00.123456789" << qint64(1772366400'123456);
        QTest::addRow("expanded year") << "+002026-03-01T12:00:00Z" << qint64(1772366400'000000);
        // Ten thousand years are 25 cycles of 146,097 days, so this is 1772366400 +
        // 315,569,520,000 s.
        QTest::addRow("expanded year after 9999")
            << "+012026-03-01T12:00:00Z" << qint64(317341886400'000000);
    }
    void parsesOtherForms() {
        QFETCH(QString, text);
        QFETCH(qint64, epochMicros);
        const auto parsed = parseIsoTime(text);
        QVERIFY(parsed);
        QCOMPARE(parsed->time_since_epoch().count(), epochMicros);
    }

    void refusesMalformedText_data() {
        QTest::addColumn<QString>("text");
        for (const char* text :
             {"", "yesterday", "2026-13-01", "2026-02-30T00:00:00", "2026-03-01T24:00:00",
              "2026-03-01T12:00:00.", "2026-3-1", "2026-03-01T12:00:00 junk", "2026-03-01T12:61",
              "002026-03-01", "+02026-03-01", "+999999-01-01", "-999999-01-01"}) {
            // The refused text doubles as the row's name; passing it through %s keeps it from
            // being read as a format.
            QTest::addRow("%s", text) << QString::fromLatin1(text);
        }
    }
    void refusesMalformedText() {
        QFETCH(QString, text);
        QCOMPARE(parseIsoTime(text), std::nullopt);
    }

    void formatsDurations_data() {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<QString>("expected");
        QTest::addRow("45.12 s") << qint64(45'120'000) << "0:00:45.120000";
        QTest::addRow("threshold") << qint64(30'000'000) << "0:00:30.000000";
        QTest::addRow("just over") << qint64(30'001'000) << "0:00:30.001000";
        QTest::addRow("zero") << qint64(0) << "0:00:00.000000";
        // Hours run on past 24: 90,061 s is 25 × 3,600 + 61.
        QTest::addRow("past a day") << qint64(90'061'000'001) << "25:01:01.000001";
        // The sign stands before the whole value, whose fields are those of 1.5 s.
        QTest::addRow("negative") << qint64(-1'500'000) << "-0:00:01.500000";
    }
    void formatsDurations() {
        QFETCH(qint64, micros);
        QFETCH(QString, expected);
        QCOMPARE(formatDuration(microseconds(micros)), expected);
    }
};

QTEST_GUILESS_MAIN(TimeTextTest)
#include "tst_time_text.moc"
