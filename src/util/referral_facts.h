#pragma once

#include "services/account/records/referral_records.h"

#include <optional>

// The rules of the two referral screens: which of their views a loaded record shows, and the
// reward chip of an invited person.

// The invite link needs a code; the statistics show the counts of any record.
bool referralLinkShown(const std::optional<ReferralsInfo>& info);
bool referralStatsShown(const std::optional<ReferralsInfo>& info);

enum class RewardChip { none, granted, pending };
RewardChip rewardChipOf(const ReferredUser& user);
