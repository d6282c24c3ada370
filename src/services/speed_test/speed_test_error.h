#pragma once

#include <QString>

#include <chrono>
#include <stdexcept>

// A failure of a speed-test run. `text()` is what the run's result carries: the service's own
// failures read "Exception: <message>"; failures of the connection or a time-out carry their own
// prefix.
class SpeedTestError : public std::runtime_error {
public:
    // A failure of the connection itself, already in its final text form.
    explicit SpeedTestError(const QString& text);

    // One of the service's own failures ("SOCKS5 no-auth not accepted", ...).
    static SpeedTestError service(const QString& message);
    // A wait of `limit` for `what` that ran out.
    static SpeedTestError timeout(std::chrono::milliseconds limit, const QString& what);

    QString text() const { return _text; }

private:
    QString _text;
};
