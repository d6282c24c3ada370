/*
 * Holds the values of a measurement and turns them to and from JSON objects. A result nests its
 * sample under "sample", and each class reads back the keys that its own toJson writes. Reading
 * forgives a missing sample or timestamp, while whatever json_read throws passes through to the
 * caller.
 */
#include "services/speed_test/speed_test_records.h"

#include "core/json_read.h"
#include "core/time_text.h"

SpeedTestSample::SpeedTestSample(double downloadMbps, double downloadPeakMbps, double uploadMbps,
                                 double uploadPeakMbps, double latencyMs, double jitterMs,
                                 std::optional<QString> error)
    : _downloadMbps(downloadMbps)
    , _downloadPeakMbps(downloadPeakMbps)
    , _uploadMbps(uploadMbps)
    , _uploadPeakMbps(uploadPeakMbps)
    , _latencyMs(latencyMs)
    , _jitterMs(jitterMs)
    , _error(std::move(error)) {}

// The zeros are placeholders: a failed run is told by its error being set, not by its numbers.
SpeedTestSample SpeedTestSample::failed(QString error) {
    return SpeedTestSample(0, 0, 0, 0, 0, 0, std::move(error));
}

SpeedTestSample SpeedTestSample::fromJson(const nlohmann::json& object) {
    json_read::requireObject(object, "sample");
    return SpeedTestSample(
        json_read::number(object, "download_mbps"), json_read::number(object, "download_peak_mbps"),
        json_read::number(object, "upload_mbps"), json_read::number(object, "upload_peak_mbps"),
        json_read::number(object, "latency_ms"), json_read::number(object, "jitter_ms"),
        json_read::optString(object, "error"));
}

nlohmann::ordered_json SpeedTestSample::toJson() const {
    // ordered_json keeps keys in the order they are added, so the order of these lines is the
    // order in the written text.
    nlohmann::ordered_json json;
    json["download_mbps"] = _downloadMbps;
    json["download_peak_mbps"] = _downloadPeakMbps;
    json["upload_mbps"] = _uploadMbps;
    json["upload_peak_mbps"] = _uploadPeakMbps;
    json["latency_ms"] = _latencyMs;
    json["jitter_ms"] = _jitterMs;
    // The key is left out when there is no error, so a successful sample has no "error" at all.
    if (_error) {
        json["error"] = _error->toStdString();
    }
    return json;
}

SpeedTestResult::SpeedTestResult(Clock::WallTime timestamp, QString serverLabel,
                                 QString serverAddress, SpeedTestSample sample)
    : _timestamp(timestamp)
    , _serverLabel(std::move(serverLabel))
    , _serverAddress(std::move(serverAddress))
    , _sample(std::move(sample)) {}

SpeedTestResult SpeedTestResult::fromJson(const nlohmann::json& object, Clock::WallTime now) {
    json_read::requireObject(object, "result");
    Clock::WallTime timestamp = now;
    // Two paths lead to `now`: without a text the initial value stays, and a text that does not
    // parse takes it through value_or.
    if (const auto text = json_read::optString(object, "timestamp")) {
        timestamp = parseIsoTime(*text).value_or(now);
    }
    // Without a sample object the result still loads, with the zeros of a default sample and no
    // error.
    const nlohmann::json* sample = json_read::optObject(object, "sample");
    return SpeedTestResult(timestamp, json_read::string(object, "server_label"),
                           json_read::string(object, "server_address"),
                           sample ? SpeedTestSample::fromJson(*sample) : SpeedTestSample());
}

nlohmann::ordered_json SpeedTestResult::toJson() const {
    nlohmann::ordered_json json;
    json["timestamp"] = formatIsoLocal(_timestamp).toStdString();
    json["server_label"] = _serverLabel.toStdString();
    json["server_address"] = _serverAddress.toStdString();
    json["sample"] = _sample.toJson();
    return json;
}
