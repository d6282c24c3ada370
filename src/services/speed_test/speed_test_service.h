#pragma once

#include "core/clock.h"
#include "services/speed_test/speed_test_records.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>

class SettingsStore;
class SettingsWrite;

enum class SpeedTestPhase { idle, latency, download, upload, done, error };

QString speedTestPhaseName(SpeedTestPhase phase); // "SpeedTestPhase.download"

struct SpeedTestProgress {
    SpeedTestPhase phase = SpeedTestPhase::idle;
    double mbps = 0;     // last measuring window; 0 outside the transfer phases
    double fraction = 0; // share of the phase's nominal 8 s that has passed, in [0, 1]
};

// Where the in-tunnel measurement service answers and how long each step may take. The product's
// values are the defaults; tests point the target at the stand-in engine's loopback service and
// shorten the durations.
struct SpeedTestSettings {
    QString measurementHost = QStringLiteral("198.18.0.1");
    quint16 downloadPort = 1;
    quint16 uploadPort = 2;
    quint16 echoPort = 3;

    std::chrono::milliseconds directConnectTimeout{10'000};
    std::chrono::milliseconds proxyConnectTimeout{5'000};
    std::chrono::milliseconds proxyGreetingTimeout{5'000};
    std::chrono::milliseconds proxyConnectReplyTimeout{10'000};
    int echoExchanges = 13;
    std::chrono::milliseconds echoReplyTimeout{5'000};
    std::chrono::milliseconds echoPause{80};
    std::chrono::milliseconds downloadStopAfter{12'000};
    std::chrono::milliseconds downloadOverallWait{14'000};
    std::chrono::milliseconds uploadSendTime{8'000};
    std::chrono::milliseconds uploadCountTimeout{3'000};
    // Bound on one wait for the socket to take the queued upload blocks.
    std::chrono::milliseconds uploadFlushTimeout{10'000};
    std::chrono::milliseconds window{250};
    // The phases' nominal length: the progress fraction's denominator and the header's seconds.
    std::chrono::milliseconds nominalPhase{8'000};
    int echoHeaderSeconds = 3;
    int transferHeaderSeconds = 8;
};

// The 4-byte header that opens every measuring connection; `seconds` is clamped to 1..30.
std::array<char, 4> speedTestModeHeader(int seconds);

// Latency in milliseconds and the population standard deviation of the differences between
// consecutive echo times (0 with fewer than two).
struct EchoStatistics {
    double latencyMs = 0;
    double jitterMs = 0;
};
EchoStatistics echoStatistics(const QList<double>& echoTimesMs);

// One measurement's progress. It emits `progress` for each event, then `closed` once; it deletes
// itself after closing. Deleting it earlier only stops the events: the measurement goes on, its
// result still reaches its callback, and a successful one still reaches the history.
class SpeedTestProgressStream : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void progress(const SpeedTestProgress& event);
    void closed();

private:
    friend class SpeedTestService;
    void _send(const SpeedTestProgress& event);
    void _close();
    bool _closed = false;
};

// Measures the connected tunnel: echo latency and jitter, then download, then upload, each over a
// connection of its own, through the engine's SOCKS5 listener or directly into the tunnel.
class SpeedTestService : public QObject {
    Q_OBJECT

public:
    explicit SpeedTestService(SettingsStore& settings, SpeedTestSettings config = {},
                              const Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~SpeedTestService() override;

    using ResultCallback = std::function<void(const SpeedTestResult&)>;

    // The engine's SOCKS5 listen address ("host:port"), or empty when it has none.
    static QCoro::Task<QString> resolveSocksListen();

    // Starts a measurement at once. `socksListen` is "host:port" of the proxy, or empty to connect
    // directly. `onResult` receives exactly one result (its error set when it failed), also when
    // the returned stream or this service is deleted before the measurement ends: the measurement
    // keeps what it needs to itself, so leaving the screen that started it does not lose it. The
    // clock must outlive the measurement; one that outlives the settings store (the client quit
    // while it ran) keeps its result out of the history.
    SpeedTestProgressStream* run(const QString& serverLabel, const QString& serverAddress,
                                 const QString& socksListen, ResultCallback onResult);

    // Successful runs, newest first; an unreadable history is empty.
    QList<SpeedTestResult> loadHistory() const;
    SettingsWrite clearHistory();

    static inline const QString kHistoryKey = QStringLiteral("speed_test_history_v1");
    static constexpr int kHistoryLimit = 10;

private:
    friend class SpeedTestHistoryTest;
    // What one measurement reads; each run holds it, so it outlives the service.
    struct Measurement;

    static QCoro::Task<> _measure(std::shared_ptr<const Measurement> measurement,
                                  QPointer<SpeedTestProgressStream> run, QString serverLabel,
                                  QString serverAddress, QString socksListen,
                                  ResultCallback onResult);
    SettingsWrite _persistResult(const SpeedTestResult& result);

    const std::shared_ptr<const Measurement> _measurement;
};
