#pragma once

#include <QString>

// The settings keys of the account state, shared by AccountProvider and its configuration feed.
namespace account_keys {

inline const QString kServerUrl = QStringLiteral("tavrik.account.server_url");
inline const QString kMeCache = QStringLiteral("tavrik.account.me_cache");
inline const QString kConfigCache = QStringLiteral("tavrik.account.config_cache");
inline const QString kConfigEtag = QStringLiteral("tavrik.account.config_etag");
inline const QString kLocationSelection = QStringLiteral("tavrik.account.location_selection");
inline const QString kAutoRoutingPref = QStringLiteral("tavrik.account.auto_routing_pref");

} // namespace account_keys
