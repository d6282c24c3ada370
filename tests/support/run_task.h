#pragma once

#include "services/async/outcome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <chrono>

// Runs a task to its end in a test, spinning the event loop. A task that throws hands its
// exception back as the outcome's error (QCoro::waitFor would hang), and one that does not settle
// within `limit` fails the test.
template <typename T>
Outcome<T> runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    Outcome<T> outcome;
    bool done = false;
    auto wrap = [](QCoro::Task<T> inner, Outcome<T>& out, bool& finished) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await inner;
            } else {
                out.value.emplace(co_await inner);
            }
        } catch (...) {
            out.error = std::current_exception();
        }
        finished = true;
    };
    auto running = wrap(std::move(task), outcome, done);
    QDeadlineTimer deadline(limit);
    while (!done && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    if (!done) {
        qFatal("runTask: the task did not settle in time");
    }
    return outcome;
}
