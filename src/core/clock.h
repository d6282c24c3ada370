#pragma once

#include <chrono>

// Where "now" comes from. Everything that measures an interval or stamps a record asks a Clock, so
// tests can move time forward (or set the wall clock back) without waiting.
class Clock {
public:
    using Microseconds = std::chrono::microseconds;
    using WallTime = std::chrono::time_point<std::chrono::system_clock, Microseconds>;
    using MonoTime = std::chrono::time_point<std::chrono::steady_clock, Microseconds>;

    virtual ~Clock() = default;

    // Calendar time; jumps when the user or the network changes the system clock, and keeps
    // running while the machine sleeps.
    virtual WallTime wallNow() const = 0;
    // Never goes back; on Linux it stands still while the machine sleeps.
    virtual MonoTime monotonicNow() const = 0;

    static const Clock& system();
};
