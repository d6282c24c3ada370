#pragma once

#include "core/async/outcome.h"
#include "core/async/settle_signal.h"

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

// One operation that many callers can await at once (one token refresh, one connect). The first
// caller starts it; later callers join it while it runs; every waiter gets the same value or the
// same exception. It clears itself as it settles, before any waiter resumes, so a waiter that calls
// `run` again starts a new operation.
//
// The operation keeps running when the owner of this object goes away; it then only finishes its
// own work.
template <typename T> class SharedOperation {
public:
    using Factory = std::function<QCoro::Task<T>()>;

    SharedOperation() = default;
    SharedOperation(const SharedOperation&) = delete;
    SharedOperation& operator=(const SharedOperation&) = delete;

    bool isRunning() const { return static_cast<bool>(*_slot); }

    // Joins the running operation, or starts `start()` when none runs.
    QCoro::Task<T> run(Factory start) {
        std::shared_ptr<State> state = *_slot;
        if (!state) {
            state = std::make_shared<State>();
            *_slot = state;
            _drive(_slot, state, std::move(start));
        }
        return _wait(state);
    }

    // Lets the running operation go on alone: its waiters still get its outcome, but the next `run`
    // starts a new operation.
    void forget() { _slot->reset(); }

    // Waits for the running operation, if any, and answers without a value when none runs. Its
    // failure is not passed on: callers that only need the operation out of the way use this.
    QCoro::Task<> settled() {
        std::shared_ptr<State> state = *_slot;
        return _waitQuietly(state);
    }

private:
    struct State {
        bool done = false;
        Outcome<T> outcome;
        std::unique_ptr<SettleSignal> signal = std::make_unique<SettleSignal>();
    };
    using Slot = std::shared_ptr<State>;

    static QCoro::Task<> _drive(std::weak_ptr<Slot> slot, std::shared_ptr<State> state,
                                Factory start) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await start();
            } else {
                state->outcome.value.emplace(co_await start());
            }
        } catch (...) {
            state->outcome.error = std::current_exception();
        }
        state->done = true;
        if (auto owner = slot.lock(); owner && *owner == state) {
            owner->reset();
        }
        state->signal->fire();
    }

    static QCoro::Task<T> _wait(std::shared_ptr<State> state) {
        if (!state->done) {
            co_await qCoro(state->signal.get(), &SettleSignal::settled);
        }
        if constexpr (std::is_void_v<T>) {
            state->outcome.get();
        } else {
            co_return state->outcome.get();
        }
    }

    static QCoro::Task<> _waitQuietly(std::shared_ptr<State> state) {
        if (state && !state->done) {
            co_await qCoro(state->signal.get(), &SettleSignal::settled);
        }
    }

    std::shared_ptr<Slot> _slot = std::make_shared<Slot>();
};
