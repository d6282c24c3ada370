/*
 * Drives speed-test runs as coroutines: a start collects the servers, then a loop switches the
 * tunnel where needed, measures through the service and waits for that measurement's stream to
 * close. Progress and results come back through callbacks that carry the run's number, which is
 * compared with the current one before they are applied. A stop or a deletion can happen during a
 * co_await, so a guarded pointer is checked after the wait before members are touched. Stopping,
 * deleting and the stream's closing all end the loop's wait through one shared object.
 */
#include "services/speed_test/speed_test_run.h"

#include "core/async/fire_and_forget.h"
#include "core/async/wake_up.h"
#include "core/tagged_log.h"
#include "services/tunnel/tunnel_provider.h"

#include <qcoro/qcorotimer.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const TaggedLog speedTestRunLog(u"[speed_test_run] "_s);

} // namespace

struct SpeedTestRun::StreamEnd {
    WakeUp wake;
    bool runGone = false;
};

SpeedTestRun::SpeedTestRun(SpeedTestService& service, TunnelProvider& tunnel, Timing timing,
                           QObject* parent)
    : QObject(parent)
    , _service(service)
    , _tunnel(&tunnel)
    , _timing(timing) {}

SpeedTestRun::~SpeedTestRun() {
    // The loop may wait for its measurement: it must end now, without touching this object.
    if (const auto end = std::exchange(_streamEnd, {})) {
        // The flag goes before the wake, so that the loop finds it set however soon it resumes.
        end->runGone = true;
        end->wake.wake();
    }
}

double SpeedTestRun::globalProgress(SpeedTestPhase phase, double fraction, int position,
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
    // Both count as nothing done on the current server, so a server that failed adds its share
    // only when the position moves on.
    case SpeedTestPhase::idle:
    case SpeedTestPhase::error:
        break;
    }
    if (total <= 1) {
        return x;
    }
    // The lower bound keeps position 0, before the first server, from giving a negative share.
    return (std::min(std::max(position - 1, 0), total) + x) / total;
}

double SpeedTestRun::progress() const {
    return _running ? globalProgress(_phase, _fraction, _position, _total) : 0;
}

bool SpeedTestRun::canStart() const {
    return _running || (_tunnel && _tunnel->state() == TunnelState::connected && !_measuring);
}

bool SpeedTestRun::canRunAll() const {
    return !_running && !_measuring && _tunnel && _tunnel->configs().size() >= 2;
}

void SpeedTestRun::start(Scope scope) {
    fireAndForget(_start(scope), u"speed test"_s);
}

QCoro::Task<> SpeedTestRun::_start(Scope scope) {
    QPointer self(this);
    // A second tap while the listen address is being asked for must not start a second run.
    if (_running || _starting || _measuring || !_tunnel) {
        co_return;
    }
    if (_tunnel->state() != TunnelState::connected) {
        emit refused(Refusal::notConnected);
        co_return;
    }
    _starting = true;
    const QString fallbackListen = co_await SpeedTestService::resolveSocksListen();
    if (!self) {
        co_return;
    }
    // No wait lies between this line and setting `_running`, so no other start can slip in between
    // the two flags.
    _starting = false;
    if (!_tunnel) {
        co_return;
    }

    const bool all = scope == Scope::allServers;
    // The configs are copied, since the provider's list may change while the run waits.
    QList<TunnelConfig> servers;
    const std::vector<TunnelConfig>& configs = _tunnel->configs();
    if (all) {
        servers = QList<TunnelConfig>(configs.begin(), configs.end());
    } else if (const int active = _tunnel->activeIndex();
               active >= 0 && active < int(configs.size())) {
        servers.append(configs[size_t(active)]);
    }
    // A refusal comes before the fields are reset, so the last run's results stay in place.
    if (servers.isEmpty()) {
        emit refused(Refusal::noServer);
        co_return;
    }

    _running = true;
    _results.clear();
    _phase = SpeedTestPhase::idle;
    _live = 0;
    _fraction = 0;
    _position = 0;
    _total = int(servers.size());
    // The new number is what lets callbacks of earlier runs be recognised as late.
    const quint64 run = ++_run;
    emit changed();
    emit resultsChanged();
    co_await _runLoop(std::move(servers), all, fallbackListen, run);
}

QCoro::Task<> SpeedTestRun::_runLoop(QList<TunnelConfig> servers, bool all, QString fallbackListen,
                                     quint64 run) {
    QPointer self(this);
    for (const TunnelConfig& server : servers) {
        if (!_isCurrent(run)) {
            co_return;
        }
        ++_position;
        emit changed();

        if (all) {
            const bool reached = co_await _switchTo(server, run);
            if (!self || !_isCurrent(run)) {
                co_return;
            }
            // A server that was not reached gets no result; the position has already moved on to
            // it.
            if (!reached) {
                continue;
            }
        }

        QString listen = co_await SpeedTestService::resolveSocksListen();
        if (!self || !_isCurrent(run)) {
            co_return;
        }
        if (listen.isEmpty()) {
            listen = fallbackListen;
        }
        _label = TunnelProvider::configLabel(server);
        emit changed();

        // Each measurement has its own object, so a late close of an earlier stream cannot end the
        // wait for this one.
        const auto end = std::make_shared<StreamEnd>();
        _streamEnd = end;
        // Cleared in _onResult and not by a stop, which holds back new starts until a stopped
        // run's measurement has delivered its result.
        _measuring = true;
        // The result comes through a callback rather than a signal, so it still arrives after a
        // stop has disconnected this object from the stream.
        SpeedTestProgressStream* measurement =
            _service.run(_label, server.server(), listen, [self, run](const SpeedTestResult& r) {
                if (self) {
                    self->_onResult(run, r);
                }
            });
        _subscription = measurement;
        // Connecting after the call is early enough, because the stream delivers its events on
        // later turns of the event loop.
        QObject::connect(measurement, &SpeedTestProgressStream::progress, this,
                         [this, run](const SpeedTestProgress& e) { _onProgress(run, e); });
        QObject::connect(measurement, &SpeedTestProgressStream::closed, this,
                         [end] { end->wake.wake(); });
        co_await end->wake.wait(std::chrono::milliseconds(-1));
        if (end->runGone || !self) {
            co_return;
        }
        // Only this loop's own object is dropped; after a stop the member no longer holds it.
        if (_streamEnd == end) {
            _streamEnd.reset();
        }
    }
    // A stop during the last server also leads here, and then `finished` must not be emitted.
    if (!_isCurrent(run)) {
        co_return;
    }
    _running = false;
    _phase = SpeedTestPhase::done;
    _subscription = nullptr;
    emit changed();
    emit finished();
}

QCoro::Task<bool> SpeedTestRun::_switchTo(TunnelConfig server, quint64 run) {
    QPointer self(this);
    // Once the tunnel is stopped for the switch, the switch goes on to its connect also when the
    // run is stopped or this object goes away meanwhile: the tunnel stays on the server the run
    // switched to, never off between two servers.
    const QPointer<TunnelProvider> tunnel(_tunnel);
    if (!tunnel) {
        co_return false;
    }
    // Servers are found by address, not by index, because indexes shift when the list changes.
    // With duplicates the first match wins.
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
        speedTestRunLog.line(u"disconnect before a switch failed: %1"_s,
                             QString::fromUtf8(e.what()));
    }
    if (!tunnel) {
        co_return false;
    }
    // The list may have changed while the tunnel stopped.
    const int target = indexOf(server.server());
    if (target < 0) {
        co_return false;
    }
    tunnel->selectConfig(target);
    // Not awaited: the loop below watches the state instead, so it can give up at the limit or on
    // a stop while the connect goes on.
    fireAndForget(tunnel->connectTo(target), u"speed test switch"_s);
    if (!self || !_isCurrent(run)) {
        co_return false;
    }
    // With the default 250 ms and 20 000 ms the state is checked up to 81 times, at `waited` = 0,
    // 250 and so on to 20 000. `waited` adds up the intended sleeps, not the time that really
    // passed.
    for (std::chrono::milliseconds waited{0};; waited += _timing.switchCheck) {
        if (tunnel && tunnel->state() == TunnelState::connected) {
            co_return true;
        }
        if (!tunnel || waited >= _timing.switchLimit) {
            co_return false;
        }
        co_await QCoro::sleepFor(_timing.switchCheck);
        if (!self || !_isCurrent(run)) {
            co_return false;
        }
    }
}

void SpeedTestRun::_onProgress(quint64 run, const SpeedTestProgress& event) {
    if (!_isCurrent(run)) {
        return;
    }
    _phase = event.phase;
    _live = event.mbps;
    _fraction = event.fraction;
    emit changed();
}

void SpeedTestRun::_onResult(quint64 run, const SpeedTestResult& result) {
    // Only one measurement is ever under way, so its result frees the tunnel for the next run.
    _measuring = false;
    // A stopped run still takes its measurement's result; a later run never does.
    if (run != _run) {
        emit changed();
        return;
    }
    _results.append(result);
    emit changed();
    emit resultsChanged();
}

void SpeedTestRun::stop() {
    // The stream is cut off first, so no later progress event can overwrite the fields reset
    // below. The measurement itself goes on.
    if (_subscription) {
        QObject::disconnect(_subscription, nullptr, this, nullptr);
        _subscription = nullptr;
    }
    _running = false;
    _phase = SpeedTestPhase::idle;
    _position = 0;
    _total = 0;
    emit changed();
    // The loop waits for the measurement it no longer hears from: it ends now.
    if (const auto end = std::exchange(_streamEnd, {})) {
        end->wake.wake();
    }
}
