/*
 * Appends time-stamped lines to one log file, in a folder that is either set by setFolder() or
 * found through the environment. write() works out the path anew for each line, moves an oversized
 * file aside, then opens, appends and closes. One mutex covers the folder and the whole file
 * operation, so lines from different threads do not mix. Logging is best effort: failures are
 * swallowed and the caller is not told.
 */
#include "engine_log.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

#if !defined(_WIN32)
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tavrik {

namespace {

// Going through char8_t marks the bytes as UTF-8; from a plain string, Windows would read them in
// the system's code page.
std::filesystem::path fromUtf8(const std::string& text) {
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

// The folder the client's own log uses too: LOCALAPPDATA, or on other systems the XDG data home.
std::optional<std::filesystem::path> environmentFolder() {
#if defined(_WIN32)
    if (const wchar_t* local = _wgetenv(L"LOCALAPPDATA"); local && *local) {
        return std::filesystem::path(local);
    }
    return std::nullopt;
#else
    // The first variable that is set and not empty wins; HOME with .local/share is the last
    // resort.
    for (const char* variable : {"LOCALAPPDATA", "XDG_DATA_HOME"}) {
        if (const char* value = std::getenv(variable); value && *value) {
            return std::filesystem::path(value);
        }
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return std::filesystem::path(home) / ".local" / "share";
    }
    return std::nullopt;
#endif
}

std::string localTimestamp() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    // Milliseconds within the current second: 1,700,000,000,042 gives 42, printed as ".042" to
    // keep the width fixed.
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm parts{};
#if defined(_WIN32)
    localtime_s(&parts, &seconds);
#else
    localtime_r(&seconds, &parts);
#endif
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(millis));
    return std::string(text, length) + fraction;
}

} // namespace

EngineLog& EngineLog::instance() {
    // Never destroyed, so threads still running at process exit can go on logging.
    static EngineLog* log = new EngineLog;
    return *log;
}

void EngineLog::setFolder(std::optional<std::string> folder) {
    std::lock_guard lock(_mutex);
    // Without a folder, later lines go back to the one from the environment.
    _folder = folder ? std::optional(fromUtf8(*folder)) : std::nullopt;
}

std::optional<std::filesystem::path> EngineLog::path() {
    std::lock_guard lock(_mutex);
    return _pathLocked();
}

// Must be called with the mutex held, as it reads the folder.
std::optional<std::filesystem::path> EngineLog::_pathLocked() {
    const auto folder = _folder ? _folder : environmentFolder();
    if (!folder) {
        return std::nullopt;
    }
    return *folder / "tavrik" / "tavrik.log";
}

void EngineLog::write(std::string_view message) {
    const std::string line = localTimestamp() + " " + std::string(message) + "\n";
    std::lock_guard lock(_mutex);
    const auto path = _pathLocked();
    if (!path) {
        return;
    }
    std::error_code ignored;
    std::filesystem::create_directories(path->parent_path(), ignored);
    // Resets the error code from the call above, so the test below speaks of this call alone. A
    // file that does not exist yet reports an error and skips the rotation.
    const auto size = std::filesystem::file_size(*path, ignored);
    if (!ignored && static_cast<long long>(size) > kEngineLogRotationBytes) {
        std::filesystem::path rotated = *path;
        rotated += ".1";
        // Replaces an earlier "tavrik.log.1", so one old file is kept at most.
        std::filesystem::rename(*path, rotated, ignored);
    }
#if defined(_WIN32)
    // The file lives in the user's own profile.
    std::ofstream out(*path, std::ios::binary | std::ios::app);
    out << line;
#else
    // Created readable by the user alone: the lines name servers and routes.
    const int file = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0) {
        return;
    }
    // A write may take only part of the line, so the rest is sent again from where it ended. An
    // interrupted call is repeated; any other failure drops the remainder.
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(file, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    ::close(file);
#endif
}

} // namespace tavrik
