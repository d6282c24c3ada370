/*
 * Reads, stamps and wipes the account-owned routing data in the device settings. dataKeys() is the
 * single list that clearAll works through, and the owner stamp is one of its keys, so after a wipe
 * the data counts as never stamped.
 */
#include "services/routing/device_policy_scope.h"

#include "platform/settings_store.h"
#include "platform/storage_error.h"

#include <utility>
#include <vector>

std::optional<QString> DevicePolicyScope::readOwner(const SettingsStore& settings) {
    return settings.getString(kOwnerKey);
}

QCoro::Task<> DevicePolicyScope::writeOwner(SettingsStore& settings, QString accountId) {
    co_await passOnFailedWrite(settings.setString(kOwnerKey, accountId), kOwnerKey);
}

bool DevicePolicyScope::claimableBy(const std::optional<QString>& owner, const QString& accountId) {
    if (!owner) {
        return false;
    }
    return owner->isEmpty() || *owner == accountId;
}

QCoro::Task<> DevicePolicyScope::clearAll(SettingsStore& settings) {
    // Every removal is requested before the first co_await, so no other code runs between them and
    // sees the data half removed.
    std::vector<std::pair<QString, SettingsWrite>> removals;
    for (const QString& key : dataKeys()) {
        removals.emplace_back(key, settings.remove(key));
    }
    QStringList failed;
    for (const auto& [key, removal] : removals) {
        try {
            co_await passOnFailedWrite(removal, key, SettingsOp::remove);
        } catch (const StorageError&) {
            failed.append(key);
        }
    }
    if (!failed.isEmpty()) {
        // Reports all failures in one error that names the keys, using an already failed write to
        // go through the same helper as a real one.
        co_await passOnFailedWrite(SettingsWrite::settled(false), failed.join(QStringLiteral(", ")),
                                   SettingsOp::remove);
    }
}

const QStringList& DevicePolicyScope::dataKeys() {
    // A new key of the routing data belongs before kOwnerKey, which stays last.
    static const QStringList keys{
        QStringLiteral("policy_personal_rules_v1"),
        QStringLiteral("split_mirrored_domains_v1"),
        QStringLiteral("split_mirrored_ips_v1"),
        QStringLiteral("split_mode"),
        QStringLiteral("split_apps"),
        QStringLiteral("split_excluded_ips"),
        QStringLiteral("split_excluded_domains"),
        kOwnerKey,
    };
    return keys;
}
