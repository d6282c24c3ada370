#pragma once

#include "services/engine/tunnel_config.h"
#include "services/speed_test/speed_test_service.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

class TunnelProvider;

// The speed test's run: on the server the tunnel is connected to, or on every server of the list
// in turn, switching the tunnel to each. It measures through a service it is given and notifies
// `changed` at every step; a screen only shows what it holds.
//
// Each measurement belongs to the run that started it: a run that was stopped keeps receiving its
// measurement's late result (and the history stores it when it succeeded), but a later run never
// does. Stopping the run or deleting this object does not cut the measurement under way short; it
// finishes in the background and its successful result still reaches the history. Until it has
// finished no new run starts, so two measurements never share the tunnel. A switch to the next
// server that has begun is finished too: the tunnel is never left off between two servers.
class SpeedTestRun : public QObject {
    Q_OBJECT

public:
    struct Timing {
        // After a switch to the next server of a run over all, how often the tunnel's state is
        // checked, and for how long at most before the server is skipped.
        std::chrono::milliseconds switchCheck{250};
        std::chrono::milliseconds switchLimit{20'000};
    };

    enum class Scope { activeServer, allServers };
    // Why a start did nothing but tell the user.
    enum class Refusal { notConnected, noServer };

    // `service` and `tunnel` must outlive this object; a measurement or a switch under way when
    // it goes keeps what it needs to itself.
    SpeedTestRun(SpeedTestService& service, TunnelProvider& tunnel, Timing timing,
                 QObject* parent = nullptr);
    ~SpeedTestRun() override;

    bool isRunning() const { return _running; }
    // A measurement is under way, also one that a stop left to finish in the background.
    bool isMeasuring() const { return _measuring; }
    SpeedTestPhase phase() const { return _phase; }
    // The live value of the phase under way, in megabits per second.
    double liveMbps() const { return _live; }
    // The label of the server measured last (or being measured); empty before the first.
    const QString& serverLabel() const { return _label; }
    // The 1-based number of the server being handled, and how many the run has.
    int position() const { return _position; }
    int total() const { return _total; }
    // The results of the current (or last) run, in the order they came.
    const QList<SpeedTestResult>& results() const { return _results; }
    // The share of the whole run done; 0 when not running.
    double progress() const;

    // Start runs on the active server while the tunnel is connected; a stop is always possible
    // while running. A measurement that a stop left running still uses the tunnel, so nothing new
    // starts until it ends.
    bool canStart() const;
    // Run all needs two servers at least; it is not held back by the tunnel's state (a start
    // while not connected is refused with a word to the user).
    bool canRunAll() const;

    // The phase's progress (latency 0..0.2, download 0.2..0.6, upload 0.6..1) spread over the
    // run's servers.
    static double globalProgress(SpeedTestPhase phase, double fraction, int position, int total);

    // Nothing happens while a run is under way; otherwise the run starts (once the listen address
    // is known) or is refused.
    void start(Scope scope);
    void stop();

signals:
    void changed();
    // The run's results list changed: emptied at a start, or a result appended.
    void resultsChanged();
    void refused(Refusal reason);
    // The run went through its whole list (not emitted for a run that was stopped).
    void finished();

private:
    // Wakes the run's loop when the measurement it waits for ends, or when the run is stopped or
    // this object goes away; shared with the loop, so it outlives this object.
    struct StreamEnd;

    QCoro::Task<> _start(Scope scope);
    QCoro::Task<> _runLoop(QList<TunnelConfig> servers, bool all, QString fallbackListen,
                           quint64 run);
    QCoro::Task<bool> _switchTo(TunnelConfig server, quint64 run);
    bool _isCurrent(quint64 run) const { return _running && run == _run; }
    void _onProgress(quint64 run, const SpeedTestProgress& event);
    void _onResult(quint64 run, const SpeedTestResult& result);

    SpeedTestService& _service;
    const QPointer<TunnelProvider> _tunnel;
    const Timing _timing;
    QPointer<SpeedTestProgressStream> _subscription;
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
};
