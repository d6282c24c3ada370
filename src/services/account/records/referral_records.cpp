/*
 * Parses the account's referral summary with its list of invited people, and the discount preview
 * of a code.
 */
#include "services/account/records/referral_records.h"

#include "services/account/records/record_time.h"

using namespace json_read;

ReferredUser ReferredUser::fromJson(const Json& object) {
    requireObject(object, "referred user");
    // Not kept; the read only checks the member.
    optBoolean(object, "email_verified");
    ReferredUser user;
    user.email = string(object, "email");
    user.createdAt = record_time::lenient(object, "created_at");
    user.rewardStatus = string(object, "reward_status");
    user.rewardAmount = truncatedInteger(object, "reward_amount");
    return user;
}

ReferralsInfo ReferralsInfo::fromJson(const Json& object) {
    requireObject(object, "referrals");
    ReferralsInfo info;
    info.referralCode = string(object, "referral_code");
    if (const Json* invited = optArray(object, "invited")) {
        for (const Json& element : *invited) {
            // Only non-objects are skipped: an object with, say, a number as "created_at" throws
            // and fails the whole answer.
            if (element.is_object()) {
                info.invited.append(ReferredUser::fromJson(element));
            }
        }
    }
    // Taken from the answer, not counted from the list, so invitedCount can differ from
    // invited.size(), for instance when elements were skipped above.
    info.invitedCount = truncatedInteger(object, "invited_count");
    info.pendingRewards = truncatedInteger(object, "pending_rewards");
    info.grantedRewards = truncatedInteger(object, "granted_rewards");
    return info;
}

ReferralPreview ReferralPreview::fromJson(const Json& object) {
    requireObject(object, "referral preview");
    // Both units are read as sent and neither is derived from the other; 500 basis points are 5
    // percent.
    return ReferralPreview{truncatedInteger(object, "discount_bps"),
                           number(object, "discount_pct")};
}
