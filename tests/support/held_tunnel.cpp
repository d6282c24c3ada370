/*
 * Steers a tunnel into a state through its own connect and disconnect, delaying the engine call
 * that would end a passing state; release clears the delays and waits for the held operation.
 */
#include "support/held_tunnel.h"

#include "support/tunnel_fixture.h"

#include <QTest>

namespace held_tunnel {

TunnelProvider::Timing timing() {
    TunnelProvider::Timing timing = TunnelFixture::fastTiming();
    // With a shorter limit the provider could give up on a held start and leave the connecting
    // state.
    timing.startTimeout = std::chrono::milliseconds(kHeldMs);
    return timing;
}

std::optional<RunningTask<void>> hold(TunnelProvider& tunnel, StandInEngine& engine,
                                      TunnelState state) {
    const char* start = tunnel.desktopVpnEnabled() ? "TavrikStartDesktopVPN" : "TavrikStartTunnel";
    switch (state) {
    case TunnelState::disconnected:
        return std::nullopt;
    case TunnelState::connecting: {
        // Counting from before the connect keeps earlier starts from satisfying the wait: with 2
        // calls already made, only a third ends it.
        const int before = engine.callCount(start);
        engine.setDelay(start, kHeldMs);
        RunningTask<void> connecting(tunnel.connect());
        if (!QTest::qWaitFor([&] { return engine.callCount(start) > before; })) {
            qWarning("held_tunnel: the start never reached the engine");
        }
        return connecting;
    }
    case TunnelState::connected:
        runTask(tunnel.connect());
        return std::nullopt;
    case TunnelState::disconnecting: {
        runTask(tunnel.connect());
        const int before = engine.callCount("TavrikStopTunnel");
        engine.setDelay("TavrikStopTunnel", kHeldMs);
        RunningTask<void> disconnecting(tunnel.disconnect());
        if (!QTest::qWaitFor([&] { return engine.callCount("TavrikStopTunnel") > before; })) {
            qWarning("held_tunnel: the stop never reached the engine");
        }
        return disconnecting;
    }
    case TunnelState::error:
        engine.queueResult(start, QByteArrayLiteral("dial failed"));
        runTask(tunnel.connect());
        return std::nullopt;
    }
    return std::nullopt;
}

void release(StandInEngine& engine, const std::optional<RunningTask<void>>& held) {
    // The delays go to 0 before the waiting calls are let go, so later calls are not held again;
    // both start names are reset because the tunnel's mode is not known here.
    for (const char* name : {"TavrikStartDesktopVPN", "TavrikStartTunnel", "TavrikStopTunnel"}) {
        engine.setDelay(name, 0);
    }
    engine.releaseDelays();
    if (held) {
        held->wait();
    }
}

} // namespace held_tunnel
