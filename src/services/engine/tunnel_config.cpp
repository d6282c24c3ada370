#include "services/engine/tunnel_config.h"

#include "core/json_read.h"
#include "services/engine/tavrik_bridge.h"

namespace {

using json_read::Json;
using OrderedJson = nlohmann::ordered_json;

QString apiBaseUrl() {
    return QString::fromUtf8(build_config::kControlPlaneUrl);
}

OrderedJson textArray(const QStringList& texts) {
    OrderedJson array = OrderedJson::array();
    for (const QString& text : texts) {
        array.push_back(json_read::encodeUtf8(text));
    }
    return array;
}

} // namespace

TunnelConfig TunnelConfig::fromMap(const Json& map) {
    json_read::requireObject(map, "tunnel config");
    const Fields defaults;
    Fields fields;
    fields.server = json_read::string(map, "server");
    fields.transport = json_read::string(map, "transport", defaults.transport);
    fields.sni = json_read::string(map, "sni", defaults.sni);
    fields.fingerprint = json_read::string(map, "fingerprint", defaults.fingerprint);
    fields.userId = json_read::string(map, "user_id");
    fields.psk = json_read::string(map, "psk");
    fields.listen = json_read::string(map, "listen", defaults.listen);
    fields.rotationThresholdKb =
        json_read::integer(map, "rotation_threshold_kb", defaults.rotationThresholdKb);
    fields.trafficProfile = json_read::string(map, "traffic_profile", defaults.trafficProfile);
    fields.dnsUpstream = json_read::string(map, "dns_upstream", defaults.dnsUpstream);
    fields.disableIpv6 = json_read::boolean(map, "disable_ipv6", defaults.disableIpv6);
    fields.systemKillSwitch = json_read::boolean(map, "system_kill_switch");
    fields.dnsListen = json_read::string(map, "dns_listen", defaults.dnsListen);
    fields.splitTunnelMode = json_read::string(map, "split_tunnel_mode", defaults.splitTunnelMode);
    fields.splitTunnelCidrs = json_read::stringList(map, "split_tunnel_cidrs");
    fields.splitTunnelDomains = json_read::stringList(map, "split_tunnel_domains");
    if (const Json* strategies = json_read::optArray(map, "strategies")) {
        for (const Json& strategy : *strategies) {
            fields.strategies.push_back(json_read::requireObject(strategy, "strategies"));
        }
    }
    fields.killSwitch = json_read::boolean(map, "kill_switch");
    fields.tlsFingerprintOverride = json_read::string(map, "tls_fingerprint_override");
    if (const auto bootstrap = map.find("bootstrap");
        bootstrap != map.end() && bootstrap->is_object()) {
        fields.bootstrap = *bootstrap;
    }
    fields.discoverUrl = json_read::string(map, "discover_url", defaults.discoverUrl);
    return TunnelConfig(std::move(fields));
}

OrderedJson TunnelConfig::toMap() const {
    const Fields& f = _fields;
    const auto text = [](const QString& value) { return json_read::encodeUtf8(value); };
    OrderedJson map;
    map["server"] = text(f.server);
    map["transport"] = text(f.transport);
    map["sni"] = text(f.sni);
    map["fingerprint"] = text(f.fingerprint);
    map["user_id"] = text(f.userId);
    map["psk"] = text(f.psk);
    map["listen"] = text(f.listen);
    map["rotation_threshold_kb"] = f.rotationThresholdKb;
    map["traffic_profile"] = text(f.trafficProfile);
    map["dns_upstream"] = text(f.dnsUpstream);
    map["disable_ipv6"] = f.disableIpv6;
    map["system_kill_switch"] = f.systemKillSwitch;
    map["dns_listen"] = text(f.dnsListen);
    map["split_tunnel_mode"] = text(f.splitTunnelMode);
    map["split_tunnel_cidrs"] = textArray(f.splitTunnelCidrs);
    map["split_tunnel_domains"] = textArray(f.splitTunnelDomains);
    if (!f.strategies.empty()) {
        OrderedJson strategies = OrderedJson::array();
        for (const Json& strategy : f.strategies) {
            strategies.push_back(OrderedJson(strategy));
        }
        map["strategies"] = std::move(strategies);
    }
    map["kill_switch"] = f.killSwitch;
    if (!f.tlsFingerprintOverride.isEmpty()) {
        map["tls_fingerprint_override"] = text(f.tlsFingerprintOverride);
    }
    map["skew_check_url"] = text(apiBaseUrl());
    if (!f.discoverUrl.isEmpty()) {
        map["discover_url"] = text(f.discoverUrl);
    }
    if (f.bootstrap.is_object() && !f.bootstrap.empty()) {
        map["bootstrap"] = OrderedJson(f.bootstrap);
    }
    return map;
}

QString TunnelConfig::toJson() const {
    OrderedJson engine = toMap();
    engine["policy_base_url"] = json_read::encodeUtf8(apiBaseUrl());
    engine["policy_public_key"] = build_config::kPolicyPublicKey;
    const QString token = TavrikBridge::policyAccessToken();
    if (!token.isEmpty()) {
        engine["policy_access_token"] = json_read::encodeUtf8(token);
    }
    return QString::fromUtf8(json_read::toText(engine));
}

TunnelConfig TunnelConfig::copyWith(const Overrides& overrides) const {
    Fields fields = _fields;
    fields.dnsUpstream = overrides.dnsUpstream;
    fields.disableIpv6 = overrides.disableIpv6;
    fields.killSwitch = overrides.killSwitch;
    fields.systemKillSwitch = overrides.systemKillSwitch;
    fields.tlsFingerprintOverride = overrides.tlsFingerprintOverride;
    fields.strategies = overrides.strategies;
    if (overrides.splitTunnelMode) {
        fields.splitTunnelMode = *overrides.splitTunnelMode;
    }
    if (overrides.splitTunnelCidrs) {
        fields.splitTunnelCidrs = *overrides.splitTunnelCidrs;
    }
    if (overrides.splitTunnelDomains) {
        fields.splitTunnelDomains = *overrides.splitTunnelDomains;
    }
    return TunnelConfig(std::move(fields));
}
