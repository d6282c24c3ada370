/*
 * Keeps scripted behaviour that other code asks for: results and delays by export name, probe
 * replies, proxy and measurement faults, and overrides for duration and listen address. It also
 * records calls, so that their count, last arguments and last return can be queried. One mutex
 * guards all of it. Delayed calls wait on a condition variable with the mutex released, and
 * releaseDelays and reset wake them through two counters.
 */
#include "steering.h"

namespace tavrik {

Steering& Steering::instance() {
    // Never destroyed: calls on other threads may still use it while the process exits.
    static Steering* steering = new Steering;
    return *steering;
}

// Must be called with the lock held; it is let go during the wait, so iterators and references
// from before may be stale afterwards. Returns true when the delay passed or was released, false
// after a reset. Comparing counters with their values at the start means that nothing has to be
// cleared and an earlier release does not cut a later wait short.
bool Steering::_wait(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds delay) {
    if (delay.count() <= 0) {
        return true;
    }
    const std::uint64_t releases = _releases;
    const std::uint64_t resets = _resets;
    _wake.wait_for(lock, delay, [&] { return _releases != releases || _resets != resets; });
    return _resets == resets;
}

Steering::Entry Steering::enter(std::string_view exportName, nlohmann::json arguments) {
    std::unique_lock lock(_mutex);
    auto it = _exports.try_emplace(std::string(exportName)).first;
    // Recorded before the wait, so a call that is still delayed already shows in callCount and
    // lastArguments.
    it->second.calls += 1;
    it->second.lastArguments = std::move(arguments);
    if (!_wait(lock, it->second.delay)) {
        // Reset came during the wait: the call is reported as cancelled and leaves the new state
        // alone.
        return {std::nullopt, true};
    }
    // The wait let go of the lock: look the script up again.
    ExportScript& script = _exports[std::string(exportName)];
    // Queued results are used up in order, then the standing one answers every call. With "a" and
    // "b" queued and "s" standing, four calls get a, b, s, s.
    if (!script.queued.empty()) {
        std::string result = std::move(script.queued.front());
        script.queued.pop_front();
        return {std::move(result), false};
    }
    return {script.standing, false};
}

void Steering::queueResult(std::string_view exportName, std::string result) {
    std::lock_guard lock(_mutex);
    _exports[std::string(exportName)].queued.push_back(std::move(result));
}

void Steering::setResult(std::string_view exportName, std::optional<std::string> result) {
    std::lock_guard lock(_mutex);
    _exports[std::string(exportName)].standing = std::move(result);
}

void Steering::setDelay(std::string_view exportName, std::chrono::milliseconds delay) {
    std::lock_guard lock(_mutex);
    _exports[std::string(exportName)].delay = delay;
}

// Ends the waits now in progress. The delays themselves stay set, so later calls wait again.
void Steering::releaseDelays() {
    {
        std::lock_guard lock(_mutex);
        ++_releases;
    }
    _wake.notify_all();
}

int Steering::callCount(std::string_view exportName) {
    std::lock_guard lock(_mutex);
    // Looks up without inserting, so that asking about a name does not create an entry for it.
    const auto it = _exports.find(exportName);
    return it == _exports.end() ? 0 : it->second.calls;
}

void Steering::returning(std::string_view exportName) {
    // The steady clock has no fixed starting point, so these values only make sense compared with
    // each other.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::lock_guard lock(_mutex);
    _exports[std::string(exportName)].lastReturn =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
}

std::int64_t Steering::lastReturn(std::string_view exportName) {
    std::lock_guard lock(_mutex);
    const auto it = _exports.find(exportName);
    return it == _exports.end() ? -1 : it->second.lastReturn;
}

std::string Steering::lastArguments(std::string_view exportName) {
    std::lock_guard lock(_mutex);
    const auto it = _exports.find(exportName);
    return it == _exports.end() ? "[]" : it->second.lastArguments.dump();
}

// Passing no reply removes the script for that server; if there is none, nothing happens.
void Steering::setProbeReply(std::string_view server, std::optional<std::string> reply,
                             std::chrono::milliseconds delay) {
    std::lock_guard lock(_mutex);
    if (reply) {
        _probes[std::string(server)] = {std::move(*reply), delay};
    } else if (const auto it = _probes.find(server); it != _probes.end()) {
        _probes.erase(it);
    }
}

// An empty result has two meanings, told apart by `cancelled`: false when no reply is scripted,
// true when a reset interrupted the delay.
std::optional<std::string> Steering::probeReply(std::string_view server, bool& cancelled) {
    std::unique_lock lock(_mutex);
    cancelled = false;
    const auto it = _probes.find(server);
    if (it == _probes.end()) {
        return std::nullopt;
    }
    // A copy, because the entry may be replaced or erased while the wait has released the lock.
    ProbeScript script = it->second;
    if (!_wait(lock, script.delay)) {
        cancelled = true;
        return std::nullopt;
    }
    return script.reply;
}

void Steering::setSocksFault(Fault fault) {
    std::lock_guard lock(_mutex);
    _socksFault = fault;
}

Steering::Fault Steering::socksFault() {
    std::lock_guard lock(_mutex);
    return _socksFault;
}

void Steering::setMeasurementFault(int port, Fault fault) {
    std::lock_guard lock(_mutex);
    _measurementFaults[port] = fault;
}

Steering::Fault Steering::measurementFault(int port) {
    std::lock_guard lock(_mutex);
    const auto it = _measurementFaults.find(port);
    return it == _measurementFaults.end() ? Fault{} : it->second;
}

void Steering::setMeasurementDuration(std::chrono::milliseconds duration) {
    std::lock_guard lock(_mutex);
    _measurementDuration = duration;
}

void Steering::setListenOverride(std::optional<std::string> listen) {
    std::lock_guard lock(_mutex);
    _listenOverride = std::move(listen);
}

std::optional<std::string> Steering::listenOverride() {
    std::lock_guard lock(_mutex);
    return _listenOverride;
}

std::optional<std::chrono::milliseconds> Steering::measurementDuration() {
    std::lock_guard lock(_mutex);
    // Zero or less means that no duration is set.
    if (_measurementDuration.count() <= 0) {
        return std::nullopt;
    }
    return _measurementDuration;
}

void Steering::reset() {
    {
        std::lock_guard lock(_mutex);
        // Changes under the same lock as the clearing, so a woken call cannot see one without the
        // other. It counts up and is never set back, since waiting calls compare it with their
        // starting value.
        ++_resets;
        _exports.clear();
        _probes.clear();
        _socksFault = {};
        _measurementFaults.clear();
        _measurementDuration = std::chrono::milliseconds{0};
        _listenOverride.reset();
    }
    _wake.notify_all();
}

} // namespace tavrik
