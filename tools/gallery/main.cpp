// Renders the registered scenes into PNG files, one per scene, theme, window size and language:
//   tavrik-gallery OUTPUT_FOLDER [--scene TEXT] [--theme light|dark] [--size wide|narrow]
//                  [--language CODE] [--jobs N]
// Each option narrows the run (--scene keeps the scenes whose name contains TEXT). Runs offscreen
// unless QT_QPA_PLATFORM says otherwise. Files are named <scene>-<theme>-<size>-<language>.png.
// Each picture is drawn by a process of its own (N at a time), so a scene that crashes loses no
// other picture; the run fails, naming the picture, when one crashes, hangs, fails, writes no
// file or does not show what its scene is for.
#include "app_scene.h"
#include "gallery_scene.h"
#include "l10n/localization_scope.h"
#include "support/app_world.h"
#include "theme/tavrik_theme.h"
#include "toolkit/app_fonts.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

struct Size {
    QString name;
    QSize size;
};

const QList<Size> kSizes{{u"wide"_s, {1280, 800}}, {u"narrow"_s, {420, 860}}};
constexpr int kSettleMs = 250;
const QStringList kLanguages{u"en"_s, u"fa"_s, u"kk"_s, u"ru"_s, u"zh"_s};
const QStringList kThemes{u"light"_s, u"dark"_s};
// A picture takes a few seconds on a busy machine; one that takes this long has hung.
constexpr int kPictureLimitMs = 180'000;

// One picture of the run: a scene in a theme, a size and a language.
struct Picture {
    QString scene;
    QString theme;
    Size size;
    QString language;

    QString fileName() const { return u"%1-%2-%3-%4.png"_s.arg(scene, theme, size.name, language); }
};

// Whether a shown widget named `name` lies wholly in the picture of `window`: inside each of its
// parents, so that no scroll area, page or sheet hides part of it.
bool wholeInPicture(const QWidget& window, const QString& name) {
    const QList<QWidget*> named = window.findChildren<QWidget*>(name);
    return std::any_of(named.begin(), named.end(), [&window](const QWidget* widget) {
        if (!widget->isVisible()) {
            return false;
        }
        QRect area = widget->rect();
        for (const QWidget* child = widget; child != &window; child = child->parentWidget()) {
            area.translate(child->pos());
            if (!child->parentWidget()->rect().contains(area)) {
                return false;
            }
        }
        return true;
    });
}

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
    // A picture without what its scene is for looks like another scene's and shows nothing new.
    bool shown = true;
    for (const QString& name : scene.shows) {
        if (!wholeInPicture(app.window(), name)) {
            std::fprintf(stderr, "gallery: %s: %s is not wholly in the picture\n",
                         qPrintable(QFileInfo(file).fileName()), qPrintable(name));
            shown = false;
        }
    }
    return shown;
}

// Draws `picture` in this process: false when its scene failed or threw.
bool renderPicture(const Picture& picture, const QDir& output) {
    try {
        for (const GalleryScene& scene : gallerySceneList()) {
            if (scene.name == picture.scene) {
                return renderOne(scene, picture.theme, picture.size, picture.language, output);
            }
        }
        for (const AppScene& scene : appSceneList()) {
            if (scene.name == picture.scene) {
                return renderApp(scene, picture.theme, picture.size, picture.language, output);
            }
        }
    } catch (const std::exception& error) {
        // A scene that throws (an icon missing from the list) fails the run.
        std::fprintf(stderr, "gallery: %s failed: %s\n", qPrintable(picture.scene), error.what());
    }
    return false;
}

// Draws every picture, each by a process of this program, `jobs` at a time; what went wrong, one
// line a picture.
QStringList renderEach(const QList<Picture>& pictures, const QDir& output, int jobs) {
    QStringList failures;
    QEventLoop loop;
    qsizetype next = 0;
    int running = 0;
    std::function<void()> startNext;
    const auto ended = [&](QProcess* process, const QString& failure) {
        if (!failure.isEmpty()) {
            failures.append(failure);
        }
        process->deleteLater();
        --running;
        startNext();
        if (running == 0) {
            loop.quit();
        }
    };
    startNext = [&] {
        while (running < jobs && next < pictures.size()) {
            const QString name = pictures.at(next++).fileName();
            const QString file = output.filePath(name);
            QFile::remove(file);
            auto* process = new QProcess;
            process->setProcessChannelMode(QProcess::ForwardedChannels);
            auto* limit = new QTimer(process);
            limit->setSingleShot(true);
            QObject::connect(limit, &QTimer::timeout, process, [process] { process->kill(); });
            QObject::connect(
                process, &QProcess::finished, &loop,
                [&, process, limit, name, file](int code, QProcess::ExitStatus status) {
                    const bool hung = !limit->isActive();
                    limit->stop();
                    QString failure;
                    if (hung) {
                        failure = name + u" hung: stopped after %1 s"_s.arg(kPictureLimitMs / 1000);
                    } else if (status == QProcess::CrashExit) {
                        failure = name + u" crashed"_s;
                    } else if (code != 0) {
                        failure = name + u" failed"_s;
                    } else if (QFileInfo(file).size() == 0) {
                        failure = name + u" left out: no file written"_s;
                    }
                    ended(process, failure);
                });
            QObject::connect(process, &QProcess::errorOccurred, &loop,
                             [&, process, limit, name](QProcess::ProcessError error) {
                                 if (error == QProcess::FailedToStart) {
                                     limit->stop();
                                     ended(process, name + u" could not start"_s);
                                 }
                             });
            process->start(QCoreApplication::applicationFilePath(),
                           {output.path(), u"--picture"_s, name.chopped(4)});
            limit->start(kPictureLimitMs);
            ++running;
        }
    };
    startNext();
    loop.exec();
    return failures;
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
    const QCommandLineOption jobsOption(u"jobs"_s, u"Pictures drawn at once (default 1)"_s, u"N"_s,
                                        u"1"_s);
    // What each process of a run draws: one picture, named as its file is without ".png".
    QCommandLineOption pictureOption(u"picture"_s, u"Draw this one picture alone"_s, u"NAME"_s);
    pictureOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions(
        {sceneOption, themeOption, sizeOption, languageOption, jobsOption, pictureOption});
    parser.process(app);
    if (parser.positionalArguments().size() != 1) {
        parser.showHelp(2);
    }
    QDir output(parser.positionalArguments().constFirst());
    if (!output.mkpath(u"."_s)) {
        std::fprintf(stderr, "gallery: cannot create %s\n", qPrintable(output.path()));
        return 1;
    }

    const auto matches = [&](const Picture& picture) {
        return (!parser.isSet(sceneOption) || picture.scene.contains(parser.value(sceneOption))) &&
               (!parser.isSet(themeOption) || parser.value(themeOption) == picture.theme) &&
               (!parser.isSet(sizeOption) || parser.value(sizeOption) == picture.size.name) &&
               (!parser.isSet(languageOption) || parser.value(languageOption) == picture.language);
    };
    QStringList sceneNames;
    for (const GalleryScene& scene : gallerySceneList()) {
        sceneNames.append(scene.name);
    }
    for (const AppScene& scene : appSceneList()) {
        sceneNames.append(scene.name);
    }
    QList<Picture> pictures;
    for (const QString& name : sceneNames) {
        for (const QString& themeName : kThemes) {
            for (const Size& size : kSizes) {
                for (const QString& language : kLanguages) {
                    const Picture picture{name, themeName, size, language};
                    if (parser.isSet(pictureOption)
                            ? picture.fileName() == parser.value(pictureOption) + u".png"_s
                            : matches(picture)) {
                        pictures.append(picture);
                    }
                }
            }
        }
    }
    if (pictures.isEmpty()) {
        std::fprintf(stderr, "gallery: no scene matched\n");
        return 1;
    }
    if (parser.isSet(pictureOption)) {
        return renderPicture(pictures.constFirst(), output) ? 0 : 1;
    }
    const int jobs = std::max(1, parser.value(jobsOption).toInt());
    const QStringList failures = renderEach(pictures, output, jobs);
    for (const QString& failure : failures) {
        std::fprintf(stderr, "gallery: %s\n", qPrintable(failure));
    }
    std::fprintf(stderr, "gallery: %lld pictures, %lld failed\n", qlonglong(pictures.size()),
                 qlonglong(failures.size()));
    return failures.isEmpty() ? 0 : 1;
}
