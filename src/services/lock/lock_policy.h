#pragma once

#include <QString>

#include <chrono>
#include <optional>

// When the application locks itself again after time in the background.
enum class LockPolicy { immediate, after1m, after5m, after15m, onStartupOnly };

namespace LockPolicyExt {

// The text stored under "lock_policy": "immediate", "1m", "5m", "15m" or "startup".
QString key(LockPolicy policy);
// A missing key, or any text that is not one of the five, reads as `immediate`.
LockPolicy fromKey(const std::optional<QString>& key);
// How long the application may stay in the background before it locks again; none for
// `onStartupOnly`, which locks only at start.
std::optional<std::chrono::seconds> relockAfter(LockPolicy policy);

} // namespace LockPolicyExt
