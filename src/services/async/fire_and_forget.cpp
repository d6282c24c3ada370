/*
 * Lets a task run with nobody awaiting it: the wrapper coroutine awaits it instead and logs an
 * exception under the caller's label.
 */
#include "services/async/fire_and_forget.h"

#include "services/client_log.h"

#include <exception>

namespace {

// Both parameters are taken by value, so they live in the coroutine's frame until the task ends.
QCoro::Task<> guard(QCoro::Task<> task, QString what) {
    try {
        co_await task;
    } catch (const std::exception& e) {
        clientLog(QStringLiteral("[async] ") + what + QStringLiteral(" failed: ") +
                  QString::fromUtf8(e.what()));
    } catch (...) {
        clientLog(QStringLiteral("[async] ") + what + QStringLiteral(" failed"));
    }
}

} // namespace

void fireAndForget(QCoro::Task<> task, QString what) {
    guard(std::move(task), std::move(what));
}
