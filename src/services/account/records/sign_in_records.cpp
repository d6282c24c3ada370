#include "services/account/records/sign_in_records.h"

#include <algorithm>
#include <limits>

using namespace json_read;

namespace {

// The clock counts microseconds in 64 bits: about 292,000 years either side of 1970.
constexpr qint64 kClockLimitSeconds = std::numeric_limits<Clock::WallTime::rep>::max() / 1'000'000;

} // namespace

WebHandoff WebHandoff::fromJson(const Json& object) {
    requireObject(object, "web hand-off");
    const QString text = requireString(object, "handoff_url");
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        throw FormatError("handoff_url: not a URI: " + text.toStdString());
    }
    WebHandoff handoff;
    handoff.handoffUrl = url;
    // The billing pages need the link alone: a nonce or a lifetime that is missing or of another
    // type takes its default rather than losing the user a signed-in page.
    if (const Json* nonce = member(object, "nonce"); nonce && nonce->is_string()) {
        handoff.nonce = asString(*nonce, "nonce");
    }
    if (const Json* ttl = member(object, "ttl_seconds"); ttl && ttl->is_number()) {
        handoff.ttl = std::chrono::seconds(truncatedInteger(object, "ttl_seconds"));
    }
    return handoff;
}

QrLoginStart QrLoginStart::fromJson(const Json& object) {
    requireObject(object, "QR start");
    optNumber(object, "ttl_seconds");
    QrLoginStart start;
    start.nonce = requireString(object, "nonce");
    // A time beyond the clock's range is its end, not an overflow.
    start.expiresAt = Clock::WallTime(std::chrono::seconds(std::clamp(
        requireTruncatedInteger(object, "expires_at"), -kClockLimitSeconds, kClockLimitSeconds)));
    return start;
}

std::optional<TrialVerdict> TrialVerdict::fromJson(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    const auto granted = value.find("granted");
    return TrialVerdict{granted != value.end() && granted->is_boolean() && granted->get<bool>(),
                        string(value, "reason")};
}

PassphraseSignupResult PassphraseSignupResult::fromJson(const Json& object, const Clock& clock) {
    requireObject(object, "passphrase sign-up");
    PassphraseSignupResult result;
    result.session = Session::fromJson(object, clock);
    result.accountNumber = requireString(object, "account_number");
    result.passphrase = requireString(object, "passphrase");
    const auto trial = object.find("trial");
    if (trial != object.end()) {
        result.trial = TrialVerdict::fromJson(*trial);
    }
    return result;
}
