/*
 * Checks when text and theme bindings on a widget run as it is placed, moved, taken out of a
 * window or destroyed, and as the language or theme changes. Each table row is a list of steps
 * with the output expected during each. A fresh Scene carries out the steps, its bindings record
 * what they receive, and ran() turns the record into a short string and empties it. Calling ran()
 * after every step is what ties an output to its cause.
 */
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "theme/tavrik_theme.h"
#include "toolkit/bindings.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// What a row does, one step at a time.
enum class Step {
    // Makes the widget and binds its texts ("a") and its theme.
    bindOutside,
    bindUnderUnplacedParent,
    bindInWindow,
    // A second text binding ("b") on the same widget.
    bindAgain,
    placeWidget,
    placeParent,
    reparentInWindow,
    // Moves the widget under a parent that is in no window.
    takeOut,
    changeLanguage,
    changeTheme,
    destroy,
};

// A window in English and the dark theme, a parent outside it, and what the bindings ran.
struct Scene {
    // Declared before the window and so destroyed after it, since members are destroyed in reverse
    // order.
    LocalizationScope localization{QStringList{u"en"_s}};
    QWidget window;
    ThemeScope* theme = new ThemeScope(&window, tavrikDarkTheme());
    // Stays owned here even after placeParent puts it in the window. It is destroyed before the
    // window, and a dying QWidget leaves its parent's child list, so it is not deleted twice.
    std::unique_ptr<QWidget> outside = std::make_unique<QWidget>();
    // Becomes null when the widget is deleted, by the destroy step or by a parent.
    QPointer<QWidget> widget;
    QStringList texts;
    // Empty until a theme binding runs, which keeps "did not run" apart from "ran with the light
    // theme".
    std::optional<bool> dark;

    Scene() {
        localization.install(&window);
        window.resize(200, 200);
        window.show();
    }
    // The widget may have no parent to delete it. It also goes before the members its bindings
    // write to, and deleting null after a destroy step does nothing.
    ~Scene() { delete widget; }

    void bindTo(QWidget* made) {
        widget = made;
        bindTexts(widget,
                  [this](const AppLocalizations& t) { texts.append(u"a:"_s + t.localeName()); });
        bindTheme(widget, [this](const TavrikTheme& theme) { dark = theme.isDark(); });
    }

    void run(Step step) {
        switch (step) {
        case Step::bindOutside:
            bindTo(new QWidget);
            break;
        case Step::bindUnderUnplacedParent:
            bindTo(new QWidget(outside.get()));
            break;
        case Step::bindInWindow:
            bindTo(new QWidget(&window));
            break;
        case Step::bindAgain:
            bindTexts(widget, [this](const AppLocalizations& t) {
                texts.append(u"b:"_s + t.localeName());
            });
            break;
        case Step::placeWidget:
            widget->setParent(&window);
            break;
        case Step::placeParent:
            outside->setParent(&window);
            break;
        case Step::reparentInWindow:
            // The window owns the new parent, so it needs no other cleanup.
            widget->setParent(new QWidget(&window));
            break;
        case Step::takeOut:
            widget->setParent(outside.get());
            break;
        case Step::changeLanguage: {
            // As the shell does on the scope's change; the window hands it to every child.
            localization.setChosenLanguage(u"ru"_s);
            QEvent change(QEvent::LanguageChange);
            // Delivered before the call returns, so the bindings' output counts towards this step.
            QApplication::sendEvent(&window, &change);
            break;
        }
        case Step::changeTheme:
            theme->setTheme(tavrikLightTheme());
            break;
        case Step::destroy:
            delete widget;
            break;
        }
    }

    // What ran since the last call: the text bindings in order, then the theme's brightness once
    // however many palette changes it heard.
    QString ran() {
        QStringList seen = texts;
        if (dark) {
            seen.append(*dark ? u"dark"_s : u"light"_s);
        }
        texts.clear();
        dark.reset();
        // A dash marks a step in which nothing ran, so every step still yields an entry. Two texts
        // and a dark theme give "a:ru b:ru dark".
        return seen.isEmpty() ? u"-"_s : seen.join(u' ');
    }
};

} // namespace

// Lets lists of steps serve as a test column. The macro specialises a Qt template, so it stands
// outside the namespace above.
Q_DECLARE_METATYPE(Step)

class TestToolkitBindings : public QObject {
    Q_OBJECT

private slots:
    void bindingsRunWhenTheWidgetReachesAndHearsAChange_data() {
        QTest::addColumn<QList<Step>>("steps");
        // One entry per step: what ran during it.
        QTest::addColumn<QStringList>("ran");
        // Outside a window the theme binding runs at once with the light theme, while the text
        // binding waits for a language scope.
        QTest::addRow("bound before it is placed") << QList{Step::bindOutside, Step::placeWidget}
                                                   << QStringList{u"light"_s, u"a:en dark"_s};
        QTest::addRow("bound inside a parent placed later")
            << QList{Step::bindUnderUnplacedParent, Step::placeParent}
            << QStringList{u"light"_s, u"a:en dark"_s};
        QTest::addRow("bound in the window")
            << QList{Step::bindInWindow} << QStringList{u"a:en dark"_s};
        QTest::addRow("language changed") << QList{Step::bindInWindow, Step::changeLanguage}
                                          << QStringList{u"a:en dark"_s, u"a:ru"_s};
        QTest::addRow("theme changed") << QList{Step::bindInWindow, Step::changeTheme}
                                       << QStringList{u"a:en dark"_s, u"light"_s};
        // A move within the window runs both bindings again, although language and theme are
        // unchanged.
        QTest::addRow("re-parented in the window")
            << QList{Step::bindInWindow, Step::reparentInWindow}
            << QStringList{u"a:en dark"_s, u"a:en dark"_s};
        QTest::addRow("taken out, then its new parent placed")
            << QList{Step::bindInWindow, Step::takeOut, Step::placeParent}
            << QStringList{u"a:en dark"_s, u"light"_s, u"a:en dark"_s};
        QTest::addRow("destroyed in the window")
            << QList{Step::bindInWindow, Step::destroy, Step::changeLanguage, Step::changeTheme}
            << QStringList{u"a:en dark"_s, u"-"_s, u"-"_s, u"-"_s};
        QTest::addRow("destroyed while waiting for its parent")
            << QList{Step::bindUnderUnplacedParent, Step::destroy, Step::placeParent,
                     Step::changeLanguage}
            << QStringList{u"light"_s, u"-"_s, u"-"_s, u"-"_s};
        QTest::addRow("two bindings, in the order made")
            << QList{Step::bindInWindow, Step::bindAgain, Step::changeLanguage,
                     Step::reparentInWindow}
            << QStringList{u"a:en dark"_s, u"b:en"_s, u"a:ru b:ru"_s, u"a:ru b:ru dark"_s};
    }
    void bindingsRunWhenTheWidgetReachesAndHearsAChange() {
        QFETCH(QList<Step>, steps);
        QFETCH(QStringList, ran);
        // A new scene for each row, so no language, theme or widget carries over.
        Scene scene;
        QStringList seen;
        for (Step step : steps) {
            scene.run(step);
            seen.append(scene.ran());
        }
        QCOMPARE(seen, ran);
    }
};

QTEST_MAIN(TestToolkitBindings)
#include "tst_toolkit_bindings.moc"
