/*
 * Rethrows the exception in flight to sort it by type and extract its text.
 */
#include "services/async/failure_text.h"

#include <exception>

QString currentFailureText() {
    try {
        throw;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}
