/*
 * Drives a real window with a Navigator and a MessageHost through pushes, closes, overlays and
 * messages, and checks what the awaiting caller, the keyboard focus and assistive technology get
 * from them. init() builds a fresh window with a two-field home before each test row and cleanup()
 * destroys it, so no route, overlay or focus carries over. A typical test builds a route with
 * makeRoute(), starts a push that a RunningTask keeps pending, closes the route with close() or a
 * pop, and then compares the task's result and the stack. Animations are off for the whole run so
 * that geometry and visibility can be read right after a call; the tests about fading turn them on
 * and off again. A slot ending in _data supplies the rows for the slot of the same name without
 * that ending.
 */
#include "support/accessibility_listener.h"
#include "support/run_task.h"
#include "toolkit/accessible_controls.h"
#include "toolkit/confirm_dialog.h"
#include "toolkit/dialog.h"
#include "toolkit/message_host.h"
#include "toolkit/motion.h"
#include "toolkit/navigator.h"
#include "toolkit/needs_providers.h"
#include "toolkit/page.h"
#include "toolkit/providers.h"
#include "toolkit/sheet.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

enum class Kind { page, dialog, sheet };
// The value way is the program popping the route itself; the other four go through simulated keys
// or clicks. Here altLeft and backButton are used with pages only, and scrim with dialogs and
// sheets only.
enum class Close { value, escape, altLeft, backButton, scrim };
// What lies between two bottom messages: nothing (the second replaces the first), the first
// having gone, or the first fading out.
enum class Gap { none, gone, fading };

// A route of `kind` holding one line edit named `field`.
Route* makeRoute(Kind kind, const QString& name) {
    // The field starts without a parent. Tests later fetch it with findChild() on the route, so
    // setBody() and setContent() have to put it among the route's descendants.
    auto* field = new QLineEdit;
    field->setObjectName(name + QStringLiteral("-field"));
    Route* route = nullptr;
    switch (kind) {
    case Kind::page: {
        auto* page = new Page;
        page->setTitle(name);
        page->setBody(field);
        route = page;
        break;
    }
    case Kind::dialog: {
        auto* dialog = new Dialog;
        dialog->setTitle(name);
        dialog->setContent(field);
        // This button is the dialog's second focus stop beside the field.
        // tabStaysInsideTheTopRoute counts exactly these two, so another focusable control here
        // would change its result.
        dialog->addButton(QStringLiteral("OK"), Dialog::ButtonStyle::filled,
                          name + QStringLiteral("-ok"));
        route = dialog;
        break;
    }
    case Kind::sheet: {
        auto* sheet = new Sheet;
        sheet->setContent(field);
        route = sheet;
        break;
    }
    }
    // The observer test reads this name back to tell which route was pushed or popped, so it has
    // to be set for every kind.
    route->setObjectName(name);
    return route;
}

// Counts the Esc presses delivered to the widget it watches.
class EscapeCounter : public QObject {
public:
    int count = 0;

protected:
    // Only watches: the base class returns false, so the key press still goes on to the widget and
    // its normal handling is not changed by the counting.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The type is tested first because the cast to QKeyEvent is valid only for key events; the
        // short-circuit keeps it from being applied to others.
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            ++count;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Asks the window, not the application, so the answer does not depend on which window is active.
// It is null when nothing in the window has the focus, which the modal overlay test relies on.
QWidget* focused(QWidget* window) {
    return window->focusWidget();
}

// Applies one of the ways a user or a screen closes the top route.
void close(Route* route, Close how) {
    // The route must already be pushed. A widget without a parent is its own window(), so the keys
    // would go to the route instead of the navigator's window.
    QWidget* window = route->window();
    switch (how) {
    case Close::value:
        // The tests that expect a value look for this 7, so the push being closed has to be one
        // for int.
        route->pop(7);
        return;
    case Close::escape:
        // The key goes to whichever control holds the focus, as from a real keyboard, so the test
        // also covers Esc getting from a child such as the line edit to the route's close.
        QTest::keyClick(focused(window), Qt::Key_Escape);
        return;
    case Close::altLeft:
        QTest::keyClick(focused(window), Qt::Key_Left, Qt::AltModifier);
        return;
    case Close::backButton:
        // Needs a route that has a child named page-back, so a row using this way has to be of
        // kind page.
        QTest::mouseClick(route->findChild<QAbstractButton*>(QStringLiteral("page-back")),
                          Qt::LeftButton);
        return;
    // With a card of 440 in the 900 wide window the card starts at x = (900 - 440) / 2 = 230, so a
    // click at (3, 3) lands on the route itself and not on its content.
    case Close::scrim:
        // The top left corner is outside every dialog card and sheet.
        QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
        return;
    }
}

// What a route saw of its hand-over and its first show.
struct AttachLog {
    // Holds the events in the order they happened. Every attach adds an entry, so a second
    // hand-over would make the list longer and fail the comparison, while only the first show is
    // recorded.
    QStringList seen;
    // Kept as an address so that the test can check it got the very container installed on the
    // window, not an equal one.
    Providers* given = nullptr;
};

// Puts the same log onto any route type. The finished object is the route, the receiver of the
// providers and the log at once, so the navigator handles it like a plain Base and the test reads
// the log through another base pointer.
template <typename Base> class Attached : public Base, public NeedsProviders, public AttachLog {
protected:
    void attach(Providers& providers) override {
        given = &providers;
        // Logs the parent at the moment of the hand-over: a route placed directly in the window
        // has the window as its parent, while one still without a parent, or nested deeper, is
        // logged as outside. The this-> is required because Base is a template parameter and its
        // members are not looked up otherwise.
        seen.append(this->parentWidget() == this->window() && this->window() != this
                        ? u"attached in the window"_s
                        : u"attached outside"_s);
    }
    void showEvent(QShowEvent* event) override {
        // A widget can be hidden and shown again, so only the first show is logged. Otherwise the
        // expected two-entry list would depend on how often the route is shown.
        if (!seen.contains(u"shown"_s)) {
            seen.append(u"shown"_s);
        }
        Base::showEvent(event);
    }
};

// Both pointers refer to one object, seen once as the route and once as its log. The log therefore
// lives only as long as the route and must not be read once the route has been deleted.
std::pair<Route*, AttachLog*> makeAttached(Kind kind) {
    switch (kind) {
    case Kind::page: {
        auto* route = new Attached<Page>;
        return {route, route};
    }
    case Kind::dialog: {
        auto* route = new Attached<Dialog>;
        return {route, route};
    }
    case Kind::sheet:
        break;
    }
    // The sheet is built after the switch, not in its case, so that every path through the
    // function ends in a return.
    auto* route = new Attached<Sheet>;
    return {route, route};
}

} // namespace

// Lets the enums be used as column types in addColumn() and QFETCH(). The macro specialises a
// template of the global namespace, so these lines have to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Close)
Q_DECLARE_METATYPE(Gap)

class TestToolkitNavigator : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> _window;
    // This and the two pointers below are set anew by init() and point into the current window's
    // contents. They must not be used after _window.reset().
    Navigator* _nav = nullptr;
    MessageHost* _messages = nullptr;
    QLineEdit* _homeField = nullptr;

private slots:
    // Runs once before all tests. With transitions off, a test can check visibility, focus or
    // geometry directly after show() or pop() without waiting for an animation.
    void initTestCase() { Motion::setEnabled(false); }

    void init() {
        _window = std::make_unique<QWidget>();
        // Wide enough for a dialog card and a sheet to reach their greatest widths of 440 and 640.
        // Tests about narrow windows resize it themselves.
        _window->resize(900, 700);
        _nav = new Navigator(_window.get());
        _messages = new MessageHost(_window.get());
        auto* home = new QWidget;
        auto* layout = new QVBoxLayout(home);
        _homeField = new QLineEdit(home);
        _homeField->setObjectName(QStringLiteral("home-field"));
        // This unnamed field comes before home-field in the tab order. When the focus returns to
        // home-field, it was therefore remembered and did not merely land on the home's first
        // control.
        layout->addWidget(new QLineEdit(home));
        layout->addWidget(_homeField);
        _nav->setHome(home);
        _window->show();
        _window->activateWindow();
        // Key and focus checks need an active window, and activation comes from the platform some
        // time after the request, so the setup waits for it before setting the focus.
        QVERIFY(QTest::qWaitForWindowActive(_window.get()));
        // The starting point of the focus tests: a route that closes over the bare home has to
        // give the focus back to this field.
        _homeField->setFocus();
    }

    // Runs after every row. The window goes first, so that whatever its destruction leaves to
    // deleteLater() is also flushed by the call below and does not reach into the next test.
    void cleanup() {
        _window.reset();
        // Deferred deletions of popped routes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Each kind is paired with the ways that suit it: back button and Alt+Left for pages, scrim
    // for dialogs and sheets. Only the rows that pop with a value expect 7; every user way expects
    // an empty optional.
    void pushCompletesWithHowTheRouteClosed_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<Close>("how");
        // An empty optional means closed without an answer, which a plain int could not tell apart
        // from an answer of 0. The streamed values must have exactly this type, so the rows write
        // std::optional<int>() in full.
        QTest::addColumn<std::optional<int>>("expected");
        QTest::addRow("page popped with a value") << Kind::page << Close::value << std::optional(7);
        QTest::addRow("page, Esc") << Kind::page << Close::escape << std::optional<int>();
        QTest::addRow("page, Alt+Left") << Kind::page << Close::altLeft << std::optional<int>();
        QTest::addRow("page, back button")
            << Kind::page << Close::backButton << std::optional<int>();
        QTest::addRow("dialog popped with a value")
            << Kind::dialog << Close::value << std::optional(7);
        QTest::addRow("dialog, Esc") << Kind::dialog << Close::escape << std::optional<int>();
        QTest::addRow("dialog, scrim") << Kind::dialog << Close::scrim << std::optional<int>();
        QTest::addRow("sheet, Esc") << Kind::sheet << Close::escape << std::optional<int>();
        QTest::addRow("sheet, scrim") << Kind::sheet << Close::scrim << std::optional<int>();
    }
    void pushCompletesWithHowTheRouteClosed() {
        QFETCH(Kind, kind);
        QFETCH(Close, how);
        QFETCH(std::optional<int>, expected);
        Route* route = makeRoute(kind, QStringLiteral("r"));
        // The checks right below expect the route on top as soon as the push has started. Only its
        // result is awaited later.
        RunningTask<std::optional<int>> pushed(_nav->push<int>(route));
        QCOMPARE(_nav->top(), route);
        // The route is a direct child of the window, beside the home and not inside it, which lets
        // it cover the whole window.
        QCOMPARE(route->parentWidget(), _window.get());
        close(route, how);
        QCOMPARE(succeeded(pushed.wait()), expected);
        QCOMPARE(_nav->top(), _nav->home());
        QVERIFY(_nav->routes().isEmpty());
    }

    // A host hands a route the window's container once, after it is in the window and before it
    // is first shown, also while the window itself is not shown yet.
    void aPushedRouteIsAttachedOnceBeforeItShows_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("windowShown");
        QTest::addRow("page") << Kind::page << true;
        QTest::addRow("dialog") << Kind::dialog << true;
        QTest::addRow("sheet") << Kind::sheet << true;
        QTest::addRow("page, window not shown yet") << Kind::page << false;
    }
    void aPushedRouteIsAttachedOnceBeforeItShows() {
        QFETCH(Kind, kind);
        QFETCH(bool, windowShown);
        Providers providers;
        std::unique_ptr<QWidget> hidden;
        QWidget* window = _window.get();
        if (!windowShown) {
            hidden = std::make_unique<QWidget>();
            window = hidden.get();
        }
        // Has to come before the route is shown, because the navigator hands over the container it
        // finds for the window at that time.
        providers.install(window);
        Navigator* navigator = windowShown ? _nav : new Navigator(window);
        const auto [route, log] = makeAttached(kind);
        navigator->show(route);
        const QStringList attached{u"attached in the window"_s};
        const QStringList attachedThenShown{u"attached in the window"_s, u"shown"_s};
        // In a visible window the route shows at once, so both entries are there. In the hidden
        // one it has only been attached, and the second entry comes with window->show() below.
        QCOMPARE(log->seen, windowShown ? attachedThenShown : attached);
        QCOMPARE(log->given, &providers);
        if (!windowShown) {
            window->show();
            QCOMPARE(log->seen, attachedThenShown);
        }
        // A second hand-over, by the navigator or another host, changes nothing.
        attachProviders(route, providers);
        QCOMPARE(log->seen, attachedThenShown);
        navigator->pop(route);
    }

    void tapsOnTheDialogCardDoNotClose() {
        auto* dialog = static_cast<Dialog*>(makeRoute(Kind::dialog, QStringLiteral("d")));
        RunningTask<std::optional<int>> pushed(_nav->push<int>(dialog));
        QWidget* card = dialog->findChild<QWidget*>(QStringLiteral("dialog-card"));
        // The point is in the card's own coordinates: half way across and 8 pixels below its top
        // edge, so (220, 8) for a card 440 wide.
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, 8));
        // A close completes its push on a later turn of the event loop. Without this wait the push
        // would look unfinished even if the click had closed the dialog.
        settle();
        QVERIFY(!pushed.isDone());
        QCOMPARE(_nav->top(), dialog);
    }

    // Buttons that fit stay on one row; buttons whose labels would be cut side by side stack,
    // the confirming one on top, each showing its whole label.
    void dialogButtonsStackWhenTheyDoNotFit_data() {
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<bool>("stacked");
        QTest::addRow("short labels") << QStringList{u"Reset"_s, u"Cancel"_s, u"Save"_s} << false;
        QTest::addRow("long labels") << QStringList{u"Back to the default server address"_s,
                                                    u"Cancel"_s, u"Save this address"_s}
                                     << true;
    }
    void dialogButtonsStackWhenTheyDoNotFit() {
        QFETCH(QStringList, labels);
        QFETCH(bool, stacked);
        // Below the 440 a card may take at most, so the card has to shrink with the window and the
        // long labels no longer fit side by side.
        _window->resize(420, 700);
        auto* dialog = new Dialog;
        dialog->setTitle(u"Server address"_s);
        QList<QPushButton*> buttons;
        for (const QString& label : labels) {
            buttons.append(dialog->addButton(label, Dialog::ButtonStyle::text, label));
        }
        RunningTask<std::optional<int>> pushed(_nav->push<int>(dialog));
        settle();
        for (QPushButton* button : std::as_const(buttons)) {
            // The size hint is the width a button needs for its whole label, so a button at least
            // that wide does not cut it. This has to hold in both arrangements.
            QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
        }
        if (stacked) {
            // Stacking reverses the order of adding. In the long row "Save this address" was added
            // last and stands on top, then "Cancel", then "Back to the default server address" at
            // the bottom.
            QVERIFY(buttons.at(2)->geometry().bottom() < buttons.at(1)->geometry().top());
            QVERIFY(buttons.at(1)->geometry().bottom() < buttons.at(0)->geometry().top());
        } else {
            // On one row the buttons keep the order in which they were added, the first one
            // leftmost.
            QCOMPARE(buttons.at(0)->y(), buttons.at(2)->y());
            QVERIFY(buttons.at(0)->geometry().right() < buttons.at(1)->geometry().left());
        }
        _nav->pop(dialog);
    }

    // Only the scrim row takes a dialog; the other ways are tried on a page.
    void refusedBackHoldsAgainstEveryUserWay_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<Close>("how");
        QTest::addRow("Esc") << Kind::page << Close::escape;
        QTest::addRow("Alt+Left") << Kind::page << Close::altLeft;
        QTest::addRow("back button") << Kind::page << Close::backButton;
        QTest::addRow("scrim") << Kind::dialog << Close::scrim;
    }
    void refusedBackHoldsAgainstEveryUserWay() {
        QFETCH(Kind, kind);
        QFETCH(Close, how);
        Route* route = makeRoute(kind, QStringLiteral("busy"));
        RunningTask<std::optional<int>> pushed(_nav->push<int>(route));
        // Set after the push, as a screen does when it becomes busy while already open. The
        // refusal covers user closes and maybePop(), which then returns false and leaves the route
        // on top.
        route->setRefusesBack(true);
        close(route, how);
        QVERIFY(!_nav->maybePop());
        settle();
        QVERIFY(!pushed.isDone());
        QCOMPARE(_nav->top(), route);
        // The screen may still close it itself, and once it allows back the user may too.
        route->setRefusesBack(false);
        // Repeating the very same input and seeing it work shows that the first attempt reached
        // the route and was refused, not that the click or key missed it.
        close(route, how);
        QCOMPARE(succeeded(pushed.wait()), std::optional<int>());
    }

    void modalOnlyDialogIgnoresTheScrim() {
        Route* dialog = makeRoute(Kind::dialog, QStringLiteral("pin"));
        // Switches off the scrim alone. Esc still closes the dialog, as the end of the test
        // checks, unlike setRefusesBack(), which holds against every user way.
        dialog->setClosesOnScrimTap(false);
        RunningTask<std::optional<int>> pushed(_nav->push<int>(dialog));
        close(dialog, Close::scrim);
        settle();
        QVERIFY(!pushed.isDone());
        close(dialog, Close::escape);
        QCOMPARE(succeeded(pushed.wait()), std::optional<int>());
    }

    void observersSeeEveryPushAndPopInOrder() {
        QStringList seen;
        // The home is given no object name in init(), so it is recognised by its pointer and gets
        // a fixed word in the log.
        const auto name = [this](Route* route) {
            return route == _nav->home() ? QStringLiteral("home") : route->objectName();
        };
        // Both slots write into local variables by reference, while the connections last as long
        // as the navigator. The stack therefore has to be empty again when the function returns,
        // which popToHome() at the end takes care of.
        connect(_nav, &Navigator::didPush, this, [&](Route* route, Route* previous) {
            seen << QStringLiteral("push %1 over %2").arg(name(route), name(previous));
        });
        connect(_nav, &Navigator::didPop, this, [&](Route* route, Route* previous) {
            seen << QStringLiteral("pop %1 to %2").arg(name(route), name(previous));
        });
        Route* a = makeRoute(Kind::page, QStringLiteral("a"));
        Route* b = makeRoute(Kind::dialog, QStringLiteral("b"));
        Route* c = makeRoute(Kind::page, QStringLiteral("c"));
        Route* d = makeRoute(Kind::sheet, QStringLiteral("d"));
        _nav->show(a);
        _nav->show(b);
        // Closes b through the keyboard, so the log also shows that a user's close is announced in
        // the same way as a pop from code.
        QTest::keyClick(focused(_window.get()), Qt::Key_Escape);
        _nav->show(c);
        _nav->show(d);
        // Popped from the middle: the observers hear the route beneath it.
        _nav->pop(c);
        // By now c has left the middle and the stack is home, a, d. It is emptied from the top
        // down: d is reported over a, since c is gone, and then a over home.
        _nav->popToHome();
        QCOMPARE(seen, QStringList({
                           "push a over home",
                           "push b over a",
                           "pop b to a",
                           "push c over a",
                           "push d over c",
                           "pop c to a",
                           "pop d to a",
                           "pop a to home",
                       }));
    }

    void topmostFollowsTheStack() {
        Route* page = makeRoute(Kind::page, QStringLiteral("page"));
        QWidget* pageField = page->findChild<QLineEdit*>();
        QVERIFY(_nav->isTopmost(_homeField));
        _nav->show(page);
        QVERIFY(!_nav->isTopmost(_homeField));
        QVERIFY(_nav->isTopmost(pageField));
        // The route itself counts as topmost, not only the widgets inside it.
        QVERIFY(_nav->isTopmost(page));
        Route* dialog = makeRoute(Kind::dialog, QStringLiteral("dialog"));
        _nav->show(dialog);
        QVERIFY(!_nav->isTopmost(pageField));
        QVERIFY(_nav->isTopmost(dialog->findChild<QLineEdit*>()));
        _nav->pop(dialog);
        QVERIFY(_nav->isTopmost(pageField));
        _nav->pop(page);
        QVERIFY(_nav->isTopmost(_homeField));
        // A widget of another window is in none of these routes.
        QWidget stranger;
        QVERIFY(!_nav->isTopmost(&stranger));
        // The page has been popped, but its deletion waits for the event loop, which has not run
        // since. The field therefore still exists here and still leads to its navigator.
        QCOMPARE(Navigator::of(pageField), _nav);
    }

    void aPageHidesWhatItCoversUntilItCloses() {
        Route* page = makeRoute(Kind::page, QStringLiteral("page"));
        _nav->show(page);
        // isVisible() does not become false just because another widget lies on top, so this
        // checks that the home is really hidden and not merely covered.
        QVERIFY(!_homeField->isVisible());
        Route* dialog = makeRoute(Kind::dialog, QStringLiteral("dialog"));
        _nav->show(dialog);
        // A dialog covers only partly: the page stays visible under its scrim.
        QVERIFY(page->isVisible());
        _nav->popToHome();
        QVERIFY(_homeField->isVisible());
    }

    void focusMovesIntoTheRouteAndBack() {
        QCOMPARE(focused(_window.get()), _homeField);
        // A page without a chosen widget: the first in tab order, its back button.
        Route* page = makeRoute(Kind::page, QStringLiteral("page"));
        _nav->show(page);
        QCOMPARE(focused(_window.get()),
                 page->findChild<QAbstractButton*>(QStringLiteral("page-back")));
        QLineEdit* pageField = page->findChild<QLineEdit*>();
        // Moves the focus off the page's first control. When the dialog closes, a return to this
        // field shows that the earlier focus was restored and not chosen anew.
        pageField->setFocus();
        // A dialog that names its field.
        Route* dialog = makeRoute(Kind::dialog, QStringLiteral("dialog"));
        QLineEdit* dialogField = dialog->findChild<QLineEdit*>();
        // Has to be set before the dialog is shown, since the navigator moves the focus into the
        // route at that time.
        dialog->setInitialFocus(dialogField);
        _nav->show(dialog);
        QCOMPARE(focused(_window.get()), dialogField);
        QTest::keyClick(dialogField, Qt::Key_Escape);
        QCOMPARE(focused(_window.get()), pageField);
        // Each Esc closes one layer and gives the focus back to the one beneath: from the dialog's
        // field to the page's field, and from there to the home field.
        QTest::keyClick(pageField, Qt::Key_Escape);
        QCOMPARE(focused(_window.get()), _homeField);
    }

    void tabStaysInsideTheTopRoute_data() {
        QTest::addColumn<Qt::Key>("key");
        QTest::addRow("Tab") << Qt::Key_Tab;
        QTest::addRow("Backtab") << Qt::Key_Backtab;
    }
    void tabStaysInsideTheTopRoute() {
        QFETCH(Qt::Key, key);
        Route* dialog = makeRoute(Kind::dialog, QStringLiteral("dialog"));
        _nav->show(dialog);
        QSet<QWidget*> visited;
        // With two focus stops, six presses go round the dialog three times, so the step over the
        // end of the tab order, where the focus could leave, is taken several times in either
        // direction.
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(focused(_window.get()), key);
            QWidget* now = focused(_window.get());
            // isAncestorOf() is false for the dialog itself, so the focus must be on a control
            // inside it and not on the route widget.
            QVERIFY2(dialog->isAncestorOf(now), qPrintable(now->objectName()));
            visited.insert(now);
        }
        // The field and the button take turns.
        QCOMPARE(visited.size(), 2);
    }

    void popToHomeCompletesEveryPendingPush() {
        RunningTask<std::optional<int>> first(_nav->push<int>(makeRoute(Kind::page, "a")));
        // A push for another result type on the same stack: each pending push has to complete with
        // the empty value of its own type.
        RunningTask<std::optional<QString>> second(_nav->push<QString>(makeRoute(Kind::page, "b")));
        RunningTask<std::optional<int>> third(_nav->push<int>(makeRoute(Kind::dialog, "c")));
        // Refusing back stops the user only. popToHome() comes from the program and closes this
        // route too, which the third result confirms.
        _nav->top()->setRefusesBack(true);
        _nav->popToHome();
        QCOMPARE(succeeded(first.wait()), std::optional<int>());
        QCOMPARE(succeeded(second.wait()), std::optional<QString>());
        QCOMPARE(succeeded(third.wait()), std::optional<int>());
        QCOMPARE(_nav->top(), _nav->home());
        QCOMPARE(focused(_window.get()), _homeField);
    }

    void aRouteThatGoesAwayCompletesWithNone() {
        Route* page = makeRoute(Kind::page, QStringLiteral("page"));
        RunningTask<std::optional<int>> pushed(_nav->push<int>(page));
        // Connected after the push, so it records nothing but the removal that follows.
        QSignalSpy popped(_nav, &Navigator::didPop);
        // Deletes the page directly, without any pop. The navigator has to notice this itself,
        // take the page off the stack and complete the push; otherwise the caller would wait for
        // good.
        delete page;
        QCOMPARE(succeeded(pushed.wait()), std::optional<int>());
        // Exactly one signal: the removal is neither missed nor reported twice.
        QCOMPARE(popped.count(), 1);
        QCOMPARE(_nav->top(), _nav->home());

        // The window itself closing.
        RunningTask<std::optional<int>> orphan(_nav->push<int>(makeRoute(Kind::dialog, "d")));
        // From here on _nav and the other members point to destroyed objects, so only the task may
        // be used. The reset() in cleanup() then finds an empty pointer and does nothing.
        _window.reset();
        QCOMPARE(succeeded(orphan.wait()), std::optional<int>());
    }

    void closingRunsItsTransitionWithoutHoldingTheCaller_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addRow("page") << Kind::page;
        QTest::addRow("dialog") << Kind::dialog;
        QTest::addRow("sheet") << Kind::sheet;
    }
    void closingRunsItsTransitionWithoutHoldingTheCaller() {
        QFETCH(Kind, kind);
        Motion::setEnabled(true);
        // A QPointer turns null when the route is deleted, which is how the test sees the end of
        // the transition without touching a dead object.
        QPointer<Route> route = makeRoute(kind, QStringLiteral("animated"));
        RunningTask<std::optional<int>> pushed(_nav->push<int>(route));
        // Pops right after the push, so the close does not wait for an opening transition to
        // finish.
        route->pop(3);
        // The answer comes on the next turn of the event loop, while the route still fades out
        // above the home, which is back in sight.
        QCOMPARE(succeeded(pushed.wait(std::chrono::milliseconds(50))), std::optional(3));
        QVERIFY(route && route->isLeaving());
        QVERIFY(_homeField->isVisible());
        // A leaving route is still visible above the home but no longer counts as topmost, so
        // input already belongs to what lies beneath.
        QVERIFY(!_nav->isTopmost(route));
        // The route is deleted only after it has faded out. The limit of 2000 ms is generous; the
        // wait ends as soon as the pointer is null.
        QTRY_VERIFY_WITH_TIMEOUT(!route, 2000);
        Motion::setEnabled(false);
    }

    void escapeBelongsToTheHomeAndToOverlaysWhileTheyAreUp() {
        EscapeCounter homeKeys;
        // homeKeys is a local object; Qt drops an event filter when the filter object is
        // destroyed, so it need not be removed by hand.
        _homeField->installEventFilter(&homeKeys);
        auto* overlay = new QLineEdit;
        overlay->setObjectName(QStringLiteral("overlay"));
        Route* page = makeRoute(Kind::page, QStringLiteral("page"));
        _nav->show(page);
        _nav->addOverlay(overlay);
        overlay->setFocus();
        // The overlay was added without a size or position, yet it is what lies at (5, 5): the
        // navigator stretches it over the window and puts it above the page.
        QCOMPARE(_window->childAt(5, 5), overlay);
        QTest::keyClick(overlay, Qt::Key_Escape);
        // The Esc pressed in the overlay must not close the page beneath it.
        QCOMPARE(_nav->top(), page);
        delete overlay;
        QTest::qWait(1);
        // With the overlay deleted, the same key closes the page again. The count checked below is
        // still 0, so the Esc that closed the page was not passed on to the home as well.
        QTest::keyClick(page->findChild<QLineEdit*>(), Qt::Key_Escape);
        QCOMPARE(_nav->top(), _nav->home());
        // With nothing pushed, Esc reaches the home's own control.
        QCOMPARE(homeKeys.count, 0);
        QTest::keyClick(_homeField, Qt::Key_Escape);
        QCOMPARE(homeKeys.count, 1);
    }

    // A modal overlay holds the window while it is up, a plain one does not: what lies beneath,
    // the top route included, is out of reach, and to assistive technology the overlay is a
    // modal dialog over a route that is out of sight; once it lets go (it may still fade out)
    // all is in reach again and the focus returns to where it was, else to the top route's first
    // control.
    void aModalOverlayHoldsTheWindowUntilItLetsGo_data() {
        QTest::addColumn<bool>("focusBefore");
        QTest::addRow("back to the control it left") << true;
        QTest::addRow("nothing focused before") << false;
    }
    void aModalOverlayHoldsTheWindowUntilItLetsGo() {
        QFETCH(bool, focusBefore);
        installAccessibleControls();
        Route* page = makeRoute(Kind::page, QStringLiteral("page"));
        _nav->show(page);
        auto* field = page->findChild<QLineEdit*>();
        QWidget* first = focused(_window.get());
        // The back button has the focus when the page opens. It has to differ from the field, or
        // the two rows would expect the same widget at the end and could not be told apart.
        QVERIFY(first && first != field);
        if (focusBefore) {
            field->setFocus();
        } else {
            // Leaves the window with no focused control, so the overlay has nothing to remember
            // and releasing it must fall back to the page's first control.
            first->clearFocus();
            QVERIFY(!focused(_window.get()));
        }
        auto* plain = new QWidget;
        _nav->addOverlay(plain);
        QVERIFY(isReachable(field));
        QVERIFY(!_nav->modalOverlay());
        delete plain;

        auto* overlay = new QWidget;
        auto* own = new QPushButton(QStringLiteral("own"), overlay);
        _nav->addOverlay(overlay, Navigator::OverlayKind::modal);
        // Takes the focus into the overlay, so that it can only be back on the page later if
        // releasing the overlay moves it there.
        own->setFocus();
        QCOMPARE(_nav->modalOverlay(), overlay);
        QVERIFY(!isReachable(field));
        QVERIFY(!isReachable(_homeField));
        QVERIFY(isReachable(own));
        // This interface and the one for the page are asked again after the release, so they have
        // to report the current state and not the one from when they were made. Both widgets must
        // stay alive until then, which is why the overlay is deleted last.
        QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(overlay);
        QCOMPARE(dialog->role(), QAccessible::Dialog);
        QVERIFY(dialog->state().modal);
        QAccessibleInterface* beneath = QAccessible::queryAccessibleInterface(page);
        QVERIFY(beneath->state().invisible);
        // Besides being marked invisible, the page offers no children, so a screen reader cannot
        // walk into the controls under the overlay.
        QCOMPARE(beneath->childCount(), 0);

        // Ends the hold while the overlay widget still exists, as it would while fading out. All
        // checks below are made before it is deleted.
        _nav->releaseOverlay(overlay);
        QVERIFY(!_nav->modalOverlay());
        QVERIFY(isReachable(field));
        QVERIFY(!dialog->state().modal);
        QVERIFY(!beneath->state().invisible);
        QCOMPARE(focused(_window.get()), focusBefore ? static_cast<QWidget*>(field) : first);
        delete overlay;
    }

    void confirmIsTrueOnlyThroughItsConfirmButton_data() {
        // A value starting with dialog- is the object name of the button to click; the other
        // values select a branch further down, with "pop to home" handled by the last one.
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("expected");
        QTest::addRow("confirm button") << "dialog-confirm" << true;
        QTest::addRow("cancel button") << "dialog-cancel" << false;
        QTest::addRow("Esc") << "escape" << false;
        QTest::addRow("scrim") << "scrim" << false;
        QTest::addRow("routes popped") << "pop to home" << false;
    }
    void confirmIsTrueOnlyThroughItsConfirmButton() {
        QFETCH(QString, way);
        QFETCH(bool, expected);
        RunningTask<bool> answer(
            confirm(_homeField, {QStringLiteral("Sign out?"), QStringLiteral("Sure?"),
                                 QStringLiteral("Sign out"), QStringLiteral("Cancel"), true}));
        // The cast gives null if something other than a Dialog is on top, so the check below fails
        // cleanly before the labels are read.
        auto* dialog = qobject_cast<Dialog*>(_nav->top());
        QVERIFY(dialog);
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Sign out?"));
        QCOMPARE(dialog->textLabel()->text(), QStringLiteral("Sure?"));
        // The safe answer has the focus.
        QCOMPARE(focused(_window.get())->objectName(), QStringLiteral("dialog-cancel"));
        if (way.startsWith(QLatin1String("dialog-"))) {
            QTest::mouseClick(dialog->findChild<QPushButton*>(way), Qt::LeftButton);
        } else if (way == QLatin1String("escape")) {
            close(dialog, Close::escape);
        } else if (way == QLatin1String("scrim")) {
            close(dialog, Close::scrim);
        } else {
            _nav->popToHome();
        }
        // Every way other than the confirm button gives false, including the pop to home, which
        // closes the dialog without any answer.
        QCOMPARE(succeeded(answer.wait()), expected);
    }

    void confirmAwaitedFromAScreenCoroutine() {
        // The way screens ask: the options built in the co_await itself.
        const auto ask = [](QWidget* screen) -> QCoro::Task<bool> {
            // The temporary options last until the whole co_await expression is done, so they
            // outlive the suspension while the dialog is open. The screen comes in as a parameter
            // and not as a capture, because a coroutine keeps its parameters in its own frame but
            // not a lambda's captures.
            co_return co_await confirm(screen,
                                       {QStringLiteral("Remove?"), QStringLiteral("Sure?"),
                                        QStringLiteral("Remove"), QStringLiteral("Cancel")});
        };
        RunningTask<bool> answer(ask(_homeField));
        QTest::mouseClick(_nav->top()->findChild<QPushButton*>(QStringLiteral("dialog-confirm")),
                          Qt::LeftButton);
        QVERIFY(succeeded(answer.wait()));
        // Deletes the popped dialog here, while the finished coroutine is still in scope, so the
        // test also covers the dialog going away after its answer was delivered.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void alertCompletesWhenClosed() {
        RunningTask<void> shown(
            showAlert(_homeField, {QStringLiteral("Saved"), QStringLiteral("The file is saved."),
                                   QStringLiteral("Close")}));
        QTest::mouseClick(_nav->top()->findChild<QPushButton*>(QStringLiteral("dialog-close")),
                          Qt::LeftButton);
        // The task carries no value, so the point is only that it finishes after the click.
        succeeded(shown.wait());
        QCOMPARE(_nav->top(), _nav->home());
    }

    void dialogCardIsCentredAndAtMost440Wide_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("width");
        QTest::addRow("wide") << QSize(1000, 700) << 440;
        // In a window 300 wide the card is 252, which leaves 24 on each side. In the 1000 wide one
        // it stops at 440 and leaves (1000 - 440) / 2 = 280.
        QTest::addRow("narrow") << QSize(300, 600) << 252;
    }
    void dialogCardIsCentredAndAtMost440Wide() {
        QFETCH(QSize, window);
        QFETCH(int, width);
        _window->resize(window);
        Route* dialog = makeRoute(Kind::dialog, QStringLiteral("d"));
        _nav->show(dialog);
        const QRect card = dialog->findChild<QWidget*>(QStringLiteral("dialog-card"))->geometry();
        QCOMPARE(card.width(), width);
        QCOMPARE(card.left(), (window.width() - width) / 2);
        QVERIFY(card.height() > 0 && card.top() > 0 && card.bottom() < window.height());
        // The route itself fills the window from corner to corner although its card is small, so
        // the scrim has no gap through which a click could reach the home.
        QCOMPARE(dialog->geometry(), QRect(QPoint(0, 0), window));
    }

    void dialogCardFollowsItsContent() {
        auto* dialog = new Dialog;
        auto* error = new QLabel(QStringLiteral("PIN too short"));
        // A hidden widget takes no room in a layout, so the card is first measured without the
        // line of text.
        error->hide();
        dialog->setContent(error);
        dialog->addButton(QStringLiteral("Next"), Dialog::ButtonStyle::filled,
                          QStringLiteral("next"));
        _nav->show(dialog);
        QWidget* card = dialog->findChild<QWidget*>(QStringLiteral("dialog-card"));
        const int before = card->height();
        // An error line showing up makes the card taller, still centred.
        error->show();
        // The layout is worked out again on a later turn of the event loop, so the new height has
        // to be waited for.
        QTRY_VERIFY_WITH_TIMEOUT(card->height() > before, 1000);
        QCOMPARE(card->geometry().center().y(), dialog->rect().center().y());
    }

    void sheetStandsOnTheBottomEdge_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("width");
        QTest::addRow("wide: centred, at most 640") << QSize(1000, 700) << 640;
        QTest::addRow("narrow: the full width") << QSize(500, 700) << 500;
    }
    void sheetStandsOnTheBottomEdge() {
        QFETCH(QSize, window);
        QFETCH(int, width);
        _window->resize(window);
        Route* sheet = makeRoute(Kind::sheet, QStringLiteral("s"));
        _nav->show(sheet);
        const QRect surface =
            sheet->findChild<QWidget*>(QStringLiteral("sheet-surface"))->geometry();
        QCOMPARE(surface.width(), width);
        // For the window of 1000 the sheet starts at (1000 - 640) / 2 = 180; at 500 it fills the
        // width and starts at 0.
        QCOMPARE(surface.left(), (window.width() - width) / 2);
        // QRect::bottom() is the last row inside the rectangle, so a surface flush with the edge
        // of a window 700 high ends at 699.
        QCOMPARE(surface.bottom(), window.height() - 1);
        QVERIFY(surface.height() > 0);
    }

    void onlyTheNewestMessageShows() {
        _messages->showMessage(QStringLiteral("Copied"));
        _messages->showMessage(QStringLiteral("Saved"));
        QCOMPARE(_messages->currentText(), QStringLiteral("Saved"));
        const QList<QWidget*> bubbles = _window->findChildren<QWidget*>(QStringLiteral("message"));
        // The first bubble must be out of the window's children at once, or be the one used again.
        // One that was merely hidden or waiting for deletion would be counted here.
        QCOMPARE(bubbles.size(), 1);
        QCOMPARE(bubbles.first()->findChild<QLabel*>(QStringLiteral("message-text"))->text(),
                 QStringLiteral("Saved"));
        QCOMPARE(MessageHost::of(_homeField), _messages);
    }

    void aMessageFloatsAboveRoutesAndGoesAfterItsTime() {
        // Shown before the page is pushed, so the page is the newer sibling and the message has to
        // be kept above it.
        _messages->showMessage(QStringLiteral("Synced"), std::chrono::milliseconds(60));
        _nav->show(makeRoute(Kind::page, QStringLiteral("page")));
        QWidget* bubble = _window->findChild<QWidget*>(QStringLiteral("message"));
        QVERIFY(bubble->isVisible());
        QVERIFY(bubble->geometry().bottom() < _window->height());
        QCOMPARE(bubble->geometry().left(), (_window->width() - bubble->width()) / 2);
        // childAt() returns the innermost widget at the point, which may be the text label, so a
        // child of the bubble is accepted as well as the bubble.
        QWidget* hit = _window->childAt(bubble->geometry().center());
        QVERIFY(hit == bubble || bubble->isAncestorOf(hit));
        QTRY_COMPARE_WITH_TIMEOUT(_messages->currentText(), QString(), 1000);
        // With animations off the bubble is hidden as soon as its text is cleared. It is hidden
        // and not deleted, so the pointer taken above can still be used.
        QVERIFY(!bubble->isVisible());
    }

    // A pointer pressed on a control that shows only part of itself at the edge of a scroll area:
    // the focus the press gives does not scroll the area, so the release lands on the control and
    // it gets its click. The press and release come through the window, as a real pointer's do;
    // the same focus given by the keyboard does bring the control into view.
    void aPressOnAHalfShownControlLeavesTheAreaStill_data() {
        QTest::addColumn<bool>("atTheTop");
        QTest::addColumn<bool>("byKeyboard");
        QTest::addColumn<bool>("scrolls");
        QTest::addRow("pointer, bottom edge") << false << false << false;
        QTest::addRow("pointer, top edge") << true << false << false;
        QTest::addRow("keyboard, bottom edge") << false << true << true;
        QTest::addRow("keyboard, top edge") << true << true << true;
    }
    void aPressOnAHalfShownControlLeavesTheAreaStill() {
        QFETCH(bool, atTheTop);
        QFETCH(bool, byKeyboard);
        QFETCH(bool, scrolls);
        constexpr int kRowHeight = 40;
        constexpr int kShownHeight = 300;
        auto* home = new QWidget;
        auto* homeLayout = new QVBoxLayout(home);
        auto* area = new QScrollArea(home);
        area->setFrameShape(QFrame::NoFrame);
        area->setFixedHeight(kShownHeight);
        area->setWidgetResizable(true);
        auto* column = new QWidget;
        auto* rows = new QVBoxLayout(column);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        QList<QPushButton*> buttons;
        // Twenty rows of 40 without margins or spacing make a column 800 high in a viewport of
        // 300, which leaves up to 500 to scroll.
        for (int i = 0; i < 20; ++i) {
            auto* button = new QPushButton(u"Row %1"_s.arg(i), column);
            button->setFixedHeight(kRowHeight);
            rows->addWidget(button);
            buttons.append(button);
        }
        area->setWidget(column);
        homeLayout->addWidget(area);
        homeLayout->addStretch();
        _nav->setHome(home);
        // The layout gets its sizes only as the event loop runs. The positions below are wrong
        // until the viewport has its final height and the scroll bar its range.
        QTRY_COMPARE(area->viewport()->height(), kShownHeight);
        QScrollBar* bar = area->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > kRowHeight);
        // Half of a row shows: the first scrolled half out at the top, or the one that the
        // bottom edge cuts.
        bar->setValue(atTheTop ? kRowHeight / 2 : 0);
        // At the bottom edge 300 / 40 gives row 7, which covers 280 to 320 and so shows its upper
        // 20 pixels. At the top the bar stands at 20, so row 0 shows its lower 20.
        QPushButton* target = atTheTop ? buttons[0] : buttons[kShownHeight / kRowHeight];
        // A point in the middle of the half that shows, in the row's own coordinates: y = 30 for
        // the row cut at the top, y = 10 for the one cut at the bottom.
        const QPoint inSight(10, atTheTop ? kRowHeight * 3 / 4 : kRowHeight / 4);
        // These two checks secure the starting position: the point to press is in view, but the
        // row as a whole is not. Without them the test could pass on a row that never needed
        // scrolling.
        QVERIFY(area->viewport()->rect().contains(target->mapTo(area->viewport(), inSight)));
        QVERIFY(!area->viewport()->rect().contains(
            QRect(target->mapTo(area->viewport(), QPoint(0, 0)), target->size())));
        const int before = bar->value();
        QSignalSpy clicked(target, &QAbstractButton::clicked);
        if (byKeyboard) {
            target->setFocus(Qt::TabFocusReason);
        } else {
            QWindow* window = _window->windowHandle();
            QVERIFY(window);
            // Events sent to the window need window coordinates. The point is computed once and
            // used for press and release, so an area that scrolled in between would move the row
            // from under the pointer.
            const QPoint at = target->mapTo(_window.get(), inSight);
            QTest::mousePress(window, Qt::LeftButton, {}, at);
            // The focus has to arrive with the press already; that is the moment at which the area
            // could scroll.
            QCOMPARE(QApplication::focusWidget(), target);
            QTest::mouseRelease(window, Qt::LeftButton, {}, at);
        }
        QCOMPARE(bar->value() != before, scrolls);
        // Setting the focus from the keyboard is no click, so only the pointer rows expect one.
        QCOMPARE(clicked.size(), byKeyboard ? 0 : 1);
    }

    // What a scroll area holds beyond the part it shows is not on screen to assistive technology;
    // a row cut by the edge is, and scrolling brings the rest.
    void onlyWhatTheScrollAreaShowsIsShowing() {
        constexpr int kRowHeight = 40;
        auto* home = new QWidget;
        auto* homeLayout = new QVBoxLayout(home);
        auto* area = new QScrollArea(home);
        area->setFrameShape(QFrame::NoFrame);
        area->setFixedHeight(300);
        area->setWidgetResizable(true);
        auto* column = new QWidget;
        auto* rows = new QVBoxLayout(column);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        QList<QWidget*> controls;
        for (int i = 0; i < 20; ++i) {
            // Even rows are buttons and odd rows are labels, so rows 8 and 9 below cover one of
            // each.
            QWidget* row = i % 2 ? static_cast<QWidget*>(new QLabel(u"Label %1"_s.arg(i), column))
                                 : new QPushButton(u"Row %1"_s.arg(i), column);
            row->setFixedHeight(kRowHeight);
            rows->addWidget(row);
            controls.append(row);
        }
        area->setWidget(column);
        homeLayout->addWidget(area);
        homeLayout->addStretch();
        _nav->setHome(home);
        QScrollBar* bar = area->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > kRowHeight);
        // The viewport now shows the column from 20 up to 320. Row 0 keeps its lower 20 pixels,
        // row 7 covers 280 to 320, and row 8 begins at 320, just out of sight.
        bar->setValue(kRowHeight / 2);
        const auto invisible = [&](int row) {
            QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(controls[row]);
            return interface && interface->state().invisible;
        };
        // Rows 0 to 7 show (the first and the last in part); 8 and on lie below, a label and a
        // button among them.
        QVERIFY(!invisible(0));
        QVERIFY(!invisible(1));
        QVERIFY(!invisible(7));
        QVERIFY(invisible(8));
        QVERIFY(invisible(9));
        QVERIFY(invisible(19));
        // At the end of the range the viewport shows 500 to 800. Rows 0 and 1 end at 80 and are
        // out of sight, while rows 18 and 19 cover 720 to 800.
        bar->setValue(bar->maximum());
        QVERIFY(invisible(0));
        QVERIFY(invisible(1));
        QVERIFY(!invisible(19));
        QVERIFY(!invisible(18));
    }

    // To assistive technology a message is a notification named by its text, showing while it is
    // up (a screen reader speaks it as it becomes showing), also one that replaces a message
    // still up or still fading out; each is heard once, and the focus stays where the user left
    // it.
    void aMessageIsANotificationWhileItShows_data() {
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<Gap>("gap");
        QTest::addRow("one") << QStringList{u"Copied"_s} << Gap::none;
        QTest::addRow("a second replaces the first")
            << QStringList{u"Copied"_s, u"Saved"_s} << Gap::none;
        QTest::addRow("after the first has gone")
            << QStringList{u"Copied"_s, u"Saved"_s} << Gap::gone;
        QTest::addRow("while the first fades out")
            << QStringList{u"Copied"_s, u"Saved"_s} << Gap::fading;
    }
    void aMessageIsANotificationWhileItShows() {
        QFETCH(QStringList, messages);
        QFETCH(Gap, gap);
        Motion::setEnabled(gap == Gap::fading);
        // A failing check returns from the function at once, so the guard is what turns animations
        // off again on every way out.
        const auto restore = qScopeGuard([] { Motion::setEnabled(false); });
        // Created after init() has set the focus, so the focus change of the setup is not counted
        // among the events checked at the end.
        AccessibilityListener heard;
        QWidget* focus = _window->focusWidget();
        QVERIFY(focus);
        // Looks the bubble up again on every use, so the test does not depend on whether the host
        // keeps one bubble or makes a new one for each message.
        const auto bubble = [this] { return _window->findChild<QWidget*>(u"message"_s); };
        for (qsizetype i = 0; i < messages.size(); ++i) {
            if (i > 0 && gap == Gap::gone) {
                QTRY_VERIFY(!bubble()->isVisible());
            }
            if (i > 0 && gap == Gap::fading) {
                // Its action closes it: it starts fading and is still up as the next comes.
                _window->findChild<QPushButton*>(u"message-action"_s)->click();
                QCOMPARE(_messages->currentText(), QString());
                // The text is cleared as soon as the message starts to close, while the bubble can
                // still be seen. This is the state in which the next message has to arrive.
                QVERIFY(bubble()->isVisible());
            }
            // Only the fading rows give the message an action, because the next round of the loop
            // clicks its button to start the fade.
            std::optional<MessageAction> action;
            if (gap == Gap::fading) {
                action = MessageAction{u"Undo"_s, [] {}};
            }
            // The gone rows use 40 ms so that the message runs out quickly before the next one.
            // The others keep the default time, so the message is still up when it is replaced or
            // closed.
            _messages->showMessage(messages[i],
                                   gap == Gap::gone ? std::chrono::milliseconds(40)
                                                    : MessageHost::kDefaultDuration,
                                   action);
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(bubble());
            QCOMPARE(accessible->role(), QAccessible::Notification);
            QCOMPARE(accessible->text(QAccessible::Name), messages[i]);
            QVERIFY(!accessible->state().invisible);
            QCOMPARE(_window->focusWidget(), focus);
        }
        // Gone once its time is over: nothing left for a screen reader to read.
        _messages->showMessage(u"Synced"_s, std::chrono::milliseconds(40));
        QTRY_VERIFY(!bubble()->isVisible());
        QVERIFY(QAccessible::queryAccessibleInterface(bubble())->state().invisible);
        QCOMPARE(_window->focusWidget(), focus);
        // With two messages the list has to be Copied, Saved, Synced in that order: one entry for
        // each message, none missing and none repeated.
        QCOMPARE(heard.notifications(), messages + QStringList{u"Synced"_s});
        QCOMPARE(heard.count(QAccessible::Focus), 0);
    }

    void aMessageActionRunsOnceAndClosesTheMessage() {
        int runs = 0;
        _messages->showMessage(QStringLiteral("Deleted"), MessageHost::kDefaultDuration,
                               MessageAction{QStringLiteral("Undo"), [&] { ++runs; }});
        // The pointer is used again after the message has closed and the next one has come, so the
        // host has to keep this button and only hide it.
        auto* action = _window->findChild<QPushButton*>(QStringLiteral("message-action"));
        QVERIFY(action->isVisible());
        QCOMPARE(action->text(), QStringLiteral("Undo"));
        QTest::mouseClick(action, Qt::LeftButton);
        QCOMPARE(runs, 1);
        // The click both runs the action and closes the message, without waiting for the default
        // time to pass.
        QCOMPARE(_messages->currentText(), QString());
        // The next message without an action shows no button.
        _messages->showMessage(QStringLiteral("Plain"));
        QVERIFY(!action->isVisible());
    }
};

// Creates the QApplication and runs the private slots one after the other. The class with Q_OBJECT
// is defined in this source file, so the generated moc code has to be included below it.
QTEST_MAIN(TestToolkitNavigator)
#include "tst_toolkit_navigator.moc"
