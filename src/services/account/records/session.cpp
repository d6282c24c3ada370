/*
 * Turns a sign-in or refresh answer into a session, making the relative lifetime an absolute
 * expiry time.
 */
#include "services/account/records/session.h"

#include <algorithm>

namespace {

// Far beyond any real token lifetime, and far from overflowing the clock's microseconds.
constexpr qint64 kLongestLifetimeSeconds = 100LL * 366 * 24 * 3600;

} // namespace

Session Session::fromJson(const json_read::Json& object, const Clock& clock) {
    json_read::requireObject(object, "session");
    Session session;
    session.accessToken = json_read::requireString(object, "access_token");
    session.refreshToken = json_read::requireString(object, "refresh_token");
    std::chrono::seconds lifetime = kDefaultLifetime;
    const json_read::Json* expiresIn = json_read::member(object, "expires_in");
    // Checked first so that a text or null keeps the default lifetime instead of reaching the
    // number reader.
    if (expiresIn && expiresIn->is_number()) {
        // The fraction goes first, then the clamp: 3600.9 gives 3600, and 1e12 gives 3,162,240,000
        // seconds. A negative lifetime gives an expiry already past.
        lifetime =
            std::chrono::seconds(std::clamp(json_read::truncatedInteger(object, "expires_in"),
                                            -kLongestLifetimeSeconds, kLongestLifetimeSeconds));
    }
    session.expiresAt = clock.wallNow() + lifetime;
    return session;
}
