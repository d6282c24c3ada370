// Renders the registered scenes into PNG files, one per scene, theme, window size and language:
//   tavrik-gallery OUTPUT_FOLDER [--scene TEXT] [--theme light|dark] [--size wide|narrow]
//                  [--language CODE]
// Each option narrows the run (--scene keeps the scenes whose name contains TEXT). Runs offscreen
// unless QT_QPA_PLATFORM says otherwise. Files are named <scene>-<theme>-<size>-<language>.png.
#include "app_scene.h"
#include "gallery_scene.h"
#include "support/app_world.h"
#include "l10n/localization_scope.h"
#include "theme/tavrik_theme.h"
#include "toolkit/app_fonts.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QLocale>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

struct Size {
    QString name;
    QSize size;
};

const QList<Size> kSizes{{u"wide"_s, {1280, 800}}, {u"narrow"_s, {420, 860}}};
constexpr int kSettleMs = 250;
const QStringList kLanguages{u"en"_s, u"fa"_s, u"kk"_s, u"ru"_s, u"zh"_s};

bool renderOne(const GalleryScene& scene, const QString& themeName, const Size& size,
               const QString& language, const QDir& output) {
    LocalizationScope localization{QStringList{}};
    localization.setChosenLanguage(language);
    QApplication::setLayoutDirection(localization.choice().direction);
    QLocale::setDefault(QLocale(language));

    const TavrikTheme theme = themeName == u"dark"_s ? tavrikDarkTheme() : tavrikLightTheme();
    QWidget window;
    new ThemeScope(&window, theme);
    localization.install(&window);
    window.resize(size.size);

    const GalleryContext context{size.size, size.name == u"wide"_s, theme, language,
                                 localization.catalogue()};
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scene.build(context));
    window.show();
    // Focus (and its ring) needs an active window, which the offscreen platform never makes.
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (widget->property(kGalleryFocusProperty).toBool()) {
            widget->setFocus(Qt::TabFocusReason);
        }
    }
    // Long enough for the controls' 150-200 ms animations (a focused field's label) to settle.
    QElapsedTimer settling;
    settling.start();
    while (settling.elapsed() < kSettleMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    const QString file =
        output.filePath(u"%1-%2-%3-%4.png"_s.arg(scene.name, themeName, size.name, language));
    if (!window.grab().save(file)) {
        std::fprintf(stderr, "gallery: could not write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

bool renderApp(const AppScene& scene, const QString& themeName, const Size& size,
               const QString& language, const QDir& output) {
    AppWorld world;
    world.settings.setString(u"theme_mode"_s, themeName);
    world.settings.setString(u"locale"_s, language);
    if (scene.signedIn) {
        world.storeSession();
    }
    TavrikApp& app = world.start(size.size);
    if (!world.waitLoaded()) {
        std::fprintf(stderr, "gallery: %s: the client did not load\n", qPrintable(scene.name));
        return false;
    }
    LocalizationScope& localization = app.localization();
    waitInGallery([&] { return localization.choice().languageCode == language; });
    const TavrikTheme theme = themeName == u"dark"_s ? tavrikDarkTheme() : tavrikLightTheme();
    const GalleryContext context{size.size, size.name == u"wide"_s, theme, language,
                                 localization.catalogue()};
    AppSceneContext sceneContext{context, world, app};
    if (scene.prepare) {
        scene.prepare(sceneContext);
    }
    QElapsedTimer settling;
    settling.start();
    while (settling.elapsed() < kSettleMs * 2) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    const QString file =
        output.filePath(u"%1-%2-%3-%4.png"_s.arg(scene.name, themeName, size.name, language));
    if (!app.window().grab().save(file)) {
        std::fprintf(stderr, "gallery: could not write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

// The offscreen platform warns about every window it cannot size by hints; nothing to act on.
void quietMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(u"propagateSizeHints"_s)) {
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qInstallMessageHandler(quietMessages);
    QApplication app(argc, argv);
    loadApplicationFonts();

    QCommandLineParser parser;
    parser.setApplicationDescription(u"Renders the screens gallery into PNG files."_s);
    parser.addHelpOption();
    parser.addPositionalArgument(u"output"_s, u"Folder for the PNG files"_s);
    const QCommandLineOption sceneOption(u"scene"_s, u"Only scenes whose name contains TEXT"_s,
                                         u"TEXT"_s);
    const QCommandLineOption themeOption(u"theme"_s, u"light or dark"_s, u"THEME"_s);
    const QCommandLineOption sizeOption(u"size"_s, u"wide or narrow"_s, u"SIZE"_s);
    const QCommandLineOption languageOption(u"language"_s, u"en, fa, kk, ru or zh"_s, u"CODE"_s);
    parser.addOptions({sceneOption, themeOption, sizeOption, languageOption});
    parser.process(app);
    if (parser.positionalArguments().size() != 1) {
        parser.showHelp(2);
    }
    QDir output(parser.positionalArguments().constFirst());
    if (!output.mkpath(u"."_s)) {
        std::fprintf(stderr, "gallery: cannot create %s\n", qPrintable(output.path()));
        return 1;
    }

    int rendered = 0;
    bool failed = false;
    const auto matches = [&](const QString& name, const QString& themeName, const Size& size,
                             const QString& language) {
        return (!parser.isSet(sceneOption) || name.contains(parser.value(sceneOption))) &&
               (!parser.isSet(themeOption) || parser.value(themeOption) == themeName) &&
               (!parser.isSet(sizeOption) || parser.value(sizeOption) == size.name) &&
               (!parser.isSet(languageOption) || parser.value(languageOption) == language);
    };
    const auto each = [&](const QString& name, const std::function<bool(const QString&,
                                                                        const Size&,
                                                                        const QString&)>& render) {
        for (const QString& themeName : {u"light"_s, u"dark"_s}) {
            for (const Size& size : kSizes) {
                for (const QString& language : kLanguages) {
                    if (!matches(name, themeName, size, language)) {
                        continue;
                    }
                    try {
                        failed |= !render(themeName, size, language);
                        ++rendered;
                    } catch (const std::exception& error) {
                        // A scene that throws (an icon missing from the list) fails the run.
                        std::fprintf(stderr, "gallery: %s failed: %s\n", qPrintable(name),
                                     error.what());
                        failed = true;
                    }
                }
            }
        }
    };
    for (const GalleryScene& scene : gallerySceneList()) {
        each(scene.name, [&](const QString& themeName, const Size& size, const QString& language) {
            return renderOne(scene, themeName, size, language, output);
        });
    }
    for (const AppScene& scene : appSceneList()) {
        each(scene.name, [&](const QString& themeName, const Size& size, const QString& language) {
            return renderApp(scene, themeName, size, language, output);
        });
    }
    if (rendered == 0) {
        std::fprintf(stderr, "gallery: no scene matched\n");
        return 1;
    }
    return failed ? 1 : 0;
}
