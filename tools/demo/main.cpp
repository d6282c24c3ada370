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
    // For a look at what the client makes of an account's configuration it would not otherwise
    // meet: thousands of nodes, a long key.
    const QCommandLineOption configFile(
        QStringLiteral("config-file"),
        QStringLiteral("Answer the account's configuration with the JSON text of <file>."),
        QStringLiteral("file"));
    parser.addOption(configFile);
    parser.process(app);

    DemoWorld world;
    if (!world.server().isListening()) {
        std::fprintf(stderr, "demo control plane: cannot listen on loopback\n");
        return 1;
    }
    if (parser.isSet(configFile)) {
        QFile file(parser.value(configFile));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "demo control plane: cannot read %s\n",
                         qPrintable(parser.value(configFile)));
            return 1;
        }
        world.server().on("GET", "/v1/me/config",
                          FakeResponse::text(200, file.readAll(), "application/json")
                              .withHeader("ETag", "\"config-file\""));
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
