#pragma once

#include "platform/app_lifecycle.h"
#include "platform/method_channel.h"
#include "services/tunnel/system_event_service.h"
#include "services/tunnel/tunnel_provider.h"
#include "support/fake_clock.h"
#include "support/memory_settings_store.h"
#include "support/stand_in_engine.h"

#include <memory>
#include <vector>

// A TunnelProvider on the real stand-in engine, with in-memory settings, a fake clock, a lifecycle
// and a system channel of its own, every duration short and the connectivity monitor resolving
// "localhost". The latency store is bound to the same settings and clock, and cleared afterwards.
class TunnelFixture {
public:
    // Short enough for tests; the first probe after the load and the auto-connect watchdog are
    // out of reach unless a test brings them closer.
    static TunnelProvider::Timing fastTiming();

    explicit TunnelFixture(TunnelProvider::Timing timing = fastTiming(),
                           const QString& library = StandInEngine::libraryPath());
    ~TunnelFixture();

    // A configuration that the stand-in engine can start: it listens on a free loopback port.
    static TunnelConfig config(const QString& server,
                               const QString& sni = QStringLiteral("sni.test"));
    // Stores `configs` under "saved_configs" (with the index when given), for the next load.
    void storeConfigs(const std::vector<TunnelConfig>& configs,
                      std::optional<qint64> activeIndex = std::nullopt);

    // Runs loadConfig to its end.
    void load();
    // A new provider on the same settings, as at the next start of the client (not yet loaded).
    void restart();
    // Connects and expects a connected session.
    void connectOrFail();
    // A call of the host runner on the system channel ("wake", "didBecomeActive", "willSleep").
    void runnerCall(const QString& method);

    // Releases the engine's held calls and waits (at most a second) for background probes to hand
    // their results back; the results still unreleased then, which a test must see as zero.
    int drainEngine();
    StandInEngine& engine() { return _engine.engine(); }
    TunnelProvider& provider() { return *_provider; }

    MemorySettingsStore settings;
    FakeClock clock;
    AppLifecycle lifecycle;

private:
    TunnelProvider::Timing _timing;
    EngineFixture _engine;
    MethodChannel _channel{QStringLiteral("com.tavrik.tunnel/system")};
    SystemEventService _events;
    std::unique_ptr<TunnelProvider> _provider;
};
