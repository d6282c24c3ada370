#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tavrik {

// What tests have told the engine to do in place of its real work (see tavrik_test_control.h).
class Steering {
public:
    struct Fault {
        int kind = 0;
        int parameter = 0;
    };

    // How a call goes on after it has been recorded and has waited its scripted delay.
    struct Entry {
        // The scripted result, when there is one; otherwise the export does its real work.
        std::optional<std::string> result;
        // A reset came while the call waited: it answers without doing anything.
        bool cancelled = false;
    };

    static Steering& instance();

    // Records the call with its arguments, waits the export's delay (no lock held) and takes its
    // next scripted result.
    Entry enter(std::string_view exportName, nlohmann::json arguments);

    void queueResult(std::string_view exportName, std::string result);
    void setResult(std::string_view exportName, std::optional<std::string> result);
    void setDelay(std::string_view exportName, std::chrono::milliseconds delay);
    void releaseDelays();
    int callCount(std::string_view exportName);
    std::string lastArguments(std::string_view exportName);
    // The call of the export is about to return its result.
    void returning(std::string_view exportName);
    // Nanoseconds of the steady clock at the last return; -1 when there was none.
    std::int64_t lastReturn(std::string_view exportName);

    void setProbeReply(std::string_view server, std::optional<std::string> reply,
                       std::chrono::milliseconds delay);
    // The scripted reply for `server` after its delay; none when nothing is scripted or a reset
    // came meanwhile (`cancelled` tells which).
    std::optional<std::string> probeReply(std::string_view server, bool& cancelled);

    void setSocksFault(Fault fault);
    Fault socksFault();
    void setMeasurementFault(int port, Fault fault);
    Fault measurementFault(int port);
    void setMeasurementDuration(std::chrono::milliseconds duration);
    // The phase length tests asked for, else none (the header's seconds count).
    std::optional<std::chrono::milliseconds> measurementDuration();
    void setListenOverride(std::optional<std::string> listen);
    // The listener address tests asked for in place of the configuration's.
    std::optional<std::string> listenOverride();

    // Forgets every script and wakes waiting calls as cancelled.
    void reset();

private:
    struct ExportScript {
        std::deque<std::string> queued;
        std::optional<std::string> standing;
        std::chrono::milliseconds delay{0};
        int calls = 0;
        nlohmann::json lastArguments = nlohmann::json::array();
        std::int64_t lastReturn = -1;
    };
    struct ProbeScript {
        std::string reply;
        std::chrono::milliseconds delay{0};
    };

    // Waits `delay` unless released or reset first; false when a reset ended the wait.
    bool _wait(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds delay);

    std::mutex _mutex;
    std::condition_variable _wake;
    std::uint64_t _releases = 0;
    std::uint64_t _resets = 0;
    std::map<std::string, ExportScript, std::less<>> _exports;
    std::map<std::string, ProbeScript, std::less<>> _probes;
    Fault _socksFault;
    std::map<int, Fault> _measurementFaults;
    std::chrono::milliseconds _measurementDuration{0};
    std::optional<std::string> _listenOverride;
};

} // namespace tavrik
