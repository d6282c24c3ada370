// A flood on the configuration event stream, as a broken or hostile network may send it: a
// signed-in account against the fake control plane on loopback (sharing the window's thread, as
// in the tests), its stream sending one event ("event: config_changed", a blank line) as fast as
// the client takes it, so many times over (the events start a refresh at most once every 5 s).
// Measured over the flood: the longest turn of the
// window's thread (the stall watchdog's measure, with the event that ran longest in it), the
// resident size's growth (at the end and at its peak), how many times the configuration was asked
// for and downloaded, and how long an account-record request sent in the middle of the flood took.
//
//   build/bench/bench_event_flood [events, default 1000000]

#include "core/async/fire_and_forget.h"
#include "services/account/account_provider.h"
#include "services/http/user_agent.h"
#include "support/account_world.h"
#include "support/fake_clock.h"
#include "support/memory_settings_store.h"
#include "support/stall_watchdog.h"
#include "support/stand_in_engine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTest>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstdio>
#include <cstdlib>

using namespace std::chrono_literals;

namespace {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
double statusKiB(const char* name) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QRegularExpression line(QLatin1String(name) + QStringLiteral(":\\s+(\\d+) kB"));
    return line.match(QString::fromLatin1(status.readAll())).captured(1).toDouble();
}

void resetPeak() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return QTest::qWaitFor(done, static_cast<int>(limit.count()));
}

// The account record fetched, its time in milliseconds written to `ms`.
QCoro::Task<> timedRecord(AccountProvider* account, QElapsedTimer* timer, double* ms) {
    co_await account->refreshMe();
    *ms = static_cast<double>(timer->nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 events = argc > 1 ? std::atoll(argv[1]) : 1'000'000;
    UserAgent::init();

    EngineFixture engine;
    MemorySettingsStore settings;
    FakeClock clock;
    QNetworkAccessManager network;
    AccountWorld world(settings, clock, network);
    AccountProvider& account = world.signIn();
    world.server.on("GET", "/v1/me/config", [](const RecordedRequest& request) {
        return request.header("If-None-Match") == "flood"
                   ? FakeResponse::empty(304)
                   : FakeResponse::json(200, AccountWorld::config()).withHeader("ETag", "flood");
    });
    account.startConfigStream();
    QPointer<FakeEventStream> stream = world.server.nextStream();
    if (!stream || !waitFor([&] { return account.configStreamSubscribed(); }, 5s)) {
        std::printf("FAIL: the event stream did not open\n");
        return 1;
    }
    const QList<RecordedRequest> before = world.requestsOf("/v1/me/config");

    const QByteArray event = "event: config_changed\n\n";
    resetPeak();
    const double startKiB = statusKiB("VmRSS");
    StallWatchdog watchdog;
    watchdog.start();
    QElapsedTimer flood;
    flood.start();
    bool flooded = false;
    QObject::connect(stream.data(), &FakeEventStream::flooded, &app, [&] { flooded = true; });
    stream->flood(event, events);

    // An ordinary request in the middle of the flood.
    double recordMs = -1;
    QElapsedTimer record;
    bool recordSent = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, &app, [&] {
        if (!recordSent && stream && stream->bytesSent() >= events * event.size() / 2) {
            recordSent = true;
            record.start();
            fireAndForget(timedRecord(&account, &record, &recordMs), QStringLiteral("refreshMe"));
        }
    });
    probe.start(5);

    if (!waitFor([&] { return flooded; }, 600s)) {
        std::printf("FAIL: the flood did not go out within 10 minutes\n");
        return 1;
    }
    stream->finish();
    if (!waitFor([&] { return account.configStreamReconnectDelay().has_value(); }, 60s)) {
        std::printf("FAIL: the client did not reach the end of the stream\n");
        return 1;
    }
    const double floodSeconds = static_cast<double>(flood.elapsed()) / 1000.0;
    waitFor([&] { return world.server.pendingAnswers() == 0 && recordMs >= 0; }, 15s);
    QTest::qWait(200);
    watchdog.stop();
    account.stopConfigStream();

    const double endKiB = statusKiB("VmRSS");
    const double peakKiB = statusKiB("VmHWM");
    const QList<RecordedRequest> asked = world.requestsOf("/v1/me/config").mid(before.size());
    qsizetype downloads = 0;
    for (const RecordedRequest& request : asked) {
        downloads += request.header("If-None-Match") != "flood" ? 1 : 0;
    }
    const QString longest = watchdog.longestStallEvent();
    std::printf("events sent            %lld (%.1f MiB) in %.1f s\n",
                static_cast<long long>(events),
                static_cast<double>(events * event.size()) / 1048576.0, floodSeconds);
    std::printf("configuration asked    %lld times, downloaded %lld times\n",
                static_cast<long long>(asked.size()), static_cast<long long>(downloads));
    std::printf("worst turn             %lld ms%s%s\n",
                static_cast<long long>(watchdog.worst().count()),
                longest.isEmpty() ? "" : ", longest stall in ", qPrintable(longest));
    std::printf("resident growth        %+.1f MiB at the end, %+.1f MiB at the peak\n",
                (endKiB - startKiB) / 1024.0, (peakKiB - startKiB) / 1024.0);
    std::printf("record request         %.1f ms in the middle of the flood\n", recordMs);
    // The first event asks at once, the events of each 5 s after it once more.
    const double spacings = floodSeconds * 1000.0 / ConfigFeed::kAnnouncementSpacing.count();
    const bool ok = watchdog.worst() < 50ms && downloads == 1 && asked.size() <= 2 + spacings &&
                    (peakKiB - startKiB) < 32 * 1024 && recordMs >= 0;
    std::printf("%s\n", ok ? "ok: turns under 50 ms, one download, memory flat"
                           : "FAIL: see the figures above");
    return ok ? 0 : 1;
}
