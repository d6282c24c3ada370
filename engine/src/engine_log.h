#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tavrik {

// The engine's own log, <local application data>/tavrik/tavrik.log: one line per event, the local
// time and the message. Configurations, keys, user identifiers and tokens never go in.
class EngineLog {
public:
    static EngineLog& instance();

    void write(std::string_view message);

    // Tests point the log at a folder of their own (UTF-8); none returns to the environment's
    // folder.
    void setFolder(std::optional<std::string> folder);
    // Where the next line goes, or none when no folder is known.
    std::optional<std::filesystem::path> path();

private:
    std::optional<std::filesystem::path> _pathLocked();

    std::mutex _mutex;
    std::optional<std::filesystem::path> _folder;
};

// Size above which the file is moved to "<path>.1" before the next line.
inline constexpr long long kEngineLogRotationBytes = 2'097'152;

} // namespace tavrik
