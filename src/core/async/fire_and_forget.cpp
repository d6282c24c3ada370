/*
 * Awaits a detached task inside a wrapper coroutine that turns escaping exceptions into log lines.
 */
#include "core/async/fire_and_forget.h"

#include "core/tagged_log.h"

#include <exception>

using namespace Qt::StringLiterals;

namespace {

const TaggedLog asyncLog(u"[async] "_s);

// Parameters are by value so the coroutine frame owns them after fireAndForget returns.
QCoro::Task<> guard(QCoro::Task<> task, QString what) {
    try {
        co_await task;
    } catch (const std::exception& e) {
        asyncLog.line(u"%1 failed: %2"_s, what, QString::fromUtf8(e.what()));
    } catch (...) {
        asyncLog.line(u"%1 failed"_s, what);
    }
}

} // namespace

void fireAndForget(QCoro::Task<> task, QString what) {
    guard(std::move(task), std::move(what));
}
