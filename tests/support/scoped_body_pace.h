#pragma once

#include "services/http/user_agent_client.h"

#include <chrono>

// Gives every control-plane body read whole another pace for the life of the object (a test or a
// fixture): at least `bytes` in every `window`, so a stalled or dripping body fails within a
// short window. The client's own pace comes back afterwards.
class ScopedBodyPace {
public:
    explicit ScopedBodyPace(std::chrono::milliseconds window,
                            qint64 bytes = UserAgentClient::kDefaultBodyPace.bytes) {
        UserAgentClient::setBodyPace({window, bytes});
    }
    ~ScopedBodyPace() { UserAgentClient::setBodyPace(UserAgentClient::kDefaultBodyPace); }
    ScopedBodyPace(const ScopedBodyPace&) = delete;
    ScopedBodyPace& operator=(const ScopedBodyPace&) = delete;
};
