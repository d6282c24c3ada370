/*
 * Shows a page of two tabs that measures the speed of tunnel servers and lists earlier results. A
 * run goes from _runTest through _start to _runLoop, coroutines that take the servers one after
 * another, switch the tunnel first when all are tested, and wait until the measurement closes.
 * Progress and results come back with the number of their run, which tells a current run from an
 * older one. Handlers change the fields first and then call the _refresh methods, which bring the
 * widgets in line with them. The widgets are built in the constructor, but the tunnel and the
 * service arrive with the first show, so the refresh code has to work without them.
 */
#include "screens/speed_test_screen.h"

#include "core/async/fire_and_forget.h"
#include "core/async/wake_up.h"
#include "core/tagged_log.h"
#include "l10n/app_localizations.h"
#include "platform/settings_store.h"
#include "services/tunnel/tunnel_provider.h"
#include "theme/layout.h"
#include "theme/tavrik_theme.h"
#include "toolkit/card.h"
#include "toolkit/elided_label.h"
#include "toolkit/icon.h"
#include "toolkit/icon_view.h"
#include "toolkit/linear_progress.h"
#include "toolkit/message_host.h"
#include "toolkit/painted_button.h"
#include "toolkit/providers.h"
#include "toolkit/section_header.h"
#include "toolkit/spinner.h"
#include "toolkit/spinner_view.h"
#include "toolkit/themed_label.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const TaggedLog speedTestLog(u"[speed_test_screen] "_s);

constexpr int kMaxContentWidth = 720;
constexpr int kTabBarHeight = 48;
// Opacity of the first place's amber badge.
constexpr qreal kFirstBadgeOpacity = 0.18;
const QColor kDarkAmber = QColor::fromRgba(0xFFFF8F00);

// One decimal, with a point in any language: 93.46 is shown as 93.5 and the unit.
QString mbps(double value, const AppLocalizations& t) {
    return u"%1 %2"_s.arg(QString::number(value, 'f', 1), t.speedTestUnit());
}

// A column no wider than the screen's content width, centred in what holds it.
QWidget* centred(QWidget* column, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    column->setParent(holder);
    column->setMaximumWidth(kMaxContentWidth);
    // The column takes the width up to its limit; what is left goes to both sides alike.
    row->addStretch(1);
    // In a holder 1000 wide the column stops at 720 and the two stretches get 140 each. In one 400
    // wide the share of 1000 to 1 leaves the stretches less than a pixel.
    row->addWidget(column, 1000);
    row->addStretch(1);
    return holder;
}

// The scroll area takes ownership of the content, so callers may pass a widget without a parent.
// The content follows the width of the viewport and scrolls vertically, which is why the
// horizontal bar can stay off.
QScrollArea* scrolling(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    return scroll;
}

// A line of height 1 in the outline-variant colour.
class Rule : public QWidget {
public:
    explicit Rule(QWidget* parent = nullptr)
        : QWidget(parent) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), TavrikTheme::of(this).colors.outlineVariant);
    }
};

// The round rank number at the start of a leaderboard row; the first place in amber.
class RankBadge : public QWidget {
public:
    RankBadge(int rank, QWidget* parent)
        : QWidget(parent)
        , _rank(rank) {
        setFixedSize(kSize, kSize);
        // The number is painted and not held by a label, so a screen reader would find nothing
        // here without this name.
        setAccessibleName(QString::number(rank));
    }

    static constexpr int kSize = 32;

protected:
    // Reads the theme at each paint, so the badge keeps no colour that a theme change would make
    // stale.
    void paintEvent(QPaintEvent*) override {
        const TavrikTheme& theme = TavrikTheme::of(this);
        const bool first = _rank == 1;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(first ? TavrikTheme::withOpacity(status_colors::amber, kFirstBadgeOpacity)
                               : theme.colors.surfaceContainerHighest());
        painter.drawEllipse(rect());
        painter.setPen(first ? kDarkAmber : theme.colors.onSurfaceVariant);
        painter.setFont(theme.font(TextStyle::labelLarge, 600));
        painter.drawText(rect(), Qt::AlignCenter, QString::number(_rank));
    }

private:
    int _rank;
};

} // namespace

// One of the three phase chips: idle, active (with a spinner) or done (with a check mark).
class PhaseChip : public QWidget {
public:
    using State = PhaseChipState;

    explicit PhaseChip(QWidget* parent)
        : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 6, 10, 6);
        row->setSpacing(6);
        _spinner = new Spinner(this, 10, 2);
        _check = new IconView(Icon(u"check"_s, IconStyle::filled), 14, this);
        _label = new ThemedLabel({}, TextStyle::labelSmall, this);
        _label->setTextStyle(TextStyle::labelSmall, 600);
        row->addWidget(_spinner, 0, Qt::AlignVCenter);
        row->addWidget(_check, 0, Qt::AlignVCenter);
        row->addWidget(_label, 0, Qt::AlignVCenter);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Needed here because setState returns early for the idle state the chip starts in.
        // Without this call the spinner and the check mark would not be hidden at first.
        _apply();
    }

    State state() const { return _state; }
    void setState(State state) {
        // _refreshRun sets the state again with each progress event, so an unchanged state must
        // not touch the child widgets.
        if (state != _state) {
            _state = state;
            _apply();
        }
    }
    void setText(const QString& text) {
        _label->setText(text);
        setAccessibleName(text);
    }
    QColor fill() const {
        const ColorScheme& c = TavrikTheme::of(this).colors;
        // The switch has no default, so a compiler can warn when a state is added. Idle leaves it
        // by the break and takes the colour after it.
        switch (_state) {
        case State::active:
            return c.primary;
        case State::done:
            return c.primaryContainer;
        case State::idle:
            break;
        }
        return c.surfaceContainerHighest();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(shape, fill());
    }
    void changeEvent(QEvent* event) override {
        // The spinner and the check mark hold finished colours, which have to be worked out again
        // for the new theme.
        if (event->type() == QEvent::PaletteChange) {
            _apply();
        }
        QWidget::changeEvent(event);
    }

private:
    QColor _foreground(const TavrikTheme& theme) const {
        switch (_state) {
        case State::active:
            return theme.colors.onPrimary;
        case State::done:
            return theme.colors.onPrimaryContainer;
        case State::idle:
            break;
        }
        return theme.colors.onSurfaceVariant;
    }
    // Brings the children in line with _state, so it must run after a change of state or theme.
    // The label is given a function that reads the state when it is asked for a colour, while the
    // spinner and the check mark get the colour of this moment. At most one of these two is
    // visible, and in the idle state neither is.
    void _apply() {
        const TavrikTheme& theme = TavrikTheme::of(this);
        _label->setColorRole([this](const TavrikTheme& t) { return _foreground(t); });
        _spinner->setColor(_foreground(theme));
        _check->setColor(_foreground(theme));
        _spinner->setVisible(_state == State::active);
        _check->setVisible(_state == State::done);
        update();
    }

    State _state = State::idle;
    Spinner* _spinner;
    IconView* _check;
    ThemedLabel* _label;
};

// A tab of the bar under the title: its label, an indicator under the label while selected, the
// state layer on hover and press, a ring for keyboard focus. Left and Right move to the other tab.
class SpeedTestTab : public PaintedButton {
public:
    explicit SpeedTestTab(QWidget* parent)
        : PaintedButton(parent) {
        setCheckable(true);
        // Buttons of one parent exclude each other this way, so checking a tab unchecks the other.
        // Both tabs must therefore stay children of the same row.
        setAutoExclusive(true);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(kTabBarHeight);
    }

    // Called with 1 for the next tab and -1 for the previous one. While it is not set, the arrow
    // keys go to the base class.
    std::function<void(int delta)> onArrow;

    QAccessible::Role accessibleRole() const override { return QAccessible::PageTab; }
    void addAccessibleStates(QAccessible::State& state) const override {
        state.selectable = true;
        state.selected = isChecked();
    }

    // The width depends on the text, so whoever changes the text of a tab has to call
    // updateGeometry, as _applyTexts does.
    QSize sizeHint() const override {
        const QFontMetrics metrics(_font());
        return {metrics.horizontalAdvance(text()) + 48, kTabBarHeight};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const TavrikTheme& theme = TavrikTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor ink = isChecked() ? theme.colors.primary : theme.colors.onSurfaceVariant;
        // The inset shape serves both the state layer and the focus ring, so the two keep the same
        // outline.
        const QRectF area = QRectF(rect()).adjusted(2, 2, -2, -2);
        QPainterPath shape;
        shape.addRoundedRect(area, 10, 10);
        painter.fillPath(shape, stateLayer(ink));
        painter.setFont(_font());
        painter.setPen(ink);
        painter.drawText(rect(), Qt::AlignCenter, text());
        if (isChecked()) {
            const int textWidth = QFontMetrics(_font()).horizontalAdvance(text());
            // The bar is 16 wider than the text but keeps within the tab. With a tab 300 wide and
            // a text of 60 it is 76 long and starts at 112.
            const qreal line = std::min<qreal>(width() - 8, textWidth + 16);
            const QRectF indicator((width() - line) / 2, height() - 3, line, 3);
            QPainterPath bar;
            bar.addRoundedRect(indicator, 1.5, 1.5);
            painter.fillPath(bar, theme.colors.primary);
        }
        if (isFocusVisible()) {
            paintFocusRing(painter, shape, theme);
        }
    }
    void keyPressEvent(QKeyEvent* event) override {
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // Taken before the base class sees the key, because a Qt button in an exclusive group
        // moves the focus itself on arrow keys and would leave the page unchanged.
        if ((event->key() == Qt::Key_Right || event->key() == Qt::Key_Left) && onArrow) {
            // From left to right, Right gives true != false, so forward. From right to left it
            // gives true != true, so back, because the first tab then stands on the right.
            const bool forward = (event->key() == Qt::Key_Right) != rtl;
            onArrow(forward ? 1 : -1);
            return;
        }
        PaintedButton::keyPressEvent(event);
    }

private:
    QFont _font() const { return TavrikTheme::of(this).font(TextStyle::titleSmall, 600); }
};

// A standard button whose icon and label sit together in its middle, the icon on the start side.
// The style sheet draws the button itself; the content is drawn here because the style sheet's
// own placement pulls icon and label apart in right to left.
class IconLabelButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    // Works in two steps. The style draws the button from an option whose text and icon were taken
    // out, which leaves the box alone. Then the icon and the label are placed as one block in the
    // middle, mirrored in right to left. The text and the icon must be copied before the option is
    // cleared.
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const QString label = option.text;
        const QIcon icon = option.icon;
        option.text.clear();
        option.icon = QIcon();
        painter.drawControl(QStyle::CE_PushButton, option);

        painter.setFont(font());
        const QFontMetrics metrics = painter.fontMetrics();
        const QSize iconSize = icon.isNull() ? QSize() : this->iconSize();
        const int gap = icon.isNull() ? 0 : 8;
        const int textWidth = metrics.horizontalAdvance(label) + 2;
        // With a button 200 wide, an icon of 20 and a label of 80, the text gets 82 and the block
        // 20 + 8 + 82 = 110. It starts at 45, with the text at 73. In right to left the text
        // starts at 45 and the icon at 135. In a button 100 wide the block is held to 84, which
        // leaves 56 for the text, and the label is elided.
        const int contentWidth = std::min(width() - 16, iconSize.width() + gap + textWidth);
        const int left = (width() - contentWidth) / 2;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const int iconLeft = rtl ? left + contentWidth - iconSize.width() : left;
        const int textLeft = rtl ? left : left + iconSize.width() + gap;
        if (!icon.isNull()) {
            const QRect iconRect(QPoint(iconLeft, (height() - iconSize.height()) / 2), iconSize);
            icon.paint(&painter, iconRect, Qt::AlignCenter,
                       isEnabled() ? QIcon::Normal : QIcon::Disabled);
        }
        const TavrikTheme& theme = TavrikTheme::of(this);
        // The text is drawn here, so a text colour in the style sheet has no effect on it. The ink
        // is chosen from the same property that _build sets: filled takes the colour for text on
        // primary, the other variants take primary itself.
        const bool filled = property("variant").toString() == u"filled"_s;
        const QColor ink = !isEnabled() ? TavrikTheme::withOpacity(theme.colors.onSurface, 0.38)
                           : filled     ? theme.colors.onPrimary
                                        : theme.colors.primary;
        painter.setPen(ink);
        const QRect textRect(textLeft, 0, contentWidth - iconSize.width() - gap, height());
        painter.drawText(textRect, Qt::AlignCenter,
                         metrics.elidedText(label, Qt::ElideRight, textRect.width()));
    }
};

// The link between a waiting _runLoop and whoever may end its wait. The screen and the loop hold
// it by shared pointer, so the loop can still read screenGone when the screen itself is no longer
// there to ask.
struct SpeedTestScreen::StreamEnd {
    WakeUp wake;
    bool screenGone = false;
};

SpeedTestScreen::SpeedTestScreen(QWidget* parent)
    : SpeedTestScreen(Timing{}, parent) {}

SpeedTestScreen::SpeedTestScreen(Timing timing, QWidget* parent)
    : Page(parent)
    , _timing(std::move(timing)) {
    setObjectName(u"SpeedTestScreen"_s);
    _build();
}

SpeedTestScreen::~SpeedTestScreen() {
    // The run's loop may wait for its measurement: it must end now, without touching the screen.
    if (const auto end = std::exchange(_streamEnd, {})) {
        // Set before the wake, since the loop looks at it as soon as it goes on. A QPointer is not
        // enough for this: it is still set while this destructor runs.
        end->screenGone = true;
        end->wake.wake();
    }
}

// Gives the place of the progress bar from 0 to 1. Within one server, latency takes the first 0.2,
// download goes from 0.2 to 0.6 and upload from 0.6 to 1. Idle and error count as 0. With one
// server or none that is the result, which also keeps a total of 0 away from the division below.
double SpeedTestScreen::_globalProgress(SpeedTestPhase phase, double fraction, int position,
                                        int total) {
    double x = 0;
    switch (phase) {
    case SpeedTestPhase::latency:
        x = 0.2 * fraction;
        break;
    case SpeedTestPhase::download:
        x = 0.2 + 0.4 * fraction;
        break;
    case SpeedTestPhase::upload:
        x = 0.6 + 0.4 * fraction;
        break;
    case SpeedTestPhase::done:
        x = 1;
        break;
    case SpeedTestPhase::idle:
    case SpeedTestPhase::error:
        break;
    }
    if (total <= 1) {
        return x;
    }
    // The servers before the current one count as full. Half way through the download on server 2
    // of 4, x is 0.4 and the bar stands at (1 + 0.4) / 4 = 0.35. A position of 0, before the first
    // server, is held at 0 and does not go negative.
    return (std::min(std::max(position - 1, 0), total) + x) / total;
}

// An error takes the place of all the figures. Otherwise the first line holds the download and the
// second the upload, the latency and the jitter. The unit %7 is used twice, after the latency in
// whole numbers and after the jitter with one decimal.
QString SpeedTestScreen::_summaryLine(const SpeedTestSample& sample, const AppLocalizations& t) {
    if (sample.error()) {
        return *sample.error();
    }
    return u"%1: %2\n%3: %4   %5: %6%7   %8: %9%7"_s.arg(
        t.speedTestDownload(), mbps(sample.downloadMbps(), t), t.speedTestUpload(),
        mbps(sample.uploadMbps(), t), t.speedTestLatency(),
        QString::number(sample.latencyMs(), 'f', 0), t.speedTestMs(), t.speedTestJitter(),
        QString::number(sample.jitterMs(), 'f', 1));
}

// Gives local time in a fixed pattern that does not follow the language of the interface.
QString SpeedTestScreen::_formatTimestamp(Clock::WallTime time) {
    const qint64 ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toString(u"yyyy-MM-dd HH:mm"_s);
}

// Sorts a copy by download speed, fastest first. _results itself must keep the order of the run,
// because _refreshRun shows its last entry as the latest value. The stable sort leaves servers of
// equal speed in the order they were tested.
QList<SpeedTestResult> SpeedTestScreen::_ranked(const QList<SpeedTestResult>& results) {
    QList<SpeedTestResult> ranked = results;
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        return a.sample().downloadMbps() > b.sample().downloadMbps();
    });
    return ranked;
}

// Compares phases by their order, so latency, download and upload must be declared in that
// sequence. During the download the latency chip is done, the download chip active and the upload
// chip idle. Without a run all three are idle, also after one that ended well.
PhaseChipState SpeedTestScreen::_chipState(SpeedTestPhase chip, SpeedTestPhase phase,
                                           bool running) {
    if (!running || phase == SpeedTestPhase::idle || phase == SpeedTestPhase::error) {
        return PhaseChipState::idle;
    }
    if (phase == SpeedTestPhase::done || chip < phase) {
        return PhaseChipState::done;
    }
    return chip == phase ? PhaseChipState::active : PhaseChipState::idle;
}

int SpeedTestScreen::currentTab() const {
    return _pages->currentIndex();
}

// The way to change tabs for clicks, arrow keys and shortcuts alike, which keeps the page and the
// checked tab together. Setting a tab checked does not emit clicked, so the call does not come
// back here.
void SpeedTestScreen::setCurrentTab(int index) {
    index = std::clamp(index, 0, 1);
    _pages->setCurrentIndex(index);
    _tabs[index]->setChecked(true);
}

// Creates the fixed widgets once and leaves most of their texts to _applyTexts, which needs the
// localizations. Tabs, pages and chips are found by index elsewhere, so the order in which they
// are added here matters. The refresh calls at the end set the first visibility and enabled
// states.
void SpeedTestScreen::_build() {
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* tabRow = new QWidget;
    auto* tabLayout = new QHBoxLayout(tabRow);
    tabLayout->setContentsMargins(8, 0, 8, 0);
    tabLayout->setSpacing(0);
    const QString tabNames[2] = {u"speed-test-tab-run"_s, u"speed-test-tab-history"_s};
    for (int i = 0; i < 2; ++i) {
        _tabs[i] = new SpeedTestTab(tabRow);
        _tabs[i]->setObjectName(tabNames[i]);
        _tabs[i]->onArrow = [this, i](int delta) {
            // The clamp stops at the ends and does not wrap round: from tab 1 a step of 1 stays on
            // tab 1.
            const int next = std::clamp(i + delta, 0, 1);
            setCurrentTab(next);
            // The focus follows the selection, so the next arrow key reaches the tab that is now
            // selected. The reason given is a keyboard one, as the focus ring is meant for
            // keyboard focus.
            _tabs[next]->setFocus(Qt::TabFocusReason);
        };
        connect(_tabs[i], &QAbstractButton::clicked, this, [this, i] { setCurrentTab(i); });
        tabLayout->addWidget(_tabs[i]);
    }
    _tabs[0]->setChecked(true, false);
    layout->addWidget(centred(tabRow, body));
    layout->addWidget(new Rule(body));

    _pages = new QStackedWidget(body);
    layout->addWidget(_pages, 1);

    // Ctrl+Tab and Ctrl+Shift+Tab switch tabs wherever the focus is on the page.
    auto* next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
    next->setContext(Qt::WidgetWithChildrenShortcut);
    // With two tabs, next and previous are the same step: 1 - 0 is 1 and 1 - 1 is 0. A third tab
    // would need real stepping here and in the clamps to 0 and 1.
    connect(next, &QShortcut::activated, this, [this] { setCurrentTab(1 - currentTab()); });
    // Qt reports Tab with Shift held as Key_Backtab, so a sequence with Key_Tab would not be the
    // one that arrives.
    auto* previous = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), this);
    previous->setContext(Qt::WidgetWithChildrenShortcut);
    connect(previous, &QShortcut::activated, this, [this] { setCurrentTab(1 - currentTab()); });

    // --- Run tab ---------------------------------------------------------------------------
    auto* runColumn = new QWidget;
    auto* run = new QVBoxLayout(runColumn);
    run->setContentsMargins(16, 16, 16, 16);
    run->setSpacing(16);

    auto* card = new Card(runColumn);
    card->setObjectName(u"speed-test-card"_s);
    auto* inCard = new QVBoxLayout(card);
    inCard->setContentsMargins(20, 20, 20, 20);
    inCard->setSpacing(12);

    _labelRow = new QWidget(card);
    auto* labelLayout = new QHBoxLayout(_labelRow);
    labelLayout->setContentsMargins(0, 0, 0, 0);
    labelLayout->setSpacing(8);
    _serverLabel = new ElidedLabel({}, TextStyle::titleMedium, _labelRow);
    _serverLabel->setObjectName(u"speed-test-server"_s);
    _positionPill = new QLabel(_labelRow);
    _positionPill->setObjectName(u"speed-test-position"_s);
    labelLayout->addStretch();
    labelLayout->addWidget(_serverLabel, 0, Qt::AlignVCenter);
    labelLayout->addWidget(_positionPill, 0, Qt::AlignVCenter);
    labelLayout->addStretch();
    inCard->addWidget(_labelRow);

    auto* value = new ThemedLabel({}, TextStyle::displaySmall, card);
    value->setTextStyle(TextStyle::displaySmall, 700);
    value->setColorRole(theme_color::primary);
    value->setAlignment(Qt::AlignCenter);
    value->setObjectName(u"speed-test-value"_s);
    _bigValue = value;
    inCard->addWidget(_bigValue);

    _phaseLabel = new ThemedLabel({}, TextStyle::bodySmall, card);
    _phaseLabel->setColorRole(theme_color::muted);
    _phaseLabel->setAlignment(Qt::AlignCenter);
    _phaseLabel->setObjectName(u"speed-test-phase"_s);
    inCard->addWidget(_phaseLabel);

    _progress = new LinearProgress(8, card);
    _progress->setObjectName(u"speed-test-progress"_s);
    inCard->addWidget(_progress);

    auto* chipRow = new QHBoxLayout;
    chipRow->setSpacing(8);
    chipRow->addStretch();
    const QString chipNames[3] = {u"speed-test-chip-latency"_s, u"speed-test-chip-download"_s,
                                  u"speed-test-chip-upload"_s};
    // Index 0 is latency, 1 download and 2 upload. _applyTexts and _refreshRun rely on the same
    // order.
    for (int i = 0; i < 3; ++i) {
        _chips[i] = new PhaseChip(card);
        _chips[i]->setObjectName(chipNames[i]);
        chipRow->addWidget(_chips[i]);
    }
    chipRow->addStretch();
    inCard->addLayout(chipRow);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    _startButton = new IconLabelButton(card);
    _startButton->setObjectName(u"speed-test-start"_s);
    _startButton->setProperty("variant", u"filled"_s);
    _runAllButton = new IconLabelButton(card);
    _runAllButton->setObjectName(u"speed-test-run-all"_s);
    _runAllButton->setProperty("variant", u"outlined"_s);
    for (QPushButton* button : {_startButton, _runAllButton}) {
        button->setIconSize(QSize(20, 20));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(button, 1);
    }
    // One button starts and stops. What a click does is decided by _running at that moment, the
    // same field from which _refreshRun takes the label and the icon.
    connect(_startButton, &QPushButton::clicked, this, [this] {
        if (_running) {
            _stopTest();
        } else {
            _runTest(false);
        }
    });
    connect(_runAllButton, &QPushButton::clicked, this, [this] { _runTest(true); });
    inCard->addSpacing(4);
    inCard->addLayout(buttons);

    _notConnected = new ThemedLabel({}, TextStyle::bodySmall, card);
    _notConnected->setColorRole(theme_color::error);
    _notConnected->setAlignment(Qt::AlignCenter);
    _notConnected->setWordWrap(true);
    _notConnected->setObjectName(u"speed-test-not-connected"_s);
    inCard->addWidget(_notConnected);
    run->addWidget(card);

    _leaderboard = new QWidget(runColumn);
    _leaderboard->setObjectName(u"speed-test-leaderboard"_s);
    auto* board = new QVBoxLayout(_leaderboard);
    board->setContentsMargins(0, 0, 0, 0);
    board->setSpacing(8);
    _leaderboardTitle = new SectionHeader({}, _leaderboard);
    board->addWidget(_leaderboardTitle);
    _leaderboardCard = new Card(_leaderboard);
    _leaderboardRows = new QVBoxLayout(_leaderboardCard);
    _leaderboardRows->setContentsMargins(0, 4, 0, 4);
    _leaderboardRows->setSpacing(0);
    board->addWidget(_leaderboardCard);
    run->addWidget(_leaderboard);
    run->addStretch();
    _pages->addWidget(scrolling(centred(runColumn, nullptr), _pages));

    // --- History tab -----------------------------------------------------------------------
    _historyPages = new QStackedWidget(_pages);
    _historySpinner = new SpinnerView(_historyPages);
    _historyPages->addWidget(_historySpinner);

    auto* emptyPage = new QWidget(_historyPages);
    auto* emptyLayout = new QVBoxLayout(emptyPage);
    emptyLayout->setContentsMargins(32, 32, 32, 32);
    _historyEmpty = new ThemedLabel({}, TextStyle::bodyMedium, emptyPage);
    _historyEmpty->setObjectName(u"speed-test-no-history"_s);
    _historyEmpty->setColorRole(theme_color::muted);
    _historyEmpty->setAlignment(Qt::AlignCenter);
    _historyEmpty->setWordWrap(true);
    emptyLayout->addWidget(_historyEmpty, 0, Qt::AlignCenter);
    _historyPages->addWidget(emptyPage);

    auto* listColumn = new QWidget;
    auto* list = new QVBoxLayout(listColumn);
    list->setContentsMargins(16, 16, 16, 16);
    list->setSpacing(8);
    // The cards have a layout of their own, so a refresh can empty it without touching the clear
    // button below.
    _historyCards = new QVBoxLayout;
    _historyCards->setSpacing(8);
    list->addLayout(_historyCards);
    _clearButton = new IconLabelButton(listColumn);
    _clearButton->setObjectName(u"speed-test-clear-history"_s);
    _clearButton->setProperty("variant", u"text"_s);
    _clearButton->setCursor(Qt::PointingHandCursor);
    connect(_clearButton, &QPushButton::clicked, this, &SpeedTestScreen::_clearHistory);
    list->addWidget(_clearButton, 0, Qt::AlignHCenter);
    list->addStretch();
    _historyPages->addWidget(scrolling(centred(listColumn, nullptr), _historyPages));
    _pages->addWidget(_historyPages);

    setBody(body);
    _refreshRun();
    _refreshHistory();
}

void SpeedTestScreen::showEvent(QShowEvent* event) {
    Page::showEvent(event);
    // Later shows must not attach again: that would connect to the tunnel a second time and
    // replace the service, perhaps while a run is using it.
    if (!_built) {
        _built = true;
        _attach();
    }
}

void SpeedTestScreen::_attach() {
    // The tunnel and the service come first, since the calls below read them: _refreshRun takes
    // the buttons' states from the tunnel, and _loadHistory returns at once without a service.
    _tunnel = &providerOf<TunnelProvider>(this);
    _service =
        std::make_unique<SpeedTestService>(providerOf<SettingsStore>(this), _timing.measurement);
    QObject::connect(_tunnel, &TunnelProvider::changed, this, &SpeedTestScreen::_refreshRun);
    _applyTexts();
    _loadHistory();
}

void SpeedTestScreen::changeEvent(QEvent* event) {
    Page::changeEvent(event);
    // Changes before the first show can be passed over, because _attach applies the texts and
    // refreshes the widgets itself. On a palette change the icons and the style sheet of the
    // position pill have to be made again, as they hold finished colours.
    if (event->type() == QEvent::LanguageChange && _built) {
        _applyTexts();
    } else if (event->type() == QEvent::PaletteChange && _built) {
        _refreshRun();
        _refreshLeaderboard();
        _refreshHistory();
    }
}

void SpeedTestScreen::_applyTexts() {
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t) {
        return;
    }
    setTitle(t->speedTest());
    _tabs[0]->setText(t->speedTestRun());
    _tabs[1]->setText(t->speedTestHistory());
    for (SpeedTestTab* tab : _tabs) {
        tab->setAccessibleName(tab->text());
        // The size hint of a tab is measured from its text, so the layout has to ask for it again.
        tab->updateGeometry();
    }
    _chips[0]->setText(t->speedTestLatency());
    _chips[1]->setText(t->speedTestDownload());
    _chips[2]->setText(t->speedTestUpload());
    _runAllButton->setText(t->speedTestRunAll());
    _runAllButton->setAccessibleName(t->speedTestRunAll());
    _notConnected->setText(t->speedTestNotConnected());
    _leaderboardTitle->setText(t->speedTestLeaderboard());
    _historyEmpty->setText(t->speedTestNoHistory());
    _clearButton->setText(t->speedTestClearHistory());
    _clearButton->setAccessibleName(t->speedTestClearHistory());
    // The start button, the phase, the leaderboard rows and the history cards take their texts in
    // these methods, so a new language reaches them only through a refresh.
    _refreshRun();
    _refreshLeaderboard();
    _refreshHistory();
}

// Derives the state of the run tab from the fields and changes none of them, so it can be called
// as often as needed. Callers set their fields first. Without a tunnel it counts as not connected,
// and without localizations the texts are left as they are.
void SpeedTestScreen::_refreshRun() {
    const AppLocalizations* t = AppLocalizations::of(this);
    const TavrikTheme& theme = TavrikTheme::of(this);
    const bool connected = _tunnel && _tunnel->state() == TunnelState::connected;

    _labelRow->setVisible(!_label.isEmpty());
    _serverLabel->setFullText(_label);
    const bool showPosition = _running && _total > 1;
    _positionPill->setVisible(showPosition);
    if (showPosition) {
        _positionPill->setText(u"%1/%2"_s.arg(_position).arg(_total));
        _positionPill->setFont(theme.font(TextStyle::labelSmall, 600));
        _positionPill->setStyleSheet(
            u"QLabel { background: %1; color: %2; border-radius: 10px; padding: 2px 8px; }"_s.arg(
                theme.colors.secondaryContainer.name(QColor::HexArgb),
                theme.colors.onSecondaryContainer.name(QColor::HexArgb)));
    }

    if (t) {
        // During a run the big figure is the live speed. Afterwards it is the download of the
        // server tested last, which need not be the fastest, and with no results a dash.
        if (_running) {
            _bigValue->setText(mbps(_live, *t));
        } else if (!_results.isEmpty()) {
            _bigValue->setText(mbps(_results.last().sample().downloadMbps(), *t));
        } else {
            _bigValue->setText(u"— "_s + t->speedTestUnit());
        }
        // Indexed by the value of the phase, so the order must match the enum: idle, latency,
        // download, upload, done, error. A new phase needs an entry at its own place, or the
        // lookup gives a wrong text or reads past the end.
        const QString phases[] = {t->speedTestIdle(),          t->speedTestPhaseLatency(),
                                  t->speedTestPhaseDownload(), t->speedTestPhaseUpload(),
                                  t->speedTestDone(),          t->speedTestErrorLabel()};
        _phaseLabel->setText(phases[static_cast<int>(_phase)]);
        const QString start = _running ? t->speedTestStop() : t->speedTestStart();
        _startButton->setText(start);
        _startButton->setAccessibleName(start);
    }
    _progress->setValue(_running ? _globalProgress(_phase, _fraction, _position, _total) : 0);

    const SpeedTestPhase chipPhases[3] = {SpeedTestPhase::latency, SpeedTestPhase::download,
                                          SpeedTestPhase::upload};
    for (int i = 0; i < 3; ++i) {
        _chips[i]->setState(_chipState(chipPhases[i], _phase, _running));
    }

    // A measurement that a Stop left running still uses the tunnel: no new run until it ends.
    _startButton->setEnabled(_running || (connected && !_measuring));
    _startButton->setIcon(Icon(_running ? u"stop"_s : u"play_arrow"_s, IconStyle::filled)
                              .icon(theme.colors.onPrimary));
    // Testing all makes sense from two servers up. The button does not ask for a connection: a tap
    // without one gets the message from _start.
    _runAllButton->setEnabled(!_running && !_measuring && _tunnel &&
                              _tunnel->configs().size() >= 2);
    _runAllButton->setIcon(
        Icon(u"travel_explore"_s, IconStyle::outlined).icon(theme.colors.primary));
    _notConnected->setVisible(!connected);
}

void SpeedTestScreen::_refreshLeaderboard() {
    const AppLocalizations* t = AppLocalizations::of(this);
    _leaderboard->setVisible(!_results.isEmpty());
    // takeAt takes the item out of the layout but deletes neither the item nor its widget, so both
    // are deleted here. The rows are then built anew, which spares matching old rows to a changed
    // ranking.
    while (QLayoutItem* item = _leaderboardRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!t) {
        return;
    }
    const QList<SpeedTestResult> ranked = _ranked(_results);
    for (int i = 0; i < ranked.size(); ++i) {
        const SpeedTestResult& result = ranked[i];
        // Rules stand between rows only: three results get two of them.
        if (i > 0) {
            _leaderboardRows->addWidget(new Rule(_leaderboardCard));
        }
        auto* row = new QWidget(_leaderboardCard);
        row->setObjectName(u"speed-test-leader-%1"_s.arg(i));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 10, 16, 10);
        line->setSpacing(16);
        line->addWidget(new RankBadge(i + 1, row), 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // A server without a label is shown by its address, so a row does not stay nameless.
        auto* title = new ElidedLabel(result.serverLabel().isEmpty() ? result.serverAddress()
                                                                     : result.serverLabel(),
                                      TextStyle::bodyLarge, row);
        title->setTextStyle(TextStyle::bodyLarge, 600);
        title->setObjectName(u"speed-test-leader-title"_s);
        title->setAlignment(startAlignment(this) | Qt::AlignVCenter);
        auto* summary =
            new ThemedLabel(_summaryLine(result.sample(), *t), TextStyle::bodySmall, row);
        summary->setColorRole(result.sample().error() ? theme_color::error : theme_color::muted);
        summary->setWordWrap(true);
        summary->setAlignment(startAlignment(this) | Qt::AlignVCenter);
        summary->setObjectName(u"speed-test-leader-summary"_s);
        texts->addWidget(title);
        texts->addWidget(summary);
        line->addLayout(texts, 1);
        _leaderboardRows->addWidget(row);
    }
}

void SpeedTestScreen::_refreshHistory() {
    const AppLocalizations* t = AppLocalizations::of(this);
    // The clear button may hold the focus; the cards above it never do.
    while (QLayoutItem* item = _historyCards->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Asked before the test for an empty list, since a history that is still loading is empty too
    // and would otherwise be announced as having no entries.
    if (_historyLoading) {
        _historyPages->setCurrentIndex(0);
        return;
    }
    if (_history.isEmpty()) {
        _historyPages->setCurrentIndex(1);
        return;
    }
    _historyPages->setCurrentIndex(2);
    // The icon is made in a fixed colour, so it is made again at each refresh to follow the theme.
    _clearButton->setIcon(
        Icon(u"delete"_s, IconStyle::outlined).icon(TavrikTheme::of(this).colors.primary));
    if (!t) {
        return;
    }
    for (int i = 0; i < _history.size(); ++i) {
        const SpeedTestResult& result = _history[i];
        // Made without a parent: adding it to _historyCards below hands it to the widget that
        // holds this layout.
        auto* card = new Card;
        card->setObjectName(u"speed-test-history-%1"_s.arg(i));
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(16, 14, 16, 14);
        column->setSpacing(4);
        auto* title = new ElidedLabel(result.serverLabel().isEmpty() ? result.serverAddress()
                                                                     : result.serverLabel(),
                                      TextStyle::bodyLarge, card);
        title->setTextStyle(TextStyle::bodyLarge, 600);
        title->setObjectName(u"speed-test-history-title"_s);
        title->setAlignment(startAlignment(this) | Qt::AlignVCenter);
        auto* time =
            new ThemedLabel(_formatTimestamp(result.timestamp()), TextStyle::bodySmall, card);
        time->setColorRole(theme_color::muted);
        time->setAlignment(startAlignment(this) | Qt::AlignVCenter);
        auto* summary =
            new ThemedLabel(_summaryLine(result.sample(), *t), TextStyle::bodyMedium, card);
        summary->setWordWrap(true);
        summary->setAlignment(startAlignment(this) | Qt::AlignVCenter);
        column->addWidget(title);
        column->addWidget(time);
        column->addWidget(summary);
        _historyCards->addWidget(card);
    }
}

void SpeedTestScreen::_showMessage(const QString& text) {
    if (MessageHost* host = MessageHost::of(this)) {
        host->showMessage(text);
    }
}

void SpeedTestScreen::_runTest(bool all) {
    // Leads from a plain button slot into a coroutine, whose end nobody here waits for.
    fireAndForget(_start(all), u"speed test"_s);
}

// Checks that a run may begin, collects its servers, resets the fields and hands over to _runLoop.
// A tap that comes while a run is starting, running or still measuring is dropped in silence. A
// missing connection or server is answered with a message, provided the texts are there.
QCoro::Task<> SpeedTestScreen::_start(bool all) {
    // The screen may be destroyed while the coroutine is suspended. After a co_await this pointer
    // has to be tested before a member is touched.
    QPointer self(this);
    // A second tap while the listen address is being asked for must not start a second run.
    if (_running || _starting || _measuring || !_tunnel || !_service) {
        co_return;
    }
    if (_tunnel->state() != TunnelState::connected) {
        if (const AppLocalizations* t = AppLocalizations::of(this)) {
            _showMessage(t->speedTestNotConnected());
        }
        co_return;
    }
    // Set before the first suspension and cleared right after it, so the guard above covers the
    // time in which _running is not yet on.
    _starting = true;
    const QString fallbackListen = co_await SpeedTestService::resolveSocksListen();
    if (!self) {
        co_return;
    }
    _starting = false;

    QList<TunnelConfig> servers;
    const std::vector<TunnelConfig>& configs = _tunnel->configs();
    if (all) {
        // Copies the servers, as the provider may change its list while the run is suspended. For
        // a single test the index is checked against the list, so with no active server the list
        // stays empty and the message below follows.
        servers = QList<TunnelConfig>(configs.begin(), configs.end());
    } else if (const int active = _tunnel->activeIndex();
               active >= 0 && active < int(configs.size())) {
        servers.append(configs[size_t(active)]);
    }
    if (servers.isEmpty()) {
        if (const AppLocalizations* t = AppLocalizations::of(this)) {
            _showMessage(t->speedTestNoServer());
        }
        co_return;
    }

    _running = true;
    _results.clear();
    _phase = SpeedTestPhase::idle;
    _live = 0;
    _fraction = 0;
    _position = 0;
    _total = int(servers.size());
    // A new number for each run. _stopTest leaves it alone, so a stopped run keeps its number
    // until the next one starts.
    const quint64 run = ++_run;
    _refreshRun();
    _refreshLeaderboard();
    co_await _runLoop(std::move(servers), all, fallbackListen, run);
}

// Measures the servers in turn. The list and the address are taken by value, because a reference
// could dangle once the coroutine has been suspended. After a wait it checks that the screen and
// the run are still there, and leaves without touching the fields if they are not.
QCoro::Task<> SpeedTestScreen::_runLoop(QList<TunnelConfig> servers, bool all,
                                        QString fallbackListen, quint64 run) {
    QPointer self(this);
    for (const TunnelConfig& server : servers) {
        if (!_isCurrent(run)) {
            co_return;
        }
        // Counted before the switch, so a server that cannot be reached still moves the position
        // and the bar forward.
        ++_position;
        _refreshRun();

        if (all) {
            const bool reached = co_await _switchTo(server, run);
            if (!self || !_isCurrent(run)) {
                co_return;
            }
            // A server that was not reached is skipped without a result, and the run goes on with
            // the next one.
            if (!reached) {
                continue;
            }
        }

        // Asked again for each server, after the switch. The address found at the start of the run
        // is used only when this gives none.
        QString listen = co_await SpeedTestService::resolveSocksListen();
        if (!self || !_isCurrent(run)) {
            co_return;
        }
        if (listen.isEmpty()) {
            listen = fallbackListen;
        }
        _label = TunnelProvider::configLabel(server);
        _refreshRun();

        // Each measurement gets its own end. The loop keeps one reference, and the field is the
        // second one, through which _stopTest and the destructor can reach it.
        const auto end = std::make_shared<StreamEnd>();
        _streamEnd = end;
        // Stays on until _onResult is called, also past a Stop, and blocks a new run for that
        // long.
        _measuring = true;
        SpeedTestRun* measurement =
            _service->run(_label, server.server(), listen, [self, run](const SpeedTestResult& r) {
                if (self) {
                    self->_onResult(run, r);
                }
            });
        _subscription = measurement;
        // Both connections have the screen as receiver, which is what _stopTest disconnects. The
        // result callback above is no connection, so it still arrives after a Stop and can clear
        // _measuring.
        QObject::connect(measurement, &SpeedTestRun::progress, this,
                         [this, run](const SpeedTestProgress& e) { _onProgress(run, e); });
        QObject::connect(measurement, &SpeedTestRun::closed, this, [end] { end->wake.wake(); });
        // Woken by the closed signal, by _stopTest or by the destructor. The wake does not say
        // which, so the checks after it have to: first whether the screen is left, then, at the
        // next server or after the loop, whether the run is still current.
        co_await end->wake.wait(std::chrono::milliseconds(-1));
        if (end->screenGone || !self) {
            co_return;
        }
        // Clears the field only while it still holds this loop's own end. After a Stop it has been
        // emptied already and may belong to someone else.
        if (_streamEnd == end) {
            _streamEnd.reset();
        }
    }
    if (!_isCurrent(run)) {
        co_return;
    }
    // With _running off the chips go idle and the bar returns to 0, so the phase text is what
    // tells that the run is done. The history is read again once here, at the end of the run, and
    // not after each server.
    _running = false;
    _phase = SpeedTestPhase::done;
    _subscription = nullptr;
    _refreshRun();
    _loadHistory();
}

// Moves the tunnel to the server and waits until it is connected. The result is true when the
// server can be measured and false when the wait ran out, the server left the list, or the run or
// the screen ended.
QCoro::Task<bool> SpeedTestScreen::_switchTo(TunnelConfig server, quint64 run) {
    QPointer self(this);
    // Once the tunnel is stopped for the switch, the switch goes on to its connect also when the
    // run is stopped or the screen closes meanwhile: the tunnel stays on the server the run
    // switched to, never off between two servers.
    const QPointer<TunnelProvider> tunnel(_tunnel);
    // Looks a server up by its address, because the run works on a copy of the list and positions
    // in the provider's own list may have moved since. Gives -1 when it is not there.
    const auto indexOf = [&tunnel](const QString& address) {
        const std::vector<TunnelConfig>& configs = tunnel->configs();
        for (size_t i = 0; i < configs.size(); ++i) {
            if (configs[i].server() == address) {
                return int(i);
            }
        }
        return -1;
    };
    const int index = indexOf(server.server());
    if (index < 0 || index == tunnel->activeIndex()) {
        co_return true;
    }
    try {
        co_await tunnel->disconnect();
    } catch (const std::exception& e) {
        // The state settles at disconnected all the same; the switch goes on.
        speedTestLog.line(u"disconnect before a switch failed: %1"_s, QString::fromUtf8(e.what()));
    }
    // The provider may have gone during the wait. The local QPointer shows that, while the plain
    // member would still hold the old address.
    if (!tunnel) {
        co_return false;
    }
    // The list may have changed while the tunnel stopped.
    const int target = indexOf(server.server());
    if (target < 0) {
        co_return false;
    }
    tunnel->selectConfig(target);
    // Not awaited: the loop below watches the state instead, so a connect that hangs costs no more
    // than the limit. The check for a stopped run comes after this line on purpose, or a Stop
    // could leave the tunnel off.
    fireAndForget(tunnel->connectTo(target), u"speed test switch"_s);
    if (!self || !_isCurrent(run)) {
        co_return false;
    }
    // Looks at the state first and at the limit second, so a connection made just in time still
    // counts. With a check of 250 ms and a limit of 1000 ms, for example, it looks at 0, 250, 500,
    // 750 and 1000 and then gives up. The pauses are added up, not the time that really passed.
    for (std::chrono::milliseconds waited{0};; waited += _timing.switchCheck) {
        if (_tunnel->state() == TunnelState::connected) {
            co_return true;
        }
        if (waited >= _timing.switchLimit) {
            co_return false;
        }
        co_await QCoro::sleepFor(_timing.switchCheck);
        if (!self || !_isCurrent(run)) {
            co_return false;
        }
    }
}

void SpeedTestScreen::_onProgress(quint64 run, const SpeedTestProgress& event) {
    // An event of a run that is no longer current must not overwrite the fields a Stop has just
    // reset.
    if (!_isCurrent(run)) {
        return;
    }
    _phase = event.phase;
    _live = event.mbps;
    _fraction = event.fraction;
    _refreshRun();
}

void SpeedTestScreen::_onResult(quint64 run, const SpeedTestResult& result) {
    // Only one measurement is ever under way, so its result frees the tunnel for the next run.
    _measuring = false;
    // A stopped run still takes its measurement's result; a later run never does.
    if (run != _run) {
        _refreshRun();
        return;
    }
    // In the order of arrival: the big figure takes the last entry, and the leaderboard sorts a
    // copy.
    _results.append(result);
    _refreshRun();
    _refreshLeaderboard();
}

// Ends the run for the screen but does not cancel the measurement, so _measuring stays on until
// its result arrives. Results gathered so far are kept and stay on the leaderboard. The fields are
// reset before the loop is woken, so that it finds the run over when it goes on.
void SpeedTestScreen::_stopTest() {
    if (_subscription) {
        // Drops progress and closed together. Without the closed signal the loop would wait on,
        // which is why it has to be woken by hand below.
        QObject::disconnect(_subscription, nullptr, this, nullptr);
        _subscription = nullptr;
    }
    _running = false;
    _phase = SpeedTestPhase::idle;
    _position = 0;
    _total = 0;
    _refreshRun();
    // The loop waits for the measurement it no longer hears from: it ends now.
    if (const auto end = std::exchange(_streamEnd, {})) {
        end->wake.wake();
    }
}

void SpeedTestScreen::_loadHistory() {
    if (!_service) {
        return;
    }
    // Keeps at most kHistoryLimit entries from the front of the list. A shorter list is taken
    // whole.
    _history = _service->loadHistory().mid(0, SpeedTestService::kHistoryLimit);
    _historyLoading = false;
    _refreshHistory();
}

void SpeedTestScreen::_clearHistory() {
    if (!_service) {
        return;
    }
    // A failed write is logged and not shown to the user. The history is then read again instead
    // of simply emptied, so the page follows what the service returns.
    logFailedWrite(_service->clearHistory(), SpeedTestService::kHistoryKey, speedTestLog,
                   SettingsOp::remove, u"could not clear the history: "_s);
    _loadHistory();
}
