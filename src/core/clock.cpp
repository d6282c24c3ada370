/*
 * Reads the standard library's system and steady clocks, cut to whole microseconds; all callers
 * share one stateless instance, built on first use.
 */
#include "core/clock.h"

namespace {

class SystemClock final : public Clock {
public:
    WallTime wallNow() const override {
        return std::chrono::time_point_cast<Microseconds>(std::chrono::system_clock::now());
    }
    MonoTime monotonicNow() const override {
        return std::chrono::time_point_cast<Microseconds>(std::chrono::steady_clock::now());
    }
};

} // namespace

const Clock& Clock::system() {
    static const SystemClock clock;
    return clock;
}
