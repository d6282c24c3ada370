#pragma once

#include "core/async/outcome.h"

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <memory>
#include <type_traits>
#include <utility>

// The threads that take CPU work off the window's thread: reading a large answer, building the
// lists made from it.
QThreadPool& offThreadPool();

// Runs `work` on a thread of offThreadPool and resumes the caller on its own thread with what it
// returned, or with the exception it threw. `work` must own everything it reads (captured by
// value, or shared and not changed meanwhile); its result is moved, not copied, to the caller.
template <typename Work> QCoro::Task<std::invoke_result_t<Work&>> offThread(Work work) {
    using Result = std::invoke_result_t<Work&>;
    auto outcome = std::make_shared<Outcome<Result>>();
    // In a local: GCC 12 mishandles temporaries with captures that are handed to a coroutine.
    const QFuture<void> done =
        QtConcurrent::run(&offThreadPool(), [outcome, work = std::move(work)]() mutable {
            try {
                if constexpr (std::is_void_v<Result>) {
                    work();
                } else {
                    outcome->value.emplace(work());
                }
            } catch (...) {
                outcome->error = std::current_exception();
            }
        });
    co_await done;
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    if constexpr (!std::is_void_v<Result>) {
        co_return std::move(*outcome->value);
    }
}

// Lets go of `value` on a thread of offThreadPool: the last copy of thousands of records takes
// milliseconds to free, which the window's thread need not spend.
template <typename T> void releaseOffThread(T value) {
    offThreadPool().start([value = std::move(value)]() mutable { T released = std::move(value); });
}
