#pragma once

#include <chrono>

// How long the toolkit's transitions run, and whether they run at all: every route, message and
// spinner shows its end state at once when the platform asks for no animations (the user's
// accessibility setting) or when they are switched off (tests, so nothing waits on animation
// time).
class Motion {
public:
    static constexpr std::chrono::milliseconds kPage{220};
    static constexpr std::chrono::milliseconds kDialog{160};
    static constexpr std::chrono::milliseconds kSheet{220};
    static constexpr std::chrono::milliseconds kMessageFade{150};

    // Both allow them.
    static bool enabled();
    // The switch that tests turn.
    static void setEnabled(bool enabled);
    // What the platform's setting allows, as the shell follows it.
    static void setPlatformAllows(bool allows);
};
