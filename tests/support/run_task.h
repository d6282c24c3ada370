#pragma once

#include "core/async/outcome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

// A task started by a test that keeps running while the test does other things (feeds a stream,
// moves a clock); `wait` spins the event loop until it settles. A task that throws hands its
// exception back as the outcome's error (QCoro::waitFor would hang).
template <typename T> class RunningTask {
public:
    explicit RunningTask(QCoro::Task<T> task)
        : _state(std::make_shared<State>()) {
        _drive(std::move(task), _state);
    }

    bool isDone() const { return _state->done; }

    // The outcome; a task that does not settle within `limit` fails the test run.
    Outcome<T> wait(std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
        QDeadlineTimer deadline(limit);
        while (!_state->done && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        if (!_state->done) {
            qFatal("RunningTask: the task did not settle in time");
        }
        return _state->outcome;
    }

private:
    struct State {
        Outcome<T> outcome;
        bool done = false;
    };

    static QCoro::Task<> _drive(QCoro::Task<T> inner, std::shared_ptr<State> state) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await inner;
            } else {
                state->outcome.value.emplace(co_await inner);
            }
        } catch (...) {
            state->outcome.error = std::current_exception();
        }
        state->done = true;
    }

    std::shared_ptr<State> _state;
};

// Runs a task to its end in a test, spinning the event loop; see RunningTask.
template <typename T>
Outcome<T> runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    return RunningTask<T>(std::move(task)).wait(limit);
}

// The failure of an outcome as the exception type E, or none when it succeeded or failed with
// another type.
template <typename E, typename T> std::optional<E> failureAs(const Outcome<T>& outcome) {
    try {
        outcome.get();
    } catch (const E& error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

// The value of an outcome that must have succeeded; a failure ends the test run with its text.
template <typename T> T succeeded(Outcome<T> outcome) {
    if (!outcome.succeeded()) {
        try {
            outcome.get();
        } catch (const std::exception& e) {
            qFatal("operation failed: %s", e.what());
        }
    }
    if constexpr (!std::is_void_v<T>) {
        return outcome.get();
    }
}

// Spins the event loop for a short real time, for checks that something does not happen.
inline void settle(std::chrono::milliseconds time = std::chrono::milliseconds(40)) {
    QTest::qWait(static_cast<int>(time.count()));
}

// Runs the event loop until `done` holds or `limit` passes; true when it holds. For benchmarks:
// QTest::qWaitFor sleeps 10 ms between its rounds of events, which would pace what they measure.
inline bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    if (done()) {
        return true;
    }
    QEventLoop loop;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    // A timer of its own, stopped on return: a single-shot one would stay registered for the
    // whole limit, and a soak's thousands of waits would pile them up.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
    giveUp.start(limit);
    check.start(1);
    loop.exec();
    return done();
}
