/*
 * Tests the power button at three levels: the animations that drive its fill and bloom, the
 * painter that turns these numbers into a picture, and the finished widgets with their input,
 * focus, accessibility and colours. The animation tests find the button's own animations by object
 * name and move them with setCurrentTime, so a run of many seconds is checked without waiting for
 * it. The painter tests draw a frame straight into an image and read pixels at polar coordinates.
 * The widget tests show real windows and wait until these are exposed or active before they send
 * input or compare pictures.
 */
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_delegate.h"
#include "l10n/localization_scope.h"
#include "screens/connect/logo_power_button.h"
#include "screens/connect/mark_painter.h"
#include "screens/connect/partner_power_button.h"
#include "screens/connect/power_button.h"
#include "theme/tavrik_theme.h"
#include "toolkit/easing.h"
#include "widgets/logo_mark.h"
#include "widgets/tunnel_state_style.h"

#include <QAccessible>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QVariantAnimation>

#include <cmath>
#include <memory>
#include <numbers>

using namespace Qt::StringLiterals;

// Makes the state usable as a QTest column, since addColumn and QFETCH go through the meta-type
// system.
Q_DECLARE_METATYPE(TunnelState)

namespace {

using Curve = qreal (*)(qreal);

// fromRgba keeps the alpha byte of the number, which the plain QColor constructor from a QRgb
// ignores.
const QColor kAccent = QColor::fromRgba(0xFF00E676);
const QColor kError = QColor::fromRgba(0xFFB3261E);
const QColor kBackground = QColor::fromRgba(0xFF101018);

// The object name is the link between test and widget: renaming the animation there makes this
// return null, and the callers use the result without a check.
QVariantAnimation* progressAnimation(QWidget& button) {
    return button.findChild<QVariantAnimation*>(QStringLiteral("progress-animation"));
}

QVariantAnimation* bloomAnimation(QWidget& button) {
    return button.findChild<QVariantAnimation*>(QStringLiteral("bloom-animation"));
}

bool isRunning(const QVariantAnimation* animation) {
    return animation->state() == QAbstractAnimation::Running;
}

// Runs an animation to its end as its last tick would.
void runToEnd(QVariantAnimation* animation) {
    // An animation that is not running would make the jump meaningless. A failing QVERIFY records
    // the failure and returns from this helper only; the calling test continues.
    QVERIFY(isRunning(animation));
    // Reaching the duration stops the animation and emits finished() before this call returns.
    // Whatever is chained to that signal, such as the creep or the bloom, has therefore already
    // started when the caller looks.
    animation->setCurrentTime(animation->duration());
}

// Puts the fill at `value` the way a tick of its animation does, with nothing running.
void holdProgressAt(LogoPowerButton& button, qreal value) {
    // Stopping first keeps the event loop from moving the fill afterwards.
    QVariantAnimation* animation = progressAnimation(button);
    animation->stop();
    // With a duration of 1, time 0 is not yet the end. Equal start and end values make the easing
    // curve irrelevant, so the fill lands exactly on the value asked for.
    animation->setDuration(1);
    animation->setStartValue(value);
    animation->setEndValue(value);
    animation->setCurrentTime(0);
    // Checks that the button itself took over the value, not just the animation.
    QCOMPARE(button.progress(), value);
}

// The curve of an animation, compared with `expected` at a few points.
bool followsCurve(const QVariantAnimation* animation, Curve expected) {
    // The ends are left out because the curves compared here agree at 0 and 1. Several points are
    // needed: the usual cubic ease-in-out also passes through 0.5 at the midpoint, just like the
    // straight line.
    for (const qreal x : {0.1, 0.3, 0.5, 0.7, 0.9}) {
        if (std::abs(animation->easingCurve().valueForProgress(x) - expected(x)) > 1e-9) {
            return false;
        }
    }
    return true;
}

qreal linear(qreal x) {
    return x;
}

// Compares channel by channel, alpha included. The default tolerance of 2 absorbs rounding in
// blending and premultiplied storage; larger values are passed where light or antialiasing mixes
// in.
bool near(QRgb actual, const QColor& expected, int tolerance = 2) {
    return std::abs(qRed(actual) - expected.red()) <= tolerance &&
           std::abs(qGreen(actual) - expected.green()) <= tolerance &&
           std::abs(qBlue(actual) - expected.blue()) <= tolerance &&
           std::abs(qAlpha(actual) - expected.alpha()) <= tolerance;
}

// Plain source-over blending on an opaque ground. For kError at 0.45 on kBackground, red is 16 +
// (179 - 16) × 0.45 = 89.35, so 89; green comes to 26 and blue to 27.
QColor over(const QColor& below, const QColor& color, qreal opacity) {
    auto channel = [&](int b, int c) { return int(std::lround(b + (c - b) * opacity)); };
    return QColor(channel(below.red(), color.red()), channel(below.green(), color.green()),
                  channel(below.blue(), color.blue()));
}

// What `widget` paints, without any background of its own, on `ground`.
QImage snapshot(QWidget* widget, const QColor& ground = kBackground) {
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(ground);
    // The empty flags matter: by default render() also draws the window background, which would
    // cover the ground, and the child widgets.
    widget->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// Sends the event directly, so the result depends on neither the real pointer nor the window
// system, and it is handled before the call returns. The old position lies outside the widget.
void hover(QWidget* widget, QEvent::Type type, const QPoint& pos) {
    QHoverEvent event(type, pos, widget->mapToGlobal(pos), QPointF(-1, -1));
    QCoreApplication::sendEvent(widget, &event);
}

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++count;
        }
        // Returning false lets the widget still receive the event, so counting does not suppress
        // the painting.
        return false;
    }
    int count = 0;
};

QString describe(QRgb pixel) {
    return QColor::fromRgba(pixel).name(QColor::HexArgb);
}

// The mark painted at 900 logical pixels, so that one unit is one pixel, on an opaque ground.
struct Canvas {
    static constexpr qreal kSide = 900;
    QImage image;
    QPointF center;

    explicit Canvas(const MarkPainter::Frame& frame, qreal dpr = 1) {
        // The extra margin on each side keeps the glow from being cut off at the image's edge.
        const qreal margin = MarkPainter::glowMargin(kSide);
        const int side = int(std::ceil((kSide + 2 * margin) * dpr));
        image = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
        // Set before the painter is opened, so that painting uses logical coordinates while the
        // image has dpr times as many pixels each way.
        image.setDevicePixelRatio(dpr);
        image.fill(kBackground);
        // Derived from the rounded-up side, in logical units, so the mark sits in the middle of
        // the image that was really allocated.
        center = QPointF(side / dpr / 2, side / dpr / 2);
        QPainter painter(&image);
        MarkPainter().paint(painter, center, kSide, frame);
    }

    // The point `radius` units from the centre at `degrees` clockwise from the positive x axis.
    QRgb at(qreal degrees, qreal radius) const {
        // The y axis of an image points down, so growing angles turn clockwise: 90 is below the
        // centre, 180 to its left and 270 above it.
        const qreal a = degrees * std::numbers::pi / 180;
        // pixel() takes device pixels, hence the scaling: at a ratio of 2, radius 372 at 90
        // degrees lies 744 pixels below the centre.
        const QPointF p =
            (center + radius * QPointF(std::cos(a), std::sin(a))) * image.devicePixelRatio();
        return image.pixel(int(p.x()), int(p.y()));
    }
};

// Gives a frame on the dark track. The default bloomMs of 0 means no bloom, because the envelope
// is still 0 at that time whatever the delay.
MarkPainter::Frame frameAt(qreal progress, qreal bloomMs = 0, bool isError = false) {
    MarkPainter::Frame frame;
    frame.progress = progress;
    frame.bloomMs = bloomMs;
    frame.accent = kAccent;
    frame.track = MarkPainter::trackColor(true);
    frame.error = kError;
    frame.isError = isError;
    return frame;
}

// Ring radii and angles inside each ring's arc at rest (the arcs leave their gaps at 230..310°,
// 320..40° and 50..130°).
constexpr qreal kOuter = 372;
// Neighbouring rings are 120 units apart and 30 wide, which leaves 90 units of ground between them
// for samples that must hit no ring.
constexpr qreal kMiddle = 252;
constexpr qreal kInner = 132;

} // namespace

class PowerButtonTest : public QObject {
    Q_OBJECT

private slots:
    // --- Animations -------------------------------------------------------------------------

    void aViewMadeWhileConnectedStartsFullWithoutBloom() {
        // A button created as connected has no transition to show, so it is full at once, and the
        // bloom stays reserved for a fill that completes during the button's life.
        LogoPowerButton button(TunnelState::connected);
        QCOMPARE(button.progress(), 1.0);
        QVERIFY(!isRunning(progressAnimation(button)));
        QVERIFY(!isRunning(bloomAnimation(button)));
        QCOMPARE(button.bloom(), 0.0);
    }

    void aViewMadeInAnotherStateDrivesItsFill_data() {
        QTest::addColumn<TunnelState>("state");
        QTest::addColumn<bool>("running");
        QTest::addRow("disconnected: nothing to drain") << TunnelState::disconnected << false;
        QTest::addRow("error: nothing to drain") << TunnelState::error << false;
        QTest::addRow("connecting: runs up") << TunnelState::connecting << true;
    }
    void aViewMadeInAnotherStateDrivesItsFill() {
        QFETCH(TunnelState, state);
        QFETCH(bool, running);
        LogoPowerButton button(state);
        // Even the connecting row reads 0 here: its run-up has started in the constructor, but no
        // event loop has run to deliver a tick.
        QCOMPARE(button.progress(), 0.0);
        QCOMPARE(isRunning(progressAnimation(button)), running);
        QVERIFY(!isRunning(bloomAnimation(button)));
    }

    // The time is 8400 ms times the empty share, with a minimum of 1300. From 0.84 that is 0.16 ×
    // 8400 = 1344; from 0.9 it would be 840, so the minimum applies. The share is measured against
    // a full ring, not against the run-up's target of 0.85.
    void runUpTakesTheUnfilledShare_data() {
        QTest::addColumn<qreal>("from");
        QTest::addColumn<int>("durationMs");
        QTest::addRow("from rest") << 0.0 << 8400;
        QTest::addRow("from half") << 0.5 << 4200;
        QTest::addRow("from 0.84, above the minimum") << 0.84 << 1344;
        QTest::addRow("from 0.9, the minimum") << 0.9 << 1300;
        // The target lies below the current fill, so this run goes down to 0.85.
        QTest::addRow("from full, back down") << 1.0 << 1300;
    }
    void runUpTakesTheUnfilledShare() {
        QFETCH(qreal, from);
        QFETCH(int, durationMs);
        LogoPowerButton button(TunnelState::disconnected);
        // The fill is set by hand while the state stays disconnected, so the setState that follows
        // is a real change starting from this value.
        holdProgressAt(button, from);
        button.setState(TunnelState::connecting);
        QVariantAnimation* animation = progressAnimation(button);
        QVERIFY(isRunning(animation));
        QCOMPARE(animation->duration(), durationMs);
        QCOMPARE(animation->startValue().toReal(), from);
        QCOMPARE(animation->endValue().toReal(), 0.85);
        QVERIFY(followsCurve(animation, &easing::easeOutCubic));
    }

    // Each state has its own base, multiplied by the fill. Disconnecting fits 4800 ms: 0.41 gives
    // 1968, while 0.42 would give 2016 and is capped at 2000. Disconnected fits 2200 ms: 0.0727
    // gives 160, while 0.0636 would give 140 and is raised to 150. Error fits 1400 ms.
    void drainTakesTheBaseTimesTheFill_data() {
        QTest::addColumn<TunnelState>("state");
        QTest::addColumn<qreal>("from");
        QTest::addColumn<int>("durationMs");
        QTest::addColumn<bool>("easeInOut");
        QTest::addRow("disconnecting from full, capped")
            << TunnelState::disconnecting << 1.0 << 2000 << true;
        QTest::addRow("disconnecting from 0.41, under the cap")
            << TunnelState::disconnecting << 0.41 << 1968 << true;
        QTest::addRow("disconnecting from 0.42, at the cap")
            << TunnelState::disconnecting << 0.42 << 2000 << true;
        QTest::addRow("disconnected from full")
            << TunnelState::disconnected << 1.0 << 2000 << false;
        QTest::addRow("disconnected from half")
            << TunnelState::disconnected << 0.5 << 1100 << false;
        QTest::addRow("disconnected from 0.0727, above the floor")
            << TunnelState::disconnected << 0.0727 << 160 << false;
        QTest::addRow("disconnected from 0.0636, at the floor")
            << TunnelState::disconnected << 0.0636 << 150 << false;
        QTest::addRow("error from full") << TunnelState::error << 1.0 << 1400 << false;
        QTest::addRow("error from half") << TunnelState::error << 0.5 << 700 << false;
    }
    void drainTakesTheBaseTimesTheFill() {
        QFETCH(TunnelState, state);
        QFETCH(qreal, from);
        QFETCH(int, durationMs);
        QFETCH(bool, easeInOut);
        // Starting from connecting makes the later setState a change of state in every row; a
        // repeated state would start nothing.
        LogoPowerButton button(TunnelState::connecting);
        holdProgressAt(button, from);
        button.setState(state);
        QVariantAnimation* animation = progressAnimation(button);
        QVERIFY(isRunning(animation));
        QCOMPARE(animation->duration(), durationMs);
        QCOMPARE(animation->endValue().toReal(), 0.0);
        QVERIFY(
            followsCurve(animation, easeInOut ? &easing::easeInOutCubic : &easing::easeOutCubic));
        // A drain has no next step.
        runToEnd(animation);
        QCOMPARE(button.progress(), 0.0);
        QVERIFY(!isRunning(animation));
    }

    void aDrainBeforeTheFirstTickStopsTheFill() {
        // Here the fill is still 0 when the drain is asked for, so there is nothing to drain. The
        // running fill must nevertheless be stopped, or the button would go on filling while
        // disconnected.
        LogoPowerButton button(TunnelState::disconnected);
        button.setState(TunnelState::connecting);
        QVERIFY(isRunning(progressAnimation(button)));
        button.setState(TunnelState::disconnected);
        QVERIFY(!isRunning(progressAnimation(button)));
        QCOMPARE(button.progress(), 0.0);
    }

    void theSameStateRestartsNothing() {
        LogoPowerButton button(TunnelState::connecting);
        QVariantAnimation* animation = progressAnimation(button);
        // Moves off the start, so that a restart would show up as a current time of 0.
        animation->setCurrentTime(1000);
        button.setState(TunnelState::connecting);
        QCOMPARE(animation->currentTime(), 1000);
    }

    void aFinishedRunUpCreepsOnWhileConnecting() {
        LogoPowerButton button(TunnelState::connecting);
        QVariantAnimation* animation = progressAnimation(button);
        // The end of the run-up triggers the next step on the same animation object, which is why
        // it is running again right after being run to its end. The creep covers the remaining 0.1
        // in 28 seconds at constant speed and stops short of full, which is left to the connected
        // state.
        runToEnd(animation);
        QCOMPARE(button.progress(), 0.85);
        QVERIFY(isRunning(animation));
        QCOMPARE(animation->startValue().toReal(), 0.85);
        QCOMPARE(animation->endValue().toReal(), 0.95);
        QCOMPARE(animation->duration(), 28000);
        QVERIFY(followsCurve(animation, &linear));
        // The creep is the last step.
        runToEnd(animation);
        QCOMPARE(button.progress(), 0.95);
        QVERIFY(!isRunning(animation));
    }

    void aRunUpAlreadyAtItsTargetCreepsAtOnce() {
        LogoPowerButton button(TunnelState::disconnected);
        // The fill already equals the run-up's target. A run-up from 0.85 to 0.85 would show
        // nothing for its minimum time, so the creep has to start directly.
        holdProgressAt(button, 0.85);
        button.setState(TunnelState::connecting);
        QVariantAnimation* animation = progressAnimation(button);
        QVERIFY(isRunning(animation));
        QCOMPARE(animation->endValue().toReal(), 0.95);
        QCOMPARE(animation->duration(), 28000);
    }

    void aFinishFromFullBloomsAtOnce() {
        // Back to connected before the error's drain has drawn a frame: the fill is still full.
        LogoPowerButton button(TunnelState::connected);
        button.setState(TunnelState::error);
        // With no share left to fill there is no finishing run whose end could start the bloom, so
        // setState has to start it itself. The error's drain on the progress animation must be
        // stopped as well.
        button.setState(TunnelState::connected);
        QCOMPARE(button.progress(), 1.0);
        QVERIFY(!isRunning(progressAnimation(button)));
        QVERIFY(isRunning(bloomAnimation(button)));
    }

    void anInterruptedRunUpDoesNotCreep() {
        LogoPowerButton button(TunnelState::connecting);
        QVariantAnimation* animation = progressAnimation(button);
        animation->setCurrentTime(4000);
        // Run-up and drain share one animation object and so one finished() signal. The drain's
        // end must not be taken for the end of the run-up, or the fill would creep up in the error
        // state.
        button.setState(TunnelState::error);
        runToEnd(animation);
        QCOMPARE(button.progress(), 0.0);
        QVERIFY(!isRunning(animation));
    }

    void aFinishedFillBloomsOnce() {
        LogoPowerButton button(TunnelState::connecting);
        // Stops the run-up at a known point, so that the change to connected starts the finishing
        // run from 0.6.
        holdProgressAt(button, 0.6);
        button.setState(TunnelState::connected);
        QVariantAnimation* fill = progressAnimation(button);
        QCOMPARE(fill->duration(), 1400);
        QCOMPARE(fill->endValue().toReal(), 1.0);
        QVERIFY(followsCurve(fill, &easing::easeOutCubic));
        QVERIFY(!isRunning(bloomAnimation(button)));

        runToEnd(fill);
        QVariantAnimation* bloom = bloomAnimation(button);
        QVERIFY(isRunning(bloom));
        // The length is that of the last ring's bloom: 820 ms of delay, 340 of rise and 1800 of
        // fade make 2960. The animation value is linear time from 0 to 1; the shape of the light
        // comes from the painter's envelope.
        QCOMPARE(bloom->duration(), 2960);
        QCOMPARE(bloom->startValue().toReal(), 0.0);
        QCOMPARE(bloom->endValue().toReal(), 1.0);
        QVERIFY(followsCurve(bloom, &linear));
        // 740 of 2960 ms is exactly a quarter.
        bloom->setCurrentTime(740);
        QCOMPARE(button.bloom(), 0.25);
        runToEnd(bloom);
        // The value rests at 1 when the bloom is over. That shows no light, since the envelope has
        // reached 0 for the outermost ring too.
        QCOMPARE(button.bloom(), 1.0);
        QVERIFY(!isRunning(bloom));
        QVERIFY(!isRunning(fill));
    }

    void anInterruptedFinishDoesNotBloom() {
        LogoPowerButton button(TunnelState::connecting);
        holdProgressAt(button, 0.6);
        button.setState(TunnelState::connected);
        // Half of the 1400 ms finishing run, so it is interrupted before its end could start the
        // bloom.
        progressAnimation(button)->setCurrentTime(700);
        button.setState(TunnelState::disconnecting);
        // This runs the drain to its end, not the fill. Its finished() signal must not set off the
        // bloom that the interrupted run would have started.
        runToEnd(progressAnimation(button));
        QVERIFY(!isRunning(bloomAnimation(button)));
        QCOMPARE(button.bloom(), 0.0);
    }

    void leavingConnectedStopsTheBloom_data() {
        QTest::addColumn<TunnelState>("next");
        QTest::addRow("disconnecting") << TunnelState::disconnecting;
        QTest::addRow("disconnected") << TunnelState::disconnected;
        QTest::addRow("connecting") << TunnelState::connecting;
        QTest::addRow("error") << TunnelState::error;
    }
    void leavingConnectedStopsTheBloom() {
        QFETCH(TunnelState, next);
        LogoPowerButton button(TunnelState::connecting);
        button.setState(TunnelState::connected);
        // Completing the fill is what starts the bloom, so this has to come before the bloom is
        // moved.
        runToEnd(progressAnimation(button));
        bloomAnimation(button)->setCurrentTime(1000);
        QVERIFY(button.bloom() > 0);
        button.setState(next);
        QVERIFY(!isRunning(bloomAnimation(button)));
        // Stopping an animation leaves its last value in place, so the bloom has to be put back to
        // 0 as a separate step.
        QCOMPARE(button.bloom(), 0.0);
    }

    void aViewDestroyedMidAnimationRunsNothingMore() {
        auto button = std::make_unique<LogoPowerButton>(TunnelState::connecting);
        QVariantAnimation* fill = progressAnimation(*button);
        // One millisecond before the end, the next tick would finish the run and fire its
        // follow-up. The button is put in that position twice, first in the run-up and then in the
        // finishing run, and is destroyed there.
        fill->setCurrentTime(fill->duration() - 1);
        button->setState(TunnelState::connected);
        fill->setCurrentTime(fill->duration() - 1);
        button.reset();
        // Animation ticks come from the event loop; none may reach the destroyed view.
        QTest::qWait(50);
    }

    // --- The bloom's envelope ---------------------------------------------------------------

    void bloomEnvelope_data() {
        QTest::addColumn<qreal>("bloomMs");
        QTest::addColumn<qreal>("delayMs");
        QTest::addColumn<qreal>("expected");
        QTest::addRow("not started") << 0.0 << 0.0 << 0.0;
        QTest::addRow("before its delay") << 100.0 << 120.0 << 0.0;
        QTest::addRow("at its delay") << 120.0 << 120.0 << 0.0;
        // The delay is subtracted first, then the rise is linear over 340 ms: (290 - 120) / 340 =
        // 0.5.
        QTest::addRow("rising, half") << 290.0 << 120.0 << 0.5;
        QTest::addRow("rising, 1 ms before the top") << 339.0 << 0.0 << 339.0 / 340;
        QTest::addRow("at the top") << 340.0 << 0.0 << 1.0;
        // After the top, the remaining part of an 1800 ms fade is raised to the power 1.7. At 1240
        // ms, 900 have passed and half remains, which gives about 0.31.
        QTest::addRow("half faded") << 1240.0 << 0.0 << std::pow(0.5, 1.7);
        QTest::addRow("1 ms before the end") << 2139.0 << 0.0 << std::pow(1.0 / 1800, 1.7);
        QTest::addRow("faded out") << 2140.0 << 0.0 << 0.0;
        // With its delay of 820 ms, the outer ring is at 2959 - 820 = 2139 ms of its own time, the
        // same point as in the undelayed row above.
        QTest::addRow("outer ring, 1 ms before the bloom's end")
            << 2959.0 << 820.0 << std::pow(1.0 / 1800, 1.7);
        QTest::addRow("outer ring, at the bloom's end") << 2960.0 << 820.0 << 0.0;
    }
    void bloomEnvelope() {
        QFETCH(qreal, bloomMs);
        QFETCH(qreal, delayMs);
        QFETCH(qreal, expected);
        QVERIFY2(std::abs(MarkPainter::bloomEnvelope(bloomMs, delayMs) - expected) < 1e-12,
                 qPrintable(QString::number(MarkPainter::bloomEnvelope(bloomMs, delayMs))));
    }

    // --- The painter ------------------------------------------------------------------------

    void restingTracksAreMutedAndNothingElseShows_data() {
        QTest::addColumn<bool>("dark");
        QTest::addRow("dark") << true;
        QTest::addRow("light") << false;
    }
    void restingTracksAreMutedAndNothingElseShows() {
        QFETCH(bool, dark);
        MarkPainter::Frame frame = frameAt(0);
        frame.track = MarkPainter::trackColor(dark);
        // Pins the two track colours themselves; the pixel checks below would also pass with a
        // wrong colour, because they compare with the same frame.
        QCOMPARE(frame.track, QColor::fromRgba(dark ? 0xFF2C2C42 : 0xFFD9D9E2));
        const Canvas canvas(frame);
        // The three angles are chosen to fall inside the arcs: the gaps lie around 270 for the
        // outer ring, 0 for the middle one and 90 for the inner one. The checks that follow use
        // just these gap angles.
        QVERIFY(near(canvas.at(90, kOuter), frame.track));
        QVERIFY(near(canvas.at(180, kMiddle), frame.track));
        QVERIFY(near(canvas.at(270, kInner), frame.track));
        // The gaps, the rings' edges (30 units wide) and the centre stay empty.
        QVERIFY(near(canvas.at(270, kOuter), kBackground));
        QVERIFY(near(canvas.at(0, kMiddle), kBackground));
        QVERIFY(near(canvas.at(90, kInner), kBackground));
        // Half a ring's width is 15 units, so 17 is just past the edge, with 2 units to spare for
        // antialiasing.
        QVERIFY(near(canvas.at(90, kOuter + 17), kBackground));
        QVERIFY(near(canvas.at(90, kOuter - 17), kBackground));
        QVERIFY(near(canvas.at(0, 0), kBackground));
    }

    void theErrorStateShowsErrorTracksAndAFaintDotWhateverTheFill_data() {
        QTest::addColumn<qreal>("progress");
        QTest::addRow("empty") << 0.0;
        QTest::addRow("full") << 1.0;
    }
    void theErrorStateShowsErrorTracksAndAFaintDotWhateverTheFill() {
        QFETCH(qreal, progress);
        // The error flag overrides the fill: even at progress 1 no ring may show the accent.
        const Canvas canvas(frameAt(progress, 0, true));
        if (progress == 0) {
            // Nothing else under them: exact blends on the ground.
            const QColor track = over(kBackground, kError, 0.45);
            QVERIFY2(near(canvas.at(90, kOuter), track),
                     qPrintable(describe(canvas.at(90, kOuter))));
            QVERIFY(near(canvas.at(180, kMiddle), track));
            QVERIFY(near(canvas.at(270, kInner), track));
            const QColor dot = over(kBackground, kError, 0.6);
            QVERIFY(near(canvas.at(0, 0), dot));
            // The dot's radius is 27 units, so 25 is inside it and 29 outside. The angle of 45
            // degrees is merely a direction; no ring comes this close to the centre.
            QVERIFY(near(canvas.at(45, 25), dot));
            QVERIFY(near(canvas.at(45, 29), kBackground));
        } else {
            // The halo turns red and lies under everything, but no ring is filled.
            for (const auto& [degrees, radius] :
                 {std::pair{90.0, kOuter}, {180.0, kMiddle}, {270.0, kInner}}) {
                // With the halo underneath, the exact colour is hard to state, so the check asks
                // for clearly more red than green. A ring in the accent colour would fail it, as
                // its green is far above its red.
                const QColor pixel = QColor::fromRgba(canvas.at(degrees, radius));
                QVERIFY2(pixel.red() > pixel.green() + 40, qPrintable(pixel.name()));
            }
            // The dot keeps its faint red and its radius of 27 units.
            const QColor dot = QColor::fromRgba(canvas.at(45, 25));
            const QColor beside = QColor::fromRgba(canvas.at(45, 29));
            QVERIFY2(dot.red() > dot.green() + 40, qPrintable(dot.name()));
            QVERIFY(dot.red() > beside.red() + 40);
        }
    }

    void connectedLightsTheDotAndFillsEveryRing() {
        const Canvas canvas(frameAt(1));
        QVERIFY2(near(canvas.at(0, 0), kAccent), qPrintable(describe(canvas.at(0, 0))));
        // The dot is 27 units across at its full size.
        QVERIFY(near(canvas.at(45, 25), kAccent));
        // The two samples at 25 and 30 are distances from the centre and bracket the dot's radius
        // of 27. The wide tolerance makes sure that the glow around the dot is not mistaken for
        // the dot.
        QVERIFY(!near(canvas.at(45, 30), kAccent, 20));
        QVERIFY(near(canvas.at(90, kOuter), kAccent));
        QVERIFY(near(canvas.at(180, kMiddle), kAccent));
        QVERIFY(near(canvas.at(270, kInner), kAccent));
        // The halo and the glow light the gaps a little.
        QVERIFY(!near(canvas.at(270, kOuter), kBackground, 2));
    }

    void theDotGrowsInOverTheLastTenth_data() {
        // The dot's growth runs from 0 at progress 0.9 to 1 at full. At 0.95 it is halfway, so it
        // is painted at opacity 0.5 and with a reduced radius.
        QTest::addColumn<qreal>("progress");
        QTest::addColumn<bool>("lit");
        QTest::addRow("at 0.9: not yet") << 0.9 << false;
        QTest::addRow("at 0.95: half") << 0.95 << true;
    }
    void theDotGrowsInOverTheLastTenth() {
        QFETCH(qreal, progress);
        QFETCH(bool, lit);
        const Canvas canvas(frameAt(progress));
        const QRgb centre = canvas.at(0, 0);
        if (!lit) {
            // The centre is not compared with the bare ground, because light from the filled rings
            // may reach it; it just has to be far from the accent.
            QVERIFY(!near(centre, kAccent, 60));
            return;
        }
        // Opacity 0.5 over the dot's own glow: brighter than the ground, short of the accent.
        QVERIFY(qGreen(centre) > kBackground.green() + 60);
        QVERIFY(!near(centre, kAccent, 10));
        // Radius (0.34 × 0.5 + 0.66) × 27 = 22.4 units.
        QVERIFY(qGreen(canvas.at(45, 21)) > qGreen(canvas.at(45, 24)) + 30);
    }

    void theFillRunsClockwiseFromTheOuterRingInwardsWhileTheRingsSpin() {
        // At 0.25 the outer ring is three quarters full and has turned 3 × 360° × e(0.25) =
        // 67.5° clockwise: its fill runs from 17.5° to 227.5°.
        const Canvas quarter(frameAt(0.25));
        // Each ring takes a third of the progress, outer ring first, so 0.25 fills it to 0.75. Its
        // arc spans 280 degrees, 0.75 of which is 210. From its start at -50, the turn of 67.5
        // leads to 17.5, and 210 further on is 227.5.
        QVERIFY(near(quarter.at(30, kOuter), kAccent));
        QVERIFY(near(quarter.at(200, kOuter), kAccent));
        // Past the fill's end the track goes on to 297.5°.
        QVERIFY(near(quarter.at(260, kOuter), MarkPainter::trackColor(true)));
        // The other rings are still empty.
        QVERIFY(!near(quarter.at(180, kMiddle), kAccent, 60));

        // At 0.5 the middle ring has turned two whole turns back to rest and is half full: from
        // 40° to 180°.
        const Canvas half(frameAt(0.5));
        // The middle ring fills between one third and two thirds, so at 0.5 it is half full: 140
        // of its 280 degrees, from 40 to 180. The sample at 100 is in the filled part, the one at
        // 260 is on the bare track.
        QVERIFY(near(half.at(100, kMiddle), kAccent));
        QVERIFY(!near(half.at(260, kMiddle), kAccent, 60));
        QVERIFY(!near(half.at(270, kInner), kAccent, 60));
    }

    void theBloomWhitensAndWidensEachRingInTurn() {
        // 620 ms in, the inner ring (delay 280 ms) is at the top of its bloom: the bloom colour,
        // 39 units wide; the outer ring's (delay 820 ms) has not begun.
        const Canvas canvas(frameAt(1, 620));
        // The inner ring's delay of 280 ms plus the rise of 340 ms gives 620, the moment at which
        // its envelope is exactly 1.
        QVERIFY2(near(canvas.at(270, kInner), MarkPainter::kBloomColor),
                 qPrintable(describe(canvas.at(270, kInner))));
        // A widened ring reaches 19.5 units to each side of its radius. At its normal width it
        // would end at 15, so a sample at 18 shows the widening.
        QVERIFY(near(canvas.at(270, kInner + 18), MarkPainter::kBloomColor));
        QVERIFY(near(canvas.at(90, kOuter), kAccent));
        // The middle ring (delay 540 ms) is 80 ms into its rise: mixed a quarter of the way.
        const QColor middle = QColor::fromRgba(canvas.at(180, kMiddle));
        // 80 / 340 is about 0.24. The accent has no red at all, so the red channel shows how much
        // of the bloom colour has been mixed in.
        QVERIFY(middle.red() > 40 && middle.red() < 80);
    }

    void aPixelRatioOfTwoDrawsTheSameMark() {
        const Canvas one(frameAt(1));
        // Both canvases are sampled at the same logical points, since at() applies the ratio. The
        // points cover the dot, two filled rings and the outer ring's gap, where just the light
        // shows.
        const Canvas two(frameAt(1), 2);
        for (const auto& [degrees, radius] :
             {std::pair{0.0, 0.0}, {90.0, kOuter}, {180.0, kMiddle}, {270.0, kOuter}}) {
            QVERIFY(near(one.at(degrees, radius), QColor::fromRgba(two.at(degrees, radius)), 3));
        }
    }

    // --- The button ---------------------------------------------------------------------------

    void theButtonIsAFocusableButtonWithTheLabelAndState_data() {
        // The same expectations hold for both looks, so that switching the brand changes neither
        // keyboard, mouse nor accessibility behaviour.
        QTest::addColumn<bool>("partner");
        QTest::addRow("logo") << false;
        QTest::addRow("partner") << true;
    }
    void theButtonIsAFocusableButtonWithTheLabelAndState() {
        QFETCH(bool, partner);
        QWidget window;
        // Fixes the language, as the accessible name and description are compared with English
        // words.
        LocalizationScope scope({QStringLiteral("en")});
        scope.install(&window);
        int presses = 0;
        auto* power = new PowerButton(
            TunnelState::connecting, [&] { ++presses; }, partner, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QAbstractButton* button = power->button();
        QCOMPARE(button->objectName(), partner ? QStringLiteral("partner-power-button")
                                               : QStringLiteral("logo-power-button"));
        QCOMPARE(button->focusPolicy(), Qt::StrongFocus);
        // The hand shows over what a press hits, not over the room kept for the light.
        hover(button, QEvent::HoverEnter, button->rect().center());
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        // This point belongs to the widget but lies in the margin kept for the light, so the
        // cursor has to change during a move inside the widget and not just on entering it.
        hover(button, QEvent::HoverMove, QPoint(2, 2));
        QCOMPARE(button->cursor().shape(), Qt::ArrowCursor);

        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Button);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Power"));
        QCOMPARE(accessible->text(QAccessible::Description), QStringLiteral("Connecting..."));
        // The same accessible interface is asked again, so the description must follow the state
        // instead of being fixed when the button is made.
        power->setState(TunnelState::error);
        QCOMPARE(accessible->text(QAccessible::Description), QStringLiteral("Error"));

        // Key events are tested on a focused button. Space, Return and the keypad's Enter each
        // have to count as one press, which makes three.
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
        QTest::keyClick(button, Qt::Key_Return);
        QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(presses, 3);

        // The room kept for the light is not part of the button.
        const int margin = power->glowMargin();
        QVERIFY(margin > 0);
        // Half the margin in from the corner is inside the widget but outside the area that
        // answers, so the count has to stay at 3.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(margin / 2, margin / 2));
        QCOMPARE(presses, 3);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        QCOMPARE(presses, 4);
    }

    void aKeyboardFocusShowsARingAndHoverALayer() {
        QWidget window;
        ThemeScope theme(&window, tavrikDarkTheme());
        auto* button = new LogoPowerButton(TunnelState::disconnected, 180, &window);
        window.show();
        // A widget gets keyboard focus only in an active window, so exposure alone is not enough
        // for this test.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The mark is 180 wide, so its circle ends 90 from the centre, and 91.5 falls on the focus
        // ring. One unit is 180 / 900 = 0.2 pixels: the dot ends at 5.4 and the inner ring begins
        // at 23.4, which leaves 15 on empty ground.
        const QPointF centre = QRectF(button->faceRect()).center();
        // Just outside the mark's circle, and between the inner ring and the dot.
        const QPoint ringPoint = (centre + QPointF(0, 91.5)).toPoint();
        const QPoint inside = (centre + QPointF(0, 15)).toPoint();
        // Wherever the pointer happens to be, it is not over the button.
        hover(button, QEvent::HoverLeave, QPoint(-1, -1));
        // The baseline without hover and focus, against which the later pictures are compared at
        // the same two points.
        const QImage before = snapshot(button);
        QVERIFY(near(before.pixel(inside), kBackground));

        // Activating the window may already have handed the button its focus, which rings
        // nothing; a focus arriving by Tab must.
        button->clearFocus();
        button->setFocus(Qt::TabFocusReason);
        QVERIFY(button->hasFocus());
        const QImage focused = snapshot(button);
        // The ring is thin and antialiased, hence the wide tolerance. The unchanged inner pixel on
        // the next line shows that focus alone does not bring up the hover layer.
        QVERIFY(near(focused.pixel(ringPoint), theme.theme().focusRing, 40));
        QCOMPARE(focused.pixel(inside), before.pixel(inside));

        // The room kept for the light answers no press, so it shows no hover either.
        hover(button, QEvent::HoverEnter, QPoint(2, 2));
        QCOMPARE(snapshot(button).pixel(inside), before.pixel(inside));
        hover(button, QEvent::HoverMove, inside);
        // The hover layer lightens the dark ground, and one channel is enough to see that without
        // fixing the layer's exact colour.
        QVERIFY(qGreen(snapshot(button).pixel(inside)) > qGreen(before.pixel(inside)));
    }

    void aStateChangeWithNothingToAnimateStillRepaints() {
        QWidget window;
        auto* button = new LogoPowerButton(TunnelState::disconnected, 180, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        PaintCounter paints(button);
        // Delivers paints still pending from showing the window, so that they are not taken for
        // the repaint under test.
        QCoreApplication::processEvents();
        const int before = paints.count;
        button->setState(TunnelState::error);
        // The fill is 0 in both states, so no animation tick will ask for a repaint. setState has
        // to do so itself, or the error colours would not appear.
        QVERIFY(!isRunning(progressAnimation(*button)));
        QTRY_VERIFY_WITH_TIMEOUT(paints.count > before, 500);
    }

    void theMarkIsNotMirroredRightToLeft() {
        QWidget window;
        // Connected from the start is a still picture, without fill or bloom running, so two grabs
        // can be compared exactly. The middle ring's gap is on the right, so mirroring would
        // change the image.
        auto* button = new LogoPowerButton(TunnelState::connected, 180, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage leftToRight = button->grab().toImage();
        button->setLayoutDirection(Qt::RightToLeft);
        QCOMPARE(button->grab().toImage(), leftToRight);
    }

    void aBrandChangeSwapsTheButtonAndKeepsTheState() {
        QWidget window;
        // The press callback is left empty, as nothing here presses the button.
        auto* power = new PowerButton(TunnelState::connected, {}, false, &window);
        auto* logo = qobject_cast<LogoPowerButton*>(power->button());
        QVERIFY(logo);
        // The swap replaces the button object, so pointers fetched earlier must not be used
        // afterwards; the test asks for button() again after both swaps.
        power->setPartner(true);
        auto* ring = qobject_cast<PartnerPowerButton*>(power->button());
        QVERIFY(ring);
        QCOMPARE(ring->state(), TunnelState::connected);
        // After a swap, state changes must reach the new button, and the swap back must carry over
        // this newer state, not the one the window started with.
        power->setState(TunnelState::disconnecting);
        QCOMPARE(ring->state(), TunnelState::disconnecting);
        power->setPartner(false);
        logo = qobject_cast<LogoPowerButton*>(power->button());
        QVERIFY(logo);
        QCOMPARE(logo->state(), TunnelState::disconnecting);
        // No event loop has run since the swaps, so the old buttons must already be out of the
        // widget tree and not just queued for deletion.
        QCOMPARE(window.findChildren<QAbstractButton*>().size(), 1);
    }

    void thePartnerRingShowsTheState_data() {
        QTest::addColumn<TunnelState>("state");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<bool>("spinning");
        QTest::addColumn<bool>("glow");
        // Expected colours come from the same dark theme that the test installs, so the rows stay
        // right if the palette changes.
        const TavrikTheme theme = tavrikDarkTheme();
        QTest::addRow("disconnected")
            << TunnelState::disconnected << theme.colors.onSurfaceVariant << false << false;
        QTest::addRow("connecting")
            << TunnelState::connecting << status_colors::amber << true << false;
        QTest::addRow("connected")
            << TunnelState::connected << status_colors::green << false << true;
        QTest::addRow("disconnecting")
            << TunnelState::disconnecting << status_colors::amber << true << false;
        QTest::addRow("error") << TunnelState::error << theme.colors.error << false << false;
    }
    void thePartnerRingShowsTheState() {
        QFETCH(TunnelState, state);
        QFETCH(QColor, color);
        QFETCH(bool, spinning);
        QFETCH(bool, glow);
        QWidget window;
        ThemeScope theme(&window, tavrikDarkTheme());
        auto* button = new PartnerPowerButton(TunnelState::disconnected, &window);
        button->setState(state);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Spinning belongs to the two transitional states. The window has to be exposed first,
        // since visibility plays a part: hiding the button at the end of the test must stop the
        // spin.
        QCOMPARE(button->isSpinning(), spinning);
        QCOMPARE(tunnel_state_style::stateColor(state, theme.theme()), color);

        const QImage image = snapshot(button);
        // The circle's radius is 132 / 2 = 66 and the border takes up 63 to 66, so 64.5 is its
        // middle. The sample at 80 lies 14 beyond the circle, where just the glow of the connected
        // state may add light.
        const QPointF centre = QRectF(button->faceRect()).center();
        // The 3-wide border, inside the 132 circle.
        const QRgb border = image.pixel((centre + QPointF(0, 64.5)).toPoint());
        QVERIFY2(near(border, color, 8), qPrintable(describe(border)));
        const QRgb outside = image.pixel((centre + QPointF(0, 80)).toPoint());
        if (glow) {
            QVERIFY2(qGreen(outside) > kBackground.green() + 10, qPrintable(describe(outside)));
        } else {
            QVERIFY(near(outside, kBackground));
        }
        button->hide();
        QVERIFY(!button->isSpinning());
    }

    // --- The state's words and colour ---------------------------------------------------------

    void eachStateHasItsWordsAndColour_data() {
        // Amber and green are the same in both themes, while the disconnected and error colours
        // come from the theme. That is why light and dark have separate columns.
        QTest::addColumn<TunnelState>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("light");
        QTest::addColumn<QColor>("dark");
        const TavrikTheme light = tavrikLightTheme();
        const TavrikTheme dark = tavrikDarkTheme();
        QTest::addRow("disconnected")
            << TunnelState::disconnected << u"Not connected"_s << light.colors.onSurfaceVariant
            << dark.colors.onSurfaceVariant;
        QTest::addRow("connecting") << TunnelState::connecting << u"Connecting..."_s
                                    << status_colors::amber << status_colors::amber;
        QTest::addRow("connected") << TunnelState::connected << u"Connected"_s
                                   << status_colors::green << status_colors::green;
        QTest::addRow("disconnecting") << TunnelState::disconnecting << u"Disconnecting..."_s
                                       << status_colors::amber << status_colors::amber;
        QTest::addRow("error") << TunnelState::error << u"Error"_s << light.colors.error
                               << dark.colors.error;
    }
    void eachStateHasItsWordsAndColour() {
        QFETCH(TunnelState, state);
        QFETCH(QString, text);
        QFETCH(QColor, light);
        QFETCH(QColor, dark);
        // Loads the English texts straight from the delegate, so no widget or localization scope
        // is needed.
        const auto en = AppLocalizations::delegate.load(QLocale(u"en"_s));
        QCOMPARE(tunnel_state_style::stateText(state, *en), text);
        QCOMPARE(tunnel_state_style::stateColor(state, tavrikLightTheme()), light);
        QCOMPARE(tunnel_state_style::stateColor(state, tavrikDarkTheme()), dark);
    }

    // --- The logo mark ------------------------------------------------------------------------

    void theLogoMarkPaintsTheLabyrinthOnItsSquare() {
        QWidget window;
        // The theme is built from a seed colour of its own, so the mark has to take its primary
        // colour from the scope around it.
        ThemeScope theme(&window, tavrikLightTheme(QColor::fromRgba(0xFF3366FF)));
        auto* mark = new LogoMark(102, &window);
        QCOMPARE(mark->sizeHint(), QSize(102, 102));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Running the same samples in both directions shows that the mark is not mirrored: the
        // middle ring's gap stays on the right.
        for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
            mark->setLayoutDirection(direction);
            // A transparent ground leaves the cut-off corners with alpha 0, which an opaque one
            // would hide.
            const QImage image = snapshot(mark, Qt::transparent);
            const QColor primary = theme.theme().colors.primary;
            // One unit is 102 / 1024; the outer ring runs clockwise from -50° to 229°.
            const auto at = [&](qreal degrees, qreal units) {
                const qreal a = degrees * std::numbers::pi / 180;
                // The ring radii are those of the power button, but the scale differs: 372 units
                // come to about 37 pixels here, 252 to 25 and 132 to 13.
                const qreal r = units * 102 / 1024;
                return image.pixel(int(51 + r * std::cos(a)), int(51 + r * std::sin(a)));
            };
            QVERIFY(near(at(0, 0), primary));
            // The rings are only a few pixels wide at this size, so antialiasing gets a little
            // more tolerance than the gaps and the centre.
            QVERIFY(near(at(90, 372), primary, 4));
            QVERIFY(near(at(-90, 372), LogoMark::kBackground));
            QVERIFY(near(at(180, 252), primary, 4));
            QVERIFY(near(at(0, 252), LogoMark::kBackground));
            QVERIFY(near(at(-90, 132), primary, 4));
            QVERIFY(near(at(90, 132), LogoMark::kBackground));
            // Rounded corners: 0.26 of the side.
            QCOMPARE(qAlpha(image.pixel(1, 1)), 0);
            // The corner radius is about 26.5 pixels, so x = 51 is on the straight part of the top
            // edge and the background is solid right up to it.
            QVERIFY(near(image.pixel(51, 1), LogoMark::kBackground));
        }
    }
};

// Widgets, focus and accessibility need a full application object, so unlike the records test this
// one does not use the guiless main.
QTEST_MAIN(PowerButtonTest)
#include "tst_power_button.moc"
