/*
 * Drives the toolkit's controls with clicks and keys, and checks both the state they report and
 * the pixels they paint. Most tests build a Stage, a themed window that owns the control: add()
 * places it, show() makes the window active where focus or layout matters, and render() gives an
 * image to compare with theme colours through COMPARE_COLOR. A colour can be sampled reliably only
 * when no animation is running, so tests set the state before showing, switch animation off, or
 * wait for it to end. EnterCounter and KeyRecorder act as parents that catch key presses a child
 * lets through. The script tests measure a control's text against the same text drawn unclipped,
 * using drawnFree() and inkRows().
 */
#include "support/ink_columns.h"
#include "theme/tavrik_theme.h"
#include "toolkit/app_fonts.h"
#include "toolkit/bottom_navigation_bar.h"
#include "toolkit/button_keys.h"
#include "toolkit/card.h"
#include "toolkit/card_of.h"
#include "toolkit/chip.h"
#include "toolkit/count_badge.h"
#include "toolkit/divider.h"
#include "toolkit/flow_layout.h"
#include "toolkit/list_row.h"
#include "toolkit/navigation_item.h"
#include "toolkit/navigation_rail.h"
#include "toolkit/roving_focus.h"
#include "toolkit/section_header.h"
#include "toolkit/segmented_button.h"
#include "toolkit/tabular_text.h"
#include "toolkit/text_field.h"
#include "toolkit/toggle_switch.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A window with a theme, holding the control under test at a fixed place.
struct Stage {
    // The direction is set on the window rather than on each control: children inherit it when
    // add() gives them this parent, so one argument mirrors the whole test.
    explicit Stage(const TavrikTheme& theme = tavrikLightTheme(),
                   Qt::LayoutDirection direction = Qt::LeftToRight)
        : window(std::make_unique<QWidget>()) {
        window->setLayoutDirection(direction);
        scope = new ThemeScope(window.get(), theme);
        window->resize(600, 400);
    }

    // The window becomes the parent and so the owner, which is why tests never delete what they
    // add. setParent() hides a widget, so show() has to follow it. Everything lands at (20, 20); a
    // test with a second control moves it away, or the two would overlap and take each other's
    // clicks.
    template <typename T> T* add(T* widget, QSize size) {
        widget->setParent(window.get());
        widget->setGeometry(QRect(QPoint(20, 20), size));
        widget->show();
        return widget;
    }

    // A widget reports hasFocus() only in an active window, so tests about focus or keys wait here
    // first. QVERIFY returns from this method alone: after a failure the calling test runs on,
    // already marked as failed.
    void show() {
        window->show();
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    // Read from the scope on each call, so expected colours follow a scope->setTheme() made in the
    // middle of a test.
    const TavrikTheme& theme() const { return scope->theme(); }

    // The widget drawn over the window's background, as the screen shows it.
    QImage render(QWidget* widget) const {
        // One image pixel stands for one widget unit, so a control's own geometry can be used
        // directly as pixel coordinates.
        QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
        // DrawChildren without DrawWindowBackground leaves the widget's own backdrop unpainted, so
        // this fill shows wherever the control draws nothing. That is what lets a test expect the
        // theme's background beside a ring or outside a rounded corner.
        image.fill(theme().background);
        widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    // Owns the controls through Qt's parent and child tree; they are deleted with it when the
    // Stage goes out of scope at the end of a test.
    std::unique_ptr<QWidget> window;
    ThemeScope* scope = nullptr;
};

// Counts the Enter presses that reach it, as a dialog or a form that confirms on Enter would.
class EnterCounter : public QWidget {
public:
    // Stays 0 as long as the child accepts its Enter presses, since Qt offers a key press to the
    // parent only when the child ignores it.
    int presses = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Counting does not consume the press: the base class still gets it and decides whether it
        // travels further up.
        if (ButtonKeys::isPlainEnter(event)) {
            ++presses;
        }
        QWidget::keyPressEvent(event);
    }
};

// `top` laid over `bottom` (both straight alpha), as the painter blends them.
QColor over(const QColor& top, const QColor& bottom) {
    // The bottom colour is taken as opaque and the result is opaque too. Black at alpha 0.38 over
    // white gives 0 * 0.38 + 1 * 0.62 = 0.62 in each channel, about 158 of 255.
    const qreal a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a),
                            top.greenF() * a + bottom.greenF() * (1 - a),
                            top.blueF() * a + bottom.blueF() * (1 - a));
}

// Each channel has to be within the tolerance by itself, and alpha is not compared. With the
// default of 4, red 104 matches an expected 100 and red 105 does not. The slack takes up rounding
// in blending; callers widen it for antialiased text.
bool near(const QColor& actual, const QColor& expected, int tolerance = 4) {
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// toPoint() rounds to the nearest pixel instead of cutting off the fraction. A QPoint converts to
// the parameter by itself, so both kinds of point can be passed.
QColor pixel(const QImage& image, QPointF at) {
    return image.pixelColor(at.toPoint());
}

// A macro and not a function, so that a failing QVERIFY2 returns from the test itself. The
// arguments are pasted in more than once, so they must have no side effects.
#define COMPARE_COLOR(actual, expected)                                                            \
    QVERIFY2(near(actual, expected),                                                               \
             qPrintable(u"%1 is not %2"_s.arg((actual).name(QColor::HexArgb),                      \
                                              (expected).name(QColor::HexArgb))))

// The first and last rows of `band` in `image` that hold ink: pixels clearly lighter or darker
// than the band's bottom start corner.
std::pair<int, int> inkRows(const QImage& image, const QRect& band) {
    // This corner pixel has to be free of ink, because everything in the band is measured against
    // it. The band also has to lie inside the image.
    const QColor background = image.pixelColor(band.left(), band.bottom());
    // With no ink in the band these starting values come back unchanged: top is the image height
    // and bottom is -1. Callers detect that case by requiring bottom to be greater than top.
    int top = image.height();
    int bottom = -1;
    for (int y = band.top(); y <= band.bottom(); ++y) {
        for (int x = band.left(); x <= band.right(); ++x) {
            // Only lightness counts, so ink of another hue but the same lightness goes unseen. The
            // threshold of 40 leaves out the faintest antialiased edges, in the free drawing and
            // in the control's alike.
            if (std::abs(image.pixelColor(x, y).lightness() - background.lightness()) > 40) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return {top, bottom};
}

// `text` drawn in `font` centred in `box` of an image of `size`, free of any clip.
QImage drawnFree(QSize size, const QColor& background, const QFont& font, const QRect& box,
                 int flags, const QString& text) {
    // The image has to leave room around the box: TextDontClip lets glyphs run past the box, but
    // the image's own edge still cuts them.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    painter.setFont(font);
    // Black whatever the theme, because inkRows() looks at lightness. The background passed in
    // therefore has to be light, as it is in the light stages that use this.
    painter.setPen(Qt::black);
    painter.drawText(box, flags | Qt::TextDontClip, text);
    return image;
}

// A text filter for TextField: it keeps order and drops the rest, so "12a3-b4" becomes "1234" and
// text without digits becomes empty. isDigit() accepts decimal digits of every script, not just 0
// to 9.
QString digitsOnly(const QString& text) {
    QString digits;
    for (const QChar c : text) {
        if (c.isDigit()) {
            digits.append(c);
        }
    }
    return digits;
}

// Records the keys that reach it from its children.
class KeyRecorder : public QWidget {
public:
    QList<int> keys;

protected:
    // The base class is not called, so the event stays accepted and ends here. The list therefore
    // holds exactly the presses the children ignored, in order.
    void keyPressEvent(QKeyEvent* event) override { keys.append(event->key()); }
};

using Look = SegmentedButton::Look;

} // namespace

// Makes the enum usable as a test data column, which addColumn and QFETCH pass through QVariant.
// The macro specialises a Qt template and so has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Look)
Q_DECLARE_METATYPE(NavigationItem::Kind)

class ToolkitControlsTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest pairs a slot named x_data with the slot x and runs x once for each row. Values are
    // streamed in the order of the addColumn calls, and QFETCH looks a column up by name, so names
    // and types have to agree in both slots.
    void switchDrawsKnobAndTrackForItsState_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("rightToLeft");
        QTest::addRow("light off") << false << false << false;
        QTest::addRow("light on") << false << true << false;
        QTest::addRow("dark on, right to left") << true << true << true;
        QTest::addRow("dark off, right to left") << true << false << true;
    }
    void switchDrawsKnobAndTrackForItsState() {
        QFETCH(bool, dark);
        QFETCH(bool, checked);
        QFETCH(bool, rightToLeft);
        const Qt::LayoutDirection direction = rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
        Stage stage(dark ? tavrikDarkTheme() : tavrikLightTheme(), direction);
        auto* toggle = stage.add(new ToggleSwitch, ToggleSwitch::kSize);
        // The second argument turns the animation off, so the image taken right after shows the
        // knob at its final place without any waiting.
        toggle->setChecked(checked, false);
        const ColorScheme& c = stage.theme().colors;
        const QImage image = stage.render(toggle);

        // Progress 1 is the on position and 0 the off position; the direction decides which side
        // that is. For "dark on, right to left" checked and rightToLeft are both true, so the knob
        // is expected in the left half.
        const QPointF knob = ToggleSwitch::knobCenter(checked ? 1 : 0, direction);
        // The knob of an on switch sits at the end edge: the right, or the left in right to left.
        QCOMPARE(knob.x() > ToggleSwitch::kSize.width() / 2.0, checked != rightToLeft);
        COMPARE_COLOR(pixel(image, knob), checked ? c.primary : c.onSurfaceVariant);
        // The end the knob has left is where the bare track can be seen. On, the track is the
        // translucent primary colour, so the expected value has to be blended with the window's
        // background first; off, it is an opaque colour.
        const QPointF otherEnd = ToggleSwitch::knobCenter(checked ? 0 : 1, direction);
        const QColor track =
            checked ? over(TavrikTheme::withOpacity(c.primary, 0.3), stage.theme().background)
                    : c.outlineVariant;
        COMPARE_COLOR(pixel(image, otherEnd), track);
    }

    // Enter held down: the press and its repeats click the focused button once, and none of them
    // goes on to what holds it (a dialog that confirms on Enter).
    void holdingEnterClicksOnce_data() {
        QTest::addColumn<bool>("painted");
        QTest::addColumn<int>("key");
        QTest::addRow("painted button, Return") << true << int(Qt::Key_Return);
        QTest::addRow("painted button, keypad Enter") << true << int(Qt::Key_Enter);
        QTest::addRow("push button, Return") << false << int(Qt::Key_Return);
    }
    void holdingEnterClicksOnce() {
        QFETCH(bool, painted);
        QFETCH(int, key);
        // Called before any button receives a key, so that the plain QPushButton row is tested
        // with the Enter handling in place as well.
        ButtonKeys::install();
        Stage stage;
        auto* holder = stage.add(new EnterCounter, QSize(200, 100));
        // The cast gives both branches of the conditional one type; the two button classes would
        // not convert to each other.
        QAbstractButton* button = painted ? static_cast<QAbstractButton*>(new ToggleSwitch(holder))
                                          : new QPushButton(u"Send"_s, holder);
        button->setGeometry(QRect(QPoint(10, 10), ToggleSwitch::kSize));
        stage.show();
        button->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(button->hasFocus());
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        // Key_Enter is the key on the keypad and arrives with the keypad modifier, while
        // Key_Return arrives with none. Sending the matching modifier tests the event as a
        // keyboard would produce it.
        const Qt::KeyboardModifiers modifiers =
            key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
        // One real press followed by three auto-repeats. Had every event clicked, the count would
        // be 4; had the button ignored them, they would have passed to the holder and been counted
        // there.
        for (const bool repeat : {false, true, true, true}) {
            QKeyEvent press(QEvent::KeyPress, key, modifiers, u"\r"_s, repeat);
            QApplication::sendEvent(button, &press);
        }
        // The release is sent too, so a button that clicks on release as well as on press would be
        // caught by the count of 1.
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, u"\r"_s);
        QApplication::sendEvent(button, &release);
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(holder->presses, 0);
    }

    void switchTogglesByClickSpaceAndEnter() {
        Stage stage;
        auto* toggle = stage.add(new ToggleSwitch, ToggleSwitch::kSize);
        stage.show();
        QSignalSpy toggled(toggle, &QAbstractButton::toggled);

        // Three ways to toggle, one after another: the click turns the switch on, Space off and
        // Return on again. That makes three toggled signals and leaves the switch on for the
        // checks that follow.
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(toggle->isChecked());
        toggle->setFocus(Qt::TabFocusReason);
        QTest::keyClick(toggle, Qt::Key_Space);
        QVERIFY(!toggle->isChecked());
        QTest::keyClick(toggle, Qt::Key_Return);
        QVERIFY(toggle->isChecked());
        QCOMPARE(toggled.size(), 3);
        // The knob travels to where the state says.
        QTRY_COMPARE_WITH_TIMEOUT(toggle->checkedProgress(), 1.0, 1000);

        // The switch is on here, so a click that got through while it is disabled would both turn
        // it off and raise the count to 4.
        toggle->setEnabled(false);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(toggle->isChecked());
        QCOMPARE(toggled.size(), 3);

        // Restored state jumps without travelling.
        toggle->setEnabled(true);
        // Compared at once and without a retry: the progress has to be 0 when setChecked()
        // returns, with no event loop run in between.
        toggle->setChecked(false, false);
        QCOMPARE(toggle->checkedProgress(), 0.0);
    }

    void focusRingShowsForKeyboardFocusOnly_data() {
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("ring");
        // The reason is stored as an int and cast back to Qt::FocusReason in the test.
        QTest::addRow("tab") << int(Qt::TabFocusReason) << true;
        QTest::addRow("mouse") << int(Qt::MouseFocusReason) << false;
        QTest::addRow("window activated") << int(Qt::ActiveWindowFocusReason) << false;
    }
    void focusRingShowsForKeyboardFocusOnly() {
        QFETCH(int, reason);
        QFETCH(bool, ring);
        Stage stage;
        auto* toggle = stage.add(new ToggleSwitch, ToggleSwitch::kSize);
        stage.show();
        // The window hands its first control the focus when it opens; start from none.
        toggle->clearFocus();
        // Giving focus to a widget that already has it sends no new focus event, and the reason
        // would be lost. That is why the focus is dropped first.
        toggle->setFocus(Qt::FocusReason(reason));
        QVERIFY(toggle->hasFocus());
        const QImage image = stage.render(toggle);
        // On the ring: 2.5 before the track's start edge, level with its centre.
        const QPoint onRing(int(ToggleSwitch::kTrack.left()) - 3,
                            int(ToggleSwitch::kTrack.center().y()));
        // The switch has focus in every row, so the ring depends on the reason alone. Without a
        // ring nothing is painted outside the track, and the window's background shows at that
        // point.
        const QColor expected = ring ? stage.theme().focusRing : stage.theme().background;
        COMPARE_COLOR(pixel(image, onRing), expected);
    }

    void segmentedButtonChoosesByClickAndArrows_data() {
        QTest::addColumn<bool>("rightToLeft");
        QTest::addRow("left to right") << false;
        QTest::addRow("right to left") << true;
    }
    void segmentedButtonChoosesByClickAndArrows() {
        QFETCH(bool, rightToLeft);
        Stage stage(tavrikLightTheme(), rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        auto* segments = stage.add(new SegmentedButton, QSize(360, SegmentedButton::kHeight));
        // Segments that bring no name of their own are named after the group and their index, such
        // as mode-1, so the group gets its name before they are made.
        segments->setObjectName(u"mode"_s);
        segments->setSegments({{u"One"_s, {}}, {u"Two"_s, {}}, {u"Three"_s, {}}});
        stage.show();
        QSignalSpy changed(segments, &SegmentedButton::currentIndexChanged);
        // Nothing has been chosen yet: a group starts on its first segment as soon as it has
        // segments.
        QCOMPARE(segments->currentIndex(), 0);
        QCOMPARE(segments->segment(1)->objectName(), u"mode-1"_s);

        QTest::mouseClick(segments->segment(1), Qt::LeftButton);
        QCOMPARE(segments->currentIndex(), 1);
        // Right moves toward the screen's right: the next segment, or the previous one in right
        // to left.
        QTest::keyClick(segments->segment(1), Qt::Key_Right);
        QCOMPARE(segments->currentIndex(), rightToLeft ? 0 : 2);
        QVERIFY(segments->segment(segments->currentIndex())->hasFocus());
        // Left undoes the previous step in both directions: 2 to 1 left to right, 0 to 1 right to
        // left. Either way the selection has changed three times, and the last signal carried
        // index 1.
        QTest::keyClick(segments->segment(segments->currentIndex()), Qt::Key_Left);
        QCOMPARE(segments->currentIndex(), 1);
        QCOMPARE(changed.size(), 3);
        QCOMPARE(changed.last().first().toInt(), 1);

        // The selected segment has the primary tint, the others the background; segment 0 lies
        // at the start edge.
        const auto* chosen = static_cast<PaintedButton*>(segments->segment(1));
        QTRY_COMPARE_WITH_TIMEOUT(chosen->checkedProgress(), 1.0, 1000);
        const QImage image = stage.render(segments);
        const ColorScheme& c = stage.theme().colors;
        const QRect selected = segments->segment(1)->geometry();
        const QRect first = segments->segment(0)->geometry();
        QCOMPARE(first.center().x() < selected.center().x(), !rightToLeft);
        // Segment geometry is in the group's coordinates, the same as those of the rendered image.
        // A point 6 px in and 6 px down is on the segment's fill.
        const QPoint inSelected(selected.left() + 6, 6);
        COMPARE_COLOR(pixel(image, inSelected),
                      over(TavrikTheme::withOpacity(c.primary, 0.12), stage.theme().background));
        COMPARE_COLOR(pixel(image, QPoint(first.center().x(), 6)), stage.theme().background);
    }

    // Every look: one Tab stop, the selected segment; the arrows move the selection and the focus
    // toward the screen's side, swapped in right to left; radio buttons in a group to assistive
    // technology.
    void segmentedLooksShareOneFocusModel_data() {
        QTest::addColumn<Look>("look");
        QTest::addColumn<bool>("rightToLeft");
        // Three looks in two directions give six rows, since keyboard, focus and accessibility are
        // expected to behave alike in each look.
        for (const auto& [name, look] :
             {std::pair{"outline", Look::outline}, std::pair{"pill", Look::pill},
              std::pair{"underline", Look::underline}}) {
            QTest::addRow("%s, left to right", name) << look << false;
            QTest::addRow("%s, right to left", name) << look << true;
        }
    }
    void segmentedLooksShareOneFocusModel() {
        QFETCH(Look, look);
        QFETCH(bool, rightToLeft);
        Stage stage(tavrikLightTheme(), rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        auto* segments = stage.add(new SegmentedButton(look), QSize(420, 48));
        segments->setObjectName(u"tabs"_s);
        // The second segment brings its own object name, which wins over the built one. The third
        // has none and falls back to the group's name and its index, tabs-2.
        segments->setSegments({{u"One"_s}, {u"Two"_s, {}, u"second"_s}, {u"Three"_s}});
        stage.show();
        QCOMPARE(segments->segment(1)->objectName(), u"second"_s);
        QCOMPARE(segments->segment(2)->objectName(), u"tabs-2"_s);
        QCOMPARE(segments->segment(0)->geometry().center().x() >
                     segments->segment(2)->geometry().center().x(),
                 rightToLeft);

        QTest::mouseClick(segments->segment(1), Qt::LeftButton);
        QCOMPARE(segments->currentIndex(), 1);
        // Collects the indexes that Tab can reach. Qt::StrongFocus contains the TabFocus bit and
        // Qt::ClickFocus does not, so a segment that can only be clicked is left out.
        const auto tabStops = [segments] {
            QList<int> stops;
            for (int index = 0; index < segments->count(); ++index) {
                if (segments->segment(index)->focusPolicy() & Qt::TabFocus) {
                    stops.append(index);
                }
            }
            return stops;
        };
        // The Tab stop has to follow the selection: after the click it is segment 1 alone, and
        // after the arrow key the newly chosen one alone.
        QCOMPARE(tabStops(), QList{1});
        segments->segment(1)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(segments->segment(1), Qt::Key_Right);
        // The index of the segment at the screen's right edge. With three segments and the middle
        // one chosen, a single Right key reaches it in either direction.
        const int right = rightToLeft ? 0 : 2;
        QCOMPARE(segments->currentIndex(), right);
        QVERIFY(segments->segment(right)->hasFocus());
        QCOMPARE(tabStops(), QList{right});
        // At the row's end the arrow stays.
        QTest::keyClick(segments->segment(right), Qt::Key_Right);
        QCOMPARE(segments->currentIndex(), right);
        QTest::keyClick(segments->segment(right), Qt::Key_Left);
        QCOMPARE(segments->currentIndex(), 1);

        // Segment 1 is the chosen one again after the Left key, so assistive technology has to see
        // it as a checked radio button.
        QAccessibleInterface* segment = QAccessible::queryAccessibleInterface(segments->segment(1));
        QCOMPARE(segment->role(), QAccessible::RadioButton);
        QVERIFY(segment->state().checked);
        QCOMPARE(segment->text(QAccessible::Name), u"Two"_s);
        QCOMPARE(QAccessible::queryAccessibleInterface(segments)->role(), QAccessible::Grouping);
    }

    // The pill: equal segments on a rounded track, the selected one under the highlight (white,
    // or its own dark colour), its label in the primary colour. The underline: a line in the
    // primary colour under the selected label only.
    void segmentedLooksDrawTheSelection_data() {
        QTest::addColumn<Look>("look");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("rightToLeft");
        QTest::addRow("pill, light") << Look::pill << false << false;
        QTest::addRow("pill, dark") << Look::pill << true << false;
        QTest::addRow("pill, right to left") << Look::pill << false << true;
        QTest::addRow("underline, light") << Look::underline << false << false;
        QTest::addRow("underline, dark, right to left") << Look::underline << true << true;
    }
    void segmentedLooksDrawTheSelection() {
        QFETCH(Look, look);
        QFETCH(bool, dark);
        QFETCH(bool, rightToLeft);
        Stage stage(dark ? tavrikDarkTheme() : tavrikLightTheme(),
                    rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        auto* segments = stage.add(new SegmentedButton(look), QSize(360, 48));
        segments->setSegments({{u"Sign in"_s}, {u"Sign up"_s}});
        // Chosen before the window is shown, and rendered without waiting afterwards, so the
        // selection has to be drawn at rest from the start. A change after showing would slide in
        // the pill look.
        segments->setCurrentIndex(1);
        stage.show();
        const QImage image = stage.render(segments);
        const TavrikTheme& theme = stage.theme();
        const QRect chosen = segments->segment(1)->geometry();
        const QRect other = segments->segment(0)->geometry();
        QCOMPARE(chosen.center().x() < other.center().x(), rightToLeft);
        // The selected label in the primary colour, the other in the muted one.
        const auto inkIn = [&image](const QRect& box) { return inkOf(image.copy(box)); };
        // The middle half of the segment, less 8 px at the top and bottom: of a 180 px segment, 45
        // px go on each side and 90 remain. This keeps the rounded ends and the underline out of
        // the ink sample, so the label alone decides its colour.
        const QRect chosenLabel = chosen.adjusted(chosen.width() / 4, 8, -chosen.width() / 4, -8);
        const QRect otherLabel = other.adjusted(other.width() / 4, 8, -other.width() / 4, -8);
        COMPARE_COLOR(inkIn(chosenLabel), theme.colors.primary);
        if (look == Look::pill) {
            QCOMPARE(segments->height(), SegmentedButton::kPillHeight);
            QCOMPARE(chosen.height(), SegmentedButton::kPillHeight - 8);
            // One pixel of difference is allowed, because a width that does not divide evenly
            // leaves one segment a pixel wider.
            QVERIFY(std::abs(chosen.width() - other.width()) <= 1);
            // The track is a thin tint of the text colour, slightly stronger in the dark theme, so
            // it has to be blended with the window's background before comparing.
            const QColor track =
                over(TavrikTheme::withOpacity(theme.colors.onSurface, dark ? 0.06 : 0.05),
                     theme.background);
            const QColor highlight = dark ? QColor::fromRgba(0xFF3A3A50) : QColor(Qt::white);
            // Beside the labels, inside the rounded ends.
            COMPARE_COLOR(pixel(image, QPoint(chosen.left() + 24, chosen.center().y())), highlight);
            COMPARE_COLOR(pixel(image, QPoint(other.left() + 24, other.center().y())), track);
            // The segments are 8 px lower than the track, so near the top edge, halfway between
            // the two, the track is visible whichever segment is chosen.
            COMPARE_COLOR(pixel(image, QPoint(segments->width() / 2, 2)), track);
        } else {
            QCOMPARE(chosen.height(), SegmentedButton::kUnderlineHeight);
            // A row inside the underline, just above the bottom edge of the segment.
            const int line = chosen.height() - 2;
            COMPARE_COLOR(pixel(image, QPoint(chosen.center().x(), line)), theme.colors.primary);
            COMPARE_COLOR(pixel(image, QPoint(other.center().x(), line)), theme.background);
            // The line is the label's width and 16 more, centred under it.
            const int labelWidth = QFontMetrics(theme.font(TextStyle::titleSmall, 600))
                                       .horizontalAdvance(u"Sign up"_s);
            // Half the line on each side of the centre. A label 50 px wide gives a line of 66 and
            // a half of 33; the samples then lie 30 px from the centre, on the line, and 36 px
            // from it, beyond its end. The measure holds only while the font used here is the one
            // the label is drawn in.
            const int halfLine = (labelWidth + 16) / 2;
            COMPARE_COLOR(pixel(image, QPoint(chosen.center().x() - halfLine + 3, line)),
                          theme.colors.primary);
            COMPARE_COLOR(pixel(image, QPoint(chosen.center().x() - halfLine - 3, line)),
                          theme.background);
            COMPARE_COLOR(inkIn(otherLabel), theme.colors.onSurfaceVariant);
        }
    }

    // The pill's highlight slides to a new choice over 180 ms rather than jumping.
    void pillHighlightSlidesToTheChoice() {
        Stage stage;
        auto* segments = stage.add(new SegmentedButton(Look::pill), QSize(360, 44));
        segments->setSegments({{u"Sign in"_s}, {u"Sign up"_s}});
        stage.show();
        // 24 px from the segment's left edge and halfway down the 44 px pill: past the rounded end
        // and beside the label, so the colour there is the highlight's or the track's.
        const QPoint first(segments->segment(0)->geometry().left() + 24, 22);
        const QPoint second(segments->segment(1)->geometry().left() + 24, 22);
        const QColor white(Qt::white);
        COMPARE_COLOR(pixel(stage.render(segments), first), white);
        segments->setCurrentIndex(1);
        // No events are processed between the choice and this image, so the animation has had no
        // chance to finish. A highlight that jumped would already be white here.
        QVERIFY(!near(pixel(stage.render(segments), second), white));
        // The control is rendered again on each try, and the retry loop processes the events that
        // move the animation forward.
        QTRY_VERIFY_WITH_TIMEOUT(near(pixel(stage.render(segments), second), white), 1000);
        // Once the highlight has arrived it has to be gone from the first segment, not drawn over
        // both.
        QVERIFY(!near(pixel(stage.render(segments), first), white));
    }

    // A segment too narrow for its label cuts it and offers it whole as the tooltip; one that
    // fits has none.
    void segmentCutShortShowsItsLabelAsTooltip() {
        Stage stage;
        // Too narrow for the long label on one line beside the short one, or on two lines.
        auto* segments = stage.add(new SegmentedButton, QSize(200, SegmentedButton::kHeight));
        segments->setSegments({{u"Everything through the tunnel"_s, {}}, {u"Direct"_s, {}}});
        stage.show();
        // Sends the tooltip request directly, so there is no hover delay to wait for. QToolTip is
        // shared by the whole application: the result is whatever tooltip is visible now, which is
        // why the order of the two calls below matters.
        const auto tooltipOf = [](QWidget* segment) {
            QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), segment->mapToGlobal(QPoint(4, 4)));
            QApplication::sendEvent(segment, &help);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        // The precondition of the test: were the segment as wide as it wants to be, its label
        // would not be cut and no tooltip would be due.
        QVERIFY(segments->segment(0)->width() < segments->segment(0)->sizeHint().width());
        // The one that fits first: a hidden tooltip fades out, still visible for a moment.
        QCOMPARE(tooltipOf(segments->segment(1)), QString());
        QCOMPARE(tooltipOf(segments->segment(0)), u"Everything through the tunnel"_s);
        // The shared tooltip would otherwise stay up when the next test begins.
        QToolTip::hideText();
    }

    // Segments share the width so that every label shows whole while it can: on one line in
    // equal shares, on one line in shares by need, or on two lines in equal shares.
    void segmentLabelsShowWholeWhileTheyCan_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<QStringList>("labels");
        // Whether the first two segments have to come out equally wide. False demands that they
        // differ, which shows that the width really was shared by need.
        QTest::addColumn<bool>("equal");
        const QStringList longAndShort{u"Everything through the tunnel"_s, u"Direct"_s};
        const QStringList three{u"Any"_s, u"Only these countries"_s, u"All but these countries"_s};
        QTest::addRow("equal shares hold both") << 600 << longAndShort << true;
        QTest::addRow("shares by need") << 300 << longAndShort << false;
        QTest::addRow("two lines in equal shares") << 330 << three << true;
    }
    void segmentLabelsShowWholeWhileTheyCan() {
        QFETCH(int, width);
        QFETCH(QStringList, labels);
        QFETCH(bool, equal);
        Stage stage;
        auto* segments = stage.add(new SegmentedButton, QSize(width, SegmentedButton::kHeight));
        QList<SegmentedButton::Segment> list;
        for (const QString& label : labels) {
            list.append({label, {}});
        }
        segments->setSegments(list);
        stage.show();
        // Lets pending layout and resize events run, so that labels and widths are read after the
        // segments have settled.
        QApplication::processEvents();
        for (int index = 0; index < segments->count(); ++index) {
            // shownLabel() has to match the full text; a shortened label would differ from it.
            QCOMPARE(segments->shownLabel(index), labels.at(index));
        }
        const int first = segments->segment(0)->width();
        // A difference of one pixel still counts as equal, since the width may not divide evenly.
        // Where shares go by need, the difference has to be greater than that.
        QCOMPARE(std::abs(segments->segment(1)->width() - first) <= 1, equal);
    }

    void textFieldFilterKeepsAllowedCharacters_data() {
        QTest::addColumn<QString>("paste");
        // 0 means no limit.
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QString>("expected");
        QTest::addRow("mixed paste") << u"12a3-b4"_s << 0 << u"1234"_s;
        QTest::addRow("nothing allowed") << u"abc"_s << 0 << QString();
        // The limit counts characters after filtering. The pasted text is 11 characters long, but
        // its six digits fit a limit of 6 exactly. The next row has a seventh digit, which is
        // dropped from the end.
        QTest::addRow("digits at the limit") << u"1x2x3x4x5x6"_s << 6 << u"123456"_s;
        QTest::addRow("one digit over the limit") << u"1x2x3x4x5x6x7"_s << 6 << u"123456"_s;
    }
    void textFieldFilterKeepsAllowedCharacters() {
        QFETCH(QString, paste);
        QFETCH(int, maxLength);
        QFETCH(QString, expected);
        Stage stage;
        auto* field = stage.add(new TextField(u"Code"_s), QSize(300, 80));
        field->setFilter(digitsOnly);
        field->setMaxLength(maxLength);
        stage.show();
        field->lineEdit()->setFocus();
        // Goes through the clipboard and Ctrl+V rather than setText(), so that the text arrives in
        // the editor the way a user's paste does.
        QApplication::clipboard()->setText(paste);
        QTest::keyClick(field->lineEdit(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(field->text(), expected);
        // Typing passes through the same filter.
        QTest::keyClicks(field->lineEdit(), u"x9"_s);
        // The "x" is filtered out and the "9" goes in if there is room: "1234" becomes "12349" and
        // an empty field becomes "9", while "123456" with a limit of 6 stays as it is.
        const QString typed =
            maxLength > 0 && expected.size() >= maxLength ? expected : expected + u"9"_s;
        QCOMPARE(field->text(), typed);
    }

    void textFieldUpperCaseFilterKeepsTheCursor() {
        Stage stage;
        auto* field = stage.add(new TextField(u"Account"_s), QSize(300, 80));
        // This filter changes characters but not their number, so the position of the cursor stays
        // meaningful after filtering.
        field->setFilter([](const QString& text) { return text.toUpper(); });
        stage.show();
        field->lineEdit()->setFocus();
        QTest::keyClicks(field->lineEdit(), u"k7m"_s);
        // From the end of "K7M" the cursor steps back to 2. The "x" goes in there and leaves the
        // cursor at 3, before the "M". A plain QLineEdit::setText() with the filtered text would
        // have moved it to the end, at 4.
        QTest::keyClick(field->lineEdit(), Qt::Key_Left);
        QTest::keyClicks(field->lineEdit(), u"x"_s);
        QCOMPARE(field->text(), u"K7XM"_s);
        QCOMPARE(field->lineEdit()->cursorPosition(), 3);
    }

    void textFieldLabelFloatsWhenFocusedOrFilled() {
        Stage stage;
        auto* field = stage.add(new TextField(u"E-mail"_s), QSize(300, 80));
        auto* other = stage.add(new TextField(u"Other"_s), QSize(300, 80));
        other->move(20, 200);
        stage.show();
        // Takes the focus away from the field, which as the first control may have received it
        // when the window opened. An empty field without focus is the one state in which the label
        // rests inside.
        other->setFocus();
        QVERIFY(!field->isLabelFloating());
        field->setFocus();
        // Focus given to the field has to land in its line edit, so that callers can treat the
        // field as a single control.
        QVERIFY(field->lineEdit()->hasFocus());
        QVERIFY(field->isLabelFloating());
        QTest::keyClicks(field->lineEdit(), u"a@b.c"_s);
        // The focus is gone but there is text, and the text alone has to keep the label up.
        // Clearing it afterwards, still without focus, brings the label down again.
        other->setFocus();
        QVERIFY(field->isLabelFloating());
        field->setText(QString());
        QVERIFY(!field->isLabelFloating());
        QCOMPARE(field->lineEdit()->accessibleName(), u"E-mail"_s);
    }

    // A field made inside a container that joins a dark window afterwards writes in the dark
    // theme's colour, not the light one it was made with.
    void textFieldInAContainerTakesTheWindowsTheme() {
        Stage stage(tavrikDarkTheme());
        auto* container = new QWidget;
        auto* field = new TextField(u"Custom"_s, container);
        field->setText(u"1.2.3"_s);
        // Only now does the field come under the stage's theme: it was made and filled while its
        // container had no parent.
        stage.add(container, QSize(320, 90));
        field->setGeometry(0, 0, 300, 70);
        stage.show();
        QCOMPARE(field->lineEdit()->palette().color(QPalette::Text),
                 stage.theme().colors.onSurface);
    }

    void textFieldShowsItsErrorAndKeepsTextThroughRestyling() {
        Stage stage(tavrikDarkTheme());
        auto* field = stage.add(new TextField(u"Password"_s), QSize(300, 90));
        field->setObjectName(u"login-password"_s);
        // The two texts belong to the button that reveals the password: the first while the text
        // is hidden, the second while it is shown.
        field->setPasswordMode(true, u"Show"_s, u"Hide"_s);
        stage.show();
        field->setFocus();
        QTest::keyClicks(field->lineEdit(), u"secret"_s);
        QLineEdit* editor = field->lineEdit();
        QCOMPARE(editor->objectName(), u"login-password-input"_s);
        QCOMPARE(editor->echoMode(), QLineEdit::Password);

        // Measured before the error is set, so that the comparison shows the field asking for
        // extra height for the error line.
        const int heightBefore = field->sizeHint().height();
        field->setErrorText(u"required"_s);
        QVERIFY(field->sizeHint().height() > heightBefore);
        // Takes the new, taller size hint; at the old size the error text might not fit in the
        // image.
        field->resize(field->sizeHint());
        const QImage image = stage.render(field);
        const QColor error = stage.theme().colors.error;
        // The border in the error colour (focused: 1.5 wide) and error text under the box.
        const QRect box = field->boxRect();
        COMPARE_COLOR(pixel(image, QPoint(0, box.center().y())), error);
        int errorPixels = 0;
        // Starts two rows below the box, so the border, which has the same colour, is not counted
        // as text.
        for (int y = box.bottom() + 2; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // The wide tolerance of 40 lets in antialiased glyph pixels, which are blended
                // with the background. Asking for more than 20 of them rules out a few stray
                // pixels.
                errorPixels += near(image.pixelColor(x, y), error, 40) ? 1 : 0;
            }
        }
        QVERIFY2(errorPixels > 20, "no error text under the field");
        QCOMPARE(editor->accessibleDescription(), u"required"_s);

        // The eye shows the text, and says what the next click does.
        auto* eye = field->findChild<QToolButton*>(u"login-password-visibility"_s);
        QVERIFY(eye);
        QCOMPARE(eye->toolTip(), u"Show"_s);
        QTest::mouseClick(eye, Qt::LeftButton);
        QVERIFY(field->isPasswordVisible());
        QCOMPARE(eye->toolTip(), u"Hide"_s);

        // A theme change restyles the field; the editor and its text stay.
        stage.scope->setTheme(tavrikLightTheme());
        // Compares pointers: a theme change must not replace the editor, or the text, the cursor
        // and pointers held by callers would be lost.
        QCOMPARE(field->lineEdit(), editor);
        QCOMPARE(field->text(), u"secret"_s);
        // The focus has to survive both the click on the eye and the restyling.
        QVERIFY(editor->hasFocus());
    }

    void flowLayoutWrapsAtItsWidthAndMirrors_data() {
        QTest::addColumn<bool>("rightToLeft");
        QTest::addRow("left to right") << false;
        QTest::addRow("right to left") << true;
    }
    void flowLayoutWrapsAtItsWidthAndMirrors() {
        QFETCH(bool, rightToLeft);
        QWidget container;
        container.setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        // 8 is the gap between items in a row and 6 the gap between rows, as the sums below show.
        auto* flow = new FlowLayout(&container, 8, 6);
        QList<QWidget*> items;
        for (int i = 0; i < 3; ++i) {
            auto* item = new QWidget;
            item->setFixedSize(80, 30);
            flow->addWidget(item);
            items.append(item);
        }
        // 80 + 8 + 80 = 168 fits in 175; the third item does not.
        QCOMPARE(flow->heightForWidth(175), 30 + 6 + 30);
        // Three items need 80 + 8 + 80 + 8 + 80 = 256 px. At 255 the third still wraps; at 256 the
        // row fits exactly, so the limit is inclusive.
        QCOMPARE(flow->heightForWidth(255), 30 + 6 + 30);
        QCOMPARE(flow->heightForWidth(256), 30);
        flow->setGeometry(QRect(0, 0, 175, 66));
        // Right to left, the first item ends at the right edge: 175 - 80 = 95. The second follows
        // at 95 - 8 - 80 = 7, and the third starts a new row at 95 again. The spare 7 px end up on
        // the left, not on the right.
        const QList<int> starts = rightToLeft ? QList<int>{95, 7, 95} : QList<int>{0, 88, 0};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(items.at(i)->geometry().left(), starts.at(i));
        }
        // The second row starts below the first row and the gap: 30 + 6.
        QCOMPARE(items.at(2)->geometry().top(), 36);
    }

    void labelsFollowThemeChanges() {
        Stage stage;
        auto* header = stage.add(new SectionHeader(u"Diagnostics"_s), QSize(200, 24));
        auto* row = stage.add(new ListRow(u"Sync now"_s), QSize(300, 56));
        row->move(20, 80);
        auto* disabled = stage.add(new ListRow(u"Sign out"_s), QSize(300, 56));
        disabled->move(20, 160);
        disabled->setEnabled(false);
        stage.show();
        // Light, dark and back: each time the window's style sheet is applied again.
        for (const TavrikTheme& theme :
             {tavrikDarkTheme(), tavrikLightTheme(), tavrikDarkTheme()}) {
            // The stage starts light, so dark, light, dark makes each of the three steps a real
            // change of theme.
            stage.scope->setTheme(theme);
            const ColorScheme& c = theme.colors;
            QVERIFY(near(inkOf(stage.render(header)), c.onSurfaceVariant, 12));
            QVERIFY(near(inkOf(stage.render(row)), c.onSurface, 12));
            // A disabled row writes in its normal text colour at 38 % opacity, so the expected ink
            // is that colour blended with the window's background.
            const QColor dimmed =
                over(TavrikTheme::withOpacity(c.onSurface, 0.38), theme.background);
            QVERIFY(near(inkOf(stage.render(disabled)), dimmed, 12));
        }
    }

    void countBadgeShowsCountsAndHidesAtZero() {
        Stage stage;
        auto* badge = stage.add(new CountBadge, QSize(40, CountBadge::kHeight));
        stage.show();
        // A count of 0 hides the badge by itself, without a call to hide(), and the next positive
        // count brings it back.
        badge->setCount(0);
        QVERIFY(!badge->isVisible());
        badge->setCount(3);
        QVERIFY(badge->isVisible());
        QCOMPARE(badge->text(), u"3"_s);
        badge->resize(badge->sizeHint());
        const QImage image = stage.render(badge);
        // Inside the pill, clear of the digit.
        COMPARE_COLOR(pixel(image, QPointF(3, CountBadge::kHeight / 2.0)),
                      stage.theme().colors.error);
        // Free text goes through setText(), and the size hint has to widen for it, since the pill
        // is drawn around its text. An empty text hides the badge just as a zero count does.
        badge->setText(u"999+"_s);
        QVERIFY(badge->sizeHint().width() > CountBadge::badgeSize(u"3"_s).width());
        badge->setText(QString());
        QVERIFY(!badge->isVisible());
    }

    // The corner follows the radius: a point just inside a corner of radius 6 lies outside one of
    // radius 14, the default.
    void cardRoundsItsCornersByItsRadius_data() {
        QTest::addColumn<std::optional<qreal>>("radius");
        QTest::addColumn<bool>("cornerFilled");
        QTest::addRow("default") << std::optional<qreal>() << false;
        QTest::addRow("6") << std::optional<qreal>(6) << true;
    }
    void cardRoundsItsCornersByItsRadius() {
        QFETCH(std::optional<qreal>, radius);
        QFETCH(bool, cornerFilled);
        Stage stage(tavrikDarkTheme());
        auto* card = stage.add(new Card, QSize(120, 80));
        // The "default" row sets no radius at all, so it tests the value the card starts with.
        if (radius) {
            card->setRadius(*radius);
        }
        stage.show();
        const QImage image = stage.render(card);
        const TavrikTheme& theme = stage.theme();
        // The centre of this pixel is (3.5, 3.5). With radius 14 the corner's circle is centred at
        // (14, 14), about 14.8 px away, so the pixel is outside and shows the window. With radius
        // 6 the centre is (6, 6), about 3.5 px away, so it is filled.
        COMPARE_COLOR(pixel(image, QPoint(3, 3)),
                      cornerFilled ? theme.cardColor : theme.background);
        COMPARE_COLOR(pixel(image, QPoint(60, 40)), theme.cardColor);
    }

    // The rows in order, a divider between two and none at the ends.
    void cardOfStacksItsRowsWithDividersBetween() {
        Stage stage;
        QList<QWidget*> rows;
        for (int index = 0; index < 3; ++index) {
            // Made without a parent; cardOf() puts the rows into the card, which the stage's
            // window then owns.
            auto* row = new ListRow(u"Row %1"_s.arg(index));
            rows.append(row);
        }
        Card* card = stage.add(cardOf(rows), QSize(300, 200));
        // At exactly its size hint the card has no spare height to spread between the rows, so the
        // positions below can be checked to the pixel.
        card->resize(card->sizeHint());
        stage.show();
        // The dividers are matched to the rows by index, which relies on findChildren() listing
        // them from top to bottom.
        const QList<Divider*> dividers = card->findChildren<Divider*>();
        QCOMPARE(dividers.size(), 2);
        QCOMPARE(rows.first()->geometry().top(), 4);
        // QRect::bottom() is the last row inside the rectangle, hence the extra 1: in a card 200
        // high, a list row ending at 195 leaves 200 - 195 - 1 = 4, the same padding as at the top.
        QCOMPARE(card->height() - rows.last()->geometry().bottom() - 1, 4);
        for (int index = 0; index < 2; ++index) {
            const QRect divider = dividers.at(index)->geometry();
            QCOMPARE(divider.top(), rows.at(index)->geometry().bottom() + 1);
            QCOMPARE(rows.at(index + 1)->geometry().top(), divider.bottom() + 1);
        }
    }

    // Figures that change keep the line's width, each digit in the widest digit's cell; the
    // segments follow the reading direction.
    void tabularLineKeepsItsWidthAndFollowsTheDirection() {
        QWidget window;
        window.resize(300, 40);
        const QFont font = tavrikLightTheme().font(TextStyle::bodyMedium, 600);
        // Each line is a child of the window and lives until the test ends. All get the same width
        // of 240, so that their images can be compared whole.
        const auto line = [&](const QStringList& segments, Qt::LayoutDirection direction) {
            auto* made = new TabularLine(u"line"_s, &window);
            made->setLayoutDirection(direction);
            made->setContent(std::nullopt, 0, segments, u"  "_s, font, Qt::black);
            made->resize(240, made->sizeHint().height());
            return made;
        };
        const QFontMetricsF plain(font);
        // The precondition: in plain text these two times have different widths. If they did not,
        // the equal size hints below would prove nothing about the digit cells.
        QVERIFY(plain.horizontalAdvance(u"11:11"_s) != plain.horizontalAdvance(u"48:08"_s));
        QCOMPARE(line({u"11:11"_s}, Qt::LeftToRight)->sizeHint(),
                 line({u"48:08"_s}, Qt::LeftToRight)->sizeHint());
        TabularLine* both = line({u"↑ 12"_s, u"↓ 34"_s}, Qt::LeftToRight);
        QCOMPARE(both->text(), u"↑ 12  ↓ 34"_s);
        QCOMPARE(both->accessibleName(), both->text());
        const auto image = [](QWidget* widget) {
            QImage shot(widget->size(), QImage::Format_ARGB32_Premultiplied);
            shot.fill(Qt::white);
            widget->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
            return shot;
        };
        // From the right in right to left: the first segment where the last stands left to right.
        const QImage mirrored = image(line({u"↑ 12"_s, u"↓ 34"_s}, Qt::RightToLeft));
        // The images have to match pixel for pixel: a right-to-left line looks like a
        // left-to-right one given its segments in reverse order. The order is what changes; the
        // text within a segment is not mirrored.
        QCOMPARE(mirrored, image(line({u"↓ 34"_s, u"↑ 12"_s}, Qt::LeftToRight)));
        // Guards the comparison above, which blank images, or lines that ignored the direction,
        // could not pass together with this one.
        QVERIFY(mirrored != image(both));
    }

    void cardAndRowsActivateOnlyWhenClickable() {
        Stage stage;
        auto* card = stage.add(new Card, QSize(300, 80));
        auto* row = stage.add(new ListRow(u"Kill switch"_s), QSize(300, 56));
        row->move(20, 120);
        auto* toggle = new ToggleSwitch;
        // The switch is made without a name; the row's title becomes its accessible name, as
        // checked further down.
        row->setTrailingWidget(toggle);
        stage.show();
        QSignalSpy cardClicks(card, &QAbstractButton::clicked);
        QSignalSpy rowClicks(row, &QAbstractButton::clicked);

        // A card starts as plain surface: it neither reports clicks nor takes the focus until it
        // is made clickable. Then the mouse and the keypad's Enter count one click each. A row is
        // the opposite and is clickable from the start.
        QTest::mouseClick(card, Qt::LeftButton);
        QCOMPARE(cardClicks.size(), 0);
        QCOMPARE(card->focusPolicy(), Qt::NoFocus);
        card->setClickable(true);
        QTest::mouseClick(card, Qt::LeftButton);
        card->setFocus(Qt::TabFocusReason);
        QTest::keyClick(card, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(cardClicks.size(), 2);

        row->setFocus(Qt::TabFocusReason);
        QTest::keyClick(row, Qt::Key_Space);
        QCOMPARE(rowClicks.size(), 1);
        QCOMPARE(row->accessibleName(), u"Kill switch"_s);
        QCOMPARE(toggle->accessibleName(), u"Kill switch"_s);
        row->setClickable(false);
        // Clicks near the start edge at half the row's height of 56, well away from the switch at
        // the end, so it is the row itself that has to ignore the click.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, 28));
        QCOMPARE(rowClicks.size(), 1);
    }

    // A settings card as the screens build it: rows in a card in a column that a narrow window
    // squeezes. A subtitle that wraps makes its row, and the card, as tall as the wrapped text.
    void rowInCardGrowsWithItsWrappedSubtitle_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("withSwitch");
        QTest::addRow("narrow, switch at the end") << 388 << true;
        QTest::addRow("narrower, chevron at the end") << 300 << false;
        QTest::addRow("very narrow, chevron at the end") << 220 << false;
    }
    void rowInCardGrowsWithItsWrappedSubtitle() {
        QFETCH(int, width);
        QFETCH(bool, withSwitch);
        Stage stage;
        auto* column = stage.add(new QWidget, QSize(width, 360));
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* card = new Card;
        auto* rows = new QVBoxLayout(card);
        // The same 4 px above and below the rows that cardOf() gives its cards.
        rows->setContentsMargins(0, 4, 0, 4);
        auto* row = new ListRow(u"Autostart"_s);
        row->setSubtitle(u"Start the client when you sign in to the computer, so that it is "
                         u"ready before you open anything else"_s);
        if (withSwitch) {
            row->setTrailingWidget(new ToggleSwitch);
        } else {
            row->setShowsChevron(true);
        }
        rows->addWidget(row);
        layout->addWidget(card);
        // Takes up the height the card does not need. Without it the card would be stretched over
        // the 360 px column, and a row that asked for too little height could still pass.
        layout->addStretch();
        stage.show();

        // Picks the second label of the row by position; the comparison that follows makes sure it
        // really is the subtitle.
        auto* subtitle = row->findChildren<QLabel*>().at(1);
        QCOMPARE(subtitle->text(), row->subtitle());
        // The height the text needs at the width the label was actually given.
        const int wrapped = subtitle->heightForWidth(subtitle->width());
        // The precondition: more than one and a half lines means at least two. With a line height
        // of 16 the limit is 24, and two lines take 32.
        QVERIFY2(wrapped > subtitle->fontMetrics().height() * 3 / 2, "the subtitle wraps");
        QVERIFY2(
            subtitle->height() >= wrapped,
            qPrintable(u"subtitle %1 high, its text %2"_s.arg(subtitle->height()).arg(wrapped)));
        // Nothing of the text outside the row, nor the row outside the card.
        QVERIFY(row->rect().contains(subtitle->geometry()));
        // Staying inside the row is not enough: the row has to keep its padding below the last
        // line of text as well.
        QVERIFY(row->height() >= subtitle->geometry().bottom() + ListRow::kVerticalPadding);
        QVERIFY(card->rect().contains(row->geometry()));
    }

    void chevronPointsToTheEndEdge_data() {
        QTest::addColumn<bool>("rightToLeft");
        QTest::addRow("left to right") << false;
        QTest::addRow("right to left") << true;
    }
    void chevronPointsToTheEndEdge() {
        QFETCH(bool, rightToLeft);
        Stage stage(tavrikLightTheme(), rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        auto* row = stage.add(new ListRow(u"Devices"_s), QSize(300, 56));
        row->setShowsChevron(true);
        stage.show();
        QWidget* chevron = row->trailingWidget();
        QVERIFY(chevron);
        // At the end edge of the row.
        QCOMPARE(chevron->geometry().center().x() > row->width() / 2, !rightToLeft);

        const QImage image = stage.render(row);
        const QRectF box = chevron->geometry();
        // Pixels per unit of the artwork, so the sample points hold at any size of the chevron; a
        // box 24 px wide gives 1.
        const qreal scale = box.width() / 24.0;
        // On the middle line of the 24-unit artwork a chevron pointing right is solid from 13.2
        // to 16, one pointing left from 8 to 10.8; the other side is open.
        const QPointF right(box.left() + 14.5 * scale, box.top() + 12 * scale);
        // 14.5 and 9.5 lie well inside the two solid spans, and 12 is the middle of the 24 units.
        const QPointF left(box.left() + 9.5 * scale, box.top() + 12 * scale);
        const QColor background = stage.theme().background;
        // The tip's side has to differ clearly from the background, by more than 30 in some
        // channel, while the open side has to match it closely. Together they catch a chevron that
        // points the wrong way and one that is not drawn.
        QCOMPARE(near(pixel(image, rightToLeft ? left : right), background, 30), false);
        COMPARE_COLOR(pixel(image, rightToLeft ? right : left), background);
    }

    void chipsSelectOrAct() {
        Stage stage;
        auto* filter = stage.add(new Chip(u"Germany"_s), QSize(120, Chip::kHeight));
        filter->setLeadingFlag(u"de"_s);
        auto* action = stage.add(new Chip(u"Retry"_s, Chip::Kind::action), QSize(100, 32));
        action->move(20, 80);
        stage.show();
        QSignalSpy toggled(filter, &QAbstractButton::toggled);
        QSignalSpy acted(action, &QAbstractButton::clicked);
        QTest::mouseClick(filter, Qt::LeftButton);
        QTest::mouseClick(action, Qt::LeftButton);
        QVERIFY(filter->isChecked());
        QCOMPARE(toggled.size(), 1);
        QVERIFY(!action->isCheckable());
        QCOMPARE(acted.size(), 1);
        // With no accessible name set, Qt offers a button's text to assistive technology, so
        // either of the two may carry the label.
        QCOMPARE(filter->accessibleName().isEmpty() ? filter->text() : filter->accessibleName(),
                 u"Germany"_s);
        // Selected: the primary tint between the flag and the label's end.
        QTRY_COMPARE_WITH_TIMEOUT(filter->checkedProgress(), 1.0, 1000);
        // At its size hint the chip ends right after its label, so the point 4 px from the end
        // lies on the fill and clear of the text.
        filter->resize(filter->sizeHint());
        const QImage image = stage.render(filter);
        const ColorScheme& c = stage.theme().colors;
        COMPARE_COLOR(pixel(image, QPointF(filter->width() - 4, Chip::kHeight / 2.0)),
                      over(TavrikTheme::withOpacity(c.primary, 0.12), stage.theme().background));
    }

    void railSelectsAndDrawsItsIndicator() {
        Stage stage;
        auto* rail = stage.add(new NavigationRail, QSize(NavigationRail::kMinimumWidth, 360));
        rail->setObjectName(u"rail"_s);
        rail->setDestinations({{u"Servers"_s, u"dns"_s},
                               {u"Routes"_s, u"alt_route"_s},
                               {u"Account"_s, u"person"_s},
                               {u"Settings"_s, u"settings"_s}});
        // Chosen before showing, so the indicator is already at rest in the image below, and
        // before the spy exists, so this choice is not counted.
        rail->setCurrentIndex(2);
        rail->setBadge(2, u"3"_s);
        stage.show();
        QVERIFY(rail->minimumWidth() >= 196);
        QCOMPARE(rail->destination(3)->objectName(), u"rail-3"_s);
        QSignalSpy selected(rail, &NavigationGroup::destinationSelected);

        const QImage image = stage.render(rail);
        const ColorScheme& c = stage.theme().colors;
        const QColor tint =
            over(TavrikTheme::withOpacity(c.primary, 0.12), stage.theme().background);
        for (int i = 0; i < rail->count(); ++i) {
            NavigationItem* item = rail->destination(i);
            // The indicator's rectangle is in the item's coordinates and the image in the rail's,
            // so it has to be moved by the item's position.
            const QRect indicator = item->indicatorRect().translated(item->pos());
            const QPoint inside(indicator.left() + 8, indicator.center().y());
            COMPARE_COLOR(pixel(image, inside), i == 2 ? tint : stage.theme().background);
        }
        // The badge sits on the selected destination's icon, over its top end corner: inside the
        // pill, left of the digit.
        const QRect icon = rail->iconRect(2);
        // The badge starts 6 px before the icon's right edge and 4 px above its top; the sample
        // lies 3 px in and 8 px down from there. For an icon ending at x 40 with its top at y 10,
        // that is the point (37, 14).
        COMPARE_COLOR(pixel(image, QPoint(icon.right() - 6 + 3, icon.top() - 4 + 8)), c.error);

        QTest::mouseClick(rail->destination(1), Qt::LeftButton);
        QCOMPARE(rail->currentIndex(), 1);
        rail->destination(1)->setFocus(Qt::TabFocusReason);
        // The rail is vertical, so Up and Down move the selection. The click, Down and Up make
        // three reports and leave destination 1 current.
        QTest::keyClick(rail->destination(1), Qt::Key_Down);
        QCOMPARE(rail->currentIndex(), 2);
        QTest::keyClick(rail->destination(2), Qt::Key_Up);
        QCOMPARE(rail->currentIndex(), 1);
        QCOMPARE(selected.size(), 3);
        // Choosing the current destination again reports it too.
        QTest::mouseClick(rail->destination(1), Qt::LeftButton);
        QCOMPARE(selected.size(), 4);
        QCOMPARE(selected.last().first().toInt(), 1);
    }

    // A label in a script Inter lacks is drawn in a fallback face whose line runs taller than
    // Inter's: it shows as tall as it is drawn unclipped, inside the item, in the rail and the bar.
    void navigationLabelsShowWholeInEveryScript_data() {
        QTest::addColumn<NavigationItem::Kind>("kind");
        QTest::addColumn<QString>("label");
        // Two kinds of item with four labels each make eight rows.
        for (const auto& [kind, name] : {std::pair(NavigationItem::Kind::rail, "rail"),
                                         std::pair(NavigationItem::Kind::bar, "bar")}) {
            QTest::addRow("%s, Latin", name) << kind << u"Settings"_s;
            QTest::addRow("%s, Persian", name) << kind << u"تنظیمات"_s;
            QTest::addRow("%s, Persian with a descender", name) << kind << u"مسیرها"_s;
            QTest::addRow("%s, Chinese", name) << kind << u"设置"_s;
        }
    }
    void navigationLabelsShowWholeInEveryScript() {
        QFETCH(NavigationItem::Kind, kind);
        QFETCH(QString, label);
        // The application's fonts have to be loaded before the item is made, so that it is
        // measured and drawn with them and their fallbacks.
        QVERIFY(loadApplicationFonts());
        Stage stage;
        auto* item =
            stage.add(new NavigationItem(kind, {label, u"settings"_s}, nullptr),
                      kind == NavigationItem::Kind::rail
                          ? QSize(NavigationRail::kMinimumWidth, NavigationItem::kRailHeight)
                          : QSize(100, NavigationItem::kBarHeight));
        stage.show();
        // The label must not have been shortened, or the drawing below would hold different text
        // from the item's.
        QCOMPARE(item->shownText(), label);
        const QImage drawn = stage.render(item);
        // The same text drawn where the item puts it, free of any clip.
        const QImage free = drawnFree(item->size(), stage.theme().background, item->labelFont(),
                                      item->labelRect(), Qt::AlignCenter, label);
        // Where the label's ink lies: beside the icon in the rail, under the pill in the bar.
        const QRect pill = item->indicatorRect();
        // Limits the search to where only the label can have ink; the icon and the pill would
        // otherwise be taken for text.
        const QRect band =
            kind == NavigationItem::Kind::rail
                ? QRect(item->iconRect().right() + 4, 0,
                        item->width() - item->iconRect().right() - 4, item->height())
                : QRect(0, pill.bottom() + 1, item->width(), item->height() - pill.bottom() - 1);
        const auto [freeTop, freeBottom] = inkRows(free, band);
        const auto [top, bottom] = inkRows(drawn, band);
        // Checks the reference first: the text has to leave ink, and its lowest row has to lie
        // inside the item, so a cut label can be blamed on the item's drawing and not on a lack of
        // room.
        QVERIFY2(freeBottom > freeTop && freeBottom < item->height(),
                 qPrintable(u"the text needs rows %1..%2"_s.arg(freeTop).arg(freeBottom)));
        // The drawn text may be at most one row shorter than the free one. With free rows 10 to
        // 27, a label on rows 11 to 27 passes (17 <= 16 + 1), while one on rows 11 to 26 has lost
        // a second row and fails.
        QVERIFY2(freeBottom - freeTop <= bottom - top + 1,
                 qPrintable(u"drawn rows %1..%2 of %3..%4"_s.arg(top).arg(bottom).arg(freeTop).arg(
                     freeBottom)));
    }

    // The error or helper text under a field is drawn in a fallback face for Persian and Chinese:
    // the field is tall enough for the line that face draws.
    void fieldSupportTextShowsWholeInEveryScript_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("error");
        QTest::addRow("Latin helper") << u"At least 10 characters"_s << false;
        QTest::addRow("Persian helper") << u"دست‌کم ۱۰ نویسه"_s << false;
        QTest::addRow("Persian error") << u"نشانی ایمیل نامعتبر است"_s << true;
        QTest::addRow("Chinese error") << u"电子邮件地址无效"_s << true;
    }
    void fieldSupportTextShowsWholeInEveryScript() {
        QFETCH(QString, text);
        QFETCH(bool, error);
        QVERIFY(loadApplicationFonts());
        Stage stage;
        auto* field = new TextField;
        field->setLabel(u"Email"_s);
        if (error) {
            field->setErrorText(text);
        } else {
            field->setHelperText(text);
        }
        stage.add(field, QSize(320, 100));
        // Exactly as tall as the field asks to be, because it is the size hint that has to allow
        // for the taller fallback line. The 100 px given above would hide a hint that is too
        // small.
        field->resize(320, field->sizeHint().height());
        stage.show();
        QCOMPARE(field->shownSupportText(), text);
        const QRect box = field->supportRect();
        const QImage drawn = stage.render(field);
        // 40 rows more than the field has, so that text running past the field's bottom edge still
        // shows in the reference.
        const QImage free = drawnFree(field->size() + QSize(0, 40), stage.theme().background,
                                      stage.theme().font(TextStyle::bodySmall), box,
                                      Qt::AlignVCenter | Qt::AlignLeading, text);
        // From two rows under the box, clear of its border, down to the last row of the taller
        // image.
        const QRect below(0, field->boxRect().bottom() + 2, field->width(),
                          free.height() - field->boxRect().bottom() - 2);
        const auto [freeTop, freeBottom] = inkRows(free, below);
        QVERIFY2(freeBottom > freeTop, "the text draws no ink");
        // The field's own image is 40 rows shorter than the reference, so the band is cut to its
        // size; inkRows() must not read outside the image.
        const auto [top, bottom] = inkRows(drawn, below & QRect(QPoint(0, 0), field->size()));
        // Both conditions are needed: the free text has to end inside the field, and the field has
        // to draw it at its full height, give or take one row.
        QVERIFY2(freeBottom < field->height() && freeBottom - freeTop <= bottom - top + 1,
                 qPrintable(u"drawn rows %1..%2 of %3..%4 in a field %5 high"_s.arg(top)
                                .arg(bottom)
                                .arg(freeTop)
                                .arg(freeBottom)
                                .arg(field->height())));
    }

    void bottomBarMirrorsItsDestinationsAndArrows() {
        Stage stage(tavrikDarkTheme(), Qt::RightToLeft);
        // Laid out in the window instead of placed by add(), because the bar is meant to span the
        // width at the bottom; the stretch above pushes it there.
        auto* layout = new QVBoxLayout(stage.window.get());
        auto* bar = new BottomNavigationBar;
        layout->addStretch(1);
        layout->addWidget(bar);
        bar->setDestinations(
            {{u"Servers"_s, u"dns"_s}, {u"Routes"_s, u"alt_route"_s}, {u"Account"_s, u"person"_s}});
        stage.show();
        // The window has plenty of height to spare, yet the bar keeps its fixed height.
        QCOMPARE(bar->height(), NavigationItem::kBarHeight);
        // The first destination at the right in right to left.
        QVERIFY(bar->destination(0)->x() > bar->destination(2)->x());
        bar->destination(0)->setFocus(Qt::TabFocusReason);
        // The next destination lies to the left here, so Left goes from 0 to 1 and Right goes
        // back. The arrows follow the screen and not the index.
        QTest::keyClick(bar->destination(0), Qt::Key_Left);
        QCOMPARE(bar->currentIndex(), 1);
        QTest::keyClick(bar->destination(1), Qt::Key_Right);
        QCOMPARE(bar->currentIndex(), 0);
    }

    // A list reloaded under the keyboard keeps its place (its old controls already deleted), or
    // the last place when it got shorter; in a column Left and Right stay the controls' own.
    void rovingColumnKeepsItsPlaceAcrossAReload_data() {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        // The index expected to hold the Tab stop after the reload: the old place, cut to the new
        // length. A list of 5 has its stop at 3; reloaded with 2 controls the last index is 1, so
        // the stop moves there. A list of 3 has its stop at 2 and keeps it among 6.
        QTest::addColumn<int>("stop");
        QTest::addRow("same length") << 5 << 5 << 3;
        QTest::addRow("shorter") << 5 << 2 << 1;
        QTest::addRow("longer") << 3 << 6 << 2;
    }
    void rovingColumnKeepsItsPlaceAcrossAReload() {
        QFETCH(int, before);
        QFETCH(int, after);
        QFETCH(int, stop);
        // Declared before the RovingFocus and therefore destroyed after it, so the controls, which
        // are its children, outlive the object that manages them.
        KeyRecorder list;
        RovingFocus roving;
        const auto fill = [&list](int count) {
            QList<QWidget*> controls;

            for (int i = 0; i < count; ++i) {
                auto* control = new QWidget(&list);
                // Every control starts as a Tab stop, so the single stop found later has to be the
                // work of setColumn().
                control->setFocusPolicy(Qt::StrongFocus);
                controls.append(control);
            }
            return controls;
        };
        QList<QWidget*> old = fill(before);
        roving.setColumn(old);
        roving.setStop(old[std::min(3, before - 1)]);
        // Deleted before the new column is handed over, as in a reload. The place has to be
        // remembered without touching the old pointers, which are dangling from here on.
        qDeleteAll(old);
        const QList<QWidget*> fresh = fill(after);
        roving.setColumn(fresh);
        QCOMPARE(roving.stop(), fresh[stop]);
        for (int i = 0; i < after; ++i) {
            // The other controls keep ClickFocus: the mouse can still focus them, but Tab enters
            // the list at one place only.
            QCOMPARE(fresh[i]->focusPolicy(), i == stop ? Qt::StrongFocus : Qt::ClickFocus);
        }
        // In a column these two keys are not handled, so they have to pass through the control to
        // its parent, which records them.
        QTest::keyClick(fresh[stop], Qt::Key_Left);
        QTest::keyClick(fresh[stop], Qt::Key_Right);
        QCOMPARE(list.keys, (QList<int>{Qt::Key_Left, Qt::Key_Right}));
        QTest::keyClick(fresh[stop], Qt::Key_Up);
        // Up is consumed for moving the stop, so the parent's count stays at 2. Every row expects
        // a stop of at least 1, so there is always a control above to move to.
        QCOMPARE(list.keys.size(), 2);
        QCOMPARE(roving.stop(), fresh[stop - 1]);
    }
};

// Supplies main() with a QApplication, which widgets need, and runs the test slots. Because the
// class with Q_OBJECT is defined in a .cpp file, its generated moc code has to be included after
// it.
QTEST_MAIN(ToolkitControlsTest)
#include "tst_toolkit_controls.moc"
