#pragma once

#include "services/tunnel/tunnel_provider.h"
#include "support/run_task.h"
#include "support/stand_in_engine.h"

#include <optional>

// Tunnel states held still for a test: the engine's start or stop that a state waits on is held
// until the test releases it, so a check in that state never races the state's end.
namespace held_tunnel {

// Engine calls delayed this long wait, in effect, until the test releases them.
constexpr int kHeldMs = 3'600'000;

// The short test timings, except that a start is waited for as long as it is held.
TunnelProvider::Timing timing();

// Brings `tunnel` (loaded, with a server to dial) into `state` and keeps it there: connecting
// and disconnecting hold the engine's start or stop, error is a start the engine refused. The
// held connect or disconnect, when there is one.
std::optional<RunningTask<void>> hold(TunnelProvider& tunnel, StandInEngine& engine,
                                      TunnelState state);

// Lets held starts and stops go on, and waits for the held operation to end.
void release(StandInEngine& engine, const std::optional<RunningTask<void>>& held);

} // namespace held_tunnel
