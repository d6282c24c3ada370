#include "checks/reader_checks.h"

#include <QDir>
#include <QFile>
#include <QTest>

// Replays every seed of the fuzz targets and every input that once broke a reader through the
// fuzzers' own property checks, so the properties hold in every build, fuzzed or not.
class FuzzInputsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { reader_checks::prepareProcess(); }

    void propertiesHold_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("path");
        const QString root = QStringLiteral(TAVRIK_SOURCE_DIR);
        for (const reader_checks::Family& family : reader_checks::families()) {
            const QString name = QString::fromLatin1(family.name);
            const QDir corpus(root + QStringLiteral("/fuzz/corpus/") + name);
            // Every family has seeds: an empty or misplaced corpus would pass silently otherwise.
            QVERIFY2(!corpus.entryList(QDir::Files).isEmpty(), family.name);
            for (const QDir& dir :
                 {corpus, QDir(root + QStringLiteral("/tests/fixtures/fuzz/") + name)}) {
                for (const QString& file : dir.entryList(QDir::Files, QDir::Name)) {
                    QTest::addRow("%s/%s", family.name, qPrintable(file))
                        << name << dir.filePath(file);
                }
            }
        }
    }
    void propertiesHold() {
        QFETCH(QString, family);
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray input = file.readAll();
        for (const reader_checks::Family& one : reader_checks::families()) {
            if (family == QLatin1String(one.name)) {
                try {
                    one.check(input);
                } catch (const reader_checks::PropertyViolation& violation) {
                    QFAIL(violation.what());
                }
            }
        }
    }
};

QTEST_GUILESS_MAIN(FuzzInputsTest)
#include "tst_fuzz_inputs.moc"
