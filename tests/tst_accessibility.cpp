// Every screen of the real window as a keyboard and a screen-reader user meets it: each control a
// user can work has a fixed object name and an accessible name, Tab reaches it, and Esc closes the
// page on top when it may be left. Checked through the calls the platforms' accessibility bridges
// make: what a tool's actions do, what it is told a control is and shows, and what lies out of
// its reach; and where the keyboard focus goes and how it is marked.

#include "app/auth_gate.h"
#include "app/tavrik_app.h"
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_delegate.h"
#include "screens/connect/banners/banner_card.h"
#include "screens/connect/power_button.h"
#include "screens/measure/quota_card.h"
#include "screens/routes/country_list_view.h"
#include "screens/routes/locations_view.h"
#include "screens/routes/routes_screen.h"
#include "screens/shell/connection_status_bar.h"
#include "screens/shell/main_screen.h"
#include "services/account/account_provider.h"
#include "services/appearance/locale_provider.h"
#include "services/appearance/theme_provider.h"
#include "services/tunnel/tunnel_provider.h"
#include "support/app_world.h"
#include "support/run_task.h"
#include "support/screen_cases.h"
#include "support/widget_path.h"
#include "theme/tavrik_theme.h"
#include "toolkit/accessible_controls.h"
#include "toolkit/card.h"
#include "toolkit/entry_list_view.h"
#include "toolkit/icon_button.h"
#include "toolkit/list_row.h"
#include "toolkit/motion.h"
#include "toolkit/navigation_group.h"
#include "toolkit/navigation_item.h"
#include "toolkit/navigator.h"
#include "toolkit/page.h"
#include "toolkit/painted_button.h"
#include "toolkit/painted_list.h"
#include "toolkit/providers.h"
#include "toolkit/roving_focus.h"
#include "toolkit/segmented_button.h"
#include "toolkit/text_field.h"
#include "util/format_bytes.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

#include <cmath>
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

QAccessibleInterface* accessibleOf(QObject* object) {
    return object ? QAccessible::queryAccessibleInterface(object) : nullptr;
}

// Runs the action `name` of `control` as a platform bridge does (the default action, the first
// one offered, when `name` is empty); false when the control does not offer it.
bool runAction(QAccessibleInterface* control, const QString& name) {
    QAccessibleActionInterface* actions = control ? control->actionInterface() : nullptr;
    if (!actions) {
        return false;
    }
    const QStringList names = actions->actionNames();
    const QString action = name.isEmpty() ? names.value(0) : name;
    if (action.isEmpty() || !names.contains(action)) {
        return false;
    }
    actions->doAction(action);
    return true;
}

bool runAction(QWidget* control, const QString& name) {
    return runAction(accessibleOf(control), name);
}

// The widget named `name` that shows in the window's top route.
template <typename T = QWidget> T* shownControl(TavrikApp& app, const QString& name) {
    Route* top = app.navigator().top();
    const QList<T*> named = top->findChildren<T*>(name);
    for (T* widget : named) {
        if (widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

MainScreen* mainScreenOf(TavrikApp& app) {
    return app.window().findChild<MainScreen*>();
}

// The relative luminance of `color` and the contrast ratio of two colours, as WCAG defines them.
double luminance(const QColor& color) {
    const auto channel = [](double value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How many toolkit controls draw a focus ring now.
QStringList ringedControls(QWidget* window) {
    QStringList ringed;
    const QList<PaintedButton*> buttons = window->findChildren<PaintedButton*>();
    for (PaintedButton* button : buttons) {
        if (button->isVisible() && button->isFocusVisible()) {
            ringed.append(describeWidget(button));
        }
    }
    const QList<PaintedList*> lists = window->findChildren<PaintedList*>();
    for (PaintedList* list : lists) {
        if (list->isVisible() && list->isFocusVisible()) {
            ringed.append(describeWidget(list));
        }
    }
    return ringed;
}

// The toolkit controls assistive technology is told have the focus (a tool follows one).
QStringList focusedControls(QWidget* window) {
    QStringList focused;
    const QList<PaintedButton*> buttons = window->findChildren<PaintedButton*>();
    for (PaintedButton* widget : buttons) {
        // Cheap first: only the focus widget and those that hand their focus on to it.
        if (widget->hasFocus() && accessibleOf(widget)->state().focused) {
            focused.append(describeWidget(widget));
        }
    }
    return focused;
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

    // The screen case `screen`, opened wide in the light or the dark theme; a failure on the way
    // is recorded for the caller to see.
    static void openScreenInTheme(AppWorld& world, const QString& screen, bool dark) {
        const ScreenCase* found = findScreenCase(screen);
        QVERIFY(found);
        QVERIFY(openScreenCase(world, *found, QSize(1280, 800), [dark](TavrikApp& app) {
            app.providers().get<ThemeProvider>().setMode(dark ? ThemeMode::dark : ThemeMode::light);
        }));
    }

    // `control` of the screen case `screen`, opened wide in the light or the dark theme, in the
    // active window; a failure on the way is recorded for the caller to see.
    static void openInTheme(AppWorld& world, const QString& screen, const QString& control,
                            bool dark, QWidget*& widget) {
        openScreenInTheme(world, screen, dark);
        if (QTest::currentTestFailed()) {
            return;
        }
        widget = shownControl(world.app(), control);
        QVERIFY2(widget, qPrintable(control));
        QTRY_COMPARE(TavrikTheme::of(widget).isDark(), dark);
        QApplication::setActiveWindow(&world.app().window());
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
            // The keyboard goes on from the chosen tab's item.
            auto* group = app.window().findChild<NavigationGroup*>(
                main->isWide() ? u"main-rail"_s : u"main-bottom-bar"_s);
            QVERIFY(group);
            QTRY_COMPARE(QApplication::focusWidget(),
                         static_cast<QWidget*>(group->destination(tab)));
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

    // --- What an assistive tool's actions do ---------------------------------------------------

    // Every painted checkable control takes Toggle and its default action as a click: the
    // handler bound to the click runs, once.
    void everyToggleIsAClick_data() { addScreenRows(); }
    void everyToggleIsAClick() {
        AppWorld world;
        Route* top = openScreen(world);
        QVERIFY(top);
        Navigator& navigator = world.app().navigator();
        QList<QPointer<PaintedButton>> toggles;
        for (QWidget* control : controlsOf(top)) {
            auto* button = qobject_cast<PaintedButton*>(control);
            if (button && button->isCheckable()) {
                toggles.append(button);
            }
        }
        if (toggles.isEmpty()) {
            QSKIP("no painted checkable control");
        }
        QStringList silent;
        for (const QPointer<PaintedButton>& button : std::as_const(toggles)) {
            for (const QString& action : {QAccessibleActionInterface::toggleAction(), QString()}) {
                // A toggle that took the user elsewhere ends the round.
                if (!button || !button->isVisible() || !button->isEnabled() ||
                    navigator.top() != top) {
                    break;
                }
                QSignalSpy clicks(button.data(), &QAbstractButton::clicked);
                const bool offered = runAction(button.data(), action);
                if (!offered || clicks.count() != 1) {
                    silent.append(describeWidget(button) +
                                  (action.isEmpty() ? u" (default action)"_s : u" (Toggle)"_s));
                }
            }
        }
        QVERIFY2(silent.isEmpty(), qPrintable(u"not a click: "_s + silent.join(u"; "_s)));
    }

    // The findings of the check from outside: each action applies what it shows.
    void actionsApplyWhatTheyShow_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("action");
        const QString toggle = QAccessibleActionInterface::toggleAction();
        QTest::addRow("kill switch, Toggle")
            << u"settings tab"_s << u"settings-kill-switch-switch"_s << toggle;
        QTest::addRow("kill switch, default action")
            << u"settings tab"_s << u"settings-kill-switch-switch"_s << QString();
        QTest::addRow("rail tab, Toggle") << u"connect tab"_s << u"main-rail-3"_s << toggle;
        QTest::addRow("bottom bar tab, Toggle")
            << u"narrow connect tab"_s << u"main-bottom-bar-2"_s << toggle;
        QTest::addRow("login segment, Toggle")
            << u"login, sign in"_s << u"login-tab-signup"_s << toggle;
        QTest::addRow("exit filter segment, Toggle")
            << u"routes tab"_s << u"routes-auto-filter-mode-1"_s << toggle;
        QTest::addRow("routes segment, default action")
            << u"routes tab"_s << u"routes-segments-1"_s << QString();
        QTest::addRow("theme choice, Toggle")
            << u"theme picker"_s << u"theme-choice-dark"_s << toggle;
    }
    void actionsApplyWhatTheyShow() {
        QFETCH(QString, screen);
        QFETCH(QString, control);
        QFETCH(QString, action);
        AppWorld world;
        const ScreenCase* found = findScreenCase(screen);
        QVERIFY(found);
        QVERIFY(openScreenCase(
            world, *found, screen.startsWith(u"narrow"_s) ? QSize(420, 860) : QSize(1280, 800)));
        TavrikApp& app = world.app();
        QPointer<QAbstractButton> button;
        QTRY_VERIFY2((button = shownControl<QAbstractButton>(app, control)), qPrintable(control));
        QVERIFY(runAction(button.data(), action));
        MainScreen* main = mainScreenOf(app);
        const auto checkedItems = [](NavigationGroup* group) {
            int checked = 0;
            for (int i = 0; i < group->count(); ++i) {
                checked += group->destination(i)->isChecked() ? 1 : 0;
            }
            return checked;
        };
        if (control.startsWith(u"settings-kill-switch"_s)) {
            QTRY_VERIFY(app.tunnel().killSwitch());
            QTRY_COMPARE(world.settings.getBool(u"kill_switch"_s), std::optional(true));
            // The next rebuild draws what was stored.
            app.tunnel().setSystemKillSwitch(false);
            QVERIFY(button && button->isChecked());
        } else if (control.startsWith(u"main-rail"_s) || control.startsWith(u"main-bottom-bar"_s)) {
            const int tab = control.section(u'-', -1).toInt();
            QTRY_COMPARE(main->currentTab(), tab);
            auto* group = app.window().findChild<NavigationGroup*>(control.section(u'-', 0, -2));
            QVERIFY(group);
            QCOMPARE(checkedItems(group), 1);
            QVERIFY(group->destination(tab)->isChecked());
        } else if (control == u"login-tab-signup"_s) {
            QTRY_VERIFY(shownControl(app, u"login-signup-form"_s));
        } else if (control.startsWith(u"routes-auto-filter-mode"_s)) {
            QTRY_COMPARE(app.providers().get<AccountProvider>().autoRoutingPref().mode(),
                         AutoExitFilterMode::allowlist);
            auto* mode = app.window().findChild<SegmentedButton*>(u"routes-auto-filter-mode"_s);
            QVERIFY(mode);
            QCOMPARE(mode->currentIndex(), 1);
        } else if (control.startsWith(u"routes-segments"_s)) {
            auto* routes = app.window().findChild<RoutesScreen*>();
            QVERIFY(routes);
            QTRY_COMPARE(routes->segment(), int(RoutesScreen::policiesSegment));
        } else if (control == u"theme-choice-dark"_s) {
            QTRY_COMPARE(app.providers().get<ThemeProvider>().mode(), ThemeMode::dark);
        } else {
            QFAIL("a row without a check");
        }
    }

    // Enter and Space press the focused button of a form or a dialog drawn in the window; Enter
    // with no button focused runs the dialog's confirming action; Esc cancels.
    void buttonKeysInFormsAndDialogs_data() {
        QTest::addColumn<QString>("screen");
        // The control given the focus; empty for the dialog itself.
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        // "checked": the form's validation ran; "signed out": the dialog confirmed; "closed":
        // the dialog went with no answer.
        QTest::addColumn<QString>("outcome");
        QTest::addRow("login form, Return on the sign-in button")
            << u"login, sign in"_s << u"login-submit"_s << int(Qt::Key_Return) << u"checked"_s;
        QTest::addRow("login form, keypad Enter on the sign-in button")
            << u"login, sign in"_s << u"login-submit"_s << int(Qt::Key_Enter) << u"checked"_s;
        QTest::addRow("login form, Space on the sign-in button")
            << u"login, sign in"_s << u"login-submit"_s << int(Qt::Key_Space) << u"checked"_s;
        QTest::addRow("confirmation, Return on its confirm button")
            << u"sign-out confirmation"_s << u"dialog-confirm"_s << int(Qt::Key_Return)
            << u"signed out"_s;
        QTest::addRow("confirmation, Return on its cancel button")
            << u"sign-out confirmation"_s << u"dialog-cancel"_s << int(Qt::Key_Return)
            << u"closed"_s;
        QTest::addRow("confirmation, Return with no button focused")
            << u"sign-out confirmation"_s << QString() << int(Qt::Key_Return) << u"signed out"_s;
        QTest::addRow("confirmation, Esc") << u"sign-out confirmation"_s << u"dialog-confirm"_s
                                           << int(Qt::Key_Escape) << u"closed"_s;
        QTest::addRow("help sheet, Return on its close button")
            << u"DNS help sheet"_s << u"help-sheet-close"_s << int(Qt::Key_Return) << u"closed"_s;
        QTest::addRow("notice, Return with no button focused")
            << u"support sent dialog"_s << QString() << int(Qt::Key_Return) << u"closed"_s;
    }
    void buttonKeysInFormsAndDialogs() {
        QFETCH(QString, screen);
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(QString, outcome);
        AppWorld world;
        const ScreenCase* found = findScreenCase(screen);
        QVERIFY(found);
        QPointer<Route> top = openScreenCase(world, *found);
        QVERIFY(top);
        TavrikApp& app = world.app();
        QApplication::setActiveWindow(&app.window());
        QWidget* target = focus.isEmpty() ? top.data() : shownControl(app, focus);
        QVERIFY2(target, qPrintable(focus));
        target->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(target->hasFocus());
        QTest::keyClick(target, Qt::Key(key),
                        key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        if (outcome == u"checked"_s) {
            auto* email = app.window().findChild<TextField*>(u"login-email"_s);
            QVERIFY(email);
            QTRY_VERIFY(email->hasError());
        } else if (outcome == u"signed out"_s) {
            QTRY_COMPARE(app.gate().shown(), AuthGate::Shown::login);
        } else {
            QTRY_VERIFY(top.isNull() || top->isLeaving() ||
                        !app.navigator().routes().contains(top));
            QTest::qWait(50);
            QVERIFY(app.gate().shown() != AuthGate::Shown::login || !found->signedIn);
        }
    }

    // A dialog or a sheet is a modal dialog to assistive technology (an alert when it asks to
    // confirm), named; what lies beneath it can be neither read nor worked while it is up.
    void dialogsAreModal_data() { addScreenRows(); }
    void dialogsAreModal() {
        AppWorld world;
        QPointer<Route> top = openScreen(world);
        QVERIFY(top);
        if (top->kind() != Route::Kind::dialog && top->kind() != Route::Kind::sheet) {
            QSKIP("not a dialog or a sheet");
        }
        Navigator& navigator = world.app().navigator();
        QApplication::setActiveWindow(top->window());
        QAccessibleInterface* dialog = accessibleOf(top.data());
        QVERIFY(dialog);
        const bool confirmation = top->objectName() == u"confirm-dialog"_s;
        QCOMPARE(dialog->role(), confirmation ? QAccessible::AlertMessage : QAccessible::Dialog);
        QVERIFY(dialog->state().modal);
        QVERIFY2(!dialog->text(QAccessible::Name).trimmed().isEmpty(), "a dialog without a name");

        QList<Route*> beneath{navigator.home()};
        beneath.append(navigator.routes());
        beneath.removeAll(top.data());
        QStringList reachable;
        QList<QSignalSpy*> presses;
        for (Route* route : std::as_const(beneath)) {
            QAccessibleInterface* covered = accessibleOf(route);
            if (!covered->state().invisible || covered->childCount() > 0) {
                reachable.append(describeWidget(route));
            }
            // Even an object a tool found before the dialog came up does nothing now, painted or
            // not, nor takes the focus.
            const QList<QAbstractButton*> buttons = route->findChildren<QAbstractButton*>();
            for (QAbstractButton* button : buttons) {
                if (button->isVisible() && button->isEnabled()) {
                    presses.append(new QSignalSpy(button, &QAbstractButton::clicked));
                    runAction(button, QAccessibleActionInterface::pressAction());
                    runAction(button, QAccessibleActionInterface::toggleAction());
                }
            }
            const QList<QWidget*> widgets = route->findChildren<QWidget*>();
            for (QWidget* widget : widgets) {
                if (widget->isVisible() && widget->isEnabled() &&
                    widget->focusPolicy() != Qt::NoFocus) {
                    runAction(widget, QAccessibleActionInterface::setFocusAction());
                    QWidget* focus = top->window()->focusWidget();
                    if (focus && route->isAncestorOf(focus)) {
                        reachable.append(describeWidget(widget) + u" took the focus"_s);
                    }
                }
            }
        }
        // Qt's own press runs a moment later.
        QTest::qWait(200);
        int clicked = 0;
        for (QSignalSpy* spy : std::as_const(presses)) {
            clicked += int(spy->count());
        }
        qDeleteAll(presses);
        QVERIFY2(reachable.isEmpty(),
                 qPrintable(u"beneath, still there: "_s + reachable.join(u"; "_s)));
        QCOMPARE(clicked, 0);
        QVERIFY(navigator.top() == top);
    }

    // A country row offers what a click and its keys do (choose, open, close, take the focus),
    // the list tells which rows are chosen, and a row reads its score dot in words.
    void countryRowsOfferTheirActions() {
        AppWorld world;
        const ScreenCase* found = findScreenCase(u"routes tab"_s);
        QVERIFY(found);
        QVERIFY(openScreenCase(world, *found));
        TavrikApp& app = world.app();
        auto* view = app.window().findChild<LocationsView*>();
        QVERIFY(view);
        CountryListView* list = view->countryList();
        QTRY_VERIFY(list->rowCount() > 0);
        const LocationListModel& model = list->model();
        int country = -1;
        for (int i = 0; i < int(model.countries().size()); ++i) {
            if (model.countries()[size_t(i)].expandable && !model.countries()[size_t(i)].home) {
                country = i;
                break;
            }
        }
        QVERIFY2(country >= 0, "no country that opens");
        const QString code = model.countries()[size_t(country)].data.code;
        const int header = model.headerRow(country);
        QAccessibleInterface* listAccess = accessibleOf(list);
        QVERIFY(listAccess);
        QAccessibleInterface* row = listAccess->child(header);
        QVERIFY(row);
        const AppLocalizations* t = AppLocalizations::of(list);
        QVERIFY(row->text(QAccessible::Description)
                    .contains(CountryListView::scoreText(
                        model.countries()[size_t(country)].data.bestScore, *t)));

        QAccessibleActionInterface* actions = row->actionInterface();
        QVERIFY2(actions, "a row without actions");
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::setFocusAction()));

        QVERIFY(row->state().selectable);
        // Open, then close again, as Right and Left do.
        QVERIFY(row->state().collapsed);
        QVERIFY(runAction(row, u"Expand"_s));
        QTRY_VERIFY(model.countries()[size_t(country)].expanded);
        row = listAccess->child(model.headerRow(country));
        QVERIFY(row->state().expanded);
        QVERIFY(runAction(row, u"Collapse"_s));
        QTRY_VERIFY(!model.countries()[size_t(country)].expanded);

        // The focus, as a tool's grabFocus asks for it.
        row = listAccess->child(model.headerRow(country));
        QVERIFY(runAction(row, QAccessibleActionInterface::setFocusAction()));
        QTRY_VERIFY(list->hasFocus());
        QCOMPARE(list->currentRow(), model.headerRow(country));

        // Choosing is a click: the country becomes the choice, and the list's selection.
        QVERIFY(runAction(row, QAccessibleActionInterface::pressAction()));
        QTRY_COMPARE(app.providers().get<AccountProvider>().selection().country(),
                     std::optional(code));
        QAccessibleTableInterface* table = listAccess->tableInterface();
        QVERIFY2(table, "the list has no selection");
        QTRY_COMPARE(table->selectedRows(), QList<int>{model.headerRow(country)});
        QVERIFY(table->isRowSelected(model.headerRow(country)));
    }

    // --- What assistive technology is told a control is ---------------------------------------

    // Whatever offers a press or a toggle is a control a user can work; a card or a row that
    // does nothing on a press only groups what it shows.
    void onlyControlsOfferActions_data() { addScreenRows(); }
    void onlyControlsOfferActions() {
        AppWorld world;
        Route* top = openScreen(world);
        QVERIFY(top);
        QStringList pretending;
        const QList<QWidget*> widgets = top->findChildren<QWidget*>();
        for (QWidget* widget : widgets) {
            if (!widget->isVisible() || insideComposite(widget, top)) {
                continue;
            }
            QAccessibleInterface* access = accessibleOf(widget);
            QAccessibleActionInterface* actions = access ? access->actionInterface() : nullptr;
            const QStringList names = actions ? actions->actionNames() : QStringList();
            const bool acts = names.contains(QAccessibleActionInterface::pressAction()) ||
                              names.contains(QAccessibleActionInterface::toggleAction());
            // A row that hands its focus to its switch is only the switch's label.
            const bool works = isInteractive(widget) && !widget->focusProxy();
            if (acts && !works && widget->isEnabled()) {
                pretending.append(describeWidget(widget));
            }
            const bool groups = qobject_cast<Card*>(widget) || qobject_cast<ListRow*>(widget);
            if (groups && !works && access->role() != QAccessible::Grouping) {
                pretending.append(describeWidget(widget) + u" (not a grouping)"_s);
            }
        }
        QVERIFY2(pretending.isEmpty(),
                 qPrintable(u"acts as a control: "_s + pretending.join(u"; "_s)));
    }

    void rolesSayWhatControlsAre_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("role");
        // The role of the control's parent; NoRole when it does not matter.
        QTest::addColumn<int>("parentRole");
        QTest::addRow("rail tab") << u"settings tab"_s << u"main-rail-1"_s
                                  << int(QAccessible::PageTab) << int(QAccessible::PageTabList);
        QTest::addRow("bottom bar tab")
            << u"narrow connect tab"_s << u"main-bottom-bar-0"_s << int(QAccessible::PageTab)
            << int(QAccessible::PageTabList);
        QTest::addRow("theme picker row")
            << u"theme picker"_s << u"theme-choice-light"_s << int(QAccessible::RadioButton)
            << int(QAccessible::NoRole);
        QTest::addRow("DNS picker row")
            << u"DNS picker"_s << u"dns-preset-google"_s << int(QAccessible::RadioButton)
            << int(QAccessible::NoRole);
        QTest::addRow("routes segment")
            << u"routes tab"_s << u"routes-segments-1"_s << int(QAccessible::RadioButton)
            << int(QAccessible::Grouping);
        QTest::addRow("exit filter segment")
            << u"routes tab"_s << u"routes-auto-filter-mode-0"_s << int(QAccessible::RadioButton)
            << int(QAccessible::Grouping);
        QTest::addRow("speed test tab")
            << u"speed test"_s << u"speed-test-tab-history"_s << int(QAccessible::RadioButton)
            << int(QAccessible::Grouping);
        QTest::addRow("settings switch row")
            << u"settings tab"_s << u"settings-kill-switch"_s << int(QAccessible::Grouping)
            << int(QAccessible::NoRole);
    }
    void rolesSayWhatControlsAre() {
        QFETCH(QString, screen);
        QFETCH(QString, control);
        QFETCH(int, role);
        QFETCH(int, parentRole);
        AppWorld world;
        const ScreenCase* found = findScreenCase(screen);
        QVERIFY(found);
        QVERIFY(openScreenCase(
            world, *found, screen.startsWith(u"narrow"_s) ? QSize(420, 860) : QSize(1280, 800)));
        QWidget* widget = nullptr;
        QTRY_VERIFY2((widget = shownControl(world.app(), control)), qPrintable(control));
        QAccessibleInterface* access = accessibleOf(widget);
        QCOMPARE(int(access->role()), role);
        if (parentRole != QAccessible::NoRole) {
            QVERIFY(access->parent());
            QCOMPARE(int(access->parent()->role()), parentRole);
        }
    }

    // The top level is a frame named after the screen or page shown (beneath any dialog).
    void theWindowIsAFrameNamedForItsScreen_data() {
        QTest::addColumn<QString>("screen");
        QTest::addRow("connect tab") << u"connect tab"_s;
        QTest::addRow("settings tab") << u"settings tab"_s;
        QTest::addRow("narrow connect tab") << u"narrow connect tab"_s;
        QTest::addRow("a page") << u"engine log"_s;
        QTest::addRow("a sheet over a tab") << u"theme picker"_s;
        QTest::addRow("login") << u"login, sign in"_s;
        QTest::addRow("login, sign up") << u"login, sign up"_s;
        QTest::addRow("PIN lock") << u"PIN lock"_s;
    }
    void theWindowIsAFrameNamedForItsScreen() {
        QFETCH(QString, screen);
        AppWorld world;
        const ScreenCase* found = findScreenCase(screen);
        QVERIFY(found);
        Route* top = openScreenCase(
            world, *found, screen.startsWith(u"narrow"_s) ? QSize(420, 860) : QSize(1280, 800));
        QVERIFY(top);
        TavrikApp& app = world.app();
        const AppLocalizations* t = AppLocalizations::of(&app.window());
        QString shown;
        if (auto* page = qobject_cast<Page*>(top)) {
            shown = page->title();
        } else if (MainScreen* main = mainScreenOf(app); main && main->isVisible()) {
            const QString tabs[] = {t->tabServers(), t->mnRoutes(), t->tabAccount(),
                                    t->tabSettings()};
            shown = tabs[main->currentTab()];
        } else if (screen.startsWith(u"login"_s)) {
            shown = screen.endsWith(u"sign up"_s) ? t->tabSignUp() : t->tabSignIn();
        } else {
            shown = t->lockEnterPin();
        }
        QAccessibleInterface* frame = accessibleOf(&app.window());
        QCOMPARE(frame->role(), QAccessible::Window);
        QCOMPARE(frame->text(QAccessible::Name), app.window().windowTitle() + u" — "_s + shown);
        // The application's only top level is that frame.
        QAccessibleInterface* application = accessibleOf(qApp);
        bool listed = false;
        for (int i = 0; i < application->childCount(); ++i) {
            listed = listed || application->child(i) == frame;
        }
        QVERIFY(listed);
    }

    // --- Values and names ----------------------------------------------------------------------

    // A row that shows a value carries it; a help button says what it explains; a copy button
    // says what it copies.
    void valuesAndNamesAreSpoken_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("control");
        // What the control's value or description holds, or its name is.
        QTest::addColumn<QString>("what");
        QTest::addRow("theme row") << u"settings tab"_s << u"settings-theme"_s << u"value"_s;
        QTest::addRow("language row") << u"settings tab"_s << u"settings-language"_s << u"value"_s;
        QTest::addRow("DNS row") << u"settings tab"_s << u"dns-row"_s << u"value"_s;
        QTest::addRow("version row") << u"settings tab"_s << u"settings-version"_s << u"value"_s;
        QTest::addRow("DNS help") << u"settings tab"_s << u"dns-help"_s << u"help"_s;
        QTest::addRow("IPv6 help") << u"settings tab"_s << u"ipv6-help"_s << u"help"_s;
        QTest::addRow("account number copy")
            << u"account tab"_s << u"account-copy-number"_s << u"copy"_s;
        QTest::addRow("automatic choice") << u"routes tab"_s << u"routes-auto"_s << u"chosen"_s;
    }
    void valuesAndNamesAreSpoken() {
        QFETCH(QString, screen);
        QFETCH(QString, control);
        QFETCH(QString, what);
        AppWorld world;
        const ScreenCase* found = findScreenCase(screen);
        QVERIFY(found);
        QVERIFY(openScreenCase(world, *found));
        TavrikApp& app = world.app();
        QWidget* widget = nullptr;
        QTRY_VERIFY((widget = shownControl(app, control)));
        QAccessibleInterface* access = accessibleOf(widget);
        const AppLocalizations* t = AppLocalizations::of(widget);
        const QString name = access->text(QAccessible::Name);
        const QString spoken =
            access->text(QAccessible::Value) + u" "_s + access->text(QAccessible::Description);
        if (what == u"value"_s) {
            QString shown;
            const QList<QLabel*> labels = widget->findChildren<QLabel*>();
            for (QLabel* label : labels) {
                const QString objectName = label->objectName();
                if (label->isVisible() && (objectName.endsWith(u"-value"_s))) {
                    shown = label->text();
                }
            }
            QVERIFY2(!shown.isEmpty(), "the row shows no value");
            QVERIFY2(spoken.contains(shown), qPrintable(spoken + u" lacks "_s + shown));
        } else if (what == u"help"_s) {
            auto* row = qobject_cast<ListRow*>(widget->parentWidget()->parentWidget());
            QVERIFY(row);
            QCOMPARE(name, t->helpAbout(row->title()));
            QVERIFY(name != accessibleOf(row)->text(QAccessible::Name));
            // The tooltip is the setting's title, as before.
            QCOMPARE(widget->toolTip(), row->title());
        } else if (what == u"copy"_s) {
            QCOMPARE(name, t->copyAccountNumber());
        } else if (what == u"chosen"_s) {
            // A fresh profile exits automatically.
            QVERIFY(access->state().checkable);
            QVERIFY(access->state().checked);
            // Choosing a country takes the mark off.
            auto* list = app.window().findChild<CountryListView*>();
            QVERIFY(list);
            QAccessibleInterface* rows = accessibleOf(list);
            // The rows come with the location tree, which may still be on its way when the tab
            // shows.
            const auto choose = [rows] {
                for (int row = 0; row < rows->childCount(); ++row) {
                    if (!rows->child(row)->state().disabled &&
                        runAction(rows->child(row), QAccessibleActionInterface::pressAction())) {
                        return true;
                    }
                }
                return false;
            };
            QTRY_VERIFY(choose());
            QTRY_VERIFY(!access->state().checked);
        }
    }

    // --- Focus ---------------------------------------------------------------------------------

    // One control is ringed, and told to assistive technology as focused, at a time, whatever
    // keys the walk presses on the way (Shift before a Shift+Tab reaches the control first).
    void oneRingAtATime_data() { addScreenRows(); }
    void oneRingAtATime() {
        AppWorld world;
        Route* top = openScreen(world);
        QVERIFY(top);
        QWidget* window = top->window();
        QApplication::setActiveWindow(window);
        QWidget* focus = QApplication::focusWidget();
        if (!focus || !top->isAncestorOf(focus)) {
            QTest::keyClick(focus ? focus : window, Qt::Key_Tab);
            focus = QApplication::focusWidget();
        }
        QStringList doubled;
        const auto check = [&](const QString& after) {
            const QStringList rings = ringedControls(window);
            if (rings.size() > 1) {
                doubled.append(after + u": "_s + rings.join(u", "_s));
            }
            const QStringList focused = focusedControls(window);
            if (focused.size() > 1) {
                doubled.append(after + u", told focused: "_s + focused.join(u", "_s));
            }
        };
        QSet<QWidget*> seen;
        while (focus && !seen.contains(focus) && seen.size() < 200) {
            seen.insert(focus);
            const QString at = describeWidget(focus);
            QTest::keyPress(focus, Qt::Key_Shift);
            check(u"Shift on "_s + at);
            QTest::keyRelease(focus, Qt::Key_Shift);
            QTest::keyClick(focus, Qt::Key_Backtab, Qt::ShiftModifier);
            check(u"Shift+Tab from "_s + at);
            QWidget* back = QApplication::focusWidget();
            if (back) {
                QTest::keyClick(back, Qt::Key_Tab);
                check(u"Tab back to "_s + at);
            }
            QWidget* now = QApplication::focusWidget();
            if (!now) {
                break;
            }
            QTest::keyClick(now, Qt::Key_Tab);
            focus = QApplication::focusWidget();
        }
        QVERIFY2(doubled.isEmpty(), qPrintable(u"two rings: "_s + doubled.join(u"; "_s)));
    }

    // The ring stands out at least 3:1 from what is around it, in both themes, and is not the
    // green of a selection; a focused filled button is ringed as plainly.
    void focusRingStandsOut_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QPoint>("ring");
        QTest::addColumn<QPoint>("around");
        QTest::addColumn<bool>("dark");
        struct Row {
            const char* name;
            QString screen;
            QString control;
            QPoint ring;
            QPoint around;
        };
        const Row rows[] = {
            {"switch", u"settings tab"_s, u"settings-kill-switch-switch"_s, {1, 16}, {-3, 16}},
            {"list row", u"settings tab"_s, u"settings-theme"_s, {2, 28}, {0, 28}},
            {"rail tab", u"settings tab"_s, u"main-rail-1"_s, {10, 28}, {4, 28}},
            {"sign-in button", u"login, sign in"_s, u"login-submit"_s, {1, 26}, {-4, 26}},
            {"dialog's filled button",
             u"routes rule dialog"_s,
             u"policies-rule-save"_s,
             {1, 20},
             {-4, 20}},
            {"back button", u"statistics"_s, u"page-back"_s, {1, 20}, {-3, 20}},
            {"close button", u"setup wizard"_s, u"wizard-close"_s, {1, 20}, {-3, 20}},
        };
        for (const Row& row : rows) {
            for (const bool dark : {false, true}) {
                QTest::addRow("%s, %s", row.name, dark ? "dark" : "light")
                    << row.screen << row.control << row.ring << row.around << dark;
            }
        }
    }
    void focusRingStandsOut() {
        QFETCH(QString, screen);
        QFETCH(QString, control);
        QFETCH(QPoint, ring);
        QFETCH(QPoint, around);
        QFETCH(bool, dark);
        AppWorld world;
        QWidget* widget = nullptr;
        openInTheme(world, screen, control, dark, widget);
        if (QTest::currentTestFailed()) {
            return;
        }
        TavrikApp& app = world.app();
        for (QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
            if (auto* scroll = qobject_cast<QScrollArea*>(parent)) {
                scroll->ensureWidgetVisible(widget);
            }
        }
        widget->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(widget->hasFocus());
        QTest::qWait(20);
        const QPoint origin = widget->mapTo(&app.window(), QPoint(0, 0));
        const QImage shot = app.window().grab().toImage();
        const QColor ringColor = shot.pixelColor(origin + ring);
        const QColor aroundColor = shot.pixelColor(origin + around);
        const double ratio = contrast(ringColor, aroundColor);
        QVERIFY2(ratio >= 3.0, qPrintable(u"%1 on %2: %3:1"_s.arg(
                                   ringColor.name(), aroundColor.name(), QString::number(ratio))));
        const QColor selection = TavrikTheme::of(widget).colors.primary;
        const int hueGap = std::abs(ringColor.hsvHue() - selection.hsvHue());
        QVERIFY2(std::min(hueGap, 360 - hueGap) >= 30,
                 qPrintable(ringColor.name() + u" reads as the selection's "_s + selection.name()));
    }

    // Focus shows as the ring and as nothing else: inside its ring a control looks the same with
    // the keyboard's focus as without (no tinted circle, no square box of the style's own across
    // a fill or a label).
    void focusShowsAsTheRingAlone_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("round");
        QTest::addColumn<bool>("dark");
        struct Row {
            const char* name;
            QString screen;
            QString control;
            bool round;
        };
        const Row rows[] = {
            {"back button", u"statistics"_s, u"page-back"_s, true},
            {"close button", u"setup wizard"_s, u"wizard-close"_s, true},
            {"sign-in button", u"login, sign in"_s, u"login-submit"_s, false},
            {"dialog's filled button", u"routes rule dialog"_s, u"policies-rule-save"_s, false},
            {"dialog's text button", u"routes rule dialog"_s, u"policies-rule-cancel"_s, false},
        };
        for (const Row& row : rows) {
            for (const bool dark : {false, true}) {
                QTest::addRow("%s, %s", row.name, dark ? "dark" : "light")
                    << row.screen << row.control << row.round << dark;
            }
        }
    }
    void focusShowsAsTheRingAlone() {
        QFETCH(QString, screen);
        QFETCH(QString, control);
        QFETCH(bool, round);
        QFETCH(bool, dark);
        AppWorld world;
        QWidget* widget = nullptr;
        openInTheme(world, screen, control, dark, widget);
        if (QTest::currentTestFailed()) {
            return;
        }
        TavrikApp& app = world.app();
        if (widget->hasFocus()) {
            widget->clearFocus();
        }
        QTRY_VERIFY(!widget->hasFocus());
        QTest::qWait(20);
        const auto shot = [&] {
            return app.window()
                .grab(QRect(widget->mapTo(&app.window(), QPoint(0, 0)), widget->size()))
                .toImage();
        };
        const QImage bare = shot();
        // As after a Tab press: the base style draws its focus rectangle only then.
        app.window().setAttribute(Qt::WA_KeyboardFocusChange);
        widget->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(widget->hasFocus());
        QTest::qWait(20);
        const QImage focused = shot();
        QCOMPARE(focused.size(), bare.size());
        // Inside the ring: 4 px in from the edge, and past a button's rounded corners.
        const QPointF centre = QRectF(bare.rect()).center();
        const qreal inner = std::min(bare.width(), bare.height()) / 2.0 - 4;
        const QRect band = bare.rect().adjusted(14, 4, -14, -4);
        for (int y = 0; y < bare.height(); ++y) {
            for (int x = 0; x < bare.width(); ++x) {
                const bool inside =
                    round ? std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y()) <= inner
                          : band.contains(x, y);
                if (!inside) {
                    continue;
                }
                const QColor a = bare.pixelColor(x, y);
                const QColor b = focused.pixelColor(x, y);
                const int gap =
                    std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                              std::abs(a.blue() - b.blue())});
                QVERIFY2(gap <= 8,
                         qPrintable(u"at (%1, %2): %3 without focus, %4 with"_s.arg(
                             QString::number(x), QString::number(y), a.name(), b.name())));
            }
        }
    }

    // The status strip over another tab is a button to assistive technology: its press, like a
    // tap or Enter, goes back to the Connect tab; and its ring stands out as every other does,
    // also on the error colour.
    void statusStripPressesToConnect_data() {
        QTest::addColumn<bool>("dark");
        QTest::addRow("light") << false;
        QTest::addRow("dark") << true;
    }
    void statusStripPressesToConnect() {
        QFETCH(bool, dark);
        AppWorld world;
        openScreenInTheme(world, u"settings tab"_s, dark);
        if (QTest::currentTestFailed()) {
            return;
        }
        TavrikApp& app = world.app();
        TunnelProvider& tunnel = app.tunnel();
        QTRY_VERIFY(!tunnel.configs().empty());
        world.engine.engine().setResult("TavrikStartDesktopVPN", QByteArray("refused"));
        runTask(tunnel.connect());
        world.engine.engine().setResult("TavrikStartDesktopVPN", std::nullopt);
        QCOMPARE(tunnel.state(), TunnelState::error);
        MainScreen* main = mainScreenOf(app);
        auto* strip = main->findChild<ConnectionStatusBar*>();
        QTRY_VERIFY(strip && strip->isVisible());
        QTRY_COMPARE(TavrikTheme::of(strip).isDark(), dark);

        QApplication::setActiveWindow(&app.window());
        strip->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(strip->hasFocus());
        QTest::qWait(20);
        const QPoint origin = strip->mapTo(&app.window(), QPoint(0, 0));
        const QImage shot = app.window().grab().toImage();
        const int middle = strip->height() / 2;
        const QColor ring = shot.pixelColor(origin + QPoint(1, middle));
        const QColor inside = shot.pixelColor(origin + QPoint(3, middle));
        QVERIFY2(contrast(ring, inside) >= 3.0,
                 qPrintable(u"%1 inside %2: %3:1"_s.arg(ring.name(), inside.name(),
                                                        QString::number(contrast(ring, inside)))));
        const QColor selection = TavrikTheme::of(strip).colors.primary;
        const int hueGap = std::abs(ring.hsvHue() - selection.hsvHue());
        QVERIFY2(std::min(hueGap, 360 - hueGap) >= 30,
                 qPrintable(ring.name() + u" reads as the selection's "_s + selection.name()));

        QAccessibleInterface* accessible = accessibleOf(strip);
        QCOMPARE(accessible->role(), QAccessible::Button);
        QCOMPARE(accessible->text(QAccessible::Name),
                 ConnectionStatusBar::errorLabel(tunnel.error(), *AppLocalizations::of(main)));
        QVERIFY(runAction(accessible, QAccessibleActionInterface::pressAction()));
        QTRY_COMPARE(main->currentTab(), int(MainScreen::connectTab));
    }

    // Each entry's row names its action for the entry it acts on, and that action, used by a
    // screen reader, asks about that entry; the button's tool tip stays the short word.
    void entryActionsNameTheirEntry_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("pixel");
        QTest::addRow("devices") << u"devices"_s << u"Remove Pixel 8"_s;
        QTest::addRow("sessions") << u"sessions"_s << u"End Pixel 8"_s;
    }
    void entryActionsNameTheirEntry() {
        QFETCH(QString, screen);
        QFETCH(QString, pixel);
        AppWorld world;
        const ScreenCase* found = findScreenCase(screen);
        QVERIFY(found);
        Route* top = openScreenCase(world, *found);
        QVERIFY(top);
        const AppLocalizations& t = *AppLocalizations::of(top);
        const bool devices = screen == u"devices"_s;
        auto* list = top->findChild<EntryListView*>();
        QVERIFY(list);
        QTRY_VERIFY(list->rowCount() > 0);
        QAccessibleInterface* accessible = accessibleOf(list);
        QCOMPARE(accessible->childCount(), list->rowCount());
        QStringList names;
        int pixelRow = -1;
        for (int row = 0; row < list->rowCount(); ++row) {
            QAccessibleInterface* item = accessible->child(row);
            QVERIFY(item && item->actionInterface());
            const QString title = list->lookOf(row).title;
            QCOMPARE(item->text(QAccessible::Name), spokenText(title));
            const QString expected =
                spokenText(devices ? t.deviceRemoveNamed(title) : t.sessionEndNamed(title));
            QVERIFY2(item->actionInterface()->actionNames().contains(expected),
                     qPrintable(item->actionInterface()->actionNames().join(u", "_s)));
            QCOMPARE(list->lookOf(row).actionTip,
                     devices ? t.deviceRevokeConfirm() : t.sessionRevokeConfirm());
            names.append(expected);
            if (expected == pixel) {
                pixelRow = row;
            }
        }
        QVERIFY2(pixelRow >= 0, qPrintable(names.join(u", "_s)));
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());
        // What the action does is what counts: it asks about that entry.
        QVERIFY(runAction(accessible->child(pixelRow), pixel));
        QTRY_COMPARE(world.app().navigator().top()->objectName(), u"confirm-dialog"_s);
        auto* text = world.app().navigator().top()->findChild<QLabel*>(u"dialog-text"_s);
        QVERIFY(text);
        QCOMPARE(text->text(),
                 devices ? t.deviceRevokeBody(u"Pixel 8"_s) : t.sessionRevokeBody(u"Pixel 8"_s));
    }

    // A control is named for what it is or does, and a chart says what its bars show.
    void namesSayWhatControlsAre_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        // Whether the description tells the world's week: its period, largest and last day.
        QTest::addColumn<bool>("week");
        const auto en = AppLocalizations::delegate.load(QLocale(u"en"_s));
        QTest::addRow("promo-code field")
            << u"subscription"_s << u"redeem-promo-code"_s << int(QAccessible::EditableText)
            << en->promoCode() << false;
        QTest::addRow("custom DNS apply button")
            << u"DNS picker"_s << u"dns-custom-submit"_s << int(QAccessible::Button)
            << en->dnsCustomApply() << false;
        QTest::addRow("daily traffic chart")
            << u"statistics"_s << u"stats-chart"_s << int(QAccessible::Chart)
            << en->statsSparklineTitle() << true;
    }
    void namesSayWhatControlsAre() {
        QFETCH(QString, screen);
        QFETCH(QString, control);
        QFETCH(int, role);
        QFETCH(QString, name);
        QFETCH(bool, week);
        AppWorld world;
        const ScreenCase* found = findScreenCase(screen);
        QVERIFY(found);
        QVERIFY(openScreenCase(world, *found));
        QWidget* widget = nullptr;
        QTRY_VERIFY((widget = shownControl(world.app(), control)));
        if (auto* field = qobject_cast<TextField*>(widget)) {
            // What the field is, in the label that floats over it too.
            QCOMPARE(field->label(), name);
            widget = field->lineEdit();
        }
        QAccessibleInterface* accessible = accessibleOf(widget);
        QCOMPARE(int(accessible->role()), role);
        QCOMPARE(accessible->text(QAccessible::Name), name);
        if (week) {
            QList<qint64> days;
            const auto usage = world.world.usage(u"7d"_s);
            for (const auto& point : usage["series"]) {
                days.append(point["bytes"].get<qint64>());
            }
            QVERIFY(days.size() > 1);
            const AppLocalizations& t = *AppLocalizations::of(widget);
            QCOMPARE(accessible->text(QAccessible::Description),
                     spokenText(t.statsChartDescription(
                         QuotaCard::periodLabel(u"7d"_s, t),
                         formatBytes(*std::max_element(days.begin(), days.end())),
                         formatBytes(days.last()))));
        }
    }

    // The promo-code field's resting outline stands out at least 3:1 from the card it lies on.
    void promoFieldOutlineStandsOut_data() {
        QTest::addColumn<bool>("dark");
        QTest::addRow("light") << false;
        QTest::addRow("dark") << true;
    }
    void promoFieldOutlineStandsOut() {
        QFETCH(bool, dark);
        AppWorld world;
        openScreenInTheme(world, u"subscription"_s, dark);
        if (QTest::currentTestFailed()) {
            return;
        }
        TavrikApp& app = world.app();
        TextField* field = nullptr;
        QTRY_VERIFY((field = shownControl<TextField>(app, u"redeem-promo-code"_s)));
        QTRY_COMPARE(TavrikTheme::of(field).isDark(), dark);
        for (QWidget* parent = field->parentWidget(); parent; parent = parent->parentWidget()) {
            if (auto* scroll = qobject_cast<QScrollArea*>(parent)) {
                scroll->ensureWidgetVisible(field);
            }
        }
        QTest::qWait(20);
        const QImage shot = app.window().grab().toImage();
        const QRect box = field->boxRect().translated(field->mapTo(&app.window(), QPoint(0, 0)));
        const int middle = box.center().y();
        const QColor card = shot.pixelColor(box.left() - 3, middle);
        // The outline is antialiased over two columns: its strongest pixel is what the eye sees.
        double ratio = 0;
        QColor outline;
        for (int x = box.left() - 1; x <= box.left() + 2; ++x) {
            const QColor pixel = shot.pixelColor(x, middle);
            if (contrast(pixel, card) > ratio) {
                ratio = contrast(pixel, card);
                outline = pixel;
            }
        }
        QVERIFY2(ratio >= 3.0, qPrintable(u"%1 on %2: %3:1"_s.arg(outline.name(), card.name(),
                                                                  QString::number(ratio))));
    }

    // What assistive technology hears carries none of the invisible marks that only steer the
    // drawing of a text (isolates round inserted values, word joiners); the joiners that spell a
    // Persian word stay.
    void spokenTextDropsOnlyDrawingMarks_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("spoken");
        QTest::addRow("an isolated value")
            << u"Remove \u2068Pixel 8\u2069"_s << u"Remove Pixel 8"_s;
        QTest::addRow("left-to-right isolate in Persian")
            << u"حذف \u2066Pixel 8\u2069"_s << u"حذف Pixel 8"_s;
        QTest::addRow("word joiners") << u"中\u2060国"_s << u"中国"_s;
        QTest::addRow("marks and embeddings") << u"\u200f\u202bا\u202c\u200e"_s << u"ا"_s;
        QTest::addRow("a Persian word's non-joiner") << u"می\u200cشود"_s << u"می\u200cشود"_s;
        QTest::addRow("plain") << u"Daily traffic"_s << u"Daily traffic"_s;
    }
    void spokenTextDropsOnlyDrawingMarks() {
        QFETCH(QString, text);
        QFETCH(QString, spoken);
        QCOMPARE(spokenText(text), spoken);
    }

    // Across the screens, in languages whose texts hold such marks, no name or description that
    // a platform bridge reads holds one.
    void spokenTextsHoldNoDrawingMarks_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("language");
        const QString screens[] = {
            u"connect tab"_s,
            u"routes tab"_s,
            u"account tab"_s,
            u"settings tab"_s,
            u"statistics"_s,
            u"devices"_s,
            u"sessions"_s,
            u"device removal confirmation"_s,
            u"subscription"_s,
            u"support tickets"_s,
            u"setup wizard summary"_s,
            u"DNS picker"_s,
            u"login, server address dialog"_s,
            u"passphrase sign-up"_s,
            u"PIN lock"_s,
            u"PIN setup"_s,
            u"routes rule dialog"_s,
            u"support form"_s,
            u"support ticket thread"_s,
            u"licence text"_s,
        };
        for (const QString& screen : screens) {
            for (const QString& language : {u"fa"_s, u"zh"_s}) {
                QTest::addRow("%s, %s", qPrintable(screen), qPrintable(language))
                    << screen << language;
            }
        }
    }
    void spokenTextsHoldNoDrawingMarks() {
        QFETCH(QString, screen);
        QFETCH(QString, language);
        AppWorld world;
        world.settings.setString(LocaleProvider::kLocaleKey, language);
        const ScreenCase* found = findScreenCase(screen);
        QVERIFY(found);
        Route* top = openScreenCase(world, *found);
        QVERIFY(top);
        QTRY_COMPARE(AppLocalizations::of(top)->localeName(), language);
        const auto marked = [](const QString& text) {
            return std::any_of(text.begin(), text.end(), [](QChar ch) {
                const char16_t code = ch.unicode();
                return code == 0x2060 || (code >= 0x2066 && code <= 0x2069) || code == 0x200e ||
                       code == 0x200f || (code >= 0x202a && code <= 0x202e);
            });
        };
        QStringList faults;
        int read = 0;
        std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node,
                                                                   int depth) {
            if (!node || !node->isValid() || depth > 60) {
                return;
            }
            for (const QAccessible::Text which : {QAccessible::Name, QAccessible::Description}) {
                const QString text = node->text(which);
                ++read;
                if (marked(text)) {
                    QString shown = text;
                    shown.replace(QRegularExpression(u"[\\x{2060}\\x{2066}-\\x{2069}]"_s), u"¤"_s);
                    faults.append(u"%1 of %2: \"%3\""_s.arg(
                        which == QAccessible::Name ? u"name"_s : u"description"_s,
                        node->object() ? describeWidget(qobject_cast<QWidget*>(node->object()))
                                       : u"a row"_s,
                        shown));
                }
            }
            for (int index = 0; index < node->childCount(); ++index) {
                walk(node->child(index), depth + 1);
            }
        };
        walk(accessibleOf(&world.app().window()), 0);
        // Names and descriptions of a few nodes at least (a dialog hides what lies beneath it).
        QVERIFY(read > 6);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"\n"_s)));
    }

    // The focus stays on the control it was on, or on the same tab's item, when the window
    // switches between its wide and its narrow arrangement.
    void focusSurvivesALayoutSwitch_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("after");
        const QSize wide(1280, 800);
        const QSize narrow(420, 860);
        QTest::addRow("settings switch, wide to narrow")
            << u"settings tab"_s << wide << narrow << u"settings-kill-switch-switch"_s
            << u"settings-kill-switch-switch"_s;
        QTest::addRow("settings switch, narrow to wide")
            << u"settings tab"_s << narrow << wide << u"settings-kill-switch-switch"_s
            << u"settings-kill-switch-switch"_s;
        QTest::addRow("rail tab, wide to narrow")
            << u"settings tab"_s << wide << narrow << u"main-rail-3"_s << u"main-bottom-bar-3"_s;
        QTest::addRow("bottom bar tab, narrow to wide")
            << u"account tab"_s << narrow << wide << u"main-bottom-bar-2"_s << u"main-rail-2"_s;
        QTest::addRow("country list, wide to narrow")
            << u"routes tab"_s << wide << narrow << u"routes-country-list"_s
            << u"routes-country-list"_s;
    }
    void focusSurvivesALayoutSwitch() {
        QFETCH(QString, screen);
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        QFETCH(QString, focus);
        QFETCH(QString, after);
        AppWorld world;
        const ScreenCase* found = findScreenCase(screen);
        QVERIFY(found);
        QVERIFY(openScreenCase(world, *found, from));
        TavrikApp& app = world.app();
        QApplication::setActiveWindow(&app.window());
        QWidget* widget = nullptr;
        QTRY_VERIFY((widget = shownControl(app, focus)));
        widget->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(widget->hasFocus());
        app.window().resize(to);
        MainScreen* main = mainScreenOf(app);
        QTRY_COMPARE(main->isWide(), to.width() > from.width());
        QWidget* expected = nullptr;
        QTRY_VERIFY((expected = shownControl(app, after)));
        QTRY_COMPARE(QApplication::focusWidget(), expected);
        if (focus == after) {
            QCOMPARE(expected, widget);
        }
    }
};

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
