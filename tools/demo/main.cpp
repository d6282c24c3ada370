// The demo control plane: serves the demo world on loopback until it is stopped, and writes its
// base address to standard output (and to the file given with --url-file) once it listens.
#include "support/demo_world.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavrik-demo-control-plane"));
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption urlFile(QStringLiteral("url-file"),
                                     QStringLiteral("Write the base address to <file>."),
                                     QStringLiteral("file"));
    parser.addOption(urlFile);
    parser.process(app);

    DemoWorld world;
    if (!world.server().isListening()) {
        std::fprintf(stderr, "demo control plane: cannot listen on loopback\n");
        return 1;
    }
    const QByteArray url = world.baseUrl().toUtf8();
    if (parser.isSet(urlFile)) {
        QSaveFile file(parser.value(urlFile));
        if (!file.open(QIODevice::WriteOnly) || file.write(url + '\n') < 0 || !file.commit()) {
            std::fprintf(stderr, "demo control plane: cannot write %s\n",
                         qPrintable(parser.value(urlFile)));
            return 1;
        }
    }
    std::printf("%s\n", url.constData());
    std::fflush(stdout);
    return app.exec();
}
