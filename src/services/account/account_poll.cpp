/*
 * Runs the owner's callback on a timer and on each return to the foreground while the account is
 * signed in, with `follow` turning repeated reports of the account's state into single start and
 * stop edges.
 */
#include "services/account/account_poll.h"

#include "platform/app_lifecycle.h"

AccountPoll::AccountPoll(AppLifecycle& lifecycle, std::chrono::milliseconds interval,
                         std::function<void()> tick)
    : _lifecycle(lifecycle)
    , _tick(std::move(tick)) {
    _timer.setInterval(interval);
    QObject::connect(&_timer, &QTimer::timeout, &_timer, [this] { _tick(); });
}

AccountPoll::~AccountPoll() {
    stop();
}

AccountPoll::Edge AccountPoll::follow(bool signedIn) {
    if (signedIn == _signedIn) {
        return Edge::none;
    }
    _signedIn = signedIn;
    ++_generation;
    if (signedIn) {
        _start();
        return Edge::signedIn;
    }
    stop();
    return Edge::signedOut;
}

void AccountPoll::_start() {
    if (!_lifecycleConnection) {
        _lifecycleConnection = QObject::connect(&_lifecycle, &AppLifecycle::stateChanged, &_timer,
                                                [this](AppLifecycleState state) {
                                                    if (state == AppLifecycleState::resumed) {
                                                        _tick();
                                                    }
                                                });
    }
    _timer.start();
}

void AccountPoll::stop() {
    // After a `stop()` from outside, the recorded state is still signed in, so another
    // `follow(true)` is no edge and restarts nothing; a signed-out report has to come in between.
    _timer.stop();
    QObject::disconnect(_lifecycleConnection);
    _lifecycleConnection = {};
}
