#pragma once

#include "core/clock.h"
#include "core/json_read.h"

#include <QString>

#include <chrono>

// The tokens of a signed-in session and when the access token expires (a wall-clock time).
struct Session {
    QString accessToken;
    QString refreshToken;
    Clock::WallTime expiresAt;

    // The answer of a sign-in or a refresh: both tokens required; "expires_in" seconds from now,
    // 900 when it is absent or not a number (fractions are cut off).
    static Session fromJson(const json_read::Json& object, const Clock& clock = Clock::system());

    static inline constexpr std::chrono::seconds kDefaultLifetime{900};

    friend bool operator==(const Session&, const Session&) = default;
};
