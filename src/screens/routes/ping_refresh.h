#pragma once

#include "services/account/records/location_records.h"
#include "services/engine/connection_test_result.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

// The locations view's latency refresh: every server of the location list that has a host is
// probed through the engine, six at a time (six workers take the next server from one shared
// index), each probe cut off after 6 s; a refresh over n servers ends within about n / 6 × 6 s
// however many do not answer. A server without a handshake name is not probed and counts as -1.
// Every measured value is recorded in the latency store under the server's id, also after the
// view that asked is gone; the view hears of each result at once, while it exists.
class PingRefresh {
public:
    struct Target {
        QString id;
        QString host;
        std::optional<QString> handshakeName;
    };

    // Told one server's value: its latency in milliseconds, -1 for a failure or no handshake name.
    using Report = std::function<void(const QString& serverId, int ms)>;

    static constexpr int kWorkers = 6;
    static constexpr std::chrono::milliseconds kProbeLimit{std::chrono::seconds(6)};
    // The limit in force; tests shorten it.
    static inline std::chrono::milliseconds probeLimit = kProbeLimit;
    // The TLS fingerprint the probes present.
    static inline const QString kFingerprint = QStringLiteral("chrome");

    // Every server with a host, in list order.
    static QList<Target> targetsOf(const QList<LocationCountry>& countries);

    // Probes `targets`; `report` runs only while `view` exists. Completes when every worker has
    // ended.
    static QCoro::Task<> run(QList<Target> targets, QPointer<QObject> view, Report report);

private:
    struct State;
    static QCoro::Task<> _worker(std::shared_ptr<State> state);
    static QCoro::Task<ConnectionTestResult> _probe(QString host, QString handshakeName);
};
