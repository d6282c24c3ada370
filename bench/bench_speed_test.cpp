// Download and upload measured by the speed-test service through the stand-in engine's SOCKS5
// listener on loopback, against raw loopback TCP throughput measured in the same run by a plain
// socket blast. The client's measurement should not be the bottleneck.
//
//   build/bench/bench_speed_test [seconds per phase, default 3]

#include "services/engine/tavrik_bridge.h"
#include "services/engine/tunnel_config.h"
#include "services/speed_test/speed_test_service.h"
#include "support/memory_settings_store.h"
#include "support/run_task.h"
#include "support/stand_in_engine.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// One sender thread writes 1 MiB buffers into a loopback connection for `seconds`; the receiving
// thread counts. Answers megabits per second seen by the receiver.
double rawLoopbackMbps(double seconds) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(listener, 1);
    // The bind asked for port 0, so the kernel picked one; getsockname writes it back into
    // address, which the sender thread then connects to. This has to come before the thread
    // starts.
    socklen_t length = sizeof(address);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

    std::atomic<bool> stop{false};
    std::thread sender([&] {
        const int out = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(out, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        std::vector<char> block(1 << 20, 'x');
        while (!stop) {
            // MSG_NOSIGNAL makes a send after the receiver has closed fail with an error, which
            // ends the loop, instead of raising SIGPIPE and ending the process.
            if (::send(out, block.data(), block.size(), MSG_NOSIGNAL) <= 0) {
                break;
            }
        }
        ::close(out);
    });
    const int in = ::accept(listener, nullptr, nullptr);
    std::vector<char> buffer(1 << 20);
    long long received = 0;
    // Taken after accept returns, so the time to start the thread and connect does not count.
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        const ssize_t n = ::recv(in, buffer.data(), buffer.size(), 0);
        if (n <= 0) {
            break;
        }
        received += n;
    }
    // Measured anew rather than taken from `seconds`: the last recv can return past the deadline,
    // and its bytes are in the total.
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The order matters: the sender may be blocked in send on a full socket buffer, where it
    // cannot see the flag. Closing the receiving end makes that send fail, so the join returns.
    stop = true;
    ::close(in);
    sender.join();
    ::close(listener);
    // Bytes to megabits per second: 3,000,000,000 bytes in 3 s are 24,000 megabits, so 8000.
    return received * 8.0 / 1e6 / elapsed;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    // Fractions survive down to a millisecond: an argument of 1.5 gives 1500 ms.
    const auto phase = std::chrono::milliseconds(static_cast<long long>(seconds * 1000));

    EngineFixture fixture;
    fixture.engine().setMeasurementDuration(static_cast<int>(phase.count()));
    TunnelConfig::Fields fields;
    fields.server = QStringLiteral("bench.example.net:443");
    // Port 0 lets the system choose, so the bench does not collide with a listener already
    // running; the chosen address is asked for after the start.
    fields.listen = QStringLiteral("127.0.0.1:0");
    // A value in the result means an error, so the true branch is the failure.
    if (runTask(TavrikBridge::startTunnel(TunnelConfig(fields))).get()) {
        std::fprintf(stderr, "engine did not start\n");
        return 1;
    }
    const QString socks = runTask(SpeedTestService::resolveSocksListen()).get();

    MemorySettingsStore settings;
    SpeedTestSettings config;
    // The limits lie beyond the phase so that the measurement ends by its own clock first: with 3
    // s, downloads stop after 5 s at the latest setting and are waited for up to 7 s.
    config.downloadStopAfter = phase + std::chrono::seconds(2);
    config.downloadOverallWait = phase + std::chrono::seconds(4);
    config.uploadSendTime = phase;
    config.nominalPhase = phase;
    QString via = socks;
    // Set to anything, even to nothing, this variable switches to the direct path: the engine's
    // measurement ports on loopback are used and the SOCKS address is left empty.
    if (qEnvironmentVariableIsSet("BENCH_DIRECT")) {
        const nlohmann::json ports = fixture.engine().startMeasurementService();
        config.measurementHost = QString::fromStdString(ports["host"].get<std::string>());
        config.downloadPort = ports["download"].get<quint16>();
        config.uploadPort = ports["upload"].get<quint16>();
        config.echoPort = ports["echo"].get<quint16>();
        via.clear();
    }
    SpeedTestService service(settings, config);
    // Filled by the callback through a reference, so it is declared before the run starts and
    // outlives the event loop.
    std::optional<SpeedTestResult> result;
    bool closed = false;
    SpeedTestProgressStream* run = service.run(QStringLiteral("bench"), QStringLiteral("bench:443"),
                                               via, [&](const SpeedTestResult& r) { result = r; });
    // A plain event loop: QTest's waiting helpers sleep between turns and would throttle the
    // measurement.
    QEventLoop loop;
    QObject::connect(run, &SpeedTestProgressStream::closed, &loop, [&] {
        closed = true;
        loop.quit();
    });
    // Ends the wait if the stream never closes: with 3 s phases after 42 s. The result is then
    // still empty and the run is reported as failed.
    QTimer::singleShot(phase * 4 + std::chrono::seconds(30), &loop, &QEventLoop::quit);
    loop.exec();
    runTask(TavrikBridge::stopTunnel());
    if (!result || result->sample().error()) {
        std::fprintf(stderr, "run failed: %s\n",
                     result ? qPrintable(*result->sample().error()) : "no result");
        return 1;
    }

    // Measured after the tunnel has stopped, so the two measurements do not compete for the
    // processor.
    const double raw = rawLoopbackMbps(seconds);
    const SpeedTestSample& s = result->sample();
    std::printf("raw loopback TCP        %10.0f Mbit/s\n", raw);
    std::printf("service download (SOCKS) %9.0f Mbit/s  peak %8.0f  ratio %.2f\n", s.downloadMbps(),
                s.downloadPeakMbps(), s.downloadMbps() / raw);
    std::printf("service upload   (SOCKS) %9.0f Mbit/s  peak %8.0f  ratio %.2f\n", s.uploadMbps(),
                s.uploadPeakMbps(), s.uploadMbps() / raw);
    std::printf("latency %.3f ms, jitter %.3f ms\n", s.latencyMs(), s.jitterMs());
    return 0;
}
