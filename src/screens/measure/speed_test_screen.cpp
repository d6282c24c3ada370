/*
 * Builds a page of two tabs, a live test and the stored results, and redraws it from the state of
 * one `SpeedTestRun`. The constructor makes the widgets without texts; `attach` later creates the
 * service and the run and connects the run's signals to the refresh methods. Those methods read
 * the whole state each time, so the run, the tunnel, a new language and a new theme share the same
 * path. Clicks only ask the run to start or stop, and what comes of it returns through its
 * signals. `_toldPhase` and `_toldResults` keep repeated refreshes from announcing the same thing
 * twice.
 */
#include "screens/measure/speed_test_screen.h"

#include "core/tagged_log.h"
#include "l10n/app_localizations.h"
#include "platform/settings_store.h"
#include "screens/measure/icon_label_button.h"
#include "screens/measure/phase_chip.h"
#include "screens/measure/speed_test_leaderboard.h"
#include "services/tunnel/tunnel_provider.h"
#include "theme/layout.h"
#include "theme/tavrik_theme.h"
#include "toolkit/announcer.h"
#include "toolkit/bindings.h"
#include "toolkit/card.h"
#include "toolkit/centred_column.h"
#include "toolkit/divider.h"
#include "toolkit/elided_label.h"
#include "toolkit/icon.h"
#include "toolkit/linear_progress.h"
#include "toolkit/message_host.h"
#include "toolkit/providers.h"
#include "toolkit/segmented_button.h"
#include "toolkit/spinner_view.h"
#include "toolkit/themed_label.h"
#include "util/speed_test_texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The prefix of this screen's log lines; a failed clearing of the history is logged through it.
const TaggedLog speedTestLog(u"[speed_test_screen] "_s);

// The tab row and the columns of both tabs share this limit, so their edges line up on a wide
// window.
constexpr int kMaxContentWidth = 720;

// Wraps a tab's content so that it scrolls vertically only. The scroll area takes ownership of
// `content`.
QScrollArea* scrolling(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFocusPolicy(Qt::NoFocus);
    // The content is resized to the viewport. With the horizontal bar switched off, content kept
    // at its own width could run past the edge and stay out of reach.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    return scroll;
}

} // namespace

// Hands over default durations, so both constructors share one build and one set of bindings.
SpeedTestScreen::SpeedTestScreen(QWidget* parent)
    : SpeedTestScreen(Timing{}, parent) {}

SpeedTestScreen::SpeedTestScreen(Timing timing, QWidget* parent)
    : Page(parent)
    , _timing(std::move(timing)) {
    setObjectName(u"SpeedTestScreen"_s);
    // The widgets must exist before the bindings below, because `_applyTexts` writes to them
    // without null checks.
    _build();
    bindTexts(this, [this](const AppLocalizations& t) { _applyTexts(t); });
    // Icons and the position pill's style sheet are made with the colours of the moment, so a new
    // theme has to run the refreshes again.
    bindTheme(this, [this](const TavrikTheme&) {
        _refreshRun();
        _refreshLeaderboard();
        _refreshHistory();
    });
}

// `_run` and `_service` are gone by the time the base class deletes the child widgets, so no
// widget may reach for them while it is being destroyed.
SpeedTestScreen::~SpeedTestScreen() = default;

// Reads the stacked pages, not the tab bar, so it answers with the page that is actually up.
int SpeedTestScreen::currentTab() const {
    return _pages->currentIndex();
}

// Moves only the tab bar; the pages follow through the connection made in `_build`. An index out
// of range goes to the nearest tab: 5 becomes 1 and -3 becomes 0.
void SpeedTestScreen::setCurrentTab(int index) {
    _tabs->setCurrentIndex(std::clamp(index, 0, 1));
}

void SpeedTestScreen::_build() {
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* tabRow = new QWidget;
    auto* tabLayout = new QHBoxLayout(tabRow);
    tabLayout->setContentsMargins(8, 0, 8, 0);
    tabLayout->setSpacing(0);
    _tabs = new SegmentedButton(SegmentedButton::Look::underline, tabRow);
    _tabs->setObjectName(u"speed-test-tabs"_s);
    // The order sets the indices, 0 for the run and 1 for the history, which `_applyTexts` and the
    // stacked pages use too. The labels stay empty until `_applyTexts` fills them.
    _tabs->setSegments({{QString(), std::nullopt, u"speed-test-tab-run"_s},
                        {QString(), std::nullopt, u"speed-test-tab-history"_s}});
    // The lambda reads `_pages` when it fires, and `_pages` is created further down. Nothing may
    // change the tab between this connection and that point.
    connect(_tabs, &SegmentedButton::currentIndexChanged, this,
            [this](int index) { _pages->setCurrentIndex(index); });
    tabLayout->addWidget(_tabs);
    layout->addWidget(centredColumn(tabRow, kMaxContentWidth));
    layout->addWidget(new Divider(body));

    _pages = new QStackedWidget(body);
    layout->addWidget(_pages, 1);

    // Ctrl+Tab and Ctrl+Shift+Tab switch tabs wherever the focus is on the page.
    auto* next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
    // Limits the shortcut to focus inside this page, so it does not act while the focus is
    // elsewhere in the window.
    next->setContext(Qt::WidgetWithChildrenShortcut);
    // With two tabs, `1 - currentTab()` turns 0 into 1 and 1 into 0, so forward and backward do
    // the same. A third tab would need real stepping in both handlers.
    connect(next, &QShortcut::activated, this, [this] { setCurrentTab(1 - currentTab()); });
    // Qt reports Tab pressed with Shift as `Key_Backtab`, so a sequence with `Key_Tab` would not
    // be the natural match here.
    auto* previous = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), this);
    previous->setContext(Qt::WidgetWithChildrenShortcut);
    connect(previous, &QShortcut::activated, this, [this] { setCurrentTab(1 - currentTab()); });

    // Added in the order of the segments, since the segment's index is used directly as the page's
    // index. Both builders need `_pages` as a parent, so it has to exist by now.
    _pages->addWidget(_buildRunTab());
    _pages->addWidget(_buildHistoryTab());
    setBody(body);
}

// Lays out the test card with the leaderboard below it. Values, icons and the enabled state are
// left to `_refreshRun`.
QWidget* SpeedTestScreen::_buildRunTab() {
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
    // The stretches at both ends keep the server's name and the pill centred together, also when
    // the pill is hidden.
    labelLayout->addStretch();
    labelLayout->addWidget(_serverLabel, 0, Qt::AlignVCenter);
    labelLayout->addWidget(_positionPill, 0, Qt::AlignVCenter);
    labelLayout->addStretch();
    _labelRow->hide();
    inCard->addWidget(_labelRow);

    auto* value = new ThemedLabel({}, TextStyle::displaySmall, card);
    value->setTextStyle(TextStyle::displaySmall, 700);
    value->setColorRole(theme_color::primary);
    value->setAlignment(Qt::AlignCenter);
    value->setObjectName(u"speed-test-value"_s);
    // `_bigValue` is declared as a plain `QLabel`, so the text style and the colour role are set
    // through the local pointer first.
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
    // The index stands for the phase: 0 latency, 1 download, 2 upload. `_applyTexts` and
    // `_refreshRun` count on the same order.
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
        // `_run` is null until `attach`, and the click handlers use it unchecked. A disabled
        // button sends no clicks, so both stay off until `_refreshRun` has a run to ask.
        button->setEnabled(false);
        buttons->addWidget(button, 1);
    }
    // One button serves as Start and Stop. The run is asked at the moment of the click, so the
    // action does not depend on the label shown.
    connect(_startButton, &QPushButton::clicked, this, [this] {
        if (_run->isRunning()) {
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

    _leaderboard = new SpeedTestLeaderboard(runColumn);
    _leaderboard->hide();
    run->addWidget(_leaderboard);
    // Takes up the spare height, so the card and the leaderboard stay at the top of a tall window.
    run->addStretch();
    return scrolling(centredColumn(runColumn, kMaxContentWidth), _pages);
}

// Stacks three pages whose order `_refreshHistory` relies on: 0 the spinner, 1 the notice that
// there is no history, 2 the list.
QWidget* SpeedTestScreen::_buildHistoryTab() {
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
    // The cards have a layout of their own, so `_refreshHistory` can empty it without touching the
    // clear button below.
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
    _historyPages->addWidget(scrolling(centredColumn(listColumn, kMaxContentWidth), _historyPages));
    return _historyPages;
}

// Creates what the screen measures with, then draws the first state. The run is built from
// references to the service and the tunnel, so both have to be there before it.
void SpeedTestScreen::attach(Providers& providers) {
    _tunnel = &providers.get<TunnelProvider>();
    _service =
        std::make_unique<SpeedTestService>(providers.get<SettingsStore>(), _timing.measurement);
    _run = std::make_unique<SpeedTestRun>(*_service, *_tunnel, _timing.run);
    // The tunnel can change with no test under way, and the notice about the missing connection
    // depends on its state.
    connect(_tunnel, &TunnelProvider::changed, this, &SpeedTestScreen::_refreshRun);
    connect(_run.get(), &SpeedTestRun::changed, this, &SpeedTestScreen::_refreshRun);
    connect(_run.get(), &SpeedTestRun::resultsChanged, this, &SpeedTestScreen::_refreshLeaderboard);
    connect(_run.get(), &SpeedTestRun::refused, this, &SpeedTestScreen::_onRefused);
    // Reads the stored results again when a run ends, so the History tab catches up without being
    // reopened.
    connect(_run.get(), &SpeedTestRun::finished, this, &SpeedTestScreen::_loadHistory);
    // Signals tell only of later changes, so the state at hand is drawn once directly.
    // `_loadHistory` also ends the initial loading state.
    _refreshRun();
    _refreshLeaderboard();
    _loadHistory();
}

// Sets the texts that depend on the language alone, then runs the refreshes for those that also
// depend on the run or its results. It is called again for a new language, so nothing here may add
// widgets.
void SpeedTestScreen::_applyTexts(const AppLocalizations& t) {
    setTitle(t.speedTest());
    _tabs->setSegmentLabel(0, t.speedTestRun());
    _tabs->setSegmentLabel(1, t.speedTestHistory());
    _tabs->setAccessibleName(t.speedTest());
    _progress->setAccessibleName(t.speedTest());
    _chips[0]->setText(t.speedTestLatency());
    _chips[1]->setText(t.speedTestDownload());
    _chips[2]->setText(t.speedTestUpload());
    _runAllButton->setText(t.speedTestRunAll());
    _runAllButton->setAccessibleName(t.speedTestRunAll());
    _notConnected->setText(t.speedTestNotConnected());
    _leaderboard->setTitle(t.speedTestLeaderboard());
    _historyEmpty->setText(t.speedTestNoHistory());
    _clearButton->setText(t.speedTestClearHistory());
    _clearButton->setAccessibleName(t.speedTestClearHistory());
    _refreshRun();
    _refreshLeaderboard();
    _refreshHistory();
}

// Redraws the test card from the run's present state. It keeps no widget state between calls, so
// it may run at any time and any number of times.
void SpeedTestScreen::_refreshRun() {
    const AppLocalizations* t = AppLocalizations::of(this);
    // The texts and the theme reach the screen when it is placed, before it is handed its run.
    if (!_run || !t) {
        return;
    }
    const TavrikTheme& theme = TavrikTheme::of(this);
    const SpeedTestRun& run = *_run;
    const bool running = run.isRunning();

    _labelRow->setVisible(!run.serverLabel().isEmpty());
    _serverLabel->setFullText(run.serverLabel());
    // A run over one server shows no pill; the second of five servers shows "2/5".
    const bool showPosition = running && run.total() > 1;
    _positionPill->setVisible(showPosition);
    if (showPosition) {
        _positionPill->setText(u"%1/%2"_s.arg(run.position()).arg(run.total()));
        _positionPill->setFont(theme.font(TextStyle::labelSmall, 600));
        // `HexArgb` writes the colour with its alpha, which a plain `name()` would drop.
        _positionPill->setStyleSheet(
            u"QLabel { background: %1; color: %2; border-radius: 10px; padding: 2px 8px; }"_s.arg(
                theme.colors.secondaryContainer.name(QColor::HexArgb),
                theme.colors.onSecondaryContainer.name(QColor::HexArgb)));
    }

    if (running) {
        // During a run this is the live rate. Afterwards it is the download average of the result
        // measured last, which after a run over all servers need not be the fastest one.
        _bigValue->setText(speedTestMbps(run.liveMbps(), *t));
    } else if (!run.results().isEmpty()) {
        _bigValue->setText(speedTestMbps(run.results().last().sample().downloadMbps(), *t));
    } else {
        _bigValue->setText(u"— "_s + t->speedTestUnit());
    }
    // The phase's number is the index, so these texts must stand in the order of the
    // `SpeedTestPhase` values. A phase added there needs its text at the same place here, or the
    // lookup reads a wrong entry or past the end.
    const QString phases[] = {t->speedTestIdle(),          t->speedTestPhaseLatency(),
                              t->speedTestPhaseDownload(), t->speedTestPhaseUpload(),
                              t->speedTestDone(),          t->speedTestErrorLabel()};
    _phaseLabel->setText(phases[static_cast<int>(run.phase())]);
    // Each phase is told as it begins, wherever the focus is: the focus stays on Start or Stop.
    if (run.phase() != _toldPhase) {
        // A run begins at rest before its first phase; only a stop comes to rest to be told.
        const bool quiet = run.phase() == SpeedTestPhase::idle && running;
        // Recorded even when nothing is said. Going from done into a new run, idle is noted
        // silently and latency is then announced; after a stop during latency, idle is announced.
        // Further refreshes within a phase find it already told.
        _toldPhase = run.phase();
        if (!quiet) {
            announce(this, _phaseLabel->text());
        }
    }
    const QString start = running ? t->speedTestStop() : t->speedTestStart();
    _startButton->setText(start);
    _startButton->setAccessibleName(start);
    _progress->setValue(run.progress());

    // In the order of `_chips`; each chip's state follows from its own phase, the run's phase and
    // whether it is running.
    const SpeedTestPhase chipPhases[3] = {SpeedTestPhase::latency, SpeedTestPhase::download,
                                          SpeedTestPhase::upload};
    for (int i = 0; i < 3; ++i) {
        _chips[i]->setState(PhaseChip::stateFor(chipPhases[i], run.phase(), running));
    }

    // The same button is Stop during a run, so `canStart` has to hold then too for the run to be
    // stopped from here.
    _startButton->setEnabled(run.canStart());
    _startButton->setIcon(Icon(running ? u"stop"_s : u"play_arrow"_s, IconStyle::filled)
                              .icon(theme.colors.onPrimary));
    _runAllButton->setEnabled(run.canRunAll());
    _runAllButton->setIcon(
        Icon(u"travel_explore"_s, IconStyle::outlined).icon(theme.colors.primary));
    // `attach` sets `_tunnel` before it creates `_run`, so the check of `_run` at the top covers
    // this pointer as well.
    _notConnected->setVisible(_tunnel->state() != TunnelState::connected);
}

// Passes the full list on each call and announces only the results added since the last one.
void SpeedTestScreen::_refreshLeaderboard() {
    if (const AppLocalizations* t = AppLocalizations::of(this); t && _run) {
        const QList<SpeedTestResult>& results = _run->results();
        _leaderboard->setResults(results, *t);
        // A result is told as it comes in: the server and what was measured.
        for (qsizetype i = std::min(_toldResults, results.size()); i < results.size(); ++i) {
            announce(this, speedTestServerName(results[i]) + u"\n"_s +
                               speedTestSummaryLine(results[i].sample(), *t));
        }
        // Follows the list down as well as up. With 2 told and 3 results only index 2 is
        // announced; once the list is emptied the count returns to 0, so the next run starts
        // afresh. A new theme or language finds nothing left to tell.
        _toldResults = results.size();
    }
}

// Throws the old cards away and builds them again from `_history`, so texts, colours and entries
// change together.
void SpeedTestScreen::_refreshHistory() {
    const AppLocalizations* t = AppLocalizations::of(this);
    // The clear button may hold the focus; the cards above it never do.
    while (QLayoutItem* item = _historyCards->takeAt(0)) {
        // `takeAt` gives back only the layout item, and deleting that leaves the widget alive. The
        // card goes first because the item is what leads to it.
        delete item->widget();
        delete item;
    }
    if (_historyLoading) {
        _historyPages->setCurrentIndex(0);
        return;
    }
    if (_history.isEmpty()) {
        _historyPages->setCurrentIndex(1);
        return;
    }
    _historyPages->setCurrentIndex(2);
    _clearButton->setIcon(
        Icon(u"delete"_s, IconStyle::outlined).icon(TavrikTheme::of(this).colors.primary));
    // Cards cannot be written without texts. `_applyTexts` calls this method again once there are
    // some.
    if (!t) {
        return;
    }
    for (int i = 0; i < _history.size(); ++i) {
        const SpeedTestResult& result = _history[i];
        // Made without a parent; adding it to `_historyCards` below gives it to the list's widget.
        auto* card = new Card;
        card->setObjectName(u"speed-test-history-%1"_s.arg(i));
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(16, 14, 16, 14);
        column->setSpacing(4);
        auto* title = new ElidedLabel(speedTestServerName(result), TextStyle::bodyLarge, card);
        title->setTextStyle(TextStyle::bodyLarge, 600);
        title->setObjectName(u"speed-test-history-title"_s);
        title->setAlignment(startAlignment(this) | Qt::AlignVCenter);
        auto* time =
            new ThemedLabel(speedTestTimestamp(result.timestamp()), TextStyle::bodySmall, card);
        time->setColorRole(theme_color::muted);
        time->setAlignment(startAlignment(this) | Qt::AlignVCenter);
        auto* summary =
            new ThemedLabel(speedTestSummaryLine(result.sample(), *t), TextStyle::bodyMedium, card);
        // A long summary wraps onto more lines, so its figures stay readable in a narrow window.
        summary->setWordWrap(true);
        summary->setAlignment(startAlignment(this) | Qt::AlignVCenter);
        column->addWidget(title);
        column->addWidget(time);
        column->addWidget(summary);
        _historyCards->addWidget(card);
    }
}

// Without a message host around the screen the text is dropped silently.
void SpeedTestScreen::_showMessage(const QString& text) {
    if (MessageHost* host = MessageHost::of(this)) {
        host->showMessage(text);
    }
}

// The run decides whether it can start; a refusal comes back through `refused` to `_onRefused`.
// `attach` must have run before.
void SpeedTestScreen::_runTest(bool all) {
    _run->start(all ? SpeedTestRun::Scope::allServers : SpeedTestRun::Scope::activeServer);
}

// Touches no widget itself; the card changes when the run reports its new state.
void SpeedTestScreen::_stopTest() {
    _run->stop();
}

// Turns a refused start into a message for the user. The switch has no default, so a compiler that
// checks enum switches can point out a reason added later.
void SpeedTestScreen::_onRefused(SpeedTestRun::Refusal reason) {
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t) {
        return;
    }
    switch (reason) {
    case SpeedTestRun::Refusal::notConnected:
        _showMessage(t->speedTestNotConnected());
        break;
    case SpeedTestRun::Refusal::noServer:
        _showMessage(t->speedTestNoServer());
        break;
    }
}

// Replaces `_history` with at most `kHistoryLimit` entries from the front of the stored list.
// `_historyLoading` is not set again after this, so the spinner belongs to the time before the
// first load.
void SpeedTestScreen::_loadHistory() {
    _history = _service->loadHistory().mid(0, SpeedTestService::kHistoryLimit);
    _historyLoading = false;
    _refreshHistory();
}

// Removes the stored results; those of the current run stay in the leaderboard.
void SpeedTestScreen::_clearHistory() {
    logFailedWrite(_service->clearHistory(), SpeedTestService::kHistoryKey, speedTestLog,
                   SettingsOp::remove, u"could not clear the history: "_s);
    // Reads the store again instead of just emptying `_history`, so entries that a failed removal
    // left behind remain visible.
    _loadHistory();
}
