#pragma once

#include "services/tunnel_config.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <vector>

// Joins the account to the tunnel: turns the account's client configuration into the
// account-issued ("managed") tunnel configurations.
class AccountConfigBinder {
public:
    // The change key of a configuration: "issued_at", "|", "expires_at", "|" and the node keys
    // (each node's "host", else its "address", else empty) sorted and joined by ",". Two
    // configurations with the same key and the same servers need no hand-over.
    static QString _etagFor(const nlohmann::ordered_json& config);
    // One configuration per usable node, in the order of "nodes", each carrying the account's
    // tunnel credentials, the strategies tied to its "id", the shared "bootstrap" and the fixed
    // values the client starts from. Empty without "tunnel" credentials. A member of another type
    // than expected (a "tunnel" or node that is not an object, a "host", "user_id" or "node_id"
    // that is not a text, ...) fails the conversion with json_read::TypeError.
    static std::vector<TunnelConfig> _toTunnelConfigs(const nlohmann::ordered_json& config);
};
