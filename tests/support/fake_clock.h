#pragma once

#include "core/clock.h"

// A clock that moves only when told. Wall and monotonic time advance together; `setWall` moves
// the wall clock alone, as a user changing the system time would.
class FakeClock final : public Clock {
public:
    FakeClock();

    WallTime wallNow() const override { return _wall; }
    MonoTime monotonicNow() const override { return _mono; }

    void advance(Microseconds by) {
        _wall += by;
        _mono += by;
    }
    void setWall(WallTime wall) { _wall = wall; }

private:
    WallTime _wall;
    MonoTime _mono;
};
