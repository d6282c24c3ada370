/*
 * Turns an account's JSON configuration into one `TunnelConfig` for each node that has a server,
 * and derives a text key from the same JSON. The two functions differ in strictness: `_etagFor`
 * accepts a configuration of any shape, while `_toTunnelConfigs` throws `json_read::TypeError`
 * when a member it needs has the wrong type. Both read members through helpers that treat null
 * like a missing member. Nothing is kept between calls.
 */
#include "services/account_config_binder.h"

#include "build_config.h"
#include "services/json_read.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace {

using OrderedJson = nlohmann::ordered_json;

// The message gives the key and the type but not the value, for example "psk: expected string, got
// number".
[[noreturn]] void typeError(std::string_view key, std::string_view expected,
                            const OrderedJson& got) {
    throw json_read::TypeError(std::string(key) + ": expected " + std::string(expected) + ", got " +
                               got.type_name());
}

// The member, or nullptr when it is missing or null. `object` must be an object.
const OrderedJson* member(const OrderedJson& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    // Points into `object`, so it is valid only while that JSON lives unchanged; the same goes for
    // the pointer from `optText`.
    return &*it;
}

const OrderedJson& requireObject(const OrderedJson& value, std::string_view what) {
    if (!value.is_object()) {
        typeError(what, "object", value);
    }
    return value;
}

// The member's text, or nullptr when it is missing or null; a member of another type fails.
const std::string* optText(const OrderedJson& object, std::string_view key) {
    const OrderedJson* value = member(object, key);
    if (!value) {
        return nullptr;
    }
    if (!value->is_string()) {
        typeError(key, "string", *value);
    }
    return &value->get_ref<const std::string&>();
}

// A list member; an absent one is empty.
const OrderedJson& listOrEmpty(const OrderedJson& object, std::string_view key) {
    // Static, so that the returned reference stays valid after the call.
    static const OrderedJson empty = OrderedJson::array();
    const OrderedJson* value = member(object, key);
    if (!value) {
        return empty;
    }
    if (!value->is_array()) {
        typeError(key, "array", *value);
    }
    return *value;
}

// A value as text: a text as it stands, anything else in its JSON form ("null" when absent).
std::string textForm(const OrderedJson* value) {
    if (!value) {
        return "null";
    }
    if (value->is_string()) {
        return value->get<std::string>();
    }
    // The number 100 and the text "100" both give 100, so the two forms make the same key.
    return value->dump();
}

QString qText(const std::string& text) {
    // The explicit length keeps text that follows an embedded zero byte.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// Builds "issued_at|expires_at|nodes" with the nodes sorted and joined by commas. With 100, 200
// and the hosts "b" and "a" the key is "100|200|a,b", and listing the nodes the other way round
// gives the same. Other members do not enter the key. A configuration that is not an object gives
// "null|null|".
QString AccountConfigBinder::_etagFor(const OrderedJson& config) {
    std::vector<std::string> nodeKeys;
    if (const OrderedJson* nodes = config.is_object() ? member(config, "nodes") : nullptr;
        nodes && nodes->is_array()) {
        nodeKeys.reserve(nodes->size());
        for (const OrderedJson& node : *nodes) {
            const OrderedJson* host = node.is_object() ? member(node, "host") : nullptr;
            const OrderedJson* address = node.is_object() ? member(node, "address") : nullptr;
            // Each entry of the list adds one item, even when it is no object or has neither
            // member. Such an item is empty and sorts first, so the host "a" beside an empty node
            // gives ",a".
            nodeKeys.push_back(host ? textForm(host) : address ? textForm(address) : std::string());
        }
    }
    // Byte order of UTF-8 is the order of the characters' code points.
    std::sort(nodeKeys.begin(), nodeKeys.end());

    const bool isObject = config.is_object();
    std::string key = textForm(isObject ? member(config, "issued_at") : nullptr);
    key += '|';
    key += textForm(isObject ? member(config, "expires_at") : nullptr);
    key += '|';
    for (size_t i = 0; i < nodeKeys.size(); ++i) {
        if (i > 0) {
            key += ',';
        }
        key += nodeKeys[i];
    }
    return qText(key);
}

// A missing or null tunnel, user id or key gives an empty list, whereas a member of the wrong type
// throws. Nodes are converted in their given order, but some may be skipped, so positions in the
// result need not match those in "nodes".
std::vector<TunnelConfig> AccountConfigBinder::_toTunnelConfigs(const OrderedJson& config) {
    requireObject(config, "config");
    const OrderedJson* tunnel = member(config, "tunnel");
    if (!tunnel) {
        return {};
    }
    requireObject(*tunnel, "tunnel");
    const std::string* userId = optText(*tunnel, "user_id");
    const std::string* psk = optText(*tunnel, "psk");
    if (!userId || !psk) {
        return {};
    }

    // Strategies are grouped by node first, so each node finds its own with one lookup. Within a
    // group they keep the order of the list.
    std::unordered_map<std::string, std::vector<nlohmann::json>> strategyGroups;
    for (const OrderedJson& strategy : listOrEmpty(config, "strategies")) {
        // An entry that is no object is skipped, but an object whose "node_id" is not text fails
        // the whole conversion.
        if (!strategy.is_object()) {
            continue;
        }
        const std::string* nodeId = optText(strategy, "node_id");
        if (nodeId && !nodeId->empty()) {
            // A strategy without a node id belongs to no node and is left out. The conversion to
            // `nlohmann::json` sorts the members of the strategy by name.
            strategyGroups[*nodeId].emplace_back(strategy);
        }
    }

    nlohmann::json bootstrap = nlohmann::json::object();
    // A bootstrap of another type is ignored, which leaves an empty object for every node.
    if (const OrderedJson* given = member(config, "bootstrap"); given && given->is_object()) {
        bootstrap = nlohmann::json(*given);
    }

    const QString userIdText = qText(*userId);
    const QString pskText = qText(*psk);
    const QString coverHost = QString::fromUtf8(build_config::kDefaultSni);
    const QString nodeListUrl = QString::fromUtf8(build_config::kNodeListUrl);

    const OrderedJson& nodes = listOrEmpty(config, "nodes");
    std::vector<TunnelConfig> configs;
    configs.reserve(nodes.size());
    for (const OrderedJson& node : nodes) {
        // Unlike a strategy, a node that is no object fails the whole conversion.
        requireObject(node, "nodes");
        const std::string* server = optText(node, "host");
        // The first of "host", "address" and "listen_addr" that is present and not null is taken.
        // An empty text also ends the search, and the node is then skipped.
        if (!server) {
            server = optText(node, "address");
        }
        if (!server) {
            server = optText(node, "listen_addr");
        }
        if (!server || server->empty()) {
            continue;
        }
        const std::string* hostname = optText(node, "hostname");
        const std::string* id = optText(node, "id");

        // Only the server, the SNI and the strategies differ between nodes; the other fields get
        // the same values for each.
        TunnelConfig::Fields fields;
        fields.server = qText(*server);
        fields.transport = QStringLiteral("tls");
        // The build's default name stands in when the node gives no "hostname".
        fields.sni = hostname ? qText(*hostname) : coverHost;
        fields.fingerprint = QStringLiteral("chrome");
        fields.userId = userIdText;
        fields.psk = pskText;
        fields.listen = QStringLiteral("127.0.0.1:10800");
        fields.rotationThresholdKb = 64;
        fields.trafficProfile = QStringLiteral("browsing");
        fields.dnsUpstream = QStringLiteral("1.1.1.1:53");
        fields.disableIpv6 = true;
        fields.systemKillSwitch = false;
        fields.dnsListen = QStringLiteral("127.0.0.1:53");
        fields.splitTunnelMode = QStringLiteral("exclude");
        fields.splitTunnelCidrs = {};
        fields.splitTunnelDomains = {};
        if (id) {
            // Two strategies with node id "n1" both go to the node whose id is "n1". A node
            // without an id, or with one that no strategy names, keeps the default of `Fields`.
            if (const auto group = strategyGroups.find(*id); group != strategyGroups.end()) {
                fields.strategies = group->second;
            }
        }
        fields.killSwitch = false;
        fields.tlsFingerprintOverride = QString();
        // Copied, not moved, because the next node needs the same object.
        fields.bootstrap = bootstrap;
        fields.discoverUrl = nodeListUrl;
        configs.emplace_back(std::move(fields));
    }
    return configs;
}
