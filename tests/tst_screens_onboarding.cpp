// The onboarding tour: the anchor registry its controls announce themselves in, the steps, the
// overlay with its spotlight and card, and the host that decides when it starts and records what
// was seen.

#include "app/tavrik_app.h"
#include "l10n/localization_scope.h"
#include "platform/settings_store.h"
#include "screens/onboarding/onboarding_host.h"
#include "screens/onboarding/onboarding_steps.h"
#include "screens/onboarding/onboarding_tour.h"
#include "screens/onboarding/setup_wizard.h"
#include "screens/shell/main_screen.h"
#include "services/account/account_provider.h"
#include "services/onboarding/onboarding_provider.h"
#include "support/accessibility_listener.h"
#include "support/app_world.h"
#include "support/log_capture.h"
#include "support/memory_settings_store.h"
#include "support/run_task.h"
#include "support/widget_path.h"
#include "theme/tavrik_theme.h"
#include "toolkit/accessible_controls.h"
#include "toolkit/motion.h"
#include "toolkit/navigation_item.h"
#include "toolkit/navigation_rail.h"
#include "toolkit/navigator.h"
#include "toolkit/page.h"
#include "toolkit/providers.h"
#include "widgets/onboarding_anchors.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(std::optional<QRect>)
Q_DECLARE_METATYPE(std::optional<QRectF>)
Q_DECLARE_METATYPE(std::optional<QStringList>)

namespace {

using OptionalRect = std::optional<QRect>;
using OptionalHole = std::optional<QRectF>;

// A window with the navigator, the theme and (unless told otherwise) the English catalogue; its
// home holds the controls of a test, registered in a registry of its own.
struct TourWindow {
    explicit TourWindow(QSize size = QSize(800, 700), bool withCatalogue = true) {
        new ThemeScope(&window, tavrikLightTheme());
        localization.setChosenLanguage(u"en"_s);
        if (withCatalogue) {
            localization.install(&window);
        }
        navigator = new Navigator(&window);
        home = new QWidget;
        navigator->setHome(home);
        anchors.install(home);
        window.resize(size);
        window.show();
        window.activateWindow();
        // Focus tests need the active window; the others run without.
        (void)QTest::qWaitForWindowActive(&window);
    }

    // A control of `size` at `position` in the home, registered under `anchorId`.
    QWidget* control(const QString& anchorId, QRect geometry) {
        auto* widget = new QWidget(home);
        widget->setGeometry(geometry);
        widget->show();
        new OnboardingAnchor(widget, anchorId);
        return widget;
    }

    OnboardingTour* tour() const { return window.findChild<OnboardingTour*>(); }
    QPushButton* button(const QString& name) const { return window.findChild<QPushButton*>(name); }
    QString text(const QString& name) const {
        auto* label = window.findChild<QLabel*>(name);
        return label ? label->text() : QString();
    }

    LocalizationScope localization{QStringList{u"en"_s}};
    OnboardingAnchors anchors;
    QWidget window;
    Navigator* navigator = nullptr;
    QWidget* home = nullptr;
};

QList<OnboardingStepSpec> allSteps(const AppLocalizations& t) {
    return buildOnboardingSteps(t, OnboardingProvider::kSteps);
}

// The colour `base` takes under the tour's scrim.
QColor underScrim(const QColor& base) {
    const qreal keep = 1.0 - OnboardingTour::kScrimOpacity;
    return QColor::fromRgbF(base.redF() * keep, base.greenF() * keep, base.blueF() * keep);
}

bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

OnboardingTour* tourOf(TavrikApp& app) {
    return app.window().findChild<OnboardingTour*>();
}

// Runs the action `name` of `widget` as a platform bridge does; false when it does not offer it.
bool runAction(QWidget* widget, const QString& name) {
    QAccessibleInterface* control = QAccessible::queryAccessibleInterface(widget);
    QAccessibleActionInterface* actions = control ? control->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(name)) {
        return false;
    }
    actions->doAction(name);
    return true;
}

// Every stored truth value, integer and text by key, as text.
QMap<QString, QString> storedSettings(const SettingsStore& settings) {
    QMap<QString, QString> values;
    for (const QString& key : settings.keys()) {
        if (const auto flag = settings.getBool(key)) {
            values.insert(key, *flag ? u"true"_s : u"false"_s);
        } else if (const auto number = settings.getInt(key)) {
            values.insert(key, QString::number(*number));
        } else if (const auto text = settings.getString(key)) {
            values.insert(key, *text);
        }
    }
    return values;
}

// The client signed in, every step of the tour seen, the main screen up on `tab`.
struct SignedInOnTab {
    explicit SignedInOnTab(QSize size) {
        world.storeSession();
        app = &world.start(size);
    }
    bool ready(int tab) {
        if (!world.waitLoaded() ||
            !QTest::qWaitFor([this] { return app->window().findChild<MainScreen*>(); }, 5000)) {
            return false;
        }
        main = app->window().findChild<MainScreen*>();
        app->window().activateWindow();
        QApplication::setActiveWindow(&app->window());
        QTest::keyClick(&app->window(), Qt::Key(Qt::Key_1 + tab), Qt::ControlModifier);
        return QTest::qWaitFor([this, tab] { return main->currentTab() == tab; }, 5000) &&
               !tourOf(*app);
    }
    // Replays the tour from the settings, as the Settings tab's row does.
    OnboardingTour* replay() {
        app->providers().get<OnboardingProvider>().replay();
        if (!QTest::qWaitFor([this] { return tourOf(*app) != nullptr; }, 5000)) {
            return nullptr;
        }
        return tourOf(*app);
    }

    AppWorld world;
    TavrikApp* app = nullptr;
    MainScreen* main = nullptr;
};

} // namespace

class ScreensOnboardingTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Motion::setEnabled(false); }

    // --- Anchors -------------------------------------------------------------------------------

    // A later registration under the same id replaces the earlier one; the earlier control
    // leaving (unregistering, hiding, going away) does not remove its successor.
    void registrationReplacesAndOnlyTheHolderUnregisters() {
        TourWindow tw;
        QWidget* first = tw.control(u"power_button"_s, QRect(10, 20, 30, 40));
        QCOMPARE(tw.anchors.rectOf(u"power_button"_s), OptionalRect(QRect(10, 20, 30, 40)));
        QWidget* second = tw.control(u"power_button"_s, QRect(100, 200, 50, 60));
        QCOMPARE(tw.anchors.rectOf(u"power_button"_s), OptionalRect(QRect(100, 200, 50, 60)));

        tw.anchors.unregisterAnchor(u"power_button"_s, first);
        QCOMPARE(tw.anchors.rectOf(u"power_button"_s), OptionalRect(QRect(100, 200, 50, 60)));
        first->hide();
        delete first;
        QCOMPARE(tw.anchors.rectOf(u"power_button"_s), OptionalRect(QRect(100, 200, 50, 60)));

        tw.anchors.unregisterAnchor(u"power_button"_s, second);
        QCOMPARE(tw.anchors.rectOf(u"power_button"_s), OptionalRect());
    }

    // One control shown in two places (the rail's and the bottom bar's tab icon, one of them
    // hidden): when the newer holder hides, the other one, still on screen, holds the id again;
    // when it shows again it takes the id back.
    void anEarlierHolderTakesTheIdBack() {
        TourWindow tw;
        tw.control(u"tab_routes"_s, QRect(10, 20, 30, 40));
        QWidget* second = tw.control(u"tab_routes"_s, QRect(100, 200, 50, 60));
        QCOMPARE(tw.anchors.rectOf(u"tab_routes"_s), OptionalRect(QRect(100, 200, 50, 60)));
        second->hide();
        QCOMPARE(tw.anchors.rectOf(u"tab_routes"_s), OptionalRect(QRect(10, 20, 30, 40)));
        second->show();
        QCOMPARE(tw.anchors.rectOf(u"tab_routes"_s), OptionalRect(QRect(100, 200, 50, 60)));
    }

    void rectOfIsNothingWithoutAPlacedControl_data() {
        QTest::addColumn<QString>("situation");
        QTest::addRow("never registered") << u"never registered"_s;
        QTest::addRow("control hidden") << u"hidden"_s;
        QTest::addRow("control deleted") << u"deleted"_s;
        QTest::addRow("no size yet") << u"no size"_s;
        QTest::addRow("parent page hidden") << u"parent hidden"_s;
    }
    void rectOfIsNothingWithoutAPlacedControl() {
        QFETCH(QString, situation);
        TourWindow tw;
        auto* page = new QWidget(tw.home);
        page->setGeometry(0, 0, 400, 400);
        page->show();
        auto* control = new QWidget(page);
        control->setGeometry(situation == u"no size"_s ? QRect(5, 5, 0, 0) : QRect(5, 5, 20, 20));
        control->show();
        if (situation != u"never registered"_s) {
            new OnboardingAnchor(control, u"location_chip"_s);
        }
        if (situation == u"hidden"_s) {
            control->hide();
        } else if (situation == u"deleted"_s) {
            delete control;
        } else if (situation == u"parent hidden"_s) {
            page->hide();
        }
        QCOMPARE(tw.anchors.rectOf(u"location_chip"_s), OptionalRect());
        if (situation == u"parent hidden"_s) {
            // Back on screen, it is found again.
            page->show();
            QCOMPARE(tw.anchors.rectOf(u"location_chip"_s), OptionalRect(QRect(5, 5, 20, 20)));
        }
    }

    // The rectangle is in the window's coordinates, wherever the control sits in the tree.
    void rectOfIsInWindowCoordinates() {
        TourWindow tw;
        auto* outer = new QWidget(tw.home);
        outer->setGeometry(40, 50, 300, 300);
        outer->show();
        auto* inner = new QWidget(outer);
        inner->setGeometry(7, 9, 100, 100);
        inner->show();
        auto* control = new QWidget(inner);
        control->setGeometry(3, 4, 25, 15);
        control->show();
        new OnboardingAnchor(control, u"invite_chip"_s);
        QCOMPARE(tw.anchors.rectOf(u"invite_chip"_s), OptionalRect(QRect(50, 63, 25, 15)));
    }

    // The main screen's tab icons are anchors while their tab is not the current one.
    void tabIconsAreAnchorsWhileNotSelected() {
        AppWorld world;
        world.storeSession();
        TavrikApp& app = world.start();
        QVERIFY(world.waitLoaded());
        OnboardingHost* host = nullptr;
        QTRY_VERIFY((host = app.window().findChild<OnboardingHost*>()));
        QTRY_VERIFY(host->anchors().rectOf(u"tab_routes"_s).has_value());
        QVERIFY(host->anchors().rectOf(u"tab_account"_s).has_value());
        QVERIFY(QRect(QPoint(), app.window().size())
                    .contains(*host->anchors().rectOf(u"tab_routes"_s)));
    }

    // --- Steps ---------------------------------------------------------------------------------

    void stepsFollowTheTableOrder_data() {
        QTest::addColumn<QStringList>("pending");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("anchorIds");
        QTest::addRow("all") << OnboardingProvider::kSteps << OnboardingProvider::kSteps
                             << QStringList{u"invite_chip"_s, u"power_button"_s, u"location_chip"_s,
                                            u"tab_routes"_s, u"tab_account"_s};
        QTest::addRow("out of order, with an unknown id")
            << QStringList{u"account"_s, u"bogus"_s, u"referral"_s}
            << QStringList{u"referral"_s, u"account"_s}
            << QStringList{u"invite_chip"_s, u"tab_account"_s};
        QTest::addRow("none") << QStringList{} << QStringList{} << QStringList{};
    }
    void stepsFollowTheTableOrder() {
        QFETCH(QStringList, pending);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, anchorIds);
        TourWindow tw;
        const AppLocalizations& t = tw.localization.catalogue();
        const QList<OnboardingStepSpec> steps = buildOnboardingSteps(t, pending);
        QStringList gotIds;
        QStringList gotAnchors;
        for (const OnboardingStepSpec& step : steps) {
            gotIds.append(step.id);
            gotAnchors.append(step.anchorId);
        }
        QCOMPARE(gotIds, ids);
        QCOMPARE(gotAnchors, anchorIds);
        if (ids.contains(u"account"_s)) {
            QCOMPARE(steps.last().title, t.onboardingAccountTitle());
            QCOMPARE(steps.last().body, t.onboardingAccountBody());
        }
    }

    // --- Tour geometry -------------------------------------------------------------------------

    void holeIsTheAnchorGrownAndClampedToTheWindow_data() {
        QTest::addColumn<OptionalRect>("anchor");
        QTest::addColumn<OptionalHole>("hole");
        QTest::addRow("inside") << OptionalRect(QRect(100, 100, 50, 40))
                                << OptionalHole(QRectF(90, 90, 70, 60));
        QTest::addRow("at x = 4") << OptionalRect(QRect(4, 100, 50, 40))
                                  << OptionalHole(QRectF(0, 90, 64, 60));
        QTest::addRow("at the bottom right corner")
            << OptionalRect(QRect(780, 590, 20, 10)) << OptionalHole(QRectF(770, 580, 30, 20));
        QTest::addRow("no anchor") << OptionalRect() << OptionalHole();
    }
    void holeIsTheAnchorGrownAndClampedToTheWindow() {
        QFETCH(OptionalRect, anchor);
        QFETCH(OptionalHole, hole);
        QCOMPARE(OnboardingTour::holeFor(anchor, QSize(800, 600)), hole);
    }

    void cardPlacement_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<OptionalHole>("hole");
        QTest::addColumn<int>("cardHeight");
        QTest::addColumn<QRect>("card");
        // Width min(W − 32, 380); lined up with the hole, 16 from both sides.
        QTest::addRow("room below: an anchor at the top of a window 700 high")
            << QSize(800, 700) << OptionalHole(QRectF(300, 40, 100, 110)) << 180
            << QRect(160, 166, 380, 180);
        QTest::addRow("room above only")
            << QSize(800, 700) << OptionalHole(QRectF(300, 560, 100, 60)) << 180
            << QRect(160, 364, 380, 180);
        QTest::addRow("room below exactly 226")
            << QSize(800, 700) << OptionalHole(QRectF(300, 374, 100, 100)) << 180
            << QRect(160, 490, 380, 180);
        QTest::addRow("room below 225 and above 225: centred")
            << QSize(800, 700) << OptionalHole(QRectF(300, 225, 100, 250)) << 180
            << QRect(210, 260, 380, 180);
        QTest::addRow("neither: a hole from 150 to 250 in a window 400 high")
            << QSize(800, 400) << OptionalHole(QRectF(300, 150, 100, 100)) << 180
            << QRect(210, 110, 380, 180);
        QTest::addRow("no hole: centred")
            << QSize(800, 700) << OptionalHole() << 180 << QRect(210, 260, 380, 180);
        QTest::addRow("a window 300 wide, the hole centred at x = 20")
            << QSize(300, 700) << OptionalHole(QRectF(0, 40, 40, 40)) << 180
            << QRect(16, 96, 268, 180);
        QTest::addRow("the hole at the far end edge")
            << QSize(800, 700) << OptionalHole(QRectF(760, 40, 40, 40)) << 180
            << QRect(404, 96, 380, 180);
        // A card taller than the room of its side goes to the other side, else stays inside.
        QTest::addRow("tall card: too tall below, fits above")
            << QSize(800, 700) << OptionalHole(QRectF(300, 420, 100, 40)) << 300
            << QRect(160, 104, 380, 300);
        QTest::addRow("tall card: fits on neither side, shifted inside the window")
            << QSize(800, 600) << OptionalHole(QRectF(300, 260, 100, 50)) << 300
            << QRect(160, 284, 380, 300);
        QTest::addRow("card taller than the window: centred at the top")
            << QSize(800, 300) << OptionalHole(QRectF(300, 20, 100, 20)) << 400
            << QRect(210, 0, 380, 400);
    }
    void cardPlacement() {
        QFETCH(QSize, window);
        QFETCH(OptionalHole, hole);
        QFETCH(int, cardHeight);
        QFETCH(QRect, card);
        QCOMPARE(OnboardingTour::cardGeometry(hole, window, cardHeight), card);
    }

    // --- The overlay -----------------------------------------------------------------------------

    // One step: "1 of 1", no Back, the button reads Done; the button, a tap on the scrim and a
    // tap inside the hole each close the tour with the step's id.
    void oneStepClosesByItsButtonOrATap_data() {
        QTest::addColumn<QString>("how");
        QTest::addRow("Done button") << u"button"_s;
        QTest::addRow("tap on the scrim") << u"scrim"_s;
        QTest::addRow("tap inside the hole") << u"hole"_s;
        QTest::addRow("Enter") << u"enter"_s;
    }
    void oneStepClosesByItsButtonOrATap() {
        QFETCH(QString, how);
        TourWindow tw;
        tw.control(u"power_button"_s, QRect(350, 60, 100, 100));
        const AppLocalizations& t = tw.localization.catalogue();
        RunningTask<QStringList> run(OnboardingTour::show(tw.home, tw.anchors, false,
                                                          buildOnboardingSteps(t, {u"connect"_s})));
        OnboardingTour* tour = tw.tour();
        QVERIFY(tour);
        QCOMPARE(tw.text(u"onboarding-progress"_s), t.onboardingProgress(1, 1));
        QCOMPARE(tw.text(u"onboarding-title"_s), t.onboardingConnectTitle());
        QVERIFY(!tw.button(u"onboarding-back"_s)->isVisible());
        QCOMPARE(tw.button(u"onboarding-next"_s)->text(), t.onboardingDone());
        QVERIFY(!tour->findChild<QWidget*>(u"onboarding-new-badge"_s)->isVisible());
        if (how == u"button"_s) {
            QTest::mouseClick(tw.button(u"onboarding-next"_s), Qt::LeftButton);
        } else if (how == u"scrim"_s) {
            QTest::mouseClick(tour, Qt::LeftButton, {}, QPoint(20, 680));
        } else if (how == u"hole"_s) {
            QTest::mouseClick(tour, Qt::LeftButton, {}, QPoint(400, 110));
        } else {
            QTest::keyClick(tw.window.focusWidget(), Qt::Key_Return);
        }
        QCOMPARE(succeeded(run.wait()), QStringList{u"connect"_s});
        QTRY_VERIFY(!tw.tour());
    }

    // Next and Back walk the steps, the spotlight moving to each step's control (a step whose
    // control is not on screen darkens everything and centres the card); skipping on the second
    // step still reports all five.
    void walkingTheStepsAndSkipping() {
        TourWindow tw;
        tw.control(u"invite_chip"_s, QRect(20, 20, 120, 32));
        tw.control(u"power_button"_s, QRect(350, 200, 100, 100));
        const AppLocalizations& t = tw.localization.catalogue();
        RunningTask<QStringList> run(OnboardingTour::show(tw.home, tw.anchors, false, allSteps(t)));
        OnboardingTour* tour = tw.tour();
        QVERIFY(tour);
        QCOMPARE(tour->hole(), OptionalHole(QRectF(10, 10, 140, 52)));
        QVERIFY(!tw.button(u"onboarding-back"_s)->isVisible());
        QCOMPARE(tw.button(u"onboarding-next"_s)->text(), t.onboardingNext());

        QTest::mouseClick(tw.button(u"onboarding-next"_s), Qt::LeftButton);
        QCOMPARE(tour->currentIndex(), 1);
        QCOMPARE(tw.text(u"onboarding-progress"_s), t.onboardingProgress(2, 5));
        QCOMPARE(tour->hole(), OptionalHole(QRectF(340, 190, 120, 120)));
        QVERIFY(tw.button(u"onboarding-back"_s)->isVisible());

        QTest::mouseClick(tw.button(u"onboarding-next"_s), Qt::LeftButton);
        QCOMPARE(tour->currentIndex(), 2);
        QCOMPARE(tour->hole(), OptionalHole());
        const QRect card = tour->card()->geometry();
        QCOMPARE(card.left() + card.width() / 2, 400);
        QVERIFY(std::abs(card.top() + card.height() / 2 - 350) <= 1);

        QTest::mouseClick(tw.button(u"onboarding-back"_s), Qt::LeftButton);
        QCOMPARE(tour->currentIndex(), 1);
        QTest::mouseClick(tw.button(u"onboarding-skip"_s), Qt::LeftButton);
        QCOMPARE(succeeded(run.wait()), OnboardingProvider::kSteps);
    }

    // The focus stays on the card's buttons as the steps change beneath it: each step after the
    // first, which comes with the tour, is told as it comes (where it stands, its title and its
    // text), going on or back, once.
    void eachNewStepIsTold() {
        TourWindow tw;
        const AppLocalizations& t = tw.localization.catalogue();
        const QList<OnboardingStepSpec> steps = allSteps(t);
        RunningTask<QStringList> run(OnboardingTour::show(tw.home, tw.anchors, false, steps));
        QVERIFY(tw.tour());
        AccessibilityListener heard;
        const auto told = [&](int index) {
            return spokenText(t.onboardingProgress(index + 1, int(steps.size())) + u"\n"_s +
                              steps[index].title + u"\n"_s + steps[index].body);
        };
        QPushButton* next = tw.button(u"onboarding-next"_s);
        next->setFocus(Qt::TabFocusReason);
        QStringList expected;
        for (int index = 1; index < steps.size(); ++index) {
            QTest::keyClick(next, Qt::Key_Space);
            expected.append(told(index));
            QCOMPARE(heard.notifications(), expected);
        }
        QTest::mouseClick(tw.button(u"onboarding-back"_s), Qt::LeftButton);
        expected.append(told(int(steps.size()) - 2));
        QCOMPARE(heard.notifications(), expected);
        QTest::mouseClick(tw.button(u"onboarding-skip"_s), Qt::LeftButton);
        QCOMPARE(heard.notifications(), expected);
        succeeded(run.wait());
    }

    // The spotlight follows its control: a resize of the window, a control that moves, and one
    // that comes on screen only after the tour started.
    void spotlightFollowsTheControl() {
        TourWindow tw;
        auto* layout = new QVBoxLayout(tw.home);
        // Well inside the window: the hole is the control grown by 10 on every side.
        layout->setContentsMargins(40, 40, 40, 40);
        layout->addStretch(1);
        auto* power = new QWidget;
        power->setFixedSize(80, 80);
        layout->addWidget(power, 0, Qt::AlignRight);
        new OnboardingAnchor(power, u"power_button"_s);
        QTRY_VERIFY(tw.anchors.rectOf(u"power_button"_s).has_value());
        const AppLocalizations& t = tw.localization.catalogue();
        RunningTask<QStringList> run(OnboardingTour::show(
            tw.home, tw.anchors, false, buildOnboardingSteps(t, {u"connect"_s, u"location"_s})));
        OnboardingTour* tour = tw.tour();
        QVERIFY(tour);
        const auto aroundPower = [&tw] {
            const OptionalRect anchor = tw.anchors.rectOf(u"power_button"_s);
            return anchor ? OptionalHole(QRectF(*anchor).adjusted(-10, -10, 10, 10))
                          : OptionalHole();
        };
        QCOMPARE(tour->hole(), aroundPower());

        const OptionalRect before = tw.anchors.rectOf(u"power_button"_s);
        tw.window.resize(500, 640);
        QTRY_VERIFY(tw.anchors.rectOf(u"power_button"_s) != before);
        QTRY_COMPARE(tour->hole(), aroundPower());
        QTRY_VERIFY(QRect(QPoint(), tw.window.size()).contains(tour->card()->geometry()));

        power->setFixedSize(120, 60);
        QTRY_COMPARE(tour->hole(), aroundPower());
        QCOMPARE(tw.anchors.rectOf(u"power_button"_s)->size(), QSize(120, 60));

        tour->next();
        QCOMPARE(tour->hole(), OptionalHole());
        tw.control(u"location_chip"_s, QRect(30, 300, 90, 30));
        QTRY_COMPARE(tour->hole(), OptionalHole(QRectF(20, 290, 110, 50)));
        tour->skip();
        succeeded(run.wait());
    }

    // The scrim darkens everything but the hole; the ring in the primary colour outlines it.
    void spotlightPainting() {
        TourWindow tw;
        tw.control(u"power_button"_s, QRect(300, 100, 200, 100));
        const QImage before = tw.window.grab().toImage();
        const AppLocalizations& t = tw.localization.catalogue();
        RunningTask<QStringList> run(OnboardingTour::show(tw.home, tw.anchors, false,
                                                          buildOnboardingSteps(t, {u"connect"_s})));
        QVERIFY(tw.tour());
        const QImage after = tw.window.grab().toImage();
        const QPoint inside(400, 150);
        const QPoint outside(100, 650);
        QVERIFY(near(after.pixelColor(inside), before.pixelColor(inside)));
        QVERIFY(near(after.pixelColor(outside), underScrim(before.pixelColor(outside))));
        // The ring runs along the hole's top edge (the anchor grown by 10: y = 90).
        const QColor ring = after.pixelColor(400, 90);
        const QColor primary = TavrikTheme::of(&tw.window).colors.primary;
        QVERIFY(!near(ring, before.pixelColor(400, 90), 20));
        QVERIFY(!near(ring, underScrim(before.pixelColor(400, 90)), 20));
        const auto distance = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                   std::abs(a.blue() - b.blue());
        };
        QVERIFY(distance(ring, primary) < distance(ring, underScrim(before.pixelColor(400, 90))));
        tw.tour()->skip();
        succeeded(run.wait());
    }

    // The overlay takes the keyboard: the focus starts on the card's main button, Tab and
    // Shift+Tab go round the card's buttons only, Esc skips; the focus then returns.
    void keyboardStaysInTheTour() {
        TourWindow tw;
        auto* field = new QPushButton(u"beneath"_s, tw.home);
        field->setGeometry(10, 600, 100, 30);
        field->show();
        field->setFocus();
        tw.control(u"invite_chip"_s, QRect(20, 20, 120, 32));
        const AppLocalizations& t = tw.localization.catalogue();
        RunningTask<QStringList> run(OnboardingTour::show(tw.home, tw.anchors, false, allSteps(t)));
        OnboardingTour* tour = tw.tour();
        QVERIFY(tour);
        tour->next();
        QCOMPARE(tw.window.focusWidget(), tw.button(u"onboarding-next"_s));
        QStringList visited;
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(tw.window.focusWidget(), Qt::Key_Tab);
            visited.append(tw.window.focusWidget()->objectName());
        }
        QCOMPARE(visited,
                 (QStringList{u"onboarding-skip"_s, u"onboarding-back"_s, u"onboarding-next"_s,
                              u"onboarding-skip"_s, u"onboarding-back"_s, u"onboarding-next"_s}));
        QTest::keyClick(tw.window.focusWidget(), Qt::Key_Backtab);
        QCOMPARE(tw.window.focusWidget(), tw.button(u"onboarding-back"_s));
        QTest::keyClick(tw.window.focusWidget(), Qt::Key_Escape);
        QCOMPARE(succeeded(run.wait()), OnboardingProvider::kSteps);
        QCOMPARE(tw.window.focusWidget(), field);
    }

    // Steps added since an earlier tour carry the "New" badge.
    void resumedStepsCarryTheBadge() {
        TourWindow tw;
        const AppLocalizations& t = tw.localization.catalogue();
        RunningTask<QStringList> run(OnboardingTour::show(tw.home, tw.anchors, true,
                                                          buildOnboardingSteps(t, {u"routes"_s})));
        QVERIFY(tw.tour());
        auto* badge = tw.tour()->findChild<QWidget*>(u"onboarding-new-badge"_s);
        QVERIFY(badge && badge->isVisible());
        QCOMPARE(badge->findChild<QLabel*>()->text(), t.onboardingNewBadge());
        tw.tour()->skip();
        succeeded(run.wait());
    }

    void noStepsReturnAtOnce() {
        TourWindow tw;
        QCOMPARE(succeeded(runTask(OnboardingTour::show(tw.home, tw.anchors, false, {}))),
                 QStringList{});
        QVERIFY(!tw.tour());
    }

    // --- The host ------------------------------------------------------------------------------

    // Which tour the host shows for the stored state: everything on first use and after a replay,
    // only the new steps (with the badge) after an update; ids that are no step do not count.
    void hostShowsThePendingSteps_data() {
        QTest::addColumn<std::optional<QStringList>>("seen");
        QTest::addColumn<bool>("completed");
        QTest::addColumn<int>("steps");
        QTest::addColumn<bool>("badge");
        QTest::addRow("first use") << std::optional<QStringList>() << false << 5 << false;
        QTest::addRow("replayed") << std::optional<QStringList>() << true << 5 << false;
        QTest::addRow("one step added since")
            << std::optional(QStringList{u"referral"_s, u"connect"_s, u"routes"_s, u"account"_s})
            << true << 1 << true;
        QTest::addRow("stale ids in the seen list")
            << std::optional(QStringList{u"bogus"_s, u"routes"_s, u"old_step"_s}) << true << 4
            << true;
    }
    void hostShowsThePendingSteps() {
        QFETCH(std::optional<QStringList>, seen);
        QFETCH(bool, completed);
        QFETCH(int, steps);
        QFETCH(bool, badge);
        AppWorld world;
        world.settings.remove(OnboardingProvider::kSeenStepsKey);
        if (seen) {
            world.settings.setStringList(OnboardingProvider::kSeenStepsKey, *seen);
        }
        world.settings.setBool(OnboardingProvider::kCompletedKey, completed);
        world.storeSession();
        TavrikApp& app = world.start();
        QVERIFY(world.waitLoaded());
        QTRY_VERIFY(tourOf(app));
        OnboardingTour* tour = tourOf(app);
        const AppLocalizations& t = *AppLocalizations::of(&app.window());
        QCOMPARE(tour->findChild<QLabel*>(u"onboarding-progress"_s)->text(),
                 t.onboardingProgress(1, steps));
        QCOMPARE(tour->findChild<QWidget*>(u"onboarding-new-badge"_s)->isVisible(), badge);
        QVERIFY(app.window().findChild<OnboardingHost*>()->isRunning());
    }

    // Skipping on the second step records all five as seen and the tour as completed; with
    // every step seen no tour comes again, not even after a page above the window closes.
    void skipOnStepTwoStoresAllFiveAsSeen() {
        AppWorld world;
        world.settings.remove(OnboardingProvider::kSeenStepsKey);
        world.settings.remove(OnboardingProvider::kCompletedKey);
        world.storeSession();
        TavrikApp& app = world.start();
        QVERIFY(world.waitLoaded());
        QTRY_VERIFY(tourOf(app));
        OnboardingTour* tour = tourOf(app);
        QTest::mouseClick(tour->findChild<QPushButton*>(u"onboarding-next"_s), Qt::LeftButton);
        QCOMPARE(tour->currentIndex(), 1);
        QTest::mouseClick(tour->findChild<QPushButton*>(u"onboarding-skip"_s), Qt::LeftButton);
        QTRY_VERIFY(!tourOf(app));
        QCOMPARE(world.settings.getStringList(OnboardingProvider::kSeenStepsKey),
                 std::optional(OnboardingProvider::kSteps));
        QCOMPARE(world.settings.getBool(OnboardingProvider::kCompletedKey), std::optional(true));
        QTRY_VERIFY(!app.window().findChild<OnboardingHost*>()->isRunning());

        auto* page = new Page;
        app.navigator().show(page);
        app.navigator().pop(page);
        settle();
        QVERIFY(!tourOf(app));
    }

    // With the setup wizard open over the main window no tour starts; closing the wizard starts
    // it.
    void noTourUnderTheWizardUntilItCloses() {
        AppWorld world;
        world.storeSession();
        TavrikApp& app = world.start();
        QVERIFY(world.waitLoaded());
        QTRY_VERIFY(app.window().findChild<OnboardingHost*>());
        RunningTask<void> wizard(SetupWizard::show(&app.window(), app.tunnel(), world.settings));
        QTRY_VERIFY(app.window().findChild<SetupWizard*>());
        // The steps become due while the wizard is open (a replay from the settings).
        app.providers().get<OnboardingProvider>().replay();
        settle();
        QVERIFY(!tourOf(app));

        QTest::mouseClick(app.window().findChild<QAbstractButton*>(u"wizard-close"_s),
                          Qt::LeftButton);
        succeeded(wizard.wait());
        QTRY_VERIFY(tourOf(app));
        QCOMPARE(tourOf(app)->findChild<QLabel*>(u"onboarding-progress"_s)->text(),
                 AppLocalizations::of(&app.window())->onboardingProgress(1, 5));
    }

    // A failing attempt ends in the log and leaves the host ready: the next attempt runs.
    void aFailedAttemptIsLoggedAndTheNextOneRuns() {
        LogCapture log;
        MemorySettingsStore settings;
        OnboardingProvider onboarding(settings);
        // No catalogue in the window yet: the tour cannot be built.
        TourWindow tw(QSize(800, 700), false);
        auto* host = new OnboardingHost(new QWidget, onboarding);
        tw.navigator->setHome(host);
        QTRY_COMPARE(log.startingWith(u"[onboarding] tour failed"_s).size(), 1);
        QVERIFY(!host->isRunning());
        // No retry of its own: the next attempt waits for the next reason to start.
        settle();
        QCOMPARE(log.startingWith(u"[onboarding] tour failed"_s).size(), 1);
        QVERIFY(!tw.tour());

        tw.localization.install(&tw.window);
        onboarding.replay();
        QTRY_VERIFY(tw.tour());
        QVERIFY(host->isRunning());
        tw.tour()->skip();
        QTRY_VERIFY(!host->isRunning());
        QCOMPARE(onboarding.pendingFrom(), QStringList{});
    }

    // Over the signed-in window nothing reaches the controls beneath the tour: not the tabs'
    // Ctrl+1..4 or any other key, wherever the focus was sent, and not a click on a tab.
    void nothingBeneathTheTourIsReached() {
        AppWorld world;
        world.settings.remove(OnboardingProvider::kSeenStepsKey);
        world.settings.remove(OnboardingProvider::kCompletedKey);
        world.storeSession();
        TavrikApp& app = world.start();
        QVERIFY(world.waitLoaded());
        QTRY_VERIFY(tourOf(app));
        OnboardingTour* tour = tourOf(app);
        auto* main = app.window().findChild<MainScreen*>();
        QVERIFY(main);
        QApplication::setActiveWindow(&app.window());
        QTRY_VERIFY(tour->isAncestorOf(QApplication::focusWidget()));
        for (const int tab : {1, 2, 3}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(Qt::Key_1 + tab),
                            Qt::ControlModifier);
            QCOMPARE(main->currentTab(), int(MainScreen::connectTab));
        }
        // The focus handed to a control beneath comes back to the card.
        NavigationItem* routes = main->findChild<NavigationRail*>()->destination(1);
        routes->setFocus(Qt::OtherFocusReason);
        QVERIFY2(tour->isAncestorOf(QApplication::focusWidget()),
                 qPrintable(describeWidget(QApplication::focusWidget())));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_3, Qt::ControlModifier);
        QCOMPARE(main->currentTab(), int(MainScreen::connectTab));
        QCOMPARE(tour->currentIndex(), 0);
        // A click on a tab lands on the tour, which goes on.
        const QPoint onRoutes = routes->mapTo(&app.window(), routes->rect().center());
        QTest::mouseClick(app.window().windowHandle(), Qt::LeftButton, {}, onRoutes);
        QCOMPARE(main->currentTab(), int(MainScreen::connectTab));
        QCOMPARE(tour->currentIndex(), 1);
        tour->skip();
        QTRY_VERIFY(!tourOf(app));
        // Once it is gone the keys work again.
        QTest::keyClick(&app.window(), Qt::Key_2, Qt::ControlModifier);
        QTRY_COMPARE(main->currentTab(), int(MainScreen::routesTab));
    }

    // To assistive technology the tour is what a dialog is: a modal dialog named after its step,
    // the only part of the window there to read, and no action on a control beneath it (a press,
    // a toggle, the focus) does anything while it is up, even on an object a tool found before
    // the tour came; once it is gone they work again.
    void theTourHoldsTheWindowForAssistiveTechnology_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QSize>("size");
        QTest::addRow("Connect, wide") << int(MainScreen::connectTab) << QSize(1280, 800);
        QTest::addRow("Routes, wide") << int(MainScreen::routesTab) << QSize(1280, 800);
        QTest::addRow("Account, wide") << int(MainScreen::accountTab) << QSize(1280, 800);
        QTest::addRow("Settings, wide") << int(MainScreen::settingsTab) << QSize(1280, 800);
        QTest::addRow("Settings, narrow") << int(MainScreen::settingsTab) << QSize(420, 860);
    }
    void theTourHoldsTheWindowForAssistiveTechnology() {
        QFETCH(int, tab);
        QFETCH(QSize, size);
        SignedInOnTab s(size);
        QVERIFY(s.ready(tab));
        Navigator& navigator = s.app->navigator();
        const std::optional<bool> autoConnect = s.world.settings.getBool(u"auto_connect"_s);
        // Found while nothing covers them, as a screen reader's cache holds them.
        QList<QPointer<QAbstractButton>> buttons;
        for (QAbstractButton* button : navigator.home()->findChildren<QAbstractButton*>()) {
            if (button->isVisible() && button->isEnabled()) {
                buttons.append(button);
            }
        }
        QVERIFY(buttons.size() > 4);
        for (const QPointer<QAbstractButton>& button : std::as_const(buttons)) {
            (void)QAccessible::queryAccessibleInterface(button.data());
        }

        OnboardingTour* tour = s.replay();
        QVERIFY(tour);
        settle();
        const QMap<QString, QString> stored = storedSettings(s.world.settings);
        QAccessibleInterface* overlay = QAccessible::queryAccessibleInterface(tour);
        QCOMPARE(overlay->role(), QAccessible::Dialog);
        QVERIFY(overlay->state().modal);
        QVERIFY(!overlay->text(QAccessible::Name).trimmed().isEmpty());
        QAccessibleInterface* home = QAccessible::queryAccessibleInterface(navigator.home());
        QVERIFY(home->state().invisible);
        QCOMPARE(home->childCount(), 0);

        QList<std::pair<QString, QSignalSpy*>> clicks;
        QStringList reached;
        for (const QPointer<QAbstractButton>& button : std::as_const(buttons)) {
            if (!button) {
                continue;
            }
            clicks.append(
                {describeWidget(button), new QSignalSpy(button.data(), &QAbstractButton::clicked)});
            runAction(button, QAccessibleActionInterface::pressAction());
            runAction(button, QAccessibleActionInterface::toggleAction());
            if (runAction(button, QAccessibleActionInterface::setFocusAction()) &&
                !tour->isAncestorOf(QApplication::focusWidget())) {
                reached.append(describeWidget(button) + u" took the focus"_s);
            }
        }
        settle();
        for (const auto& [what, spy] : std::as_const(clicks)) {
            if (spy->count() > 0) {
                reached.append(what);
            }
            delete spy;
        }
        QVERIFY2(reached.isEmpty(), qPrintable(reached.join(u"\n"_s)));
        QVERIFY(tourOf(*s.app) == tour);
        QCOMPARE(s.main->currentTab(), tab);
        QCOMPARE(s.world.settings.getBool(u"auto_connect"_s), autoConnect);
        const QMap<QString, QString> after = storedSettings(s.world.settings);
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));
        }
        // The tour's own buttons are there to work.
        QPushButton* next = tour->findChild<QPushButton*>(u"onboarding-next"_s);
        QVERIFY(runAction(next, QAccessibleActionInterface::pressAction()));
        QCOMPARE(tour->currentIndex(), 1);

        QVERIFY(runAction(tour->findChild<QPushButton*>(u"onboarding-skip"_s),
                          QAccessibleActionInterface::pressAction()));
        QTRY_VERIFY(!tourOf(*s.app));
        QVERIFY(!home->state().invisible);
        QVERIFY(home->childCount() > 0);
        const int other = tab == int(MainScreen::routesTab) ? int(MainScreen::connectTab)
                                                            : int(MainScreen::routesTab);
        auto* rail = s.main->findChild<NavigationRail*>();
        if (rail && rail->isVisible()) {
            QVERIFY(runAction(rail->destination(other), QAccessibleActionInterface::pressAction()));
            QTRY_COMPARE(s.main->currentTab(), other);
        }
    }

    // However the tour ends (Skip, Esc, Done on its last step), the focus lands on a control of
    // the main screen: the one it was on before the tour, else the first control in sight.
    void theFocusLandsOnTheMainScreenWhenTheTourEnds_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("fromARow");
        for (const QString& way : {u"Skip"_s, u"Esc"_s, u"Done"_s}) {
            QTest::addRow("first tour, %s", qPrintable(way)) << way << false;
        }
        QTest::addRow("replayed from its row, Esc") << u"Esc"_s << true;
    }
    void theFocusLandsOnTheMainScreenWhenTheTourEnds() {
        QFETCH(QString, way);
        QFETCH(bool, fromARow);
        AppWorld world;
        if (!fromARow) {
            world.settings.remove(OnboardingProvider::kSeenStepsKey);
            world.settings.remove(OnboardingProvider::kCompletedKey);
        }
        world.storeSession();
        TavrikApp& app = world.start();
        QVERIFY(world.waitLoaded());
        app.window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&app.window()));
        QTRY_VERIFY(app.window().findChild<MainScreen*>());
        auto* main = app.window().findChild<MainScreen*>();
        QWidget* row = nullptr;
        if (fromARow) {
            QTest::keyClick(&app.window(), Qt::Key_4, Qt::ControlModifier);
            QTRY_COMPARE(main->currentTab(), int(MainScreen::settingsTab));
            row = main->findChild<QWidget*>(u"settings-tour"_s);
            QVERIFY(row);
            row->setFocus(Qt::TabFocusReason);
            QTest::keyClick(row, Qt::Key_Space);
        }
        QTRY_VERIFY(tourOf(app));
        OnboardingTour* tour = tourOf(app);
        QTRY_VERIFY(tour->isAncestorOf(QApplication::focusWidget()));
        if (way == u"Skip"_s) {
            QPushButton* skip = tour->findChild<QPushButton*>(u"onboarding-skip"_s);
            skip->setFocus(Qt::TabFocusReason);
            QTest::keyClick(skip, Qt::Key_Space);
        } else if (way == u"Esc"_s) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        } else {
            for (int step = 0; step < OnboardingProvider::kSteps.size(); ++step) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            }
        }
        QTRY_VERIFY(!tourOf(app));
        QWidget* focus = QApplication::focusWidget();
        QVERIFY2(focus, "no control has the focus");
        QVERIFY2(main->isAncestorOf(focus), qPrintable(describeWidget(focus)));
        QVERIFY(focus->isVisible() && focus->isEnabled());
        QVERIFY(focus->focusPolicy() & Qt::TabFocus);
        if (row) {
            QCOMPARE(focus, row);
        }
    }

    // A host that leaves the window (sign-out) takes its tour with it.
    void signingOutClosesTheTour() {
        AppWorld world;
        world.settings.remove(OnboardingProvider::kSeenStepsKey);
        world.storeSession();
        TavrikApp& app = world.start();
        QVERIFY(world.waitLoaded());
        QTRY_VERIFY(tourOf(app));
        runTask(app.providers().get<AccountProvider>().logout());
        QTRY_VERIFY(!app.window().findChild<OnboardingHost*>());
        QTRY_VERIFY(!tourOf(app));
    }
};

QTEST_MAIN(ScreensOnboardingTest)
#include "tst_screens_onboarding.moc"
