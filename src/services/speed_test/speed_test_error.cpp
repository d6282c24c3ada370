/*
 * Builds the failures of a speed-test run, keeping the QString beside the std::string copy that
 * what() returns, so a result can carry the text without converting it back.
 */
#include "services/speed_test/speed_test_error.h"

#include "core/time_text.h"

SpeedTestError::SpeedTestError(const QString& text)
    : std::runtime_error(text.toStdString())
    , _text(text) {}

SpeedTestError SpeedTestError::service(const QString& message) {
    return SpeedTestError(QStringLiteral("Exception: ") + message);
}

// The limit is widened to microseconds first, because that is the unit handed to formatDuration.
SpeedTestError SpeedTestError::timeout(std::chrono::milliseconds limit, const QString& what) {
    return SpeedTestError(
        QStringLiteral("TimeoutException after ") +
        formatDuration(std::chrono::duration_cast<std::chrono::microseconds>(limit)) +
        QStringLiteral(": ") + what);
}
