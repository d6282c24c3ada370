#pragma once

#include "core/clock.h"
#include "core/json_read.h"

#include <QList>
#include <QString>

#include <optional>

// Somebody who signed up with the account's referral code (elements of "invited").
struct ReferredUser {
    QString email;
    std::optional<Clock::WallTime> createdAt;
    QString rewardStatus;
    qint64 rewardAmount = 0;

    static ReferredUser fromJson(const json_read::Json& object);
};

// The account's referral code and what it earned (GET "/v1/me/referrals").
struct ReferralsInfo {
    QString referralCode;
    // Elements of "invited" that are not objects are skipped.
    QList<ReferredUser> invited;
    qint64 invitedCount = 0;
    qint64 pendingRewards = 0;
    qint64 grantedRewards = 0;

    static ReferralsInfo fromJson(const json_read::Json& object);
};

// The discount that a referral code gives (GET "/v1/referrals/preview/<code>").
struct ReferralPreview {
    qint64 discountBps = 0; // basis points
    double discountPct = 0; // percent

    static ReferralPreview fromJson(const json_read::Json& object);
};
