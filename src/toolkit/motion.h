#pragma once

#include <chrono>

// How long the toolkit's transitions run, and one switch that turns them all off: tests (and a
// user who asked the system for reduced motion) get every route, message and spinner in its end
// state at once, so nothing waits on animation time.
class Motion {
public:
    static constexpr std::chrono::milliseconds kPage{220};
    static constexpr std::chrono::milliseconds kDialog{160};
    static constexpr std::chrono::milliseconds kSheet{220};
    static constexpr std::chrono::milliseconds kMessageFade{150};

    static bool enabled();
    static void setEnabled(bool enabled);
};
