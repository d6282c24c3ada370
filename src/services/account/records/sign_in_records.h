#pragma once

#include "core/clock.h"
#include "core/json_read.h"
#include "services/account/records/session.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

// A page of the web origin opened already signed in (POST "/v1/auth/web-handoff").
struct WebHandoff {
    QUrl handoffUrl;
    QString nonce;
    std::chrono::seconds ttl{0};

    // Only "handoff_url" is required: missing or not text, a TypeError; no valid URI, a
    // FormatError. A "nonce" that is no text reads empty, a "ttl_seconds" that is no number 0.
    static WebHandoff fromJson(const json_read::Json& object);
};

// A QR sign-in waiting for approval (POST "/v1/auth/qr/start").
struct QrLoginStart {
    QString nonce;
    // From "expires_at", Unix time in whole seconds.
    Clock::WallTime expiresAt;

    static QrLoginStart fromJson(const json_read::Json& object);
};

enum class QrPollStatus { pending, approved, rejected, expired };

// One poll of a QR sign-in; carries the new device's session once approved.
class QrLoginPoll {
public:
    static QrLoginPoll pending() { return QrLoginPoll(QrPollStatus::pending); }
    static QrLoginPoll approved(Session session) {
        QrLoginPoll poll(QrPollStatus::approved);
        poll._session = std::move(session);
        return poll;
    }
    static QrLoginPoll rejected() { return QrLoginPoll(QrPollStatus::rejected); }
    static QrLoginPoll expired() { return QrLoginPoll(QrPollStatus::expired); }

    QrPollStatus status() const { return _status; }
    const std::optional<Session>& session() const { return _session; }

private:
    explicit QrLoginPoll(QrPollStatus status)
        : _status(status) {}

    QrPollStatus _status;
    std::optional<Session> _session;
};

// Whether a new account got a trial (member "trial" of a passphrase sign-up).
struct TrialVerdict {
    // True only for the JSON value true.
    bool granted = false;
    QString reason;

    // None unless `value` is an object.
    static std::optional<TrialVerdict> fromJson(const json_read::Json& value);
};

// A new account made with a server-generated passphrase (POST "/v1/auth/passphrase/signup").
struct PassphraseSignupResult {
    Session session;
    QString accountNumber;
    QString passphrase;
    std::optional<TrialVerdict> trial;

    static PassphraseSignupResult fromJson(const json_read::Json& object,
                                           const Clock& clock = Clock::system());
};

// How approving another device's QR sign-in went.
struct QrApproval {
    bool approved = false;
    // Why not, when not approved: "not_logged_in" without a session, the code of the server's
    // known refusals ("qr_nonce_used", "qr_nonce_expired", "qr_approve_rate_limited"),
    // "network_error" when no answer came, else the failure's text.
    QString failure;
};
