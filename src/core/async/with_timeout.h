#pragma once

#include "core/async/outcome.h"
#include "core/async/settle_signal.h"

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

// The limit ran out before the operation settled.
class TimeoutError : public std::runtime_error {
public:
    TimeoutError()
        : std::runtime_error("timed out") {}
};

// Awaits `task` for at most `limit`; past it, throws TimeoutError. The task itself keeps running;
// when it settles after the limit, `onLate` (if given) receives how it ended, else the late result
// is dropped.
template <typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit,
                           std::function<void(Outcome<T>)> onLate = {}) {
    struct State {
        bool done = false;
        bool timedOut = false;
        Outcome<T> outcome;
        std::function<void(Outcome<T>)> onLate;
        std::unique_ptr<SettleSignal> signal = std::make_unique<SettleSignal>();
        // Stopped with the state: a single-shot timer stays registered until its time runs out,
        // and a round of probes over thousands of servers left thousands of them behind.
        QTimer limit;
    };
    auto state = std::make_shared<State>();
    state->onLate = std::move(onLate);

    auto drive = [](QCoro::Task<T> inner, std::shared_ptr<State> s) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await inner;
            } else {
                s->outcome.value.emplace(co_await inner);
            }
        } catch (...) {
            s->outcome.error = std::current_exception();
        }
        s->done = true;
        if (s->timedOut) {
            if (s->onLate) {
                s->onLate(std::move(s->outcome));
            }
        } else {
            s->signal->fire();
        }
    };
    drive(std::move(task), state);

    if (!state->done) {
        QTimer& timer = state->limit;
        timer.setSingleShot(true);
        timer.setTimerType(limit >= std::chrono::seconds(2) ? Qt::CoarseTimer : Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, state->signal.get(), [s = state.get()] {
            if (!s->done) {
                s->timedOut = true;
                s->signal->fire();
            }
        });
        timer.start(limit);
        co_await qCoro(state->signal.get(), &SettleSignal::settled);
    }
    if (state->timedOut) {
        throw TimeoutError();
    }
    if constexpr (std::is_void_v<T>) {
        state->outcome.get();
    } else {
        co_return state->outcome.get();
    }
}
