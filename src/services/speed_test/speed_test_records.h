#pragma once

#include "core/clock.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The values one speed-test run measured. A failed run carries its error and zeros.
class SpeedTestSample {
public:
    SpeedTestSample() = default;
    SpeedTestSample(double downloadMbps, double downloadPeakMbps, double uploadMbps,
                    double uploadPeakMbps, double latencyMs, double jitterMs,
                    std::optional<QString> error = std::nullopt);

    static SpeedTestSample failed(QString error);

    double downloadMbps() const { return _downloadMbps; }
    double downloadPeakMbps() const { return _downloadPeakMbps; }
    double uploadMbps() const { return _uploadMbps; }
    double uploadPeakMbps() const { return _uploadPeakMbps; }
    double latencyMs() const { return _latencyMs; }
    double jitterMs() const { return _jitterMs; }
    const std::optional<QString>& error() const { return _error; }

    // Numbers may be stored as integers or reals; another type fails the read
    // (json_read::TypeError).
    static SpeedTestSample fromJson(const nlohmann::json& object);
    nlohmann::ordered_json toJson() const;

    bool operator==(const SpeedTestSample&) const = default;

private:
    double _downloadMbps = 0;
    double _downloadPeakMbps = 0;
    double _uploadMbps = 0;
    double _uploadPeakMbps = 0;
    double _latencyMs = 0;
    double _jitterMs = 0;
    std::optional<QString> _error;
};

// One run: when, against which server, and what it measured.
class SpeedTestResult {
public:
    SpeedTestResult() = default;
    SpeedTestResult(Clock::WallTime timestamp, QString serverLabel, QString serverAddress,
                    SpeedTestSample sample);

    Clock::WallTime timestamp() const { return _timestamp; }
    const QString& serverLabel() const { return _serverLabel; }
    const QString& serverAddress() const { return _serverAddress; }
    const SpeedTestSample& sample() const { return _sample; }

    // A missing or unreadable "timestamp" reads as `now`.
    static SpeedTestResult fromJson(const nlohmann::json& object,
                                    Clock::WallTime now = Clock::system().wallNow());
    nlohmann::ordered_json toJson() const;

    bool operator==(const SpeedTestResult&) const = default;

private:
    Clock::WallTime _timestamp{};
    QString _serverLabel;
    QString _serverAddress;
    SpeedTestSample _sample;
};
