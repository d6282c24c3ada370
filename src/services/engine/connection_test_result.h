#pragma once

#include <QString>

#include <optional>

// The outcome of one server probe. Immutable.
class ConnectionTestResult {
public:
    ConnectionTestResult(int latencyMs, std::optional<QString> error)
        : _latencyMs(latencyMs)
        , _error(std::move(error)) {}

    // A probe that ran out of time: latency -1, error "timeout".
    static ConnectionTestResult timeout() { return {-1, QStringLiteral("timeout")}; }

    // Milliseconds; -1 when the probe failed.
    int latencyMs() const { return _latencyMs; }
    const std::optional<QString>& error() const { return _error; }

private:
    int _latencyMs;
    std::optional<QString> _error;
};
