/*
 * Drives the toolkit's load view, busy button, spinner, back button and page as live widgets and
 * checks their state, text, geometry and drawn pixels. Asynchronous work is held open by promises
 * the tests own, so a test decides when a load or operation ends and in which order. Load tests
 * build a fixture whose first load is already waiting, answer loads by index in the order they
 * were started, and then wait for the view to reach the expected state. Drawing tests render a
 * widget into an image and probe single points or measure a coloured area. Motion is a setting
 * shared by the whole run: it is switched off before the first test, and a test that needs it puts
 * it back off at its end.
 */
#include "core/async/fire_and_forget.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "support/run_task.h"
#include "theme/tavrik_theme.h"
#include "toolkit/back_button.h"
#include "toolkit/busy_button.h"
#include "toolkit/motion.h"
#include "toolkit/navigator.h"
#include "toolkit/page.h"
#include "toolkit/pending_load_view.h"
#include "toolkit/spinner.h"
#include "toolkit/status_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFuture>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QWheelEvent>

#include <qcoro/qcorofuture.h>

#include <memory>
#include <stdexcept>

namespace {

// Loads that the test answers one by one.
struct Loads {
    // One entry per load, in the order the loads were started, and entries are not removed. An
    // index therefore stays valid for the whole test, and the size is the number of loads started
    // so far, which tests use to see whether a reload happened.
    std::vector<std::shared_ptr<QPromise<QString>>> pending;

    // A promise dropped unanswered cancels its future, which QCoro cannot hand a value from.
    ~Loads() {
        // Only promises still open are answered, with an empty string; those a test has already
        // answered or failed are left as they are.
        for (const auto& promise : pending) {
            if (!promise->future().isFinished()) {
                promise->addResult(QString());
                promise->finish();
            }
        }
    }

    // The returned function captures this object by pointer, so the object must stay at its
    // address for as long as the loader can be called. Each call adds its promise to `pending`
    // before the task is returned, which is why tests can read the new count at once.
    std::function<QCoro::Task<QString>()> loader() {
        return [this]() { return _await(start()); };
    }

    // The promise is marked as started before its future is handed out, so whoever awaits it sees
    // a running operation. It is held by shared pointer because QPromise can be moved but not
    // copied.
    QFuture<QString> start() {
        auto promise = std::make_shared<QPromise<QString>>();
        promise->start();
        pending.push_back(promise);
        return promise->future();
    }

    // The result has to be added before `finish()`, since a finished future takes no more results.
    // `at()` throws if no load with this index was started, so a wrong index does not pass
    // silently.
    void answer(size_t index, const QString& value) {
        pending.at(index)->addResult(value);
        pending.at(index)->finish();
    }

    // Ends the load with an exception instead of a value. The text is what the error view is later
    // expected to show, so a test can recognise its own failure.
    void fail(size_t index, const char* text) {
        pending.at(index)->setException(std::make_exception_ptr(std::runtime_error(text)));
        pending.at(index)->finish();
    }

private:
    // The future is taken by value so that it lives in the coroutine's frame while the task is
    // suspended. A coroutine lambda with captures would not give this, because its captures belong
    // to the lambda object, which may be gone by the time the task resumes.
    static QCoro::Task<QString> _await(QFuture<QString> future) { co_return co_await future; }
};

// The ways a user may ask for a reload. The last two are gestures that stay too small and must
// leave the view as it is.
enum class Pull { f5, ctrlR, wheel, drag, oneWheelNotch, shortDrag };

// Sends each notch as an event of its own, as a mouse wheel does. The positive vertical delta
// means scrolling up, so at the top of the content it pulls past the edge. `sendEvent` delivers
// synchronously, so the effect can be checked right after the call.
void sendWheel(QWidget* viewport, int notches) {
    for (int i = 0; i < notches; ++i) {
        QWheelEvent wheel(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(),
                          QPoint(0, QWheelEvent::DefaultDeltasPerStep), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
    }
}

// A press, a single move over the whole distance and a release, all with the same x. A distance of
// 100 goes from (20, 20) to (20, 120).
void sendDrag(QWidget* viewport, int distance) {
    const QPointF from(20, 20);
    const QPointF to(20, 20 + distance);
    QMouseEvent press(QEvent::MouseButtonPress, from, viewport->mapToGlobal(from), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &press);
    // For a move, the button that caused the event is none, while the held buttons still include
    // the left one; this is how a receiver tells a drag from a hover. The release below is the
    // reverse: left is the cause and nothing is held any more.
    QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, viewport->mapToGlobal(to), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &release);
}

// The share of `image`'s pixels near `point` that are close to `colour`.
bool paintedNear(const QImage& image, QPoint point, const QColor& colour) {
    // Looks at the 3 × 3 block around the point, so one pixel of rounding or a soft edge does not
    // decide the result. The point must lie at least one pixel inside the image.
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            const QColor pixel = image.pixelColor(point + QPoint(dx, dy));
            // The alpha check keeps unpainted pixels out: a fully transparent pixel reads as black
            // and would otherwise match a dark colour. Each channel may differ by up to 39, which
            // allows for antialiasing.
            if (pixel.alpha() > 128 && std::abs(pixel.red() - colour.red()) < 40 &&
                std::abs(pixel.green() - colour.green()) < 40 &&
                std::abs(pixel.blue() - colour.blue()) < 40) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

// Lets the enum be used as a column type in the test data table. The macro has to stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Pull)

class TestToolkitViews : public QObject {
    Q_OBJECT

    // A load view with a label for content and a label for the empty view; `shown` counts the
    // data it was given.
    struct Fixture {
        // Owns the widget tree. `loads` is declared last and so destroyed first, which means that
        // open promises are answered while the window still exists.
        std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
        PendingLoadView* view = new PendingLoadView(window.get());
        QLabel* content = new QLabel;
        QLabel* empty = new QLabel(QStringLiteral("Nothing here"));
        QStringList shown;
        Loads loads;

        // After construction one load is pending, and tests answer it as index 0. The handler
        // captures `this`, so a fixture must not be copied or moved.
        Fixture() {
            window->resize(400, 500);
            view->resize(400, 500);
            view->setContent(content);
            view->setEmptyView(empty);
            window->show();
            view->setLoader<QString>(loads.loader(), [this](QString data) {
                // Recorded before the emptiness check, so an empty answer is counted as well. The
                // return value picks the view's state: true for content, false for the empty view.
                shown << data;
                content->setText(data);
                return !data.isEmpty();
            });
        }
    };

private slots:
    // Qt Test runs this once before the first test. With motion off the spinner's arc stands
    // still, which the test of its drawing relies on.
    void initTestCase() { Motion::setEnabled(false); }

    // Qt Test fills the table from here and then runs the test of the same name once per row. In
    // the failed row, `answer` is the error's text rather than loaded data.
    void pendingLoadShowsEachState_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<PendingLoadView::State>("state");
        QTest::addRow("content") << "two devices" << false << PendingLoadView::State::content;
        QTest::addRow("empty") << "" << false << PendingLoadView::State::empty;
        QTest::addRow("failed") << "server_error" << true << PendingLoadView::State::failed;
    }
    void pendingLoadShowsEachState() {
        QFETCH(QString, answer);
        QFETCH(bool, fails);
        QFETCH(PendingLoadView::State, state);
        Fixture f;
        QCOMPARE(f.view->state(), PendingLoadView::State::loading);
        QVERIFY(f.view->findChild<QWidget*>(QStringLiteral("spinner"))->isVisible());
        QVERIFY(!f.content->isVisible());
        if (fails) {
            f.loads.fail(0, qPrintable(answer));
        } else {
            f.loads.answer(0, answer);
        }
        // The answer reaches the view through the event loop, so the state is polled for up to a
        // second rather than compared at once.
        QTRY_COMPARE_WITH_TIMEOUT(f.view->state(), state, 1000);
        QVERIFY(!f.view->findChild<QWidget*>(QStringLiteral("spinner"))->isVisible());
        // Exactly one of the three views may be visible in a final state, so each is compared with
        // its own state instead of checking only the expected one.
        QCOMPARE(f.content->isVisible(), state == PendingLoadView::State::content);
        QCOMPARE(f.empty->isVisible(), state == PendingLoadView::State::empty);
        QCOMPARE(f.view->errorView()->isVisible(), state == PendingLoadView::State::failed);
        if (fails) {
            // The failure's text, and nothing handed to the content.
            QCOMPARE(f.view->errorView()->textLabel()->text(), answer);
            QVERIFY(f.shown.isEmpty());
        } else {
            // In the empty row this expects a list holding one empty string, not an empty list:
            // the handler must have been called once even though there was nothing to show.
            QCOMPARE(f.shown, QStringList{answer});
        }
    }

    void retryFromTheErrorViewLoadsAgain() {
        Fixture f;
        f.view->errorView()->setButton(QStringLiteral("Retry"), [&f] {
            // `refresh()` returns a task that nobody here waits for; `fireAndForget` takes it
            // over, so the click handler can return straight away.
            fireAndForget(f.view->refresh(), QStringLiteral("retry"));
        });
        f.loads.fail(0, "network_error");
        QTRY_COMPARE_WITH_TIMEOUT(f.view->state(), PendingLoadView::State::failed, 1000);
        QTest::mouseClick(f.view->errorView()->button(), Qt::LeftButton);
        // Compared without waiting: the click must put the view back into loading and start the
        // second load before it returns.
        QCOMPARE(f.view->state(), PendingLoadView::State::loading);
        QCOMPARE(f.loads.pending.size(), size_t(2));
        f.loads.answer(1, QStringLiteral("back"));
        QTRY_COMPARE_WITH_TIMEOUT(f.view->state(), PendingLoadView::State::content, 1000);
        QCOMPARE(f.content->text(), QStringLiteral("back"));
    }

    // Whichever load was started last wins, no matter in which order the answers arrive. The
    // fixture's own load is index 0 and the refresh is index 1; 1 is answered first, then 0. If
    // the late answer were taken, `shown` would be {"new", "old"} and the label would go back to
    // "old".
    void anOverTakenLoadIsDropped() {
        Fixture f;
        RunningTask<void> second(f.view->refresh());
        QCOMPARE(f.loads.pending.size(), size_t(2));
        f.loads.answer(1, QStringLiteral("new"));
        succeeded(second.wait());
        QCOMPARE(f.view->state(), PendingLoadView::State::content);
        f.loads.answer(0, QStringLiteral("old"));
        settle();
        QCOMPARE(f.shown, QStringList{"new"});
        QCOMPARE(f.content->text(), QStringLiteral("new"));
        // A late failure does not replace the content either.
        RunningTask<void> third(f.view->refresh());
        // These two refreshes are loads 2 and 3. The newer one succeeds first, then the older one
        // fails.
        RunningTask<void> fourth(f.view->refresh());
        f.loads.answer(3, QStringLiteral("newest"));
        succeeded(fourth.wait());
        f.loads.fail(2, "late");
        // The overtaken refresh still has to finish, and without an error, although its own load
        // threw.
        succeeded(third.wait());
        QCOMPARE(f.view->state(), PendingLoadView::State::content);
        QCOMPARE(f.content->text(), QStringLiteral("newest"));
    }

    void aViewDestroyedMidLoadIsLeftAlone() {
        Fixture f;
        // Deleting the child also removes it from the window, so the window's destructor does not
        // delete it a second time. The load is still open at this point, and `loads` belongs to
        // the fixture, so it can be answered after the view is gone.
        delete f.view;
        f.loads.answer(0, QStringLiteral("late"));
        settle();
        // The handler would have added "late" if it had still been called for the destroyed view.
        QVERIFY(f.shown.isEmpty());
    }

    // The rows stand on both sides of the pull distance: three notches or 100 pixels reload, one
    // notch or 30 pixels do not. A change of the threshold within these limits keeps the test
    // valid.
    void pullAndKeysStartANewLoad_data() {
        QTest::addColumn<Pull>("pull");
        QTest::addColumn<bool>("reloads");
        QTest::addRow("F5") << Pull::f5 << true;
        QTest::addRow("Ctrl+R") << Pull::ctrlR << true;
        QTest::addRow("wheel past the top") << Pull::wheel << true;
        QTest::addRow("drag down from the top") << Pull::drag << true;
        QTest::addRow("one notch only") << Pull::oneWheelNotch << false;
        QTest::addRow("short drag") << Pull::shortDrag << false;
    }
    void pullAndKeysStartANewLoad() {
        QFETCH(Pull, pull);
        QFETCH(bool, reloads);
        Fixture f;
        // The first load must be over before the gesture, so that a second entry in `pending` can
        // only come from the gesture and the loading state can only be a new one.
        f.loads.answer(0, QStringLiteral("list"));
        QTRY_COMPARE_WITH_TIMEOUT(f.view->state(), PendingLoadView::State::content, 1000);
        f.window->activateWindow();
        // Key input depends on the window being active, and activation is only requested by the
        // call above, so the test waits until it has taken effect.
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        QWidget* viewport = f.view->scrollArea()->viewport();
        switch (pull) {
        case Pull::f5:
            QTest::keyClick(f.window.get(), Qt::Key_F5);
            break;
        case Pull::ctrlR:
            QTest::keyClick(f.window.get(), Qt::Key_R, Qt::ControlModifier);
            break;
        case Pull::wheel:
            sendWheel(viewport, 3);
            break;
        case Pull::drag:
            sendDrag(viewport, 100);
            break;
        case Pull::oneWheelNotch:
            sendWheel(viewport, 1);
            break;
        case Pull::shortDrag:
            sendDrag(viewport, 30);
            break;
        }
        // Checked right after the event: a reload must start its load and change the state while
        // the event is being handled. The new load stays open, and the fixture ends it on
        // destruction.
        QCOMPARE(f.loads.pending.size(), size_t(reloads ? 2 : 1));
        QCOMPARE(f.view->state(),
                 reloads ? PendingLoadView::State::loading : PendingLoadView::State::content);
    }

    void aLoadViewUnderAPageIgnoresTheRefreshKey() {
        Fixture f;
        auto* nav = new Navigator(f.window.get());
        nav->setHome(f.view);
        f.loads.answer(0, QStringLiteral("list"));
        QTRY_COMPARE_WITH_TIMEOUT(f.view->state(), PendingLoadView::State::content, 1000);
        // The new page goes on top of the load view, which was made the navigator's home and
        // already shows its content.
        nav->show(new Page);
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        // The key goes to whatever holds the focus in the window now. The count must stay at 1,
        // the fixture's own load, since the load view is no longer the one in front.
        QTest::keyClick(f.window->focusWidget(), Qt::Key_F5);
        QCOMPARE(f.loads.pending.size(), size_t(1));
    }

    void busyButtonRunsOneOperationPerTap() {
        QWidget window;
        auto* button = new BusyButton(QStringLiteral("Send code"), &window);
        button->setObjectName(QStringLiteral("send"));
        int started = 0;
        auto release = std::make_shared<QPromise<void>>();
        release->start();
        // The outer lambda is a plain function: it counts the start at once and passes the future
        // as an argument to a coroutine lambda without captures. The argument lives in the
        // coroutine's frame, so the wait does not depend on the lambda object.
        button->setOperation([&started, future = release->future()]() -> QCoro::Task<> {
            ++started;
            return [](QFuture<void> f) -> QCoro::Task<> { co_await f; }(future);
        });
        window.show();
        QTest::mouseClick(button, Qt::LeftButton);
        // While the first operation is open, neither a second click nor a direct `trigger()`,
        // which does not go through mouse input, may start another. The count therefore stays at 1
        // after three attempts.
        QTest::mouseClick(button, Qt::LeftButton);
        button->trigger();
        QCOMPARE(started, 1);
        QVERIFY(button->isBusy());
        QVERIFY(!button->isEnabled());
        QVERIFY(button->spinner()->isVisible());
        // No busy text was set here, so the spinner takes the place of the label, and the label
        // has to come back afterwards.
        QVERIFY(button->text().isEmpty());
        release->finish();
        QTRY_VERIFY_WITH_TIMEOUT(!button->isBusy(), 1000);
        QVERIFY(button->isEnabled());
        QVERIFY(!button->spinner()->isVisible());
        QCOMPARE(button->text(), QStringLiteral("Send code"));
        // The future is already finished now, so this run has nothing to wait for; it only shows
        // that the button accepts a tap again.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(started, 2);
    }

    // With a busy text the spinner stands at the text's start, in either direction, and a label
    // given meanwhile shows once the button is idle again.
    void busyButtonWithATextShowsBoth_data() {
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::newRow("left to right") << Qt::LeftToRight;
        QTest::newRow("right to left") << Qt::RightToLeft;
    }
    void busyButtonWithATextShowsBoth() {
        QFETCH(Qt::LayoutDirection, direction);
        QWidget window;
        window.setLayoutDirection(direction);
        auto* button = new BusyButton(QStringLiteral("Submit"), &window);
        button->setBusyText(QStringLiteral("Submitting…"));
        button->setSpinnerSize(16, 2);
        // Pure red sets the spinner apart from the button's text and background, so it can be
        // found by colour in the picture below.
        button->setSpinnerColor(QColor(Qt::red));
        button->resize(320, 48);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        button->setBusy(true);
        QCOMPARE(button->text(), QStringLiteral("Submitting…"));
        QVERIFY(!button->isEnabled());
        QVERIFY(button->showsSpinner());
        const QImage shot = button->grab().toImage();
        // Grows into the bounding box of the red pixels. It starts as a null rectangle, and
        // uniting that with the first pixel gives just that pixel.
        QRect arc;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (c.red() > 150 && c.green() < 90 && c.blue() < 90) {
                    arc |= QRect(x, y, 1, 1);
                }
            }
        }
        QVERIFY2(!arc.isEmpty(), "no spinner drawn");
        // The spinner is 16 pixels wide, and one more is allowed for soft edges. The lower limit
        // of 12 rules out a clipped arc or a few stray pixels.
        QVERIFY2(arc.width() <= 17 && arc.height() <= 17 && arc.width() >= 12,
                 qPrintable(QStringLiteral("spinner %1 × %2").arg(arc.width()).arg(arc.height())));
        const int middle = button->width() / 2;
        // The button is 320 wide, so the middle is 160: the whole arc must lie left of it in
        // left-to-right layout and right of it in the other.
        QVERIFY(direction == Qt::LeftToRight ? arc.right() < middle : arc.left() > middle);

        // A label set during the busy time must not replace the busy text, but it must be kept:
        // "Send again" appears once the button is idle, not the earlier "Submit".
        button->setLabel(QStringLiteral("Send again"));
        QCOMPARE(button->text(), QStringLiteral("Submitting…"));
        button->setBusy(false);
        QCOMPARE(button->text(), QStringLiteral("Send again"));
        QVERIFY(button->isEnabled());
        QVERIFY(!button->showsSpinner());
    }

    void busyButtonRecoversFromAFailureAndFollowsOutsideBusy() {
        QWidget window;
        auto* button = new BusyButton(QStringLiteral("Sign in"), &window);
        button->setObjectName(QStringLiteral("sign-in"));
        int started = 0;
        button->setOperation([&started]() -> QCoro::Task<> {
            ++started;
            return []() -> QCoro::Task<> {
                // The `co_return` after the throw is never reached, but it makes the lambda a
                // coroutine. The exception is therefore stored in the task and surfaces when the
                // task is awaited, not from the call that starts the operation.
                throw std::runtime_error("refused");
                co_return;
            }();
        });
        window.show();
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!button->isBusy(), 1000);
        QCOMPARE(button->text(), QStringLiteral("Sign in"));
        // Busy set from outside blocks `trigger()` just as a running operation does, so the count
        // stays at 1 until it is cleared, and then goes to 2.
        button->setBusy(true);
        button->trigger();
        QCOMPARE(started, 1);
        QVERIFY(!button->isEnabled());
        button->setBusy(false);
        button->trigger();
        QCOMPARE(started, 2);
    }

    void spinnerAnimatesOnlyWhileVisible() {
        Motion::setEnabled(true);
        QWidget window;
        auto* spinner = new Spinner(&window);
        window.show();
        QVERIFY(spinner->isAnimating());
        spinner->hide();
        QVERIFY(!spinner->isAnimating());
        spinner->show();
        QVERIFY(spinner->isAnimating());
        // Hiding the window hides the spinner with it, although `hide()` was not called on the
        // spinner itself. The animation has to follow the actual visibility.
        window.hide();
        QVERIFY(!spinner->isAnimating());
        Motion::setEnabled(false);
    }

    void spinnerDrawsItsArcClockwiseFromThreeOclock() {
        // Without motion the arc stands still: three quarters, clockwise from three o'clock.
        Spinner spinner(nullptr, 40, 4);
        spinner.resize(40, 40);
        spinner.setColor(QColor(Qt::red));
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Renders without showing the widget. The image was filled first because a new QImage has
        // undefined contents.
        spinner.render(&image);
        // On the ring, 18 from the centre (y grows downward): six and nine o'clock are painted,
        // half past one, in the quarter the arc leaves open, is not.
        QVERIFY(paintedNear(image, QPoint(20, 20 + 18), Qt::red));
        QVERIFY(paintedNear(image, QPoint(20 - 18, 20), Qt::red));
        // The ring's middle line has radius (40 − 4) / 2 = 18. At 45 degrees that is 18 × 0.707 ≈
        // 12.7 in each direction, rounded to 13, so the probed point is (33, 7).
        QVERIFY(!paintedNear(image, QPoint(20 + 13, 20 - 13), Qt::red));
    }

    void backArrowPointsToTheReadingStart_data() {
        QTest::addColumn<Qt::LayoutDirection>("direction");
        // The sign of the x offset from the centre at which the arrowhead is expected: −1 for
        // left, 1 for right.
        QTest::addColumn<int>("headSide");
        QTest::addRow("left to right") << Qt::LeftToRight << -1;
        QTest::addRow("right to left") << Qt::RightToLeft << 1;
    }
    void backArrowPointsToTheReadingStart() {
        QFETCH(Qt::LayoutDirection, direction);
        QFETCH(int, headSide);
        BackButton button;
        button.setLayoutDirection(direction);
        button.resize(40, 40);
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        button.render(&image);
        const QColor ink = TavrikTheme::of(&button).colors.onSurface;
        // The arrowhead's barbs stand 7 above and below the shaft at the pointed end only.
        QVERIFY(paintedNear(image, QPoint(20 + headSide * 6, 20 - 5), ink));
        QVERIFY(!paintedNear(image, QPoint(20 - headSide * 6, 20 - 5), ink));
    }

    // The back button is named in the window's language once the page is placed, and again when
    // the language changes under it.
    void pageBackButtonSpeaksTheWindowsLanguage() {
        // Declared before the window so that it outlives the window and the page in it.
        LocalizationScope localization{QStringList{QStringLiteral("en")}};
        QWidget window;
        localization.install(&window);
        auto* page = new Page;
        auto* back = page->findChild<QAbstractButton*>(QStringLiteral("page-back"));
        // A page without a parent has no window to take a language from, so the button has no text
        // yet. `setParent` below is what gives it one.
        QCOMPARE(back->toolTip(), QString());
        page->setParent(&window);
        const QString english = localization.catalogue().onboardingBack();
        QCOMPARE(back->toolTip(), english);
        QCOMPARE(back->accessibleName(), english);
        localization.setChosenLanguage(QStringLiteral("ru"));
        QEvent change(QEvent::LanguageChange);
        // The event is sent to the window, not to the page, so the page has to learn of the change
        // from there. Delivery is synchronous, and the new text can be read on return.
        QApplication::sendEvent(&window, &change);
        // Makes sure the two languages really differ in this text; otherwise the last comparison
        // would also pass with a tooltip that was never updated.
        QVERIFY(localization.catalogue().onboardingBack() != english);
        QCOMPARE(back->toolTip(), localization.catalogue().onboardingBack());
    }

    void pageShowsItsTitleAndActions() {
        Page page;
        page.setTitle(QStringLiteral("My devices"));
        auto* action = new QPushButton(QStringLiteral("Scan"));
        page.addTopBarAction(action);
        auto* body = new QLabel(QStringLiteral("body"));
        page.setBody(body);
        page.resize(600, 400);
        // The geometry checks below need the layout to have run, which showing the page at its
        // fixed size brings about.
        page.show();
        auto* title = page.findChild<QLabel*>(QStringLiteral("page-title"));
        QCOMPARE(title->text(), QStringLiteral("My devices"));
        QCOMPARE(title->font().pixelSize(), 20);
        QCOMPARE(title->font().weight(), QFont::Bold);
        QWidget* bar = page.findChild<QWidget*>(QStringLiteral("page-top-bar"));
        QVERIFY(bar->isAncestorOf(action));
        // The title at the start, the action at the end, the body beneath the bar.
        QVERIFY(title->geometry().left() < action->geometry().left());
        QVERIFY(body->geometry().top() >= bar->geometry().bottom());
        QCOMPARE(page.body(), body);
    }
};

// Supplies `main()` with a QApplication, which widgets need. The moc output is included below
// because the `Q_OBJECT` class is defined in a source file and not in a header.
QTEST_MAIN(TestToolkitViews)
#include "tst_toolkit_views.moc"
