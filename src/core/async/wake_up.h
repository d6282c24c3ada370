#pragma once

#include <QTimer>

#include <chrono>
#include <coroutine>
#include <utility>

// One place a coroutine can wait at until something wakes it or a limit passes. Resumption is
// direct, inside `wake()` or the timer's slot, and nothing is queued: QCoro's signal awaiters use
// queued connections, so a signal that fires twice (or after a time-out) can run a pending slot
// against an awaiter that no longer exists.
//
// At most one coroutine waits at a time. The owner must outlive a waiting coroutine, or wake it
// before going away.
class WakeUp {
public:
    WakeUp() {
        _timer.setSingleShot(true);
        QObject::connect(&_timer, &QTimer::timeout, [this] { _resume(false); });
    }
    WakeUp(const WakeUp&) = delete;
    WakeUp& operator=(const WakeUp&) = delete;

    bool isWaiting() const { return static_cast<bool>(_waiting); }

    // Resumes the waiting coroutine, if any; the wait then answers true.
    void wake() { _resume(true); }

    // `co_await wakeUp.wait(limit)`: true when woken, false when the limit passed first. A
    // negative limit waits without one.
    auto wait(std::chrono::milliseconds limit) {
        struct Awaiter {
            WakeUp& owner;
            std::chrono::milliseconds limit;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle) {
                owner._waiting = handle;
                owner._woken = false;
                if (limit.count() >= 0) {
                    owner._timer.start(limit);
                }
            }
            bool await_resume() const noexcept { return owner._woken; }
        };
        return Awaiter{*this, limit};
    }

private:
    void _resume(bool woken) {
        if (!_waiting) {
            return;
        }
        _timer.stop();
        _woken = woken;
        std::exchange(_waiting, {}).resume();
    }

    QTimer _timer;
    std::coroutine_handle<> _waiting;
    bool _woken = false;
};
