/*
 * Checks a tunnel configuration on its way in and out. The input is read as JSON, and what the
 * reader makes of it is compared with a table of rules for each member. A configuration that could
 * be read is then written in its stored form and its engine form; the stored form must have a
 * fixed order of members and read back to the same values. The engine form also depends on an
 * access token held by the process, which is changed for the check and put back.
 */
#include "checks/reader_checks.h"
#include "checks/record_forms.h"
#include "checks/record_rules.h"

#include "build_config.h"
#include "core/json_read.h"
#include "services/engine/tavrik_bridge.h"
#include "services/engine/tunnel_config.h"

namespace reader_checks {

namespace {

using OrderedJson = nlohmann::ordered_json;

// None of the kinds in the table below is a time, so this only fills the argument that expected()
// takes.
const Clock::WallTime kNow{std::chrono::seconds(1'767'225'600)};

// The fifth value of a row is what an absent or null member reads as: without "transport" the
// configuration has "tls", and without "disable_ipv6" it is true. The address written as
// "skew_check_url" has no row, as it is not among the kept values.
const Rules& configRules() {
    static const Rules rules{
        {"server", Kind::text, false, true, ""},
        {"transport", Kind::text, false, true, "tls"},
        {"sni", Kind::text, false, true, build_config::kDefaultSni},
        {"fingerprint", Kind::text, false, true, "chrome"},
        {"user_id", Kind::text, false, true, ""},
        {"psk", Kind::text, false, true, ""},
        {"listen", Kind::text, false, true, "127.0.0.1:10800"},
        {"rotation_threshold_kb", Kind::integer, false, true, 64},
        {"traffic_profile", Kind::text, false, true, "browsing"},
        {"dns_upstream", Kind::text, false, true, "1.1.1.1:53"},
        {"disable_ipv6", Kind::boolean, false, true, true},
        {"system_kill_switch", Kind::boolean, false, true, false},
        {"dns_listen", Kind::text, false, true, "127.0.0.1:53"},
        {"split_tunnel_mode", Kind::text, false, true, "exclude"},
        {"split_tunnel_cidrs", Kind::textList},
        {"split_tunnel_domains", Kind::textList},
        {"strategies", Kind::rawObjects},
        {"kill_switch", Kind::boolean, false, true, false},
        {"tls_fingerprint_override", Kind::text, false, true, ""},
        {"bootstrap", Kind::looseObject},
        {"discover_url", Kind::text, false, true, build_config::kNodeListUrl},
    };
    return rules;
}

Json texts(const QStringList& list) {
    // Starts as an array so that an empty list gives [] and not null, which would compare as
    // different.
    Json array = Json::array();
    for (const QString& text : list) {
        array.push_back(text.toStdString());
    }
    return array;
}

} // namespace

// Gives the values under the same names as configRules(), so the two can be compared directly. A
// member added to one has to be added to the other. `strategies` and `bootstrap` are dereferenced
// and must be set.
Json tunnelConfigKept(const TunnelConfig& config) {
    const TunnelConfig::Fields& f = config.fields();
    return Json{{"server", f.server.toStdString()},
                {"transport", f.transport.toStdString()},
                {"sni", f.sni.toStdString()},
                {"fingerprint", f.fingerprint.toStdString()},
                {"user_id", f.userId.toStdString()},
                {"psk", f.psk.toStdString()},
                {"listen", f.listen.toStdString()},
                {"rotation_threshold_kb", f.rotationThresholdKb},
                {"traffic_profile", f.trafficProfile.toStdString()},
                {"dns_upstream", f.dnsUpstream.toStdString()},
                {"disable_ipv6", f.disableIpv6},
                {"system_kill_switch", f.systemKillSwitch},
                {"dns_listen", f.dnsListen.toStdString()},
                {"split_tunnel_mode", f.splitTunnelMode.toStdString()},
                {"split_tunnel_cidrs", texts(f.splitTunnelCidrs)},
                {"split_tunnel_domains", texts(f.splitTunnelDomains)},
                {"strategies", Json(*f.strategies)},
                {"kill_switch", f.killSwitch},
                {"tls_fingerprint_override", f.tlsFingerprintOverride.toStdString()},
                {"bootstrap", *f.bootstrap},
                {"discover_url", f.discoverUrl.toStdString()}};
}

namespace {

// The stored form: every member in its fixed order, the four optional ones only when not empty.
void requireStoredForm(const TunnelConfig& config, const OrderedJson& stored) {
    const TunnelConfig::Fields& f = config.fields();
    // This is the order of writing, which differs from that of the rule table: "discover_url"
    // comes before "bootstrap" here. With all four optional members empty the list ends at 18
    // names, with all of them present at 22.
    std::vector<std::string> keys{"server",
                                  "transport",
                                  "sni",
                                  "fingerprint",
                                  "user_id",
                                  "psk",
                                  "listen",
                                  "rotation_threshold_kb",
                                  "traffic_profile",
                                  "dns_upstream",
                                  "disable_ipv6",
                                  "system_kill_switch",
                                  "dns_listen",
                                  "split_tunnel_mode",
                                  "split_tunnel_cidrs",
                                  "split_tunnel_domains"};
    if (!f.strategies->empty()) {
        keys.push_back("strategies");
    }
    keys.push_back("kill_switch");
    if (!f.tlsFingerprintOverride.isEmpty()) {
        keys.push_back("tls_fingerprint_override");
    }
    // Always expected, since its value comes from the build configuration and not from the fields.
    keys.push_back("skew_check_url");
    if (!f.discoverUrl.isEmpty()) {
        keys.push_back("discover_url");
    }
    if (!f.bootstrap->empty()) {
        keys.push_back("bootstrap");
    }
    std::vector<std::string> written;
    for (const auto& item : stored.items()) {
        written.push_back(item.key());
    }
    require(written == keys, "stored form has its members in the fixed order");
    // Looking up a missing key in a const document is undefined in nlohmann::json, so this has to
    // follow the check of the names.
    require(stored["skew_check_url"] == build_config::kControlPlaneUrl,
            "stored form carries the API base address");
}

// The engine form: the stored form, then the routing-policy members, as compact text.
void requireEngineForm(const TunnelConfig& config, const OrderedJson& stored) {
    // Signed out and signed in; the token in force before is back however the check ends.
    struct TokenRestore {
        // The token is shared by the whole process. The destructor puts it back even when a failed
        // check throws, so the next check does not start with the token of this one.
        QString before = TavrikBridge::policyAccessToken();
        ~TokenRestore() { TavrikBridge::setPolicyAccessToken(before); }
    } restore;
    // The quotes inside the second token make sure that it is escaped in the written text.
    for (const QString& token : {QString(), QStringLiteral("token \"1\"")}) {
        TavrikBridge::setPolicyAccessToken(token);
        // A fresh copy for each token, so the members of one round do not stay for the next. New
        // members go to the end of an ordered document, which puts the policy members after the
        // stored ones.
        OrderedJson engine = stored;
        engine["policy_base_url"] = build_config::kControlPlaneUrl;
        engine["policy_public_key"] = build_config::kPolicyPublicKey;
        if (!token.isEmpty()) {
            engine["policy_access_token"] = token.toStdString();
        }
        require(config.toJson() == QString::fromUtf8(json_read::toText(engine)),
                "engine form is the stored form and the policy members, compact");
    }
}

} // namespace

void tunnelConfig(QByteArrayView input) {
    const std::optional<Json> parsed = documentOf(input);
    if (!parsed) {
        return;
    }
    const Json& document = *parsed;
    const Expected rules = expected(document, configRules(), kNow);
    std::optional<TunnelConfig> config;
    requireAsRuled(
        rules,
        [&] {
            // Filled inside the callback so that the configuration is still there after the
            // comparison; it stays empty when fromMap fails.
            config.emplace(TunnelConfig::fromMap(document));
            return tunnelConfigKept(*config);
        },
        "TunnelConfig::fromMap");
    // Reached without a configuration when the rules called for a failure and the reader did fail;
    // there is nothing to write back then.
    if (!config) {
        return;
    }
    requireTunnelConfigForms(*config);
}

// Takes any configuration, not just one read from the input. Both forms are checked against the
// same toMap() result, as the engine form is built on the stored one.
void requireTunnelConfigForms(const TunnelConfig& config) {
    const OrderedJson stored = config.toMap();
    requireStoredForm(config, stored);
    requireEngineForm(config, stored);

    std::optional<TunnelConfig> back;
    require(endingOf(
                [&] {
                    // Goes through text, as a stored configuration would, and so also turns the
                    // ordered document into the type that fromMap is given elsewhere.
                    back.emplace(
                        TunnelConfig::fromMap(json_read::parse(json_read::toText(stored))));
                },
                "TunnelConfig::fromMap of its own stored form") == Ending::value,
            "stored form reads back");
    Json kept = tunnelConfigKept(config);
    // The one member that does not survive: an empty node-list address is left out and so reads
    // back as the default.
    if (config.discoverUrl().isEmpty()) {
        kept["discover_url"] = build_config::kNodeListUrl;
    }
    // `back` holds a value here because the check above requires the reading to have ended with
    // one.
    require(tunnelConfigKept(*back) == kept, "stored form reads back to the same configuration");
}

} // namespace reader_checks
