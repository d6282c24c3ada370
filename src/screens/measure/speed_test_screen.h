#pragma once

#include "services/speed_test/speed_test_run.h"
#include "services/speed_test/speed_test_service.h"
#include "toolkit/needs_providers.h"
#include "toolkit/page.h"

#include <QList>

#include <memory>

class AppLocalizations;
class ElidedLabel;
class IconLabelButton;
class LinearProgress;
class PhaseChip;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class SegmentedButton;
class SpeedTestLeaderboard;
class SpinnerView;
class ThemedLabel;
class TunnelProvider;

// Measures the tunnel through a `SpeedTestRun`, on the server it is connected to or on every
// server of the list in turn. The Run tab shows the run's live value, phase and progress and
// ranks its results; the History tab shows the stored results of earlier runs. Closing the screen
// ends the run's loop; the measurement under way finishes in the background (see SpeedTestRun).
// Its service and run are made when it is handed the window's state objects.
class SpeedTestScreen : public Page, public NeedsProviders {
    Q_OBJECT

public:
    // Every duration the screen's service and run use; tests shorten them.
    struct Timing {
        SpeedTestSettings measurement;
        SpeedTestRun::Timing run;
    };

    explicit SpeedTestScreen(QWidget* parent = nullptr);
    explicit SpeedTestScreen(Timing timing, QWidget* parent = nullptr);
    ~SpeedTestScreen() override;

    // The run the screen shows; none before the screen was handed its state objects.
    SpeedTestRun* run() const { return _run.get(); }
    const QList<SpeedTestResult>& history() const { return _history; }
    bool isHistoryLoading() const { return _historyLoading; }
    // 0 = Run, 1 = History.
    int currentTab() const;
    void setCurrentTab(int index);

    // Start (the active server) and Run all; the screen has its state objects by then.
    void _runTest(bool all);
    void _stopTest();

protected:
    void attach(Providers& providers) override;

private:
    void _build();
    QWidget* _buildRunTab();
    QWidget* _buildHistoryTab();
    void _onRefused(SpeedTestRun::Refusal reason);
    void _loadHistory();
    void _clearHistory();
    void _showMessage(const QString& text);

    void _applyTexts(const AppLocalizations& t);
    void _refreshRun();
    void _refreshLeaderboard();
    void _refreshHistory();

    const Timing _timing;
    TunnelProvider* _tunnel = nullptr;
    std::unique_ptr<SpeedTestService> _service;
    // After the service it measures through, so it goes first.
    std::unique_ptr<SpeedTestRun> _run;

    QList<SpeedTestResult> _history;
    bool _historyLoading = true;
    // What was last told: the phase, and how many of the run's results.
    SpeedTestPhase _toldPhase = SpeedTestPhase::idle;
    qsizetype _toldResults = 0;

    SegmentedButton* _tabs = nullptr;
    QStackedWidget* _pages = nullptr;

    // Run tab.
    ElidedLabel* _serverLabel = nullptr;
    QLabel* _positionPill = nullptr;
    QWidget* _labelRow = nullptr;
    QLabel* _bigValue = nullptr;
    ThemedLabel* _phaseLabel = nullptr;
    LinearProgress* _progress = nullptr;
    PhaseChip* _chips[3] = {};
    IconLabelButton* _startButton = nullptr;
    IconLabelButton* _runAllButton = nullptr;
    ThemedLabel* _notConnected = nullptr;
    SpeedTestLeaderboard* _leaderboard = nullptr;

    // History tab.
    QStackedWidget* _historyPages = nullptr;
    SpinnerView* _historySpinner = nullptr;
    ThemedLabel* _historyEmpty = nullptr;
    QVBoxLayout* _historyCards = nullptr;
    IconLabelButton* _clearButton = nullptr;
};
