/*
 * Measures latency, download and upload over TCP connections to a measurement service and keeps
 * successful results as a JSON list in the settings. `run` hands back a progress stream and starts
 * a detached coroutine that takes the three phases in that order, each on its own connection,
 * directly or through a SOCKS5 proxy. A phase reports failure by throwing, and the coroutine turns
 * that into a failed result. The result callback is called before the final phase event is sent,
 * and the stream closes last.
 */
#include "services/speed_test/speed_test_service.h"

#include "core/async/fire_and_forget.h"
#include "core/async/wake_up.h"
#include "core/json_read.h"
#include "core/tagged_log.h"
#include "platform/settings_store.h"
#include "services/engine/tavrik_bridge.h"
#include "services/speed_test/speed_test_chunk_reader.h"
#include "services/speed_test/speed_test_error.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QtEndian>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

using namespace std::chrono_literals;

namespace {

constexpr qsizetype kUploadBlockBytes = 65'536;
// Waiting for a flush after this many blocks bounds what the upload queues in the socket: 8 * 65
// 536 = 524 288 bytes.
constexpr int kWritesPerFlush = 8;
// The service's count of the bytes it received, sent when the upload phase ends.
constexpr qsizetype kUploadCountBytes = 8;

double seconds(Clock::Microseconds duration) {
    return duration.count() / 1e6;
}

// Uses decimal megabits: 12 500 000 bytes in 2 s give 12 500 000 * 8 / 1 000 000 / 2 = 50. A
// duration of zero or less gives 0 instead of a division by zero.
double megabitsPerSecond(qint64 bytes, Clock::Microseconds duration) {
    const double secs = seconds(duration);
    return secs > 0 ? bytes * 8.0 / 1'000'000.0 / secs : 0;
}

// Counts a transfer and reports the rate of each window of at least `window` to `onProgress`.
class ThroughputWindows {
public:
    ThroughputWindows(const Clock& clock, Clock::Microseconds window, Clock::MonoTime start)
        : _clock(clock)
        , _window(window)
        , _windowStart(start) {}

    // Adds `bytes`; when the window is full, answers its rate and starts the next one.
    std::optional<double> add(qint64 bytes) {
        _total += bytes;
        const Clock::MonoTime now = _clock.monotonicNow();
        if (now - _windowStart < _window) {
            return std::nullopt;
        }
        // A window closes only when bytes are added, so it can last longer than `_window`; the
        // rate is taken over the time that really passed.
        const double rate = megabitsPerSecond(_total - _windowTotal, now - _windowStart);
        // Only closed windows count towards the peak, so a transfer shorter than one window leaves
        // it at 0.
        _peak = std::max(_peak, rate);
        _windowStart = now;
        _windowTotal = _total;
        return rate;
    }

    qint64 total() const { return _total; }
    double peak() const { return _peak; }

private:
    const Clock& _clock;
    const Clock::Microseconds _window;
    Clock::MonoTime _windowStart;
    qint64 _total = 0;
    qint64 _windowTotal = 0;
    double _peak = 0;
};

// A measuring connection and its reader; destroying it drops the connection at once. The objects
// go through deleteLater because the phase may end inside one of the socket's own signals.
struct Connection {
    // Created without a parent, so this struct alone is responsible for deleting it.
    QTcpSocket* socket = nullptr;
    // Null until `open` has succeeded; nothing can be read before that.
    SpeedTestChunkReader* reader = nullptr;
    // Woken by the socket's own signals, directly: see WakeUp for why not QCoro's awaiters.
    WakeUp progress;

    Connection() {
        socket = new QTcpSocket;
        // The measurement must reach the engine itself, never a proxy the system points at.
        socket->setProxy(QNetworkProxy::NoProxy);
        // These handlers capture `this`, so the object must stay at its address. Copying is
        // deleted for that reason, and connections are handed around by unique_ptr.
        QObject::connect(socket, &QTcpSocket::connected, [this] { progress.wake(); });
        QObject::connect(socket, &QTcpSocket::bytesWritten, [this] { progress.wake(); });
        QObject::connect(socket, &QTcpSocket::errorOccurred, [this] { progress.wake(); });
        QObject::connect(socket, &QTcpSocket::disconnected, [this] { progress.wake(); });
    }
    ~Connection() {
        if (reader) {
            reader->disconnect();
            reader->deleteLater();
        }
        // The signals are cut before the abort, because abort can emit `disconnected`, and its
        // handler would then wake an object that is being destroyed.
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects within `limit`; throws the socket's failure or a time-out naming `what`.
    QCoro::Task<> open(QString host, quint16 port, std::chrono::milliseconds limit, QString what) {
        socket->connectToHost(host, port);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // Four different signals end the wait, so the state decides what happened: unconnected
        // means the attempt failed, and a state in between means waiting on.
        while (socket->state() != QAbstractSocket::ConnectedState) {
            if (socket->state() == QAbstractSocket::UnconnectedState) {
                throw SpeedTestError(QStringLiteral("SocketException: ") + socket->errorString());
            }
            // Each wait gets only what is left of `limit`, so repeated wakes cannot stretch the
            // total.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !co_await progress.wait(left)) {
                throw SpeedTestError::timeout(limit, what);
            }
        }
        // Echo probes are tiny; they must leave at once to measure the path, not the stack.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        reader = new SpeedTestChunkReader(*socket);
    }

    // Only queues the bytes; the socket writes them out as the event loop runs, or while `flush`
    // waits.
    void send(const char* data, qsizetype size) { socket->write(data, size); }

    // Waits until the socket has handed every queued byte to the system.
    QCoro::Task<> flush(std::chrono::milliseconds limit, QString what) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // bytesToWrite counts what Qt still buffers. At 0 the system has taken the bytes, which
        // does not mean that the peer has received them.
        while (socket->bytesToWrite() > 0) {
            if (socket->state() != QAbstractSocket::ConnectedState) {
                throw SpeedTestError(QStringLiteral("SocketException: ") + socket->errorString());
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !co_await progress.wait(left)) {
                throw SpeedTestError::timeout(limit, what);
            }
        }
    }

    // Closes politely; a failure of the close does not matter.
    void close() { socket->disconnectFromHost(); }
};

} // namespace

QString speedTestPhaseName(SpeedTestPhase phase) {
    // The phase's value is the index here, so this list and the enumerators must keep the same
    // order.
    static const char* const names[] = {"idle", "latency", "download", "upload", "done", "error"};
    return QStringLiteral("SpeedTestPhase.") + QLatin1String(names[static_cast<int>(phase)]);
}

// The second byte carries the seconds, held within 1..30: 0 is sent as 1 and 45 as 30.
std::array<char, 4> speedTestModeHeader(int seconds) {
    return {1, static_cast<char>(std::clamp(seconds, 1, 30)), 0, 0};
}

// Latency is the mean time; jitter is the standard deviation of the absolute differences between
// neighbouring times. For 10, 14 and 12 the latency is 12, the differences are 4 and 2 with mean
// 3, and the jitter is sqrt((1 + 1) / 2) = 1.
EchoStatistics echoStatistics(const QList<double>& times) {
    if (times.isEmpty()) {
        return {};
    }
    double sum = 0;
    for (const double t : times) {
        sum += t;
    }
    EchoStatistics stats;
    stats.latencyMs = sum / times.size();
    // A single time has no neighbour, so the jitter keeps its default. Two times give a single
    // difference, which equals its own mean, and so a jitter of 0.
    if (times.size() < 2) {
        return stats;
    }
    QList<double> differences;
    for (qsizetype i = 1; i < times.size(); ++i) {
        differences.append(std::abs(times[i] - times[i - 1]));
    }
    double mean = 0;
    for (const double d : differences) {
        mean += d;
    }
    mean /= differences.size();
    double variance = 0;
    for (const double d : differences) {
        variance += (d - mean) * (d - mean);
    }
    stats.jitterMs = std::sqrt(variance / differences.size());
    return stats;
}

// Events are delivered on later turns of the event loop, in order, so a caller that connects to the
// run right after starting it sees every event, even of a run that fails at once.
void SpeedTestProgressStream::_send(const SpeedTestProgress& event) {
    // Nothing may be queued behind the closing event, because the stream schedules its own
    // deletion there.
    if (_closed) {
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, event] { emit progress(event); }, Qt::QueuedConnection);
}

void SpeedTestProgressStream::_close() {
    if (_closed) {
        return;
    }
    // Set at once, while the signal itself is queued behind the events already sent; listeners get
    // those first and `closed` after them.
    _closed = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            emit closed();
            deleteLater();
        },
        Qt::QueuedConnection);
}

// Everything a measurement reads. Each run holds it to its end, so neither the service nor the
// run's handle going away cuts a measurement short. The store is only guarded: a measurement that
// outlives it (the client quit while it ran) keeps its result to itself.
struct SpeedTestService::Measurement {
    using OnProgress = std::function<void(double mbps, double fraction)>;

    const QPointer<SettingsStore> settings;
    const SpeedTestSettings config;
    // Held by reference, so the clock must outlive each measurement and not just the service.
    const Clock& clock;

    QCoro::Task<std::unique_ptr<Connection>> openTunnelSocket(QString socksListen,
                                                              quint16 port) const;
    QCoro::Task<std::unique_ptr<Connection>> openViaSocks5(QString socksListen, quint16 port) const;
    QCoro::Task<EchoStatistics> runPing(QString socksListen) const;
    QCoro::Task<std::pair<double, double>> runDownload(QString socksListen,
                                                       OnProgress onProgress) const;
    QCoro::Task<std::pair<double, double>> runUpload(QString socksListen,
                                                     OnProgress onProgress) const;
    double fraction(Clock::MonoTime start) const;

    QList<SpeedTestResult> loadHistory() const;
    SettingsWrite persistResult(const SpeedTestResult& result) const;
};

SpeedTestService::SpeedTestService(SettingsStore& settings, SpeedTestSettings config,
                                   const Clock& clock, QObject* parent)
    : QObject(parent)
    , _measurement(
          std::make_shared<const Measurement>(Measurement{&settings, std::move(config), clock})) {}

SpeedTestService::~SpeedTestService() = default;

// The share is taken of the nominal phase length, not of the time at which a phase really stops.
// With a nominal 10 000 ms, 2 500 ms give 0.25, and 12 000 ms are held at 1.
double SpeedTestService::Measurement::fraction(Clock::MonoTime start) const {
    const auto elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonicNow() - start);
    return std::clamp(double(elapsedMs.count()) / double(config.nominalPhase.count()), 0.0, 1.0);
}

QCoro::Task<QString> SpeedTestService::resolveSocksListen() {
    co_return co_await TavrikBridge::getListenAddr();
}

SpeedTestProgressStream* SpeedTestService::run(const QString& serverLabel,
                                               const QString& serverAddress,
                                               const QString& socksListen,
                                               ResultCallback onResult) {
    // The service is the parent, but the stream normally deletes itself after `closed`, so a
    // caller should hold it through a guarded pointer.
    auto* run = new SpeedTestProgressStream(this);
    fireAndForget(
        _measure(_measurement, run, serverLabel, serverAddress, socksListen, std::move(onResult)),
        u"speed test"_s);
    return run;
}

// A static coroutine: it reaches the service's settings only through `measurement`, which it
// holds, and the run only through a guarded pointer, so it may outlive both the service and the
// run's handle.
QCoro::Task<> SpeedTestService::_measure(std::shared_ptr<const Measurement> measurement,
                                         QPointer<SpeedTestProgressStream> run, QString serverLabel,
                                         QString serverAddress, QString socksListen,
                                         ResultCallback onResult) {
    const Measurement& m = *measurement;
    // Once the stream is gone an event is dropped, and the measurement carries on without it.
    auto send = [&run](SpeedTestPhase phase, double mbps = 0, double fraction = 0) {
        if (run) {
            run->_send({phase, mbps, fraction});
        }
    };

    std::optional<SpeedTestResult> result;
    QString failure;
    try {
        // Each phase is announced with zeros before its connection is opened, so a listener sees
        // the phase change even while connecting takes time.
        send(SpeedTestPhase::latency);
        const EchoStatistics echo = co_await m.runPing(socksListen);
        send(SpeedTestPhase::download);
        // The callback refers to this coroutine's frame, which stays alive because the phase is
        // awaited here.
        const auto download = co_await m.runDownload(
            socksListen, [&](double mbps, double f) { send(SpeedTestPhase::download, mbps, f); });
        send(SpeedTestPhase::upload);
        const auto upload = co_await m.runUpload(
            socksListen, [&](double mbps, double f) { send(SpeedTestPhase::upload, mbps, f); });
        result = SpeedTestResult(m.clock.wallNow(), serverLabel, serverAddress,
                                 SpeedTestSample(download.first, download.second, upload.first,
                                                 upload.second, echo.latencyMs, echo.jitterMs));
    } catch (const SpeedTestError& e) {
        failure = e.text();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }

    if (result) {
        // The callback is called directly while events are queued, so whoever sees the final event
        // can rely on the result having been delivered.
        if (onResult) {
            onResult(*result);
        }
        send(SpeedTestPhase::done);
        // The run has succeeded and said so; a history that cannot be stored must not turn it
        // into a second, failed result.
        const TaggedLog log(u"[speed_test] "_s);
        if (!m.settings) {
            log.line(u"the result is not kept in the history: the settings store is gone"_s);
        } else {
            logFailedWrite(m.persistResult(*result), kHistoryKey, log, SettingsOp::write,
                           u"could not store the result in the history: "_s);
        }
    } else {
        if (onResult) {
            onResult(SpeedTestResult(m.clock.wallNow(), serverLabel, serverAddress,
                                     SpeedTestSample::failed(failure)));
        }
        send(SpeedTestPhase::error);
    }
    // Reached after success and failure alike; a run over several servers waits for this close
    // before it moves on to the next one.
    if (run) {
        run->_close();
    }
}

QCoro::Task<std::unique_ptr<Connection>>
SpeedTestService::Measurement::openTunnelSocket(QString socksListen, quint16 port) const {
    // An empty listen address means that there is no proxy to go through, and the connection is
    // made straight to the measurement host.
    if (!socksListen.isEmpty()) {
        co_return co_await openViaSocks5(socksListen, port);
    }
    auto connection = std::make_unique<Connection>();
    co_await connection->open(config.measurementHost, port, config.directConnectTimeout,
                              QStringLiteral("connecting to the measurement service"));
    co_return connection;
}

QCoro::Task<std::unique_ptr<Connection>>
SpeedTestService::Measurement::openViaSocks5(QString socksListen, quint16 port) const {
    // Only a host and a port with a single colon between them pass; an IPv6 host brings more
    // colons and is refused.
    const QStringList parts = socksListen.split(QLatin1Char(':'));
    const QString quoted = QLatin1Char('"') + socksListen + QLatin1Char('"');
    if (parts.size() != 2) {
        throw SpeedTestError::service(QStringLiteral("invalid SOCKS listen ") + quoted);
    }
    bool isNumber = false;
    const int proxyPort = parts[1].toInt(&isNumber);
    // A port outside 1..65535 would otherwise wrap around to some other port.
    if (!isNumber || proxyPort < 1 || proxyPort > 65535) {
        throw SpeedTestError::service(QStringLiteral("invalid SOCKS port ") + quoted);
    }

    auto connection = std::make_unique<Connection>();
    co_await connection->open(parts[0], static_cast<quint16>(proxyPort), config.proxyConnectTimeout,
                              QStringLiteral("connecting to the SOCKS5 proxy"));

    // Protocol version 5, one method offered, and that method is 0, no authentication.
    static const char greeting[] = {5, 1, 0};
    connection->send(greeting, 3);
    const auto choice = co_await connection->reader->readExact(
        2, config.proxyGreetingTimeout, QStringLiteral("SOCKS5 greeting reply"));
    // An empty optional means that the proxy closed first, so it has to be tested before the bytes
    // are indexed.
    if (!choice || (*choice)[0] != 5 || (*choice)[1] != 0) {
        throw SpeedTestError::service(QStringLiteral("SOCKS5 no-auth not accepted"));
    }

    // The host must be an IPv4 literal on this path, since QHostAddress parses text and looks up
    // no names.
    const QHostAddress target(config.measurementHost);
    const quint32 ipv4 = target.toIPv4Address();
    // A CONNECT request: version, command 1, a reserved byte, address type 1 for IPv4, then the
    // address and the port, highest byte first. Port 1080 goes out as 4 and 56, since 4 * 256 + 56
    // = 1080.
    const char request[] = {5,
                            1,
                            0,
                            1,
                            static_cast<char>(ipv4 >> 24),
                            static_cast<char>(ipv4 >> 16),
                            static_cast<char>(ipv4 >> 8),
                            static_cast<char>(ipv4),
                            static_cast<char>(port >> 8),
                            static_cast<char>(port)};
    connection->send(request, sizeof(request));
    // A reply with an IPv4 address has 4 bytes of head, 4 of address and 2 of port. All ten must
    // be taken, or the rest would be read as the service's first bytes.
    const auto reply = co_await connection->reader->readExact(
        10, config.proxyConnectReplyTimeout, QStringLiteral("SOCKS5 CONNECT reply"));
    if (!reply || (*reply)[1] != 0) {
        // -1 stands for a proxy that closed before a full reply. The step through unsigned char
        // keeps codes above 127 from turning negative.
        const int code = reply ? static_cast<unsigned char>((*reply)[1]) : -1;
        throw SpeedTestError::service(QStringLiteral("SOCKS5 CONNECT failed (rep=%1)").arg(code));
    }
    co_return connection;
}

QCoro::Task<EchoStatistics> SpeedTestService::Measurement::runPing(QString socksListen) const {
    auto connection = co_await openTunnelSocket(socksListen, config.echoPort);
    const auto header = speedTestModeHeader(config.echoHeaderSeconds);
    connection->send(header.data(), header.size());

    QList<double> times;
    for (int exchange = 0; exchange < config.echoExchanges; ++exchange) {
        char probe[8];
        // The probe carries the wall clock, but the round trip is timed with the monotonic clock,
        // which does not jump when the system time is set.
        qToLittleEndian<qint64>(clock.wallNow().time_since_epoch().count(), probe);
        const Clock::MonoTime sent = clock.monotonicNow();
        connection->send(probe, sizeof(probe));
        const auto answer = co_await connection->reader->readExact(8, config.echoReplyTimeout,
                                                                   QStringLiteral("echo reply"));
        // A peer that closes ends the series early, and the times gathered so far are used. A
        // time-out or a connection failure throws instead and fails the run.
        if (!answer) {
            break;
        }
        const Clock::MonoTime received = clock.monotonicNow();
        // The first exchange is made but not counted, so 11 exchanges give at most 10 times.
        if (exchange > 0) {
            times.append((received - sent).count() / 1000.0);
        }
        co_await QCoro::sleepFor(config.echoPause);
    }
    connection->close();
    co_return echoStatistics(times);
}

QCoro::Task<std::pair<double, double>>
SpeedTestService::Measurement::runDownload(QString socksListen, OnProgress onProgress) const {
    auto connection = co_await openTunnelSocket(socksListen, config.downloadPort);
    const auto header = speedTestModeHeader(config.transferHeaderSeconds);
    connection->send(header.data(), header.size());

    // Timing starts after the connection and any proxy handshake are done, so they do not lower
    // the rate.
    const Clock::MonoTime start = clock.monotonicNow();
    const Clock::MonoTime deadline = start + config.downloadStopAfter;
    ThroughputWindows windows(clock, config.window, start);
    bool finished = false;
    QString failure;

    SpeedTestChunkReader* reader = connection->reader;
    WakeUp done;
    // Serves as the context of the connections below: when it is destroyed they are cut, so no
    // handler can run against locals that are gone, also when an exception leaves this method.
    QObject listening;
    auto finish = [&] {
        // The deadline, the peer's close and a failure can each end the phase; only the first of
        // them wakes the wait.
        if (!finished) {
            finished = true;
            done.wake();
        }
    };
    QObject::connect(reader, &SpeedTestChunkReader::received, &listening, [&](qint64 bytes) {
        if (const auto rate = windows.add(bytes)) {
            onProgress(*rate, fraction(start));
        }
        // Checked only when bytes arrive; a connection that has gone silent is ended by the
        // overall wait below.
        if (clock.monotonicNow() > deadline) {
            finish();
        }
    });
    QObject::connect(reader, &SpeedTestChunkReader::ended, &listening, finish);
    QObject::connect(reader, &SpeedTestChunkReader::streamFailed, &listening,
                     [&](const QString& error) {
                         failure = error;
                         finish();
                     });
    // The handlers are connected before the switch to counting, so bytes that are already buffered
    // are counted too.
    reader->takeStream();
    if (!finished) {
        // The outcome of the wait is not looked at: if the time runs out, the bytes received until
        // then still make a result.
        co_await done.wait(config.downloadOverallWait);
    }
    QObject::disconnect(reader, nullptr, &listening, nullptr);
    connection->close();
    if (!failure.isEmpty()) {
        throw SpeedTestError(failure);
    }
    // The first value is the mean over the whole phase, the second the best single window.
    co_return std::pair{megabitsPerSecond(windows.total(), clock.monotonicNow() - start),
                        windows.peak()};
}

QCoro::Task<std::pair<double, double>>
SpeedTestService::Measurement::runUpload(QString socksListen, OnProgress onProgress) const {
    auto connection = co_await openTunnelSocket(socksListen, config.uploadPort);
    const auto header = speedTestModeHeader(config.transferHeaderSeconds);
    connection->send(header.data(), header.size());

    // Random content keeps a compressing path from flattering the result; it need not be secret.
    QByteArray block(kUploadBlockBytes, Qt::Uninitialized);
    QRandomGenerator generator(QRandomGenerator::global()->generate());
    // 65 536 / 4 = 16 384 words of 32 bits fill the block exactly; the same block is then sent
    // over and over.
    generator.fillRange(reinterpret_cast<quint32*>(block.data()), kUploadBlockBytes / 4);

    // The service ends the phase on its own clock and may send its count and close while this
    // side still sends (the socket cannot stay half open): with the count in, that is the phase's
    // end, not a failure.
    SpeedTestChunkReader* reader = connection->reader;
    // Both conditions are needed: a close without the full count is still a failure, and the count
    // alone does not yet stop the sending.
    const auto endedByService = [&] {
        return reader->buffered() >= kUploadCountBytes &&
               connection->socket->state() != QAbstractSocket::ConnectedState;
    };
    // Answers whether the upload may go on. A failed flush is passed over only when the service
    // has ended the phase, and is thrown on otherwise.
    const auto flush = [&]() -> QCoro::Task<bool> {
        try {
            co_await connection->flush(config.uploadFlushTimeout, QStringLiteral("upload flush"));
        } catch (const SpeedTestError&) {
            if (!endedByService()) {
                throw;
            }
        }
        co_return !endedByService();
    };

    const Clock::MonoTime start = clock.monotonicNow();
    const Clock::MonoTime end = start + config.uploadSendTime;
    ThroughputWindows windows(clock, config.window, start);
    int writes = 0;
    bool open = true;
    while (open && clock.monotonicNow() < end) {
        connection->socket->write(block);
        if (++writes == kWritesPerFlush) {
            open = co_await flush();
            writes = 0;
        } else {
            // Between flushes, giving up one turn of the event loop lets the socket send and the
            // reader take in what the service says.
            co_await QCoro::sleepFor(0ms);
            open = !endedByService();
        }
        if (reader->failed()) {
            throw SpeedTestError(reader->failure());
        }
        // Blocks are counted when they are queued, so between flushes up to 7 * 65 536 = 458 752
        // counted bytes may still sit in the socket.
        if (const auto rate = windows.add(kUploadBlockBytes)) {
            onProgress(*rate, fraction(start));
        }
    }
    // The last blocks are pushed out before the count is awaited. If the service has already ended
    // the phase, there is nothing more to send.
    if (open) {
        co_await flush();
    }

    qint64 total = windows.total();
    try {
        const auto count = co_await reader->readExact(kUploadCountBytes, config.uploadCountTimeout,
                                                      QStringLiteral("upload count"));
        if (count) {
            // The service's count replaces the local one, since bytes handed to the system need
            // not have arrived. It is read highest byte first: 0, 0, 0, 0, 0, 1, 0, 0 means 65
            // 536.
            total = static_cast<qint64>(qFromBigEndian<quint64>(count->constData()));
        }
    } catch (const SpeedTestError&) {
        // No count in time (or none at all): the client's own count stands.
        if (connection->reader->failed()) {
            throw;
        }
    }
    connection->close();
    // The peak stays the local figure because the service sends just a total. The duration
    // includes the final flush and the wait for the count.
    co_return std::pair{megabitsPerSecond(total, clock.monotonicNow() - start), windows.peak()};
}

// Gives an empty list when there is no store, no text, no array, or an entry that cannot be read:
// one such entry rejects the whole list, as entries are not skipped singly.
QList<SpeedTestResult> SpeedTestService::Measurement::loadHistory() const {
    if (!settings) {
        return {};
    }
    const QString text = settings->getString(kHistoryKey).value_or(QString());
    if (text.isEmpty()) {
        return {};
    }
    try {
        const nlohmann::json list = json_read::parse(text.toUtf8());
        if (!list.is_array()) {
            return {};
        }
        QList<SpeedTestResult> results;
        // Read once, so that entries without a usable timestamp all get the same time.
        const Clock::WallTime now = clock.wallNow();
        for (const nlohmann::json& entry : list) {
            results.append(SpeedTestResult::fromJson(entry, now));
        }
        return results;
    } catch (const std::exception&) {
        return {};
    }
}

// Rewrites the whole list with the new result in front, so the history runs from newest to oldest.
// The store must still exist when this is called with a successful result; _measure tests that
// first.
SettingsWrite SpeedTestService::Measurement::persistResult(const SpeedTestResult& result) const {
    if (result.sample().error()) {
        return SettingsWrite::settled(true);
    }
    QList<SpeedTestResult> list = loadHistory();
    list.prepend(result);
    // Shrinking cuts from the end, where the oldest results are.
    if (list.size() > kHistoryLimit) {
        list.resize(kHistoryLimit);
    }
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const SpeedTestResult& entry : list) {
        array.push_back(entry.toJson());
    }
    return settings->setString(kHistoryKey, QString::fromUtf8(json_read::toText(array)));
}

QList<SpeedTestResult> SpeedTestService::loadHistory() const {
    return _measurement->loadHistory();
}

SettingsWrite SpeedTestService::_persistResult(const SpeedTestResult& result) {
    return _measurement->persistResult(result);
}

SettingsWrite SpeedTestService::clearHistory() {
    return _measurement->settings->remove(kHistoryKey);
}
