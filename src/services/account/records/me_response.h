#pragma once

#include "core/clock.h"
#include "core/json_read.h"

#include <QString>

#include <optional>

// The signed-in account (GET "/v1/me"; also read back from its cached copy).
struct MeResponse {
    QString accountId;
    QString accountNumber;
    bool hasPassphrase = false;
    bool hasPassword = false;
    QString oauthProvider;
    QString email;
    QString plan = QStringLiteral("free");
    bool emailVerified = false;
    qint64 deviceCount = 0;
    bool isTrial = false;
    std::optional<Clock::WallTime> trialEndsAt;
    qint64 trialDaysLeft = 0;
    qint64 trialHoursLeft = 0;

    // "account_id" is required; "device_count" must be a JSON integer; a malformed
    // "trial_ends_at" reads as none.
    static MeResponse fromJson(const json_read::Json& object);
    // The copy kept between runs, read back by fromJson: what the screens need before the first
    // fetch, so the account number, the sign-in methods and the trial hours are left out.
    nlohmann::ordered_json toCacheJson() const;

    // No paid access: not on trial, and the plan is empty or "free".
    bool accessLapsed() const;
};
