/*
 * Derives what the referral views show from a record that may be absent.
 */
#include "util/referral_facts.h"

using namespace Qt::StringLiterals;

bool referralLinkShown(const std::optional<ReferralsInfo>& info) {
    return info && !info->referralCode.isEmpty();
}

bool referralStatsShown(const std::optional<ReferralsInfo>& info) {
    return info.has_value();
}

// The comparison is exact and case-sensitive; any other status, an empty one included, gives no
// chip.
RewardChip rewardChipOf(const ReferredUser& user) {
    if (user.rewardStatus == u"granted"_s) {
        return RewardChip::granted;
    }
    if (user.rewardStatus == u"pending"_s) {
        return RewardChip::pending;
    }
    return RewardChip::none;
}
