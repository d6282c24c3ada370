#pragma once

#include "core/clock.h"
#include "services/account/records/session.h"

#include <qcoro/qcorotask.h>

#include <optional>

class SecretStore;
class SettingsStore;

// Where the session lives between runs: three entries of the secret store, the access token, the
// refresh token and the expiry as a local ISO-8601 time. Earlier versions kept plain copies (three
// settings keys named like the entries, and the session file); the first read moves such a copy
// into the secret store and removes it once the secret store holds it.
//
// It holds nothing but references to the stores and the clock, which outlive it. Each operation
// runs on its own copy of them, so one that is waiting for the secret store finishes even when
// the owner of this object goes away meanwhile.
class SessionStore {
public:
    SessionStore(SecretStore& secrets, SettingsStore& settings, const Clock& clock);

    // The stored session, or none without both tokens. A failing secret store ends its part of the
    // read with a diagnostic print, keeping what it gave so far; then the plain copies are tried
    // (the settings keys first, the session file next), and one found is moved into the secret
    // store. Its copies are removed once the secret store holds a complete session; after a
    // failed write they stay for the next start, and the session is still given. An expiry that
    // is missing or cannot be read is 900 s after the read.
    QCoro::Task<std::optional<Session>> read() const;
    // Writes the three entries in order; the first failure is thrown as SecretStoreError.
    QCoro::Task<> write(Session session) const;
    // `write`, with a failure printed instead of thrown: false when it failed.
    QCoro::Task<bool> tryWrite(Session session) const;
    // Deletes the three entries. Every one is tried, whatever happened to the one before (a
    // refresh token left behind would sign the client in again at the next start); each failure
    // is printed.
    QCoro::Task<> remove() const;
    // Removes the plain copies: the three settings keys, then the session file.
    void removePlainCopies() const;

private:
    static QCoro::Task<std::optional<Session>> _read(SessionStore store);
    static QCoro::Task<> _write(SessionStore store, Session session);
    static QCoro::Task<bool> _tryWrite(SessionStore store, Session session);
    static QCoro::Task<> _remove(SessionStore store);

    SecretStore& _secrets;
    SettingsStore& _settings;
    const Clock& _clock;
};
