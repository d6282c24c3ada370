// Every screen of the real window as a keyboard and a screen-reader user meets it: each control a
// user can work has a fixed object name and an accessible name, Tab reaches it, and Esc closes the
// page on top when it may be left.

#include "app/tavrik_app.h"
#include "l10n/app_localizations.h"
#include "screens/main_screen.h"
#include "support/app_world.h"
#include "support/run_task.h"
#include "support/screen_cases.h"
#include "support/widget_path.h"
#include "toolkit/card.h"
#include "toolkit/list_row.h"
#include "toolkit/motion.h"
#include "toolkit/navigation_group.h"
#include "toolkit/navigator.h"
#include "toolkit/painted_list.h"
#include "toolkit/roving_focus.h"
#include "toolkit/segmented_button.h"
#include "widgets/banner_card.h"
#include "widgets/power_button.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QTextEdit>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Composite controls whose inner parts a user never reaches one by one.
bool insideComposite(const QWidget* widget, const QWidget* top) {
    for (const QWidget* parent = widget->parentWidget(); parent && parent != top;
         parent = parent->parentWidget()) {
        if (qobject_cast<const QComboBox*>(parent) || qobject_cast<const QLineEdit*>(parent) ||
            qobject_cast<const QAbstractItemView*>(parent)) {
            return true;
        }
    }
    return false;
}

bool isInteractive(const QWidget* widget) {
    if (auto* card = qobject_cast<const Card*>(widget)) {
        return card->isClickable();
    }
    if (auto* row = qobject_cast<const ListRow*>(widget)) {
        return row->isClickable();
    }
    if (auto* banner = qobject_cast<const BannerCard*>(widget)) {
        return banner->isClickable();
    }
    if (qobject_cast<const QScrollBar*>(widget)) {
        return false;
    }
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget) ||
           qobject_cast<const QComboBox*>(widget) || qobject_cast<const PaintedList*>(widget) ||
           qobject_cast<const QAbstractItemView*>(widget) ||
           qobject_cast<const QAbstractSlider*>(widget);
}

// Every control of `top` a user can work right now.
QList<QWidget*> controlsOf(QWidget* top) {
    QList<QWidget*> controls;
    const QList<QWidget*> children = top->findChildren<QWidget*>();
    for (QWidget* widget : children) {
        if (widget->isVisible() && widget->isEnabled() && isInteractive(widget) &&
            !insideComposite(widget, top)) {
            controls.append(widget);
        }
    }
    return controls;
}

// A name the toolkit gives every control of a kind (or derives from one): no test or tool can
// tell two such controls apart by it.
bool isToolkitDefault(const QString& name) {
    static const QStringList defaults{
        u"card"_s,      u"chip"_s, u"list-row"_s, u"toggle-switch"_s, u"segmented-button"_s,
        u"text-field"_s};
    return std::any_of(defaults.begin(), defaults.end(), [&](const QString& fallback) {
        return name == fallback || name.startsWith(fallback + u"-"_s);
    });
}

// The control's own fixed name, or the one of the field it is the editor of; empty when it has
// none or only the toolkit's default.
QString fixedName(const QWidget* widget) {
    QString name = widget->objectName();
    for (const QWidget* parent = widget->parentWidget(); name.isEmpty() && parent;
         parent = parent->parentWidget()) {
        if (parent->focusProxy() == widget) {
            name = parent->objectName();
        }
    }
    return isToolkitDefault(name) ? QString() : name;
}

QString accessibleText(QWidget* widget, QAccessible::Text text) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(text) : QString();
}

// The buttons that share one Tab stop with `control` and pass the focus by arrow keys: an
// exclusive choice (Tab reaches the checked one), a tab bar, a segmented button.
QList<QAbstractButton*> arrowGroupOf(QWidget* control) {
    auto* button = qobject_cast<QAbstractButton*>(control);
    if (!button) {
        return {};
    }
    if (button->group() && button->group()->exclusive()) {
        return button->group()->buttons();
    }
    QWidget* parent = button->parentWidget();
    const bool selectorParent =
        qobject_cast<NavigationGroup*>(parent) || qobject_cast<SegmentedButton*>(parent);
    if (!selectorParent && !(button->isCheckable() && button->autoExclusive())) {
        return {};
    }
    QList<QAbstractButton*> group;
    const QList<QAbstractButton*> siblings =
        parent->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly);
    for (QAbstractButton* sibling : siblings) {
        if (selectorParent || (sibling->isCheckable() && sibling->autoExclusive())) {
            group.append(sibling);
        }
    }
    return group;
}

// The widgets Tab gives the focus to, in the order it does, pressing it from the focused control
// until the focus comes round again. A control Tab cannot leave ends the walk and is named in
// `stuck`.
QList<QWidget*> tabChain(Route* top, QString& stuck) {
    QWidget* window = top->window();
    QApplication::setActiveWindow(window);
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !top->isAncestorOf(focus)) {
        QTest::keyClick(focus ? focus : window, Qt::Key_Tab);
        focus = QApplication::focusWidget();
    }
    QList<QWidget*> chain;
    while (focus && !chain.contains(focus) && chain.size() < 500) {
        chain.append(focus);
        QTest::keyClick(focus, Qt::Key_Tab);
        QWidget* next = QApplication::focusWidget();
        if (next == focus) {
            // One stop comes round to itself; among more, the control kept the Tab key.
            if (chain.size() > 1) {
                stuck = describeWidget(focus);
            }
            break;
        }
        focus = next;
    }
    return chain;
}

// Where `widget` stands in the window, as laid out: inside a scroll area, as if it were scrolled
// to its start (Tab scrolls it as it goes).
QRect windowRect(QWidget* widget) {
    QWidget* window = widget->window();
    for (QWidget* parent = widget->parentWidget(); parent && parent != window;
         parent = parent->parentWidget()) {
        auto* scroll = qobject_cast<QScrollArea*>(parent);
        if (scroll && scroll->widget() && scroll->widget()->isAncestorOf(widget)) {
            const QPoint inContent = widget->mapTo(scroll->widget(), QPoint(0, 0));
            const QPoint origin = scroll->viewport()->mapTo(window, QPoint(0, 0));
            return QRect(origin + inContent, widget->size());
        }
    }
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// Whether Tab going from `from` to `to` keeps to reading order (left to right, top to bottom): to
// a control further on in the same row, to one below, or up into the next column to the right.
bool readsOn(const QRect& from, const QRect& to) {
    if (from.contains(to)) {
        // Into the content of a stop that holds it (a list, a keypad).
        return true;
    }
    const bool sameRow = to.top() < from.bottom() && from.top() < to.bottom();
    if (sameRow) {
        return to.center().x() >= from.center().x() || to.top() >= from.bottom() - 2;
    }
    return to.top() >= from.top() || to.left() >= from.right() - 2;
}

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

private:
    // The screen of the current row, on top of a fresh window.
    Route* openScreen(AppWorld& world) {
        QFETCH(QString, screen);
        const ScreenCase* found = findScreenCase(screen);
        return found ? openScreenCase(world, *found) : nullptr;
    }

private slots:
    void initTestCase() { Motion::setEnabled(false); }

    void everyControlIsNamed_data() { addScreenRows(); }
    void everyControlIsNamed() {
        AppWorld world;
        Route* top = openScreen(world);
        QVERIFY(top);
        const QList<QWidget*> controls = controlsOf(top);
        QVERIFY(!controls.isEmpty());
        QStringList unnamed;
        QStringList silent;
        for (QWidget* control : controls) {
            if (fixedName(control).isEmpty()) {
                unnamed.append(describeWidget(control));
            }
            if (accessibleText(control, QAccessible::Name).trimmed().isEmpty()) {
                silent.append(describeWidget(control));
            }
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(u"no object name: "_s + unnamed.join(u"; "_s)));
        QVERIFY2(silent.isEmpty(), qPrintable(u"no accessible name: "_s + silent.join(u"; "_s)));
    }

    void tabReachesEveryControl_data() { addScreenRows(); }
    void tabReachesEveryControl() {
        AppWorld world;
        Route* top = openScreen(world);
        QVERIFY(top);
        const QList<QWidget*> controls = controlsOf(top);
        QString stuck;
        const QList<QWidget*> chain = tabChain(top, stuck);
        QVERIFY2(stuck.isEmpty(), qPrintable(u"Tab does not leave "_s + stuck));
        const QSet<QWidget*> stops(chain.begin(), chain.end());
        const QList<RovingFocus*> groups = top->window()->findChildren<RovingFocus*>();
        QStringList missed;
        for (QWidget* control : controls) {
            QWidget* target = control;
            while (target->focusProxy()) {
                target = target->focusProxy();
            }
            if (stops.contains(target)) {
                continue;
            }
            const bool groupReached =
                std::any_of(groups.begin(), groups.end(), [&](RovingFocus* group) {
                    return group->contains(target) && stops.contains(group->stop());
                });
            const QList<QAbstractButton*> arrowGroup = arrowGroupOf(target);
            const bool arrowGroupReached =
                std::any_of(arrowGroup.begin(), arrowGroup.end(),
                            [&](QAbstractButton* button) { return stops.contains(button); });
            if (!groupReached && !arrowGroupReached) {
                missed.append(describeWidget(control));
            }
        }
        QVERIFY2(missed.isEmpty(), qPrintable(u"Tab never reaches: "_s + missed.join(u"; "_s)));
        // Each control once: two stops of one name in one place are a copy left behind (a page
        // the window kept through a change of its arrangement).
        QStringList copies;
        for (qsizetype i = 0; i < chain.size(); ++i) {
            for (qsizetype j = i + 1; j < chain.size(); ++j) {
                if (chain[i]->objectName() == chain[j]->objectName() &&
                    windowRect(chain[i]) == windowRect(chain[j])) {
                    copies.append(describeWidget(chain[j]));
                }
            }
        }
        QVERIFY2(copies.isEmpty(), qPrintable(u"Tab reaches twice: "_s + copies.join(u"; "_s)));
    }

    // Tab walks the screen as it is read: the chain, started at its first control in reading
    // order, goes round once without turning back.
    void tabFollowsReadingOrder_data() { addScreenRows(); }
    void tabFollowsReadingOrder() {
        AppWorld world;
        Route* top = openScreen(world);
        QVERIFY(top);
        QString stuck;
        QList<QWidget*> chain = tabChain(top, stuck);
        QVERIFY2(stuck.isEmpty(), qPrintable(u"Tab does not leave "_s + stuck));
        // The banners float over the page as they arrive, outside its reading flow.
        chain.removeIf([](QWidget* stop) {
            for (QWidget* parent = stop->parentWidget(); parent; parent = parent->parentWidget()) {
                if (parent->objectName() == u"banner-column"_s) {
                    return true;
                }
            }
            return false;
        });
        if (chain.size() < 2) {
            return;
        }
        // The walk began wherever the focus was, and a round has one step back to its start:
        // the start is where the fewest steps turn back.
        const auto turnsBack = [&](qsizetype start) {
            QStringList back;
            for (qsizetype i = 1; i < chain.size(); ++i) {
                QWidget* from = chain[(start + i - 1) % chain.size()];
                QWidget* to = chain[(start + i) % chain.size()];
                if (!readsOn(windowRect(from), windowRect(to))) {
                    back.append(describeWidget(from) + u" → "_s + describeWidget(to));
                }
            }
            return back;
        };
        QStringList back = turnsBack(0);
        for (qsizetype start = 1; start < chain.size() && !back.isEmpty(); ++start) {
            const QStringList other = turnsBack(start);
            if (other.size() < back.size()) {
                back = other;
            }
        }
        QVERIFY2(back.isEmpty(), qPrintable(u"Tab turns back: "_s + back.join(u"; "_s)));
    }

    // Ctrl+1 to Ctrl+4 bring the main screen's tabs, wherever the focus is in it.
    void ctrlNumberBringsTheTab_data() {
        QTest::addColumn<QSize>("size");
        QTest::addRow("wide") << QSize(1280, 800);
        QTest::addRow("narrow") << QSize(420, 860);
    }
    void ctrlNumberBringsTheTab() {
        QFETCH(QSize, size);
        AppWorld world;
        world.storeSession();
        TavrikApp& app = world.start(size);
        QVERIFY(world.waitLoaded());
        auto* main = app.window().findChild<MainScreen*>();
        QTRY_VERIFY(main && main->isVisible());
        QApplication::setActiveWindow(&app.window());
        for (int tab : {2, 1, 3, 0}) {
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus && main->isAncestorOf(focus) ? focus : main,
                            Qt::Key(Qt::Key_1 + tab), Qt::ControlModifier);
            QTRY_COMPARE(main->currentTab(), tab);
            // The focus goes into the page, so the next shortcut comes from inside it.
            QTest::keyClick(main, Qt::Key_Tab);
        }
        // With nothing focused the keys still work.
        if (QWidget* focus = QApplication::focusWidget()) {
            focus->clearFocus();
        }
        QTest::keyClick(&app.window(), Qt::Key_4, Qt::ControlModifier);
        QTRY_COMPARE(main->currentTab(), int(MainScreen::settingsTab));
        // A page over the tabs keeps them from switching beneath it.
        QAbstractButton* licences = nullptr;
        QTRY_VERIFY([&] {
            for (auto* row : app.window().findChildren<QAbstractButton*>(u"settings-licenses"_s)) {
                if (row->isVisible()) {
                    licences = row;
                }
            }
            return licences != nullptr;
        }());
        licences->click();
        QTRY_VERIFY(!app.navigator().routes().isEmpty());
        QTest::keyClick(&app.window(), Qt::Key_1, Qt::ControlModifier);
        QTest::qWait(50);
        QCOMPARE(main->currentTab(), int(MainScreen::settingsTab));
    }

    // A page, dialog or sheet that may be left goes with Esc, wherever the focus is in it.
    void escapeClosesTheTopRoute_data() { addScreenRows(); }
    void escapeClosesTheTopRoute() {
        AppWorld world;
        QPointer<Route> top = openScreen(world);
        QVERIFY(top);
        Navigator& navigator = world.app().navigator();
        if (top == navigator.home() || top->refusesBack()) {
            QSKIP("the home, or a route that may not be left");
        }
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus && top->isAncestorOf(focus) ? focus : top.data(), Qt::Key_Escape);
        QTRY_VERIFY(top.isNull() || !navigator.routes().contains(top) || top->isLeaving());
    }

    // The power button is announced by its label and what the connection is doing.
    void powerButtonIsAnnouncedWithItsState() {
        AppWorld world;
        world.storeSession();
        TavrikApp& app = world.start();
        QVERIFY(world.waitLoaded());
        showTab(app, MainScreen::connectTab);
        auto* power = app.window().findChild<PowerButton*>();
        QVERIFY(power);
        QTRY_VERIFY(power->isVisible());
        const AppLocalizations* t = AppLocalizations::of(power);
        QVERIFY(t);
        QList<QAbstractButton*> buttons = power->findChildren<QAbstractButton*>();
        QCOMPARE(buttons.size(), 1);
        QAbstractButton* button = buttons.first();
        QVERIFY(accessibleText(button, QAccessible::Name).contains(t->cnPowerLabel()));
        const QString announced = accessibleText(button, QAccessible::Name) + u" "_s +
                                  accessibleText(button, QAccessible::Description);
        QVERIFY2(announced.contains(t->notConnected()), qPrintable(announced));
    }
};

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
