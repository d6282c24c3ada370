#pragma once

#include "services/http/user_agent_client.h"

#include <chrono>

// Gives every control-plane body read whole one short deadline for the life of the object (a test
// or a fixture), and puts the endpoints' own back afterwards.
class ScopedBodyDeadline {
public:
    explicit ScopedBodyDeadline(std::chrono::milliseconds limit) {
        UserAgentClient::setBodyDeadline(limit);
    }
    ~ScopedBodyDeadline() { UserAgentClient::setBodyDeadline(std::nullopt); }
    ScopedBodyDeadline(const ScopedBodyDeadline&) = delete;
    ScopedBodyDeadline& operator=(const ScopedBodyDeadline&) = delete;
};
