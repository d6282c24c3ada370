#include "support/tunnel_fixture.h"

#include "services/engine/tavrik_bridge.h"
#include "services/tunnel/latency_store.h"
#include "support/run_task.h"

#include <QDeadlineTimer>
#include <QTest>

using namespace std::chrono_literals;

TunnelProvider::Timing TunnelFixture::fastTiming() {
    TunnelProvider::Timing timing;
    timing.startTimeout = 2s;
    timing.statsPeriod = 5ms;
    timing.monitorPeriod = 10ms;
    timing.probeTimeout = 2s;
    timing.firstProbeDelay = 1h;
    timing.autoConnectWatchdog = 1h;
    return timing;
}

TunnelFixture::TunnelFixture(TunnelProvider::Timing timing, const QString& library)
    : _timing(timing)
    , _engine(library)
    , _events(_channel, clock, SystemEventService::Timing{std::chrono::hours(1), 30s}) {
    LatencyStore::instance().reset();
    LatencyStore::instance().bind(&settings, &clock);
    restart();
}

void TunnelFixture::restart() {
    // The old provider is destroyed before its successor is built, so two never share the settings
    // and system events.
    _provider.reset();
    _provider = std::make_unique<TunnelProvider>(settings, clock, lifecycle, _events, _timing);
    _provider->setConnectivityHost(QStringLiteral("localhost"));
    _provider->bindSystemEvents();
}

int TunnelFixture::drainEngine() {
    engine().releaseDelays();
    QDeadlineTimer deadline(1s);
    int outstanding = 0;
    // qWait keeps the event loop running between polls. The last count read here is returned: 2 at
    // the deadline stays 2, even if the pool finishes below.
    while ((outstanding = engine().outstandingResults()) != 0 && !deadline.hasExpired()) {
        QTest::qWait(5);
    }
    // Probes given up on still hold or queue for the probe threads; the next test's probes would
    // wait behind them and time out.
    TavrikBridge::probePool().waitForDone(int(std::chrono::milliseconds(5s).count()));
    return outstanding;
}

TunnelFixture::~TunnelFixture() {
    // The provider goes first, so anything it might still record is cleared with the store.
    _provider.reset();
    LatencyStore::instance().reset();
}

TunnelConfig TunnelFixture::config(const QString& server, const QString& sni) {
    TunnelConfig::Fields fields;
    fields.server = server;
    fields.sni = sni;
    fields.listen = QStringLiteral("127.0.0.1:0");
    return TunnelConfig(std::move(fields));
}

void TunnelFixture::storeConfigs(const std::vector<TunnelConfig>& configs,
                                 std::optional<qint64> activeIndex) {
    settings.setString(QStringLiteral("saved_configs"),
                       QString::fromStdString(TunnelConfig::storedListText(configs)));
    // Without an index, one stored earlier stays in place.
    if (activeIndex) {
        settings.setInt(QStringLiteral("active_config_index"), *activeIndex);
    }
}

void TunnelFixture::load() {
    // A failing QVERIFY returns from this helper only; the calling test runs on unless it checks
    // currentTestFailed().
    QVERIFY(runTask(_provider->loadConfig()).succeeded());
}

void TunnelFixture::connectOrFail() {
    QVERIFY(runTask(_provider->connect()).succeeded());
    QCOMPARE(_provider->state(), TunnelState::connected);
}

void TunnelFixture::runnerCall(const QString& method) {
    _channel.deliver(MethodCall{method, {}});
}
