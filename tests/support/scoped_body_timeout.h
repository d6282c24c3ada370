#pragma once

#include "services/http/user_agent_client.h"

#include <chrono>

// Shortens how long a control-plane body may go without progress, for the life of the object (a
// test or a fixture), and puts the 15 s back afterwards.
class ScopedBodyTimeout {
public:
    explicit ScopedBodyTimeout(std::chrono::milliseconds limit) {
        UserAgentClient::setBodyTimeout(limit);
    }
    ~ScopedBodyTimeout() { UserAgentClient::setBodyTimeout(UserAgentClient::kDefaultBodyTimeout); }
    ScopedBodyTimeout(const ScopedBodyTimeout&) = delete;
    ScopedBodyTimeout& operator=(const ScopedBodyTimeout&) = delete;
};
