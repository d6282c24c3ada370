#include "services/routing/device_policy_scope.h"

#include "platform/settings_store.h"

std::optional<QString> DevicePolicyScope::readOwner(const SettingsStore& settings) {
    return settings.getString(kOwnerKey);
}

void DevicePolicyScope::writeOwner(SettingsStore& settings, const QString& accountId) {
    passOnFailedWrite(settings.setString(kOwnerKey, accountId), kOwnerKey);
}

bool DevicePolicyScope::claimableBy(const std::optional<QString>& owner, const QString& accountId) {
    if (!owner) {
        return false;
    }
    return owner->isEmpty() || *owner == accountId;
}

void DevicePolicyScope::clearAll(SettingsStore& settings) {
    QStringList failed;
    for (const QString& key : dataKeys()) {
        if (!settings.remove(key)) {
            failed.append(key);
        }
    }
    if (!failed.isEmpty()) {
        passOnFailedWrite(false, failed.join(QStringLiteral(", ")), SettingsOp::remove);
    }
}

const QStringList& DevicePolicyScope::dataKeys() {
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
