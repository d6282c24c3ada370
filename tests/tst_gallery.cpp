// The screens gallery as a developer or a reviewer runs it: every scene is drawn in every size
// without a crash, and a run in which a picture crashes, is never written or lacks what its scene
// is for fails and names it, while the other pictures are still drawn.

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

struct Run {
    int exitCode = -1;
    QString errors;
};

Run gallery(const QString& output, const QStringList& options, bool faultScenes = false) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    if (faultScenes) {
        environment.insert(u"TAVRIK_GALLERY_FAULT_SCENES"_s, u"1"_s);
    }
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStringLiteral(TAVRIK_GALLERY_PROGRAM), QStringList{output} + options);
    // The whole gallery in one language takes minutes on a busy machine.
    if (!process.waitForFinished(-1)) {
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

class TestGallery : public QObject {
    Q_OBJECT

private slots:
    void faultsFailTheRun() {
        QTemporaryDir output;
        const Run run = gallery(output.path(),
                                {u"--scene"_s, u"gallery-fault-"_s, u"--theme"_s, u"light"_s,
                                 u"--size"_s, u"narrow"_s, u"--language"_s, u"en"_s},
                                true);
        QCOMPARE(run.exitCode, 1);
        for (const QString& line :
             {u"gallery: gallery-fault-crash-light-narrow-en.png crashed"_s,
              u"gallery: gallery-fault-exit-light-narrow-en.png left out: no file written"_s,
              u"gallery: gallery-fault-hidden-light-narrow-en.png: gallery-fault-absent is not "
              u"wholly in the picture"_s,
              u"gallery: gallery-fault-hidden-light-narrow-en.png failed"_s,
              u"gallery: 3 pictures, 3 failed"_s}) {
            QVERIFY2(run.errors.contains(line), qPrintable(run.errors));
        }
        // The scene after the crash was still drawn.
        QVERIFY(QFileInfo(output.filePath(u"gallery-fault-hidden-light-narrow-en.png"_s)).size() >
                0);
    }

    // Every registered scene, wide and narrow, in one theme and language: each picture is drawn,
    // and each scene shows what it names.
    void everySceneIsDrawn() {
        QTemporaryDir output;
        const Run run = gallery(output.path(), {u"--theme"_s, u"light"_s, u"--language"_s, u"fa"_s,
                                                u"--jobs"_s, u"3"_s});
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors.right(4000)));
        QVERIFY2(run.errors.contains(u" pictures, 0 failed"_s), qPrintable(run.errors.right(4000)));
        const QStringList pictures = QDir(output.path()).entryList({u"*.png"_s}, QDir::Files);
        QVERIFY2(pictures.size() > 200, qPrintable(QString::number(pictures.size())));
    }
};

QTEST_GUILESS_MAIN(TestGallery)
#include "tst_gallery.moc"
