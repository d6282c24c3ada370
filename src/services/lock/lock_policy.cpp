/*
 * Ties each lock policy to its stored text and its time limit in one table, read by position from
 * a policy and by search from a text.
 */
#include "services/lock/lock_policy.h"

#include <array>
#include <cstddef>

namespace {

using namespace std::chrono_literals;

struct PolicyRow {
    LockPolicy policy;
    const char* key;
    // Zero is a limit that any time away reaches; nullopt means that time away never locks.
    std::optional<std::chrono::seconds> relockAfter;
};

// Rows must stand in the order of the enum, since rowOf uses its value as the index: after5m is 2,
// the third row.
constexpr std::array<PolicyRow, 5> kPolicies{{
    {LockPolicy::immediate, "immediate", 0s},
    {LockPolicy::after1m, "1m", 60s},
    {LockPolicy::after5m, "5m", 300s},
    {LockPolicy::after15m, "15m", 900s},
    {LockPolicy::onStartupOnly, "startup", std::nullopt},
}};

const PolicyRow& rowOf(LockPolicy policy) {
    return kPolicies[static_cast<std::size_t>(policy)];
}

} // namespace

namespace LockPolicyExt {

QString key(LockPolicy policy) {
    return QString::fromLatin1(rowOf(policy).key);
}

LockPolicy fromKey(const std::optional<QString>& key) {
    if (key) {
        for (const PolicyRow& row : kPolicies) {
            // The match is exact, case included: "5M" falls through to immediate.
            if (*key == QLatin1String(row.key)) {
                return row.policy;
            }
        }
    }
    return LockPolicy::immediate;
}

std::optional<std::chrono::seconds> relockAfter(LockPolicy policy) {
    return rowOf(policy).relockAfter;
}

} // namespace LockPolicyExt
