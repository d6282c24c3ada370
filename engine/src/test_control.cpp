/*
 * C entry points through which tests steer the engine. They turn C arguments into C++ values and
 * pass them to shared objects: Steering for scripts and faults, Engine for the measurement
 * service, EngineLog for the log folder and ResultStrings for text results. Nothing is stored
 * here. Texts handed back go through ResultStrings::allocate, so they count as outstanding until
 * released.
 */
#include "tavrik_test_control.h"

#include "engine.h"
#include "engine_log.h"
#include "result_strings.h"
#include "steering.h"

#include <chrono>
#include <optional>
#include <string>

using tavrik::Engine;
using tavrik::EngineLog;
using tavrik::ResultStrings;
using tavrik::Steering;

namespace {

// Keeps null apart from the empty text: null means no value and so removes a script or setting,
// while the empty text is a value of its own.
std::optional<std::string> optionalText(const char* text) {
    return text ? std::optional<std::string>(text) : std::nullopt;
}

// A std::string must not be built from null, so a null name becomes the empty one. It serves for
// probe servers too.
std::string name(const char* exportName) {
    return exportName ? exportName : "";
}

} // namespace

extern "C" {

TAVRIK_API void TavrikTestReset(void) {
    // Steering goes first: its reset wakes delayed calls as cancelled before the engine itself is
    // reset. ResultStrings is left out, so results a test still holds stay counted.
    Steering::instance().reset();
    Engine::instance().reset();
    EngineLog::instance().setFolder(std::nullopt);
}

TAVRIK_API void TavrikTestQueueResult(const char* exportName, const char* result) {
    // Null queues the empty text, which callers read as success; in TavrikTestSetResult null
    // removes the standing result instead.
    Steering::instance().queueResult(name(exportName), result ? result : "");
}

TAVRIK_API void TavrikTestSetResult(const char* exportName, const char* result) {
    Steering::instance().setResult(name(exportName), optionalText(result));
}

TAVRIK_API void TavrikTestSetDelay(const char* exportName, int32_t milliseconds) {
    Steering::instance().setDelay(name(exportName), std::chrono::milliseconds(milliseconds));
}

TAVRIK_API void TavrikTestReleaseDelays(void) {
    Steering::instance().releaseDelays();
}

TAVRIK_API int32_t TavrikTestCallCount(const char* exportName) {
    return Steering::instance().callCount(name(exportName));
}

TAVRIK_API char* TavrikTestLastArguments(const char* exportName) {
    return ResultStrings::instance().allocate(Steering::instance().lastArguments(name(exportName)));
}

TAVRIK_API int64_t TavrikTestLastReturn(const char* exportName) {
    return Steering::instance().lastReturn(name(exportName));
}

TAVRIK_API void TavrikTestSetProbeReply(const char* server, const char* reply,
                                        int32_t delayMilliseconds) {
    Steering::instance().setProbeReply(name(server), optionalText(reply),
                                       std::chrono::milliseconds(delayMilliseconds));
}

TAVRIK_API int32_t TavrikTestOutstandingResults(void) {
    return ResultStrings::instance().outstanding();
}

TAVRIK_API int32_t TavrikTestInvalidReleases(void) {
    return ResultStrings::instance().invalidReleases();
}

TAVRIK_API void TavrikTestSetLogFolder(const char* folder) {
    EngineLog::instance().setFolder(optionalText(folder));
}

TAVRIK_API void TavrikTestSetSocksFault(int32_t fault, int32_t parameter) {
    Steering::instance().setSocksFault({fault, parameter});
}

TAVRIK_API void TavrikTestSetMeasurementFault(int32_t port, int32_t fault, int32_t parameter) {
    Steering::instance().setMeasurementFault(port, {fault, parameter});
}

TAVRIK_API void TavrikTestSetMeasurementDuration(int32_t milliseconds) {
    Steering::instance().setMeasurementDuration(std::chrono::milliseconds(milliseconds));
}

TAVRIK_API void TavrikTestSetListenOverride(const char* listen) {
    Steering::instance().setListenOverride(optionalText(listen));
}

TAVRIK_API char* TavrikTestStartMeasurementService(void) {
    return ResultStrings::instance().allocate(Engine::instance().startMeasurementService());
}

TAVRIK_API void TavrikTestStopMeasurementService(void) {
    Engine::instance().stopMeasurementService();
}

} // extern "C"
