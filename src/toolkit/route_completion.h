#pragma once

#include "core/async/settle_signal.h"

#include <any>

// How a pushed route ended: its result (empty for none) once `done`. Shared by the route and the
// coroutine that awaits it, so the awaiter resumes even when the route widget is long gone.
struct RouteCompletion {
    bool done = false;
    std::any result;
    SettleSignal signal;

    void complete(std::any value) {
        if (done) {
            return;
        }
        done = true;
        result = std::move(value);
        signal.fire();
    }
};
