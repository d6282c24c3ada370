#include "support/stand_in_engine.h"

#include "services/engine/tavrik_bridge.h"
#include "services/engine/tavrik_ffi.h"
#include "tavrik_test_control.h"

#include <QFileInfo>
#include <QThreadPool>

QString StandInEngine::libraryPath() {
    return QStringLiteral(TAVRIK_ENGINE_LIBRARY);
}

QString StandInEngine::withoutKillSwitchPath() {
    return QStringLiteral(TAVRIK_ENGINE_NO_KILL_SWITCH_LIBRARY);
}

StandInEngine::StandInEngine(const QString& path)
    : _library(path) {
    if (!_library.load()) {
        // qFatal ends the process, so the other methods can count on a loaded library.
        qFatal("cannot load the stand-in engine: %s", qPrintable(_library.errorString()));
    }
}

QString StandInEngine::folder() const {
    return QFileInfo(_library.fileName()).absolutePath();
}

// Fn is taken with decltype from the export's declaration, so the compiler checks the arguments of
// the call. Nothing ties the string to that type, though: both must name the same function, or the
// cast yields a pointer of the wrong signature.
template <typename Fn> Fn StandInEngine::_resolve(const char* name) {
    auto function = reinterpret_cast<Fn>(_library.resolve(name));
    if (!function) {
        qFatal("the stand-in engine lacks %s", name);
    }
    return function;
}

// Takes over `result`, which must not be null. The text is copied before TavrikFreeString gets the
// pointer, and parsing comes last, so a parse exception cannot leave the engine's string
// unreleased.
nlohmann::json StandInEngine::_takeJson(char* result) {
    const std::string text(result);
    _resolve<decltype(&TavrikFreeString)>("TavrikFreeString")(result);
    return nlohmann::json::parse(text);
}

void StandInEngine::reset() {
    _resolve<decltype(&TavrikTestReset)>("TavrikTestReset")();
}

void StandInEngine::queueResult(const char* exportName, const QByteArray& result) {
    _resolve<decltype(&TavrikTestQueueResult)>("TavrikTestQueueResult")(exportName,
                                                                        result.constData());
}

void StandInEngine::setResult(const char* exportName, std::optional<QByteArray> result) {
    // No value is passed as a null pointer, which differs from an empty array: that one passes a
    // pointer to an empty string.
    _resolve<decltype(&TavrikTestSetResult)>("TavrikTestSetResult")(
        exportName, result ? result->constData() : nullptr);
}

void StandInEngine::setDelay(const char* exportName, int milliseconds) {
    _resolve<decltype(&TavrikTestSetDelay)>("TavrikTestSetDelay")(exportName, milliseconds);
}

void StandInEngine::releaseDelays() {
    _resolve<decltype(&TavrikTestReleaseDelays)>("TavrikTestReleaseDelays")();
}

int StandInEngine::callCount(const char* exportName) {
    return _resolve<decltype(&TavrikTestCallCount)>("TavrikTestCallCount")(exportName);
}

std::optional<std::chrono::steady_clock::time_point>
StandInEngine::lastReturn(const char* exportName) {
    const qint64 ns = _resolve<decltype(&TavrikTestLastReturn)>("TavrikTestLastReturn")(exportName);
    // A negative number means there is no return to report; other values are nanoseconds on the
    // steady clock, so a test can compare them with its own steady_clock times.
    if (ns < 0) {
        return std::nullopt;
    }
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::nanoseconds(ns)));
}

nlohmann::json StandInEngine::lastArguments(const char* exportName) {
    return _takeJson(
        _resolve<decltype(&TavrikTestLastArguments)>("TavrikTestLastArguments")(exportName));
}

void StandInEngine::setProbeReply(const QString& server, std::optional<QByteArray> reply,
                                  int delayMilliseconds) {
    // The temporary UTF-8 array lives until the end of this statement, so its pointer is valid for
    // the duration of the call.
    _resolve<decltype(&TavrikTestSetProbeReply)>("TavrikTestSetProbeReply")(
        server.toUtf8().constData(), reply ? reply->constData() : nullptr, delayMilliseconds);
}

int StandInEngine::outstandingResults() {
    return _resolve<decltype(&TavrikTestOutstandingResults)>("TavrikTestOutstandingResults")();
}

int StandInEngine::invalidReleases() {
    return _resolve<decltype(&TavrikTestInvalidReleases)>("TavrikTestInvalidReleases")();
}

void StandInEngine::setLogFolder(const std::optional<QString>& folder) {
    // Held in a named variable because the pointer passed below must outlive the conditional
    // expression; without a folder the engine gets null, not an empty path.
    const QByteArray path = folder ? folder->toUtf8() : QByteArray();
    _resolve<decltype(&TavrikTestSetLogFolder)>("TavrikTestSetLogFolder")(folder ? path.constData()
                                                                                 : nullptr);
}

void StandInEngine::setSocksFault(int fault, int parameter) {
    _resolve<decltype(&TavrikTestSetSocksFault)>("TavrikTestSetSocksFault")(fault, parameter);
}

void StandInEngine::setMeasurementFault(int port, int fault, int parameter) {
    _resolve<decltype(&TavrikTestSetMeasurementFault)>("TavrikTestSetMeasurementFault")(port, fault,
                                                                                        parameter);
}

void StandInEngine::setListenOverride(const std::optional<QString>& listen) {
    const QByteArray text = listen ? listen->toUtf8() : QByteArray();
    _resolve<decltype(&TavrikTestSetListenOverride)>("TavrikTestSetListenOverride")(
        listen ? text.constData() : nullptr);
}

void StandInEngine::setMeasurementDuration(int milliseconds) {
    _resolve<decltype(&TavrikTestSetMeasurementDuration)>("TavrikTestSetMeasurementDuration")(
        milliseconds);
}

nlohmann::json StandInEngine::startMeasurementService() {
    return _takeJson(_resolve<decltype(&TavrikTestStartMeasurementService)>(
        "TavrikTestStartMeasurementService")());
}

void StandInEngine::stopMeasurementService() {
    _resolve<decltype(&TavrikTestStopMeasurementService)>("TavrikTestStopMeasurementService")();
}

// _paths is declared before _engine, so the temporary paths are in place before the library loads,
// and they are put back only after _engine is destroyed.
EngineFixture::EngineFixture(const QString& library)
    : _engine(library) {
    // Forgetting comes first, so that a binding from an earlier test does not stay in use once the
    // executable folder changes.
    TavrikFFI::forgetLibrary();
    _paths.setExecutableDir(_engine.folder());
    _engine.reset();
    // The dereference relies on a local data folder being set, which TempAppPaths does when built
    // with withLocalAppData true.
    _engine.setLogFolder(*_paths.paths().localAppData);
}

EngineFixture::~EngineFixture() {
    // No probe of this test may reach the engine after it: the queued ones give up, the held
    // ones are let go, and all are done before the binding is dropped.
    TavrikBridge::dropQueuedProbes();
    _engine.reset();
    // Waits at most 5 s; a timeout gives a warning and the teardown goes on.
    if (!TavrikBridge::probePool().waitForDone(5000)) {
        qWarning("EngineFixture: probes still in the engine after its reset");
    }
    TavrikFFI::forgetLibrary();
}

QString EngineFixture::engineLogPath() const {
    // Needs a local data folder as well, so do not call this after a test has cleared it with
    // setLocalAppData.
    return *_paths.paths().underLocalAppData(
        {QStringLiteral("tavrik"), QStringLiteral("tavrik.log")});
}
