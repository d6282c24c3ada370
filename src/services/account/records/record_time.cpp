/*
 * Reads ISO time members with differing tolerance for bad input. Each reader first fetches a text
 * through json_read, so a member of another type fails there; they differ in what a missing, empty
 * or malformed text does.
 */
#include "services/account/records/record_time.h"

#include "core/time_text.h"

#include <string>

namespace record_time {

namespace {

Clock::WallTime parsed(const QString& text, std::string_view key) {
    const auto time = parseIsoTime(text);
    if (!time) {
        throw json_read::FormatError(std::string(key) + ": not a time: " + text.toStdString());
    }
    return *time;
}

} // namespace

Clock::WallTime required(const json_read::Json& object, std::string_view key) {
    return parsed(json_read::requireString(object, key), key);
}

std::optional<Clock::WallTime> strict(const json_read::Json& object, std::string_view key) {
    const auto text = json_read::optString(object, key);
    if (!text) {
        return std::nullopt;
    }
    return parsed(*text, key);
}

std::optional<Clock::WallTime> lenient(const json_read::Json& object, std::string_view key) {
    const auto text = json_read::optString(object, key);
    // The parser's own empty result is passed on, so malformed and missing look the same to the
    // caller.
    return text ? parseIsoTime(*text) : std::nullopt;
}

void checkUnlessEmpty(const json_read::Json& object, std::string_view key) {
    const auto text = json_read::optString(object, key);
    if (text && !text->isEmpty()) {
        // Called only for the FormatError it may throw; the time itself is dropped.
        parsed(*text, key);
    }
}

} // namespace record_time
