#pragma once

#include "support/temp_app_paths.h"

#include <QByteArray>
#include <QLibrary>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>

// The real stand-in engine library, steered through its test exports. Opening a path that the
// client's binding opens too gives both the same loaded library, so the test steers the engine the
// client talks to.
class StandInEngine {
public:
    // The engine built with the client, and its variant without TavrikSetKillSwitch.
    static QString libraryPath();
    static QString withoutKillSwitchPath();

    explicit StandInEngine(const QString& path = libraryPath());

    QString folder() const;

    void reset();
    void queueResult(const char* exportName, const QByteArray& result);
    void setResult(const char* exportName, std::optional<QByteArray> result);
    void setDelay(const char* exportName, int milliseconds);
    void releaseDelays();
    int callCount(const char* exportName);
    nlohmann::json lastArguments(const char* exportName);
    // When the export's last call returned; none when it has not since the last reset.
    std::optional<std::chrono::steady_clock::time_point> lastReturn(const char* exportName);
    void setProbeReply(const QString& server, std::optional<QByteArray> reply,
                       int delayMilliseconds = 0);
    int outstandingResults();
    int invalidReleases();
    void setLogFolder(const std::optional<QString>& folder);
    void setSocksFault(int fault, int parameter = 0);
    void setMeasurementFault(int port, int fault, int parameter = 0);
    void setMeasurementDuration(int milliseconds);
    void setListenOverride(const std::optional<QString>& listen);
    nlohmann::json startMeasurementService();
    void stopMeasurementService();

private:
    template <typename Fn> Fn _resolve(const char* name);
    nlohmann::json _takeJson(char* result);

    QLibrary _library;
};

// One test's engine: the client's binding is pointed at the library (as if it lay beside the
// executable), the engine starts clean and logs into the test's local application data folder.
// Tests check `engine().outstandingResults()` before the fixture goes.
class EngineFixture {
public:
    explicit EngineFixture(const QString& library = StandInEngine::libraryPath());
    ~EngineFixture();

    StandInEngine& engine() { return _engine; }
    TempAppPaths& paths() { return _paths; }
    // <local app data>/tavrik/tavrik.log of this test.
    QString engineLogPath() const;

private:
    TempAppPaths _paths;
    StandInEngine _engine;
};
