#pragma once

#include "services/engine/tunnel_config.h"
#include "services/speed_test/speed_test_service.h"
#include "toolkit/page.h"

#include <QList>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

class AppLocalizations;
class Card;
class ElidedLabel;
class LinearProgress;
class PhaseChip;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class SpeedTestTab;
class SpinnerView;
class ThemedLabel;
class TunnelProvider;

// How a phase chip stands to the phase of the measurement under way.
enum class PhaseChipState { idle, active, done };

// Measures the tunnel: on the server it is connected to, or on every server of the list in turn,
// switching the tunnel to each. The Run tab shows the live value, the phase and the progress of
// the run, and ranks the run's results by download speed; the History tab shows the stored results
// of earlier runs.
//
// Each measurement belongs to the run that started it: a run that was stopped keeps receiving its
// measurement's late result (and the history stores it when it succeeded), but a later run never
// does. Stopping or closing the screen does not cut the measurement under way short; it finishes
// in the background and its successful result still reaches the history. Until it has finished no
// new run starts, so two measurements never share the tunnel. A switch to the next server that has
// begun is finished too: the tunnel is never left off between two servers.
class SpeedTestScreen : public Page {
    Q_OBJECT

public:
    // Every duration the screen uses; tests shorten them.
    struct Timing {
        SpeedTestSettings measurement;
        // After a switch to the next server of a run over all, how often the tunnel's state is
        // checked, and for how long at most before the server is skipped.
        std::chrono::milliseconds switchCheck{250};
        std::chrono::milliseconds switchLimit{20'000};
    };

    explicit SpeedTestScreen(QWidget* parent = nullptr);
    explicit SpeedTestScreen(Timing timing, QWidget* parent = nullptr);
    ~SpeedTestScreen() override;

    bool isRunning() const { return _running; }
    // A measurement is under way, also one that a Stop left to finish in the background.
    bool isMeasuring() const { return _measuring; }
    SpeedTestPhase phase() const { return _phase; }
    int position() const { return _position; }
    int total() const { return _total; }
    // The results of the current (or last) run, in the order they came.
    const QList<SpeedTestResult>& runResults() const { return _results; }
    const QList<SpeedTestResult>& history() const { return _history; }
    bool isHistoryLoading() const { return _historyLoading; }
    // 0 = Run, 1 = History.
    int currentTab() const;
    void setCurrentTab(int index);

    // The share of the whole run done: the phase's progress (latency 0..0.2, download 0.2..0.6,
    // upload 0.6..1) spread over the run's servers.
    static double _globalProgress(SpeedTestPhase phase, double fraction, int position, int total);
    // The figures of a result in two lines, or its error text alone.
    static QString _summaryLine(const SpeedTestSample& sample, const AppLocalizations& t);
    // "YYYY-MM-DD HH:MM" in local time.
    static QString _formatTimestamp(Clock::WallTime time);
    // The leaderboard: highest download average first, equal ones in the order measured.
    static QList<SpeedTestResult> _ranked(const QList<SpeedTestResult>& results);
    // The chip of `chip` (latency, download or upload) while the screen shows `phase`: the phases
    // before the current one done, the current one active, all done at the end; all idle when no
    // run is under way.
    static PhaseChipState _chipState(SpeedTestPhase chip, SpeedTestPhase phase, bool running);

    // Start (the active server) and Run all.
    void _runTest(bool all);
    void _stopTest();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Wakes the run's loop when the measurement it waits for ends, or when the screen stops the
    // run or goes away; shared with the loop, so it outlives the screen.
    struct StreamEnd;

    void _build();
    void _attach();
    QCoro::Task<> _start(bool all);
    QCoro::Task<> _runLoop(QList<TunnelConfig> servers, bool all, QString fallbackListen,
                           quint64 run);
    QCoro::Task<bool> _switchTo(TunnelConfig server, quint64 run);
    bool _isCurrent(quint64 run) const { return _running && run == _run; }
    void _onProgress(quint64 run, const SpeedTestProgress& event);
    void _onResult(quint64 run, const SpeedTestResult& result);
    void _loadHistory();
    void _clearHistory();
    void _showMessage(const QString& text);

    void _applyTexts();
    void _refreshRun();
    void _refreshLeaderboard();
    void _refreshHistory();

    const Timing _timing;
    TunnelProvider* _tunnel = nullptr;
    std::unique_ptr<SpeedTestService> _service;
    QPointer<SpeedTestRun> _subscription;
    std::shared_ptr<StreamEnd> _streamEnd;

    bool _starting = false;
    bool _running = false;
    bool _measuring = false;
    // Numbers the runs; a measurement's result goes only to the run of its number.
    quint64 _run = 0;
    SpeedTestPhase _phase = SpeedTestPhase::idle;
    double _live = 0;
    double _fraction = 0;
    QString _label;
    int _position = 0;
    int _total = 0;
    QList<SpeedTestResult> _results;
    QList<SpeedTestResult> _history;
    bool _historyLoading = true;

    SpeedTestTab* _tabs[2] = {};
    QStackedWidget* _pages = nullptr;

    // Run tab.
    ElidedLabel* _serverLabel = nullptr;
    QLabel* _positionPill = nullptr;
    QWidget* _labelRow = nullptr;
    QLabel* _bigValue = nullptr;
    ThemedLabel* _phaseLabel = nullptr;
    LinearProgress* _progress = nullptr;
    PhaseChip* _chips[3] = {};
    QPushButton* _startButton = nullptr;
    QPushButton* _runAllButton = nullptr;
    ThemedLabel* _notConnected = nullptr;
    QWidget* _leaderboard = nullptr;
    ThemedLabel* _leaderboardTitle = nullptr;
    Card* _leaderboardCard = nullptr;
    QVBoxLayout* _leaderboardRows = nullptr;

    // History tab.
    QStackedWidget* _historyPages = nullptr;
    SpinnerView* _historySpinner = nullptr;
    ThemedLabel* _historyEmpty = nullptr;
    QVBoxLayout* _historyCards = nullptr;
    QPushButton* _clearButton = nullptr;

    bool _built = false;
};
