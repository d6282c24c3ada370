#pragma once

#include "checks/property.h"
#include "core/clock.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <vector>

// The reading rules of the client's JSON records, written down as data and applied to a document
// independently of the readers: what a reader must do with it (fail with a type failure, fail
// with a format failure, or give these kept values). Kept values are plain JSON: texts, truth
// values, integers, reals, and time points as microseconds since the epoch.
namespace reader_checks {

using Json = nlohmann::json;

enum class Kind {
    text,
    boolean,
    number,          // any JSON number, kept as a real
    integer,         // a JSON integer only
    truncated,       // any JSON number, cut toward zero, clamped to 64 bits
    strictTime,      // ISO-8601 text; malformed is a format failure
    lenientTime,     // ISO-8601 text; malformed is none (or the fallback)
    timeUnlessEmpty, // as strictTime, but the empty text passes
    uri,             // text that must be a valid URI (format failure otherwise)
    unixSeconds,     // a number of seconds since the epoch, kept as a time point
    lifetime,        // seconds from now when a number, else the fallback seconds; never fails
    looseInteger,    // as truncated, also a decimal text; anything else the fallback; never fails
    looseTime,       // a non-empty ISO-8601 text; anything else none; never fails
    looseText,       // a text; anything else the fallback; never fails
    looseTruncated,  // as truncated; anything but a number the fallback; never fails
    trialVerdict,    // none unless an object; "granted" only for JSON true, "reason" text
    textList,        // a list of texts
    rawObjects,      // a list of objects kept unchanged
    looseObject,     // an object kept unchanged; anything else reads as the empty object
    object,          // an object read by `element`
    list,            // a list of objects read by `element`
    listSkipping,    // the same, skipping elements that are not objects
};

struct Rule;
using Rules = std::vector<Rule>;

struct Rule {
    const char* key;
    Kind kind;
    // Absent or null is a type failure.
    bool required = false;
    // Read to be checked, then dropped.
    bool kept = true;
    // The kept value when absent or null (null: none).
    Json fallback = nullptr;
    const Rules* element = nullptr;
};

struct Expected {
    bool typeFailure = false;
    bool formatFailure = false;
    Json kept = Json::object();
};

// What `rules` say of `value`; `now` is the reading time of the time kinds that need one.
Expected expected(const Json& value, const Rules& rules, Clock::WallTime now);

// Compares what a reader did with what the rules say. `read` returns the kept values of the record
// it read; where both failures are due, either one is right (the rules give no order).
void requireAsRuled(const Expected& expected, const std::function<Json()>& read,
                    const char* reader);

Json timeValue(Clock::WallTime time);

// A clock that stands still, so that "now" in a record is known.
class StillClock final : public Clock {
public:
    explicit StillClock(WallTime now)
        : _now(now) {}
    WallTime wallNow() const override { return _now; }
    MonoTime monotonicNow() const override { return MonoTime(_now.time_since_epoch()); }

private:
    WallTime _now;
};

} // namespace reader_checks
