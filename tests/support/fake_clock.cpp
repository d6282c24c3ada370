#include "support/fake_clock.h"

// A fixed, ordinary start (2026-03-01T12:00:00Z) keeps test output stable.
FakeClock::FakeClock()
    : _wall(std::chrono::seconds(1772366400))
    , _mono(std::chrono::seconds(1'000'000)) {}
