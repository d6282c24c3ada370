/*
 * Checks the client log file: where it lies, what reaches it, who may read it, and when it is
 * rotated to the ".1" copy. Each test redirects the application folders with its own TempAppPaths,
 * which has to exist before the path is asked for. Lines go in through clientLog(), and
 * clientLogDrain() has to come before the file is read, because writing need not be done when
 * clientLog() returns. Expectations compare line ends or file sizes, since each line starts with a
 * time that varies.
 */
#include "core/client_log.h"
#include "support/log_capture.h"
#include "support/temp_app_paths.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Gives an empty list when the file can't be opened, so callers check the number of lines before
// they index. Skipping empty parts drops the piece after the last line feed: "a\nb\n" gives two
// lines, not three.
QStringList linesOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Creates the folder first, as tests call this before the log has had a reason to. The filler
// holds no line break, so a line appended later continues the same text line.
void writeFileOfSize(const QString& path, qint64 size, char fill) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.write(QByteArray(size, fill)) == size);
}

} // namespace

class ClientLogTest : public QObject {
    Q_OBJECT

private slots:
    void pathIsUnderLocalAppData() {
        TempAppPaths temp;
        QCOMPARE(clientLogPath(),
                 std::optional(QDir::toNativeSeparators(
                     temp.root() + QStringLiteral("/local/tavrik/tavrik-client.log"))));
        // The path has to follow the change at once; a value remembered from the first call would
        // fail here.
        temp.setLocalAppData(std::nullopt);
        QCOMPARE(clientLogPath(), std::nullopt);
    }

    void withoutLocalAppDataNothingIsWritten() {
        TempAppPaths temp(false);
        clientLog(QStringLiteral("[test] printed only"));
        clientLogDrain();
        QDir root(temp.root());
        QVERIFY(!QFile::exists(temp.root() + QStringLiteral("/local")));
        QVERIFY(root.entryList({QStringLiteral("*.log")}, QDir::Files).isEmpty());
    }

    // Both functions print, but just clientLog() also counts as a message and goes to the file.
    // The single line in the file shows that the diagnostic stayed out.
    void printsNeverReachTheFile() {
        TempAppPaths temp;
        LogCapture capture;
        printLine(QStringLiteral("[test] diagnostic"));
        clientLog(QStringLiteral("[test] logged"));
        clientLogDrain();
        QCOMPARE(capture.prints(), (QStringList{QStringLiteral("[test] diagnostic"),
                                                QStringLiteral("[test] logged")}));
        QCOMPARE(capture.messages(), QStringList{QStringLiteral("[test] logged")});
        const QStringList lines = linesOf(*clientLogPath());
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].endsWith(QStringLiteral(" [test] logged")));
    }

    void linesKeepCallOrderWhileTheFolderIsCreated() {
        TempAppPaths temp;
        const QString path = *clientLogPath();
        // Makes sure the first line is the one that needs the folder created, so that the two
        // after it are logged while that may still be under way.
        QVERIFY(!QFile::exists(QFileInfo(path).absolutePath()));
        clientLog(QStringLiteral("[test] one"));
        clientLog(QStringLiteral("[test] two"));
        clientLog(QStringLiteral("[test] three — ünïcode"));
        clientLogDrain();
        const QStringList lines = linesOf(path);
        QCOMPARE(lines.size(), 3);
        // The fraction has three digits or six, and group 1 takes the extra three if they are
        // there. The text is therefore group 2: in "05.678 [test] one" group 1 is empty and group
        // 2 is "[test] one".
        const QRegularExpression form(
            QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})? (.*)$)"));
        const QStringList expected{QStringLiteral("[test] one"), QStringLiteral("[test] two"),
                                   QStringLiteral("[test] three — ünïcode")};
        for (int i = 0; i < 3; ++i) {
            const auto match = form.match(lines[i]);
            QVERIFY2(match.hasMatch(), qPrintable(lines[i]));
            QCOMPARE(match.captured(2), expected[i]);
        }
    }

    // The lines name the user's servers and account: the file and its older copy are the user's
    // alone, as the settings file is, whatever the process's mask, and also when an earlier
    // version left them readable by everybody.
    void theFileIsTheUsersAlone_data() {
        QTest::addColumn<bool>("leftReadable");
        QTest::addRow("created now") << false;
        QTest::addRow("left readable by an earlier version") << true;
    }
    void theFileIsTheUsersAlone() {
#ifndef Q_OS_UNIX
        QSKIP("permission bits are checked on Unix; on Windows the profile folder's rules apply");
#else
        QFETCH(bool, leftReadable);
        TempAppPaths temp;
        const QString path = *clientLogPath();
        const QStringList files{path, path + QStringLiteral(".1")};
        // With mask 022 an ordinary new file comes out as 0644, readable by everybody, so the 0600
        // expected below has to come from the log code. It also lets the files prepared here start
        // out readable, which the loop confirms.
        const mode_t previousMask = ::umask(022);
        if (leftReadable) {
            for (const QString& file : files) {
                writeFileOfSize(file, 10, 'o');
                QVERIFY(QFile::permissions(file) & QFileDevice::ReadOther);
            }
        }
        clientLog(QStringLiteral("[test] private"));
        clientLogDrain();
        ::umask(previousMask);
        // In the "created now" row nothing was rotated and no ".1" file was made, so just the log
        // itself is checked.
        for (const QString& file : leftReadable ? files : files.mid(0, 1)) {
            // Qt reports the rights of the current user beside those of the owner. Taking the user
            // bits out leaves owner, group and others, which must be exactly read and write for
            // the owner.
            const QFileDevice::Permissions bits =
                QFile::permissions(file) &
                ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
            QCOMPARE(bits, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        // endsWith also holds when the line follows the ten filler bytes, which have no line break
        // after them.
        QVERIFY(linesOf(path).last().endsWith(QStringLiteral(" [test] private")));
#endif
    }

    void manyLinesFromSeveralThreadsAreAllKept() {
        TempAppPaths temp;
        QList<QThread*> threads;
        for (int t = 0; t < 4; ++t) {
            threads.append(QThread::create([t] {
                for (int i = 0; i < 200; ++i) {
                    clientLog(QStringLiteral("[test] t%1 line %2").arg(t).arg(i));
                }
            }));
            threads.last()->start();
        }
        // Joining the threads before the drain makes sure that all 800 lines, 4 times 200, have
        // been handed over by then.
        for (QThread* thread : threads) {
            thread->wait();
            delete thread;
        }
        clientLogDrain();
        const QStringList lines = linesOf(*clientLogPath());
        QCOMPARE(lines.size(), 800);
        // Each thread's own lines stay in its order.
        for (int t = 0; t < 4; ++t) {
            int next = 0;
            for (const QString& line : lines) {
                if (line.contains(QStringLiteral("[test] t%1 ").arg(t))) {
                    QVERIFY(line.endsWith(QStringLiteral(" line %1").arg(next)));
                    ++next;
                }
            }
            QCOMPARE(next, 200);
        }
    }

    // The size is tested before a line is written. A file of exactly the limit still takes the
    // line and grows past it; one byte more and the file is moved aside first.
    void rotatesOnlyPastTheLimit_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("rotated");
        QTest::addRow("exactly the limit") << kClientLogRotationBytes << false;
        QTest::addRow("one byte over") << kClientLogRotationBytes + 1 << true;
    }
    void rotatesOnlyPastTheLimit() {
        QFETCH(qint64, size);
        QFETCH(bool, rotated);
        TempAppPaths temp;
        const QString path = *clientLogPath();
        const QString older = path + QStringLiteral(".1");
        writeFileOfSize(path, size, 'a');
        // Ten bytes mark the old copy, so its size alone tells whether it was replaced.
        writeFileOfSize(older, 10, 'o');

        clientLog(QStringLiteral("[test] after"));
        clientLogDrain();

        if (rotated) {
            // The oversized file replaced the older ".1" file; the line that found it over the
            // limit opens the new file.
            QCOMPARE(QFileInfo(older).size(), size);
            const QStringList lines = linesOf(path);
            QCOMPARE(lines.size(), 1);
            QVERIFY(lines[0].endsWith(QStringLiteral(" [test] after")));
        } else {
            QCOMPARE(QFileInfo(older).size(), qint64(10));
            QVERIFY(QFileInfo(path).size() > size);
            // Now over the limit: the next line rotates it.
            clientLog(QStringLiteral("[test] next"));
            clientLogDrain();
            // The copy now holds the filler plus the "after" line, hence larger than the size it
            // was written with, while the new file holds just "next".
            QVERIFY(QFileInfo(older).size() > size);
            QCOMPARE(linesOf(path).size(), 1);
        }
    }

    void unwritableLogLosesLinesSilently() {
        TempAppPaths temp;
        const QString path = *clientLogPath();
        // A folder where the file should be: every write fails, nothing escapes, later lines are
        // still tried.
        QVERIFY(QDir().mkpath(path));
        clientLog(QStringLiteral("[test] lost"));
        clientLogDrain();
        // rmdir succeeds on an empty folder only, so this also shows that nothing was put inside
        // it. The single line found afterwards shows that the lost one is not kept back and
        // written later.
        QVERIFY(QDir().rmdir(path));
        clientLog(QStringLiteral("[test] kept"));
        clientLogDrain();
        const QStringList lines = linesOf(path);
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].endsWith(QStringLiteral("[test] kept")));
    }
};

QTEST_GUILESS_MAIN(ClientLogTest)
#include "tst_client_log.moc"
