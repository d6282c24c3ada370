#pragma once

#include "core/clock.h"
#include "core/json_read.h"

#include <optional>
#include <string_view>

// Time points of the control plane's answers: ISO-8601 date-time texts.
namespace record_time {

// Required: TypeError when missing, null or not a text; FormatError when malformed.
Clock::WallTime required(const json_read::Json& object, std::string_view key);
// Strict when present: none when missing or null; FormatError when malformed.
std::optional<Clock::WallTime> strict(const json_read::Json& object, std::string_view key);
// Lenient: none when missing, null or malformed (still a TypeError when not a text).
std::optional<Clock::WallTime> lenient(const json_read::Json& object, std::string_view key);
// A member that is not kept but must be a well-formed time unless it is empty.
void checkUnlessEmpty(const json_read::Json& object, std::string_view key);

} // namespace record_time
