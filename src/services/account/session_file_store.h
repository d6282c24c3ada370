#pragma once

#include "core/clock.h"

#include <QString>

#include <optional>

// The older plain copy of the session, "session.json" in the application-support folder:
// {"access", "refresh", "expires"}. The client reads it once to move the session into the secret
// store, then deletes it; it never writes one.
class SessionFileStore {
public:
    struct Contents {
        QString accessToken;
        QString refreshToken;
        // None when "expires" is missing or unreadable.
        std::optional<Clock::WallTime> expiresAt;
    };

    // The file of the current application paths; its folder is created when missing.
    static QString path();

    // Both tokens must be texts. A missing or unreadable file, text that is not a JSON object, or
    // a member of another type gives none.
    static std::optional<Contents> read();
    // Removes the file when it is there; every failure is ignored.
    static void remove();
};
