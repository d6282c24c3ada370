#pragma once

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

class AppLifecycle;

// The poll of a state object that follows the signed-in account: every `interval` and at each
// return to the foreground while signed in, stopped while signed out. The owner reports the
// account's state at every change; the poll answers with the edge it saw.
//
// The generation moves on at every edge, so an answer to a request sent before it can be
// recognised as stale and dropped.
class AccountPoll {
public:
    enum class Edge { none, signedIn, signedOut };

    // `tick` runs on every timer tick and every return to the foreground. The lifecycle must
    // outlive the poll.
    AccountPoll(AppLifecycle& lifecycle, std::chrono::milliseconds interval,
                std::function<void()> tick);
    ~AccountPoll();
    AccountPoll(const AccountPoll&) = delete;
    AccountPoll& operator=(const AccountPoll&) = delete;

    // Records the account's state and starts or stops the poll on a change. Starting restarts the
    // timer and begins following the lifecycle (once); the first tick is the owner's to run.
    Edge follow(bool signedIn);
    // Stops the timer and the lifecycle; the recorded state stays.
    void stop();

    bool isPolling() const { return _timer.isActive(); }
    std::chrono::milliseconds interval() const { return _timer.intervalAsDuration(); }
    quint64 generation() const { return _generation; }

private:
    void _start();

    AppLifecycle& _lifecycle;
    std::function<void()> _tick;
    QTimer _timer;
    QMetaObject::Connection _lifecycleConnection;
    bool _signedIn = false;
    quint64 _generation = 0;
};
