/*
 * Measures the latency of many servers with a fixed number of workers running side by side on one
 * thread. targetsOf flattens countries, cities and servers into a list, run starts the workers,
 * and each _worker takes targets from the shared State until none is left or the view is gone.
 * _probe turns a timeout or an error into a result, so one bad server does not end its worker.
 */
#include "screens/routes/ping_refresh.h"

#include "core/async/with_timeout.h"
#include "screens/routes/location_list_model.h"
#include "services/engine/tavrik_bridge.h"
#include "services/tunnel/latency_store.h"

#include <memory>
#include <vector>

struct PingRefresh::State {
    QList<Target> targets;
    QPointer<QObject> view;
    Report report;
    // The next server to take; only the UI thread touches it.
    qsizetype next = 0;
};

QList<PingRefresh::Target> PingRefresh::targetsOf(const QList<LocationCountry>& countries) {
    QList<Target> targets;
    for (const LocationCountry& country : countries) {
        for (const LocationCity& city : country.cities) {
            for (const LocationServer& server : city.servers) {
                if (!server.host.isEmpty()) {
                    targets.append(
                        {server.id, server.host, LocationListModel::handshakeName(server)});
                }
            }
        }
    }
    return targets;
}

QCoro::Task<> PingRefresh::run(QList<Target> targets, QPointer<QObject> view, Report report) {
    auto state = std::make_shared<State>();
    state->targets = std::move(targets);
    state->view = std::move(view);
    state->report = std::move(report);
    std::vector<QCoro::Task<>> workers;
    workers.reserve(kWorkers);
    for (int i = 0; i < kWorkers; ++i) {
        // The workers are all started before the first is awaited; awaiting inside this loop would
        // let one worker do the whole list alone.
        workers.push_back(_worker(state));
    }
    for (QCoro::Task<>& worker : workers) {
        co_await std::move(worker);
    }
}

QCoro::Task<> PingRefresh::_worker(std::shared_ptr<State> state) {
    while (state->next < state->targets.size()) {
        // The index moves on before the wait, so no two workers take the same server. With 8
        // targets the workers start on 0 to 5, and the first one free takes 6.
        const Target target = state->targets[state->next++];
        if (!target.handshakeName) {
            if (!state->view) {
                co_return;
            }
            state->report(target.id, -1);
            continue;
        }
        const ConnectionTestResult result = co_await _probe(target.host, *target.handshakeName);
        const bool failed =
            (result.error() && !result.error()->isEmpty()) || result.latencyMs() < 0;
        const int ms = failed ? -1 : result.latencyMs();
        if (!target.id.isEmpty()) {
            LatencyStore::instance().record(target.id, ms);
        }
        if (!state->view) {
            co_return;
        }
        state->report(target.id, ms);
    }
}

QCoro::Task<ConnectionTestResult> PingRefresh::_probe(QString host, QString handshakeName) {
    try {
        co_return co_await withTimeout(
            TavrikBridge::testConnection(std::move(host), std::move(handshakeName), kFingerprint),
            probeLimit);
    } catch (const TimeoutError&) {
        co_return ConnectionTestResult::timeout();
    } catch (...) {
        co_return ConnectionTestResult(-1, QStringLiteral("error"));
    }
}
