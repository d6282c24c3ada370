#include "services/engine/tavrik_bridge.h"
#include "services/engine/tunnel_config.h"
#include "services/speed_test/speed_test_chunk_reader.h"
#include "services/speed_test/speed_test_service.h"
#include "support/log_capture.h"
#include "support/memory_settings_store.h"
#include "support/run_task.h"
#include "support/stand_in_engine.h"

#include "tavrik_test_control.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <functional>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr int kEnginePhaseMs = 150;

// Timings short enough for a test, long enough for loopback.
// Short phases; the time-outs stay generous, so that a loaded machine (a sanitized build run in
// parallel) does not turn a slow answer into a failed run. Tests of a time-out shorten their own.
SpeedTestSettings shortSettings() {
    SpeedTestSettings s;
    s.proxyConnectTimeout = 2s;
    s.proxyGreetingTimeout = 2s;
    s.proxyConnectReplyTimeout = 2s;
    s.directConnectTimeout = 2s;
    s.echoPause = 2ms;
    s.echoReplyTimeout = 2s;
    s.downloadStopAfter = 2s;
    s.downloadOverallWait = 2500ms;
    s.uploadSendTime = std::chrono::milliseconds(kEnginePhaseMs);
    s.uploadCountTimeout = 3s;
    s.window = 20ms;
    s.nominalPhase = 100ms;
    return s;
}

struct Watched {
    QList<SpeedTestProgress> events;
    QList<SpeedTestResult> results;
    int closed = 0;

    SpeedTestPhase last() const {
        return events.isEmpty() ? SpeedTestPhase::idle : events.last().phase;
    }
    QList<SpeedTestPhase> phases() const {
        QList<SpeedTestPhase> list;
        for (const auto& e : events) {
            if (list.isEmpty() || list.last() != e.phase) {
                list.append(e.phase);
            }
        }
        return list;
    }
};

std::shared_ptr<Watched>
runToEnd(SpeedTestService& service, const QString& socks,
         const std::function<void(const SpeedTestProgress&)>& onEvent = nullptr) {
    auto watched = std::make_shared<Watched>();
    SpeedTestProgressStream* run =
        service.run(QStringLiteral("edge.example.net"), QStringLiteral("edge.example.net:443"),
                    socks, [watched](const SpeedTestResult& r) { watched->results.append(r); });
    QObject::connect(run, &SpeedTestProgressStream::progress, run,
                     [watched, onEvent](const SpeedTestProgress& e) {
                         watched->events.append(e);
                         if (onEvent) {
                             onEvent(e);
                         }
                     });
    // A plain event loop: QTest's waiting helpers sleep 10 ms between turns, which would stretch
    // every echo and upload step.
    QEventLoop loop;
    QObject::connect(run, &SpeedTestProgressStream::closed, &loop, [watched, &loop] {
        ++watched->closed;
        loop.quit();
    });
    QTimer::singleShot(8000, &loop, &QEventLoop::quit);
    loop.exec();
    // Nothing may follow the end.
    QTest::qWait(30);
    return watched;
}

} // namespace

class SpeedTestServiceTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        _fixture = std::make_unique<EngineFixture>();
        _fixture->engine().setMeasurementDuration(kEnginePhaseMs);
        TunnelConfig::Fields fields;
        fields.server = QStringLiteral("edge.example.net:443");
        fields.listen = QStringLiteral("127.0.0.1:0");
        QCOMPARE(runTask(TavrikBridge::startTunnel(TunnelConfig(fields))).get(), std::nullopt);
        _socks = runTask(SpeedTestService::resolveSocksListen()).get();
        QVERIFY(_socks.startsWith(QStringLiteral("127.0.0.1:")));
        _settings = std::make_unique<MemorySettingsStore>();
    }
    void cleanup() {
        runTask(TavrikBridge::stopTunnel());
        QCOMPARE(_fixture->engine().outstandingResults(), 0);
        _fixture.reset();
    }

    void measuresThroughTheEnginesSocksListener() {
        SpeedTestService service(*_settings, shortSettings());
        const auto w = runToEnd(service, _socks);
        QCOMPARE(w->closed, 1);
        QCOMPARE(w->phases(),
                 (QList<SpeedTestPhase>{SpeedTestPhase::latency, SpeedTestPhase::download,
                                        SpeedTestPhase::upload, SpeedTestPhase::done}));
        QCOMPARE(w->results.size(), 1);
        const SpeedTestResult& result = w->results.first();
        QVERIFY2(!result.sample().error(), qPrintable(result.sample().error().value_or(QString())));
        QCOMPARE(result.serverLabel(), QStringLiteral("edge.example.net"));
        QVERIFY(result.sample().downloadMbps() > 0);
        QVERIFY(result.sample().downloadPeakMbps() >= result.sample().downloadMbps() * 0.5);
        QVERIFY(result.sample().uploadMbps() > 0);
        QVERIFY(result.sample().latencyMs() > 0);
        for (const SpeedTestProgress& e : w->events) {
            QVERIFY(e.fraction >= 0 && e.fraction <= 1);
            if (e.phase == SpeedTestPhase::latency || e.phase == SpeedTestPhase::done) {
                QCOMPARE(e.mbps, 0.0);
            }
        }
        // The download outlasts the nominal phase, so its progress ends at 1 and stays there.
        QList<double> downloadFractions;
        for (const auto& e : w->events) {
            if (e.phase == SpeedTestPhase::download && e.mbps > 0) {
                downloadFractions.append(e.fraction);
            }
        }
        QVERIFY(!downloadFractions.isEmpty());
        QCOMPARE(downloadFractions.last(), 1.0);
        QCOMPARE(service.loadHistory(), QList<SpeedTestResult>{result});
    }

    void measuresDirectlyWithoutAProxy() {
        const nlohmann::json ports = _fixture->engine().startMeasurementService();
        QVERIFY2(!ports.contains("error"), ports.dump().c_str());
        SpeedTestSettings settings = shortSettings();
        settings.measurementHost = QString::fromStdString(ports["host"].get<std::string>());
        settings.downloadPort = ports["download"].get<quint16>();
        settings.uploadPort = ports["upload"].get<quint16>();
        settings.echoPort = ports["echo"].get<quint16>();
        SpeedTestService service(*_settings, settings);
        const auto w = runToEnd(service, QString());
        QCOMPARE(w->results.size(), 1);
        QVERIFY2(!w->results.first().sample().error(),
                 qPrintable(w->results.first().sample().error().value_or(QString())));
        QVERIFY(w->results.first().sample().uploadMbps() > 0);
        QCOMPARE(w->last(), SpeedTestPhase::done);
        _fixture->engine().stopMeasurementService();
    }

    void failuresEndTheRunOnceAndLeaveTheHistory_data() {
        QTest::addColumn<QString>("socks");
        QTest::addColumn<int>("socksFault");
        QTest::addColumn<int>("parameter");
        QTest::addColumn<QString>("error");
        const QString live = QStringLiteral("<live>");
        QTest::addRow("no-auth refused") << live << int(TAVRIK_SOCKS_REFUSE_NO_AUTH) << 0
                                         << "Exception: SOCKS5 no-auth not accepted";
        QTest::addRow("connect refused") << live << int(TAVRIK_SOCKS_CONNECT_REPLY) << 5
                                         << "Exception: SOCKS5 CONNECT failed (rep=5)";
        QTest::addRow("short reply") << live << int(TAVRIK_SOCKS_SHORT_REPLY) << 4
                                     << "Exception: SOCKS5 CONNECT failed (rep=-1)";
        QTest::addRow("bracketed IPv6")
            << "[::1]:1080" << 0 << 0 << "Exception: invalid SOCKS listen \"[::1]:1080\"";
        QTest::addRow("no colon") << "localhost" << 0 << 0
                                  << "Exception: invalid SOCKS listen \"localhost\"";
        QTest::addRow("port not a number")
            << "127.0.0.1:socks" << 0 << 0 << "Exception: invalid SOCKS port \"127.0.0.1:socks\"";
        QTest::addRow("port 0") << "127.0.0.1:0" << 0 << 0
                                << "Exception: invalid SOCKS port \"127.0.0.1:0\"";
        QTest::addRow("port past 65535")
            << "127.0.0.1:65536" << 0 << 0 << "Exception: invalid SOCKS port \"127.0.0.1:65536\"";
    }
    void failuresEndTheRunOnceAndLeaveTheHistory() {
        QFETCH(QString, socks);
        QFETCH(int, socksFault);
        QFETCH(int, parameter);
        QFETCH(QString, error);
        _settings->setString(SpeedTestService::kHistoryKey, QStringLiteral("[]"));
        _fixture->engine().setSocksFault(socksFault, parameter);
        SpeedTestService service(*_settings, shortSettings());
        const auto w = runToEnd(service, socks == QLatin1String("<live>") ? _socks : socks);
        QCOMPARE(w->closed, 1);
        QCOMPARE(w->results.size(), 1);
        QCOMPARE(w->results.first().sample(), SpeedTestSample::failed(error));
        QCOMPARE(w->last(), SpeedTestPhase::error);
        QCOMPARE(*_settings->getString(SpeedTestService::kHistoryKey), QStringLiteral("[]"));
    }

    void stalledEchoTimesOut() {
        _fixture->engine().setMeasurementFault(3, TAVRIK_MEASURE_STALL);
        SpeedTestSettings settings = shortSettings();
        settings.echoReplyTimeout = 300ms;
        SpeedTestService service(*_settings, settings);
        const auto w = runToEnd(service, _socks);
        QCOMPARE(w->results.size(), 1);
        QCOMPARE(
            w->results.first().sample().error(),
            std::optional(QStringLiteral("TimeoutException after 0:00:00.300000: echo reply")));
        QCOMPARE(w->last(), SpeedTestPhase::error);
    }

    void echoClosedAfterTheWarmUpGivesZeroLatency() {
        _fixture->engine().setMeasurementFault(3, TAVRIK_MEASURE_CLOSE_EARLY, 1);
        SpeedTestService service(*_settings, shortSettings());
        const auto w = runToEnd(service, _socks);
        QCOMPARE(w->results.size(), 1);
        QVERIFY2(!w->results.first().sample().error(),
                 qPrintable(w->results.first().sample().error().value_or(QString())));
        QCOMPARE(w->results.first().sample().latencyMs(), 0.0);
        QCOMPARE(w->results.first().sample().jitterMs(), 0.0);
    }

    // A service that sends no count closes once its phase and the quiet after it are over, and
    // a write of the client's after that fails the phase (nothing tells such a close from a lost
    // line). The client's own phase is a third of the service's, so only a stall of the whole
    // service's phase and its quiet could put a write after the close.
    void uploadWithoutCountUsesTheClientsCount() {
        _fixture->engine().setMeasurementFault(2, TAVRIK_MEASURE_NO_UPLOAD_COUNT);
        SpeedTestSettings settings = shortSettings();
        settings.uploadSendTime = std::chrono::milliseconds(kEnginePhaseMs / 3);
        SpeedTestService service(*_settings, settings);
        const auto w = runToEnd(service, _socks);
        QCOMPARE(w->results.size(), 1);
        QVERIFY2(!w->results.first().sample().error(),
                 qPrintable(w->results.first().sample().error().value_or(QString())));
        QVERIFY(w->results.first().sample().uploadMbps() > 0);
    }

    // The client stops sending for a moment (a busy window) after the service's phase: the
    // service takes the quiet for the end, sends its count and closes while the client's own
    // phase runs on. The count and the close are the end of the phase, not a failure.
    //
    // The client's own phase outlasts the longest the service waits for the line's tail (2 s), so
    // the service always ends it first. A busy machine may hold the client up for longer than the
    // service's quiet before the row's report comes: the service then ends the phase there, the
    // same case a few reports earlier, and the verdict is the same.
    void anUploadTheServiceEndsFirstKeepsItsCount_data() {
        QTest::addColumn<int>("pauseAt");
        for (int n : {1, 2, 3, 5, 8, 13}) {
            QTest::addRow("pause after upload report %d", n) << n;
        }
    }
    void anUploadTheServiceEndsFirstKeepsItsCount() {
        QFETCH(int, pauseAt);
        SpeedTestSettings settings = shortSettings();
        settings.uploadSendTime = 4s;
        SpeedTestService service(*_settings, settings);
        int reports = 0;
        const auto w = runToEnd(service, _socks, [&](const SpeedTestProgress& e) {
            if (e.phase == SpeedTestPhase::upload && e.mbps > 0 && ++reports == pauseAt) {
                // Longer than the service's phase and its quiet tail together.
                QThread::msleep(kEnginePhaseMs + 400);
            }
        });
        QCOMPARE(w->closed, 1);
        QVERIFY(reports >= 1);
        QCOMPARE(w->results.size(), 1);
        const SpeedTestSample sample = w->results.first().sample();
        QVERIFY2(!sample.error(), qPrintable(sample.error().value_or(QString())));
        QVERIFY(sample.uploadMbps() > 0);
    }

    void uploadRateComesFromTheServicesBigEndianCount() {
        // 00 00 00 00 3B 9A CA 00 on the wire; read the other way round it would be 5.7e16 bytes.
        constexpr int kCount = 1'000'000'000;
        _fixture->engine().setMeasurementFault(2, TAVRIK_MEASURE_UPLOAD_COUNT, kCount);
        SpeedTestSettings settings = shortSettings();
        // Nothing is sent, so the rate can only come from the count.
        settings.uploadSendTime = 0ms;
        SpeedTestService service(*_settings, settings);
        QElapsedTimer run;
        run.start();
        const auto w = runToEnd(service, _socks);
        const double runSeconds = static_cast<double>(run.elapsed()) / 1000;
        QCOMPARE(w->results.size(), 1);
        const SpeedTestSample sample = w->results.first().sample();
        QVERIFY2(!sample.error(), qPrintable(sample.error().value_or(QString())));
        // The phase lasts at least until the service sends its count (after its 150 ms phase),
        // and at most the whole run.
        const double megabits = static_cast<double>(kCount) * 8 / 1e6;
        QVERIFY2(sample.uploadMbps() >= megabits / runSeconds &&
                     sample.uploadMbps() <= megabits / 0.1,
                 qPrintable(QString::number(sample.uploadMbps())));
    }

    void silentDownloadEndsAfterTheOverallWait() {
        _fixture->engine().setMeasurementFault(1, TAVRIK_MEASURE_STALL);
        SpeedTestSettings settings = shortSettings();
        settings.downloadOverallWait = 200ms;
        SpeedTestService service(*_settings, settings);
        const auto w = runToEnd(service, _socks);
        QCOMPARE(w->results.size(), 1);
        QVERIFY2(!w->results.first().sample().error(),
                 qPrintable(w->results.first().sample().error().value_or(QString())));
        QCOMPARE(w->results.first().sample().downloadMbps(), 0.0);
        QCOMPARE(w->last(), SpeedTestPhase::done);
    }

    // A fast line keeps megabytes waiting in the system; a counting stream takes a bounded share
    // of them each turn, so the window answers between turns, and still counts every byte.
    void aCountingStreamTakesABoundedShareEachTurn() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        constexpr qint64 kTotal = 32 * 1024 * 1024;
        const quint16 port = server.serverPort();
        std::thread sender([port] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (!socket.waitForConnected(5000)) {
                return;
            }
            const QByteArray block(1024 * 1024, 'x');
            for (qint64 sent = 0; sent < kTotal; sent += block.size()) {
                socket.write(block);
                socket.waitForBytesWritten(5000);
            }
            socket.disconnectFromHost();
            if (socket.state() != QAbstractSocket::UnconnectedState) {
                socket.waitForDisconnected(5000);
            }
        });
        QVERIFY(server.waitForNewConnection(5000));
        QTcpSocket* socket = server.nextPendingConnection();
        // Let the system's buffers fill before the first read.
        QThread::msleep(200);
        SpeedTestChunkReader reader(*socket);
        qint64 total = 0;
        qint64 largest = 0;
        bool ended = false;
        QObject::connect(&reader, &SpeedTestChunkReader::received, &reader, [&](qint64 bytes) {
            total += bytes;
            largest = std::max(largest, bytes);
        });
        QObject::connect(&reader, &SpeedTestChunkReader::ended, &reader, [&] { ended = true; });
        reader.takeStream();
        QTRY_VERIFY_WITH_TIMEOUT(ended, 20000);
        sender.join();
        QCOMPARE(total, kTotal);
        QVERIFY2(largest <= 256 * 1024, qPrintable(QString::number(largest)));
    }

    void chunkAfterTheDeadlineStillCounts() {
        SpeedTestSettings settings = shortSettings();
        settings.downloadStopAfter = 0ms;
        SpeedTestService service(*_settings, settings);
        const auto w = runToEnd(service, _socks);
        QCOMPARE(w->results.size(), 1);
        QVERIFY(w->results.first().sample().downloadMbps() > 0);
    }

    void historyThatCannotBeStoredLeavesTheSuccessStanding() {
        LogCapture log;
        _settings->setFailWrites(true);
        SpeedTestService service(*_settings, shortSettings());
        const auto w = runToEnd(service, _socks);
        QCOMPARE(w->results.size(), 1);
        QVERIFY2(!w->results.first().sample().error(),
                 qPrintable(w->results.first().sample().error().value_or(QString())));
        QCOMPARE(w->last(), SpeedTestPhase::done);
        QVERIFY(log.contains(QStringLiteral("[speed_test] could not store the result in the "
                                            "history: settings store: write speed_test_history_v1 "
                                            "failed")));
    }

    // A screen that stops listening, or goes away with its service, must not lose the
    // measurement under way: it ends on its own, its result reaches the callback and the history.
    void measurementOutlivesItsHandleAndItsService_data() {
        QTest::addColumn<bool>("deleteService");
        QTest::addRow("run handle deleted") << false;
        QTest::addRow("service deleted") << true;
    }
    void measurementOutlivesItsHandleAndItsService() {
        QFETCH(bool, deleteService);
        auto service = std::make_unique<SpeedTestService>(*_settings, shortSettings());
        auto results = std::make_shared<QList<SpeedTestResult>>();
        QPointer<SpeedTestProgressStream> run =
            service->run(QStringLiteral("edge.example.net"), QStringLiteral("edge.example.net:443"),
                         _socks, [results](const SpeedTestResult& r) { results->append(r); });
        bool downloading = false;
        QObject::connect(run, &SpeedTestProgressStream::progress, run,
                         [&](const SpeedTestProgress& e) {
                             downloading = downloading || e.phase == SpeedTestPhase::download;
                         });
        QVERIFY(QTest::qWaitFor([&] { return downloading; }, 5000));
        if (deleteService) {
            service.reset();
            QVERIFY(!run);
        } else {
            delete run.data();
        }
        QVERIFY(QTest::qWaitFor([&] { return !results->isEmpty(); }, 8000));
        QTest::qWait(30);
        QCOMPARE(results->size(), 1);
        QVERIFY2(!results->first().sample().error(),
                 qPrintable(results->first().sample().error().value_or(QString())));
        QVERIFY(results->first().sample().uploadMbps() > 0);
        SpeedTestService reader(*_settings);
        QCOMPARE(reader.loadHistory(), QList<SpeedTestResult>{results->first()});
    }

    // The store can go before a measurement ends (the client quit while it ran): the measurement
    // finishes without touching it, and its result still reaches whoever waits for it.
    void measurementOutlivingTheStoreLeavesIt() {
        LogCapture log;
        auto service = std::make_unique<SpeedTestService>(*_settings, shortSettings());
        auto results = std::make_shared<QList<SpeedTestResult>>();
        QPointer<SpeedTestProgressStream> run =
            service->run(QStringLiteral("edge.example.net"), QStringLiteral("edge.example.net:443"),
                         _socks, [results](const SpeedTestResult& r) { results->append(r); });
        bool downloading = false;
        QObject::connect(run, &SpeedTestProgressStream::progress, run,
                         [&](const SpeedTestProgress& e) {
                             downloading = downloading || e.phase == SpeedTestPhase::download;
                         });
        QVERIFY(QTest::qWaitFor([&] { return downloading; }, 5000));
        service.reset();
        _settings.reset();
        QVERIFY(QTest::qWaitFor([&] { return !results->isEmpty(); }, 8000));
        QVERIFY2(!results->first().sample().error(),
                 qPrintable(results->first().sample().error().value_or(QString())));
        QVERIFY(log.contains(QStringLiteral("[speed_test] the result is not kept in the history: "
                                            "the settings store is gone")));
    }

    void noListenAddressWithoutASession() {
        runTask(TavrikBridge::stopTunnel());
        QCOMPARE(runTask(SpeedTestService::resolveSocksListen()).get(), QString());
    }

private:
    std::unique_ptr<EngineFixture> _fixture;
    std::unique_ptr<MemorySettingsStore> _settings;
    QString _socks;
};

QTEST_GUILESS_MAIN(SpeedTestServiceTest)
#include "tst_speed_test_service.moc"
