#pragma once

#include "core/clock.h"

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <deque>
#include <optional>

// The pace a body read whole must keep, the form well-kept HTTP clients use for a transfer: at
// least `bytes` in every `window` from its head on, and an end within what its size limit takes
// at that pace (the ceiling). So a slow but steady line is read whole however long the answer,
// and a body that drips, or pauses and sends a little again and again, fails within a window.
class BodyPace {
public:
    struct Rule {
        std::chrono::milliseconds window;
        qint64 bytes;
    };

    enum class Verdict { kept, tooSlow, tooLong };

    // From the head of the answer (`start`), with its size limit.
    BodyPace(Rule rule, qint64 sizeLimit, Clock::MonoTime start);

    // `total` bytes of the body have arrived by `at` (never fewer than before).
    void arrived(Clock::MonoTime at, qint64 total);
    // Whether the body still keeps its pace at `now`, with what has arrived so far.
    Verdict verdictAt(Clock::MonoTime now) const;
    // When the body fails if nothing more arrives: a window after the first arrival that the
    // window ending then could no longer do without, or the ceiling, whichever comes first.
    Clock::MonoTime deadline() const;
    // The start plus the size limit at the rule's pace.
    Clock::MonoTime ceiling() const { return _ceiling; }

    // What a failure says: "under 30 KiB of the answer in the last 15s" or "the answer not over
    // 8192s after its head".
    QString reason(Verdict verdict) const;

    static std::chrono::milliseconds ceilingFor(Rule rule, qint64 sizeLimit);
    // "15s", "0.2s", "183.2s": a duration as the failures name it.
    static QString secondsText(std::chrono::microseconds duration);

private:
    struct Sample {
        Clock::MonoTime at;
        qint64 total;
    };

    const Rule _rule;
    const Clock::MonoTime _start;
    const Clock::MonoTime _ceiling;
    // The arrivals of the last window, and the last one before it (at first the start, with
    // nothing): what the window ending at any later time holds follows from them.
    std::deque<Sample> _samples;
};
