/*
 * Stores a session as three secret-store entries and moves plain copies found elsewhere into them.
 * A read gathers the three texts from the secret store, then the settings, then the session file,
 * and builds the session from whichever source gave both tokens. A copy found outside the secret
 * store goes back in through `tryWrite`, and its outcome decides whether `removePlainCopies` runs.
 * The public coroutines forward to static ones that share the order of `kSessionKeys`.
 */
#include "services/account/session_store.h"

#include "core/failure_text.h"
#include "core/tagged_log.h"
#include "core/time_text.h"
#include "platform/secret_store.h"
#include "platform/settings_store.h"
#include "platform/storage_error.h"
#include "services/account/account_print.h"
#include "services/account/session_file_store.h"

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The session's entries in the secret store; the plain copies used the same names as settings
// keys.
const QString kAccessTokenKey = u"tavrik.account.access_token"_s;
const QString kRefreshTokenKey = u"tavrik.account.refresh_token"_s;
const QString kExpiresAtKey = u"tavrik.account.access_expires_at"_s;
// The index is the contract: 0 is the access token, 1 the refresh token, 2 the expiry. `_read`
// fills its texts and `_write` pairs its values by this order, so `storedTexts` has to change
// along with it.
const std::array<const QString*, 3> kSessionKeys{&kAccessTokenKey, &kRefreshTokenKey,
                                                 &kExpiresAtKey};

const TaggedLog readPrint(u"AccountProvider: "_s, TaggedLog::Output::printOnly);

// The three texts of a session as they are stored.
std::array<QString, 3> storedTexts(const Session& session) {
    return {session.accessToken, session.refreshToken, formatIsoLocal(session.expiresAt)};
}

} // namespace

SessionStore::SessionStore(SecretStore& secrets, SettingsStore& settings, const Clock& clock)
    : _secrets(secrets)
    , _settings(settings)
    , _clock(clock) {}

// The static coroutine takes the store by value, so the copy lives in the coroutine's frame; a
// member coroutine would keep only `this`.
QCoro::Task<std::optional<Session>> SessionStore::read() const {
    return _read(*this);
}

QCoro::Task<> SessionStore::write(Session session) const {
    return _write(*this, std::move(session));
}

QCoro::Task<bool> SessionStore::tryWrite(Session session) const {
    return _tryWrite(*this, std::move(session));
}

QCoro::Task<> SessionStore::remove() const {
    return _remove(*this);
}

void SessionStore::removePlainCopies() const {
    for (const QString* key : kSessionKeys) {
        // A removal that fails does not stop the loop, so the other keys and the session file
        // still get their turn.
        logFailedWrite(_settings.remove(*key), *key, accountPrint, SettingsOp::remove);
    }
    SessionFileStore::remove();
}

QCoro::Task<std::optional<Session>> SessionStore::_read(SessionStore store) {
    std::array<std::optional<QString>, 3> texts;
    for (size_t i = 0; i < kSessionKeys.size(); ++i) {
        const SecretResult read = co_await store._secrets.read(*kSessionKeys[i]);
        if (read.failed()) {
            readPrint.line(u"secure_storage read failed: %1"_s,
                           failureWithTrace(std::make_exception_ptr(
                               SecretStoreError(*kSessionKeys[i], read.error))));
            // The texts read so far stay. If only the expiry at index 2 fails, both tokens are
            // present and the session is still complete.
            break;
        }
        // An entry that is absent or empty leaves its slot unset, so an empty token counts as
        // missing.
        if (read.ok() && !read.value.isEmpty()) {
            texts[i] = read.value;
        }
    }
    // The expiry is not needed for completeness. The capture is by reference, so the second check
    // sees what the plain copies filled in.
    const auto complete = [&texts] { return texts[0] && texts[1]; };
    bool inSecretStore = complete();

    bool migrated = false;
    if (!complete()) {
        const SettingsStore& settings = store._settings;
        const std::optional<QString> access = settings.getString(kAccessTokenKey);
        const std::optional<QString> refresh = settings.getString(kRefreshTokenKey);
        if (access && refresh) {
            // All three texts are replaced together, so a lone token from the secret store is
            // never paired with one from the settings.
            texts = {access, refresh, settings.getString(kExpiresAtKey)};
            migrated = true;
        } else if (const std::optional<SessionFileStore::Contents> file =
                       SessionFileStore::read()) {
            // The file's expiry becomes text so that the one parse below serves every source.
            texts = {file->accessToken, file->refreshToken,
                     file->expiresAt ? std::optional(formatIsoLocal(*file->expiresAt))
                                     : std::nullopt};
            migrated = true;
        }
    }
    if (!complete()) {
        co_return std::nullopt;
    }

    Session session;
    session.accessToken = *texts[0];
    session.refreshToken = *texts[1];
    const std::optional<Clock::WallTime> expiry =
        texts[2] ? parseIsoTime(*texts[2]) : std::optional<Clock::WallTime>();
    // For a migrated session this fallback is also what gets written, so later reads find a fixed
    // time instead of counting from their own start.
    session.expiresAt = expiry.value_or(store._clock.wallNow() + Session::kDefaultLifetime);

    if (migrated) {
        inSecretStore = co_await store.tryWrite(session);
    }
    // Removal comes after the write, so an interruption between them leaves both copies. The next
    // complete read from the secret store then removes the plain ones.
    if (inSecretStore) {
        store.removePlainCopies();
    }
    co_return session;
}

QCoro::Task<> SessionStore::_write(SessionStore store, Session session) {
    const std::array<QString, 3> texts = storedTexts(session);
    for (size_t i = 0; i < kSessionKeys.size(); ++i) {
        const SecretResult written = co_await store._secrets.write(*kSessionKeys[i], texts[i]);
        // Entries before the failing one stay written and those after it are not tried.
        if (!written.ok()) {
            throw SecretStoreError(*kSessionKeys[i], written.error);
        }
    }
}

// No exception of the write gets out, which lets `_read` return the session even when moving it
// fails. A `SecretStoreError` is printed with its key and reason, anything else with its trace.
QCoro::Task<bool> SessionStore::_tryWrite(SessionStore store, Session session) {
    std::exception_ptr failure;
    try {
        co_await store.write(std::move(session));
        co_return true;
    } catch (const SecretStoreError& error) {
        accountPrint.line(u"secure storage write failed: %1 %2\nthrown as %3"_s, error.key(),
                          error.reason(), failureType(std::current_exception()));
        co_return false;
    } catch (...) {
        failure = std::current_exception();
    }
    accountPrint.line(u"secure storage write failed (unexpected): %1"_s, failureWithTrace(failure));
    co_return false;
}

QCoro::Task<> SessionStore::_remove(SessionStore store) {
    for (const QString* key : kSessionKeys) {
        const SecretResult removed = co_await store._secrets.remove(*key);
        if (removed.failed()) {
            accountPrint.line(u"secure storage delete failed: %1 %2"_s, *key, removed.error);
        }
    }
}
