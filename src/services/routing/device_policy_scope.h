#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class SettingsStore;

// Which account owns the routing data kept on the device while nobody is signed in (the personal
// routing rules and the split-tunnel lists), and the one step that wipes it all. The routing
// policy stamps the owner and decides at each sign-in whether the data may pass to the account
// that signs in; the local sign-out wipes it.
//
// The owner is the account's identifier; the empty text means owned by nobody (stamped while
// signed out); none means never stamped.
class DevicePolicyScope {
public:
    static std::optional<QString> readOwner(const SettingsStore& settings);
    // StorageError when the store cannot persist it.
    static QCoro::Task<> writeOwner(SettingsStore& settings, QString accountId);
    // False for an owner never stamped, true for one owned by nobody, else an exact match.
    static bool claimableBy(const std::optional<QString>& owner, const QString& accountId);
    // Removes every key of the routing data, the owner last. Every key is removed from the store
    // even when persisting one removal fails; the failure then follows as a StorageError.
    static QCoro::Task<> clearAll(SettingsStore& settings);

    // In the order they are cleared.
    static const QStringList& dataKeys();

    static inline const QString kOwnerKey = QStringLiteral("policy_local_owner_v1");
};
