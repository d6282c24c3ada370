#pragma once

#include "services/http/user_agent_client.h"

#include <chrono>

// Shortens the head time-out of every control-plane request for the life of the object (a test
// or a fixture), and puts the 15 s back afterwards.
class ScopedHeadTimeout {
public:
    explicit ScopedHeadTimeout(std::chrono::milliseconds limit) {
        UserAgentClient::setHeadTimeout(limit);
    }
    ~ScopedHeadTimeout() { UserAgentClient::setHeadTimeout(UserAgentClient::kDefaultHeadTimeout); }
    ScopedHeadTimeout(const ScopedHeadTimeout&) = delete;
    ScopedHeadTimeout& operator=(const ScopedHeadTimeout&) = delete;
};
