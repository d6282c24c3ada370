/*
 * Converts tunnel configurations between fields, JSON documents and text. fromMap reads one, toMap
 * and storedText write it through one common member list, and toJson adds what only the engine
 * gets. Lists have two forms: a plain array of whole configurations, and a compact object in which
 * ListWriter writes a base once and then each configuration's differences from it; listFromStored
 * reads both. A stored field added later therefore has to go into _eachStoredMember,
 * _fieldsFromMap and ListWriter::add alike, or it is lost on one of these ways.
 */
#include "services/engine/tunnel_config.h"

#include "core/json_read.h"
#include "services/engine/tavrik_bridge.h"

#include <string_view>
#include <utility>

namespace {

using json_read::Json;
using OrderedJson = nlohmann::ordered_json;

// Has to be a QString for _eachStoredMember: a bare const char* would sooner convert to bool than
// to QString, and the stored value would be true.
QString apiBaseUrl() {
    return QString::fromUtf8(build_config::kControlPlaneUrl);
}

// The members of the stored form as values of a document...
OrderedJson storedValue(const QString& text) {
    return json_read::encodeUtf8(text);
}

OrderedJson storedValue(qint64 number) {
    return number;
}

OrderedJson storedValue(bool truth) {
    return truth;
}

OrderedJson storedValue(const QStringList& texts) {
    OrderedJson array = OrderedJson::array();
    for (const QString& text : texts) {
        array.push_back(json_read::encodeUtf8(text));
    }
    return array;
}

OrderedJson storedValue(const std::vector<Json>& objects) {
    OrderedJson array = OrderedJson::array();
    for (const Json& object : objects) {
        array.push_back(OrderedJson(object));
    }
    return array;
}

OrderedJson storedValue(const Json& object) {
    return OrderedJson(object);
}

// ...and the same members written straight as text.
void appendStored(const QString& text, QByteArray& out) {
    json_read::appendString(json_read::encodeUtf8(text), out);
}

// A type that is stored needs an overload in both sets: toMap picks from storedValue, storedText
// and ListWriter from appendStored, and the two must write a value alike.
void appendStored(qint64 number, QByteArray& out) {
    json_read::appendText(Json(number), out);
}

void appendStored(bool truth, QByteArray& out) {
    json_read::appendText(Json(truth), out);
}

// The comma goes before each element but the first, so an empty list gives [] and two texts give
// ["a","b"].
void appendStored(const QStringList& texts, QByteArray& out) {
    out.append('[');
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i > 0) {
            out.append(',');
        }
        appendStored(texts[i], out);
    }
    out.append(']');
}

void appendStored(const std::vector<Json>& objects, QByteArray& out) {
    out.append('[');
    for (size_t i = 0; i < objects.size(); ++i) {
        if (i > 0) {
            out.append(',');
        }
        json_read::appendText(objects[i], out);
    }
    out.append(']');
}

void appendStored(const Json& object, QByteArray& out) {
    json_read::appendText(object, out);
}

// The result holds copies of the elements, each of which has to be an object, and does not depend
// on the parsed document afterwards.
std::vector<Json> strategiesOf(const Json& list) {
    std::vector<Json> strategies;
    strategies.reserve(list.size());
    for (const Json& strategy : list) {
        strategies.push_back(json_read::requireObject(strategy, "strategies"));
    }
    return strategies;
}

} // namespace

// Fixes which members are stored and in which order. put gets values of several types, so it has
// to be generic. Members skipped here when empty are absent from the text, and _fieldsFromMap then
// falls back to their defaults.
template <typename Put> void TunnelConfig::_eachStoredMember(Put&& put) const {
    const Fields& f = *_data;
    put("server", f.server);
    put("transport", f.transport);
    put("sni", f.sni);
    put("fingerprint", f.fingerprint);
    put("user_id", f.userId);
    put("psk", f.psk);
    put("listen", f.listen);
    put("rotation_threshold_kb", f.rotationThresholdKb);
    put("traffic_profile", f.trafficProfile);
    put("dns_upstream", f.dnsUpstream);
    put("disable_ipv6", f.disableIpv6);
    put("system_kill_switch", f.systemKillSwitch);
    put("dns_listen", f.dnsListen);
    put("split_tunnel_mode", f.splitTunnelMode);
    put("split_tunnel_cidrs", f.splitTunnelCidrs);
    put("split_tunnel_domains", f.splitTunnelDomains);
    if (!f.strategies->empty()) {
        put("strategies", *f.strategies);
    }
    put("kill_switch", f.killSwitch);
    if (!f.tlsFingerprintOverride.isEmpty()) {
        put("tls_fingerprint_override", f.tlsFingerprintOverride);
    }
    // Comes from the build, not from the fields, and _fieldsFromMap does not read it back: a
    // configuration that is read and written again carries the address of the build that writes
    // it.
    put("skew_check_url", apiBaseUrl());
    if (!f.discoverUrl.isEmpty()) {
        put("discover_url", f.discoverUrl);
    }
    if (f.bootstrap->is_object() && !f.bootstrap->empty()) {
        put("bootstrap", *f.bootstrap);
    }
}

TunnelConfig TunnelConfig::fromMap(const Json& map) {
    return TunnelConfig(_fieldsFromMap(map));
}

// Starts from freshly made Fields, whose values also serve as the fallbacks passed to the readers.
// Members not named here, such as skew_check_url, are ignored.
TunnelConfig::Fields TunnelConfig::_fieldsFromMap(const Json& map) {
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
        fields.strategies = strategiesOf(*strategies);
    }
    fields.killSwitch = json_read::boolean(map, "kill_switch");
    fields.tlsFingerprintOverride = json_read::string(map, "tls_fingerprint_override");
    // A bootstrap of any other type, null included, is passed over and the default stays.
    if (const auto bootstrap = map.find("bootstrap");
        bootstrap != map.end() && bootstrap->is_object()) {
        fields.bootstrap = *bootstrap;
    }
    fields.discoverUrl = json_read::string(map, "discover_url", defaults.discoverUrl);
    return fields;
}

// The ordered document keeps the members in the order in which _eachStoredMember puts them.
OrderedJson TunnelConfig::toMap() const {
    OrderedJson map = OrderedJson::object();
    _eachStoredMember(
        [&map](const char* key, const auto& value) { map[key] = storedValue(value); });
    return map;
}

// Writes the plain array form. The first pass adds up the sizes so that the second appends without
// growing the string: two texts of 10 bytes reserve 2 + 11 + 11 = 24 bytes and use 23. An empty
// list gives [].
std::string TunnelConfig::storedListText(const std::vector<TunnelConfig>& configs) {
    size_t size = 2;
    for (const TunnelConfig& config : configs) {
        size += size_t(config.storedText().size()) + 1;
    }
    std::string out;
    out.reserve(size);
    out.push_back('[');
    for (size_t i = 0; i < configs.size(); ++i) {
        if (i > 0) {
            out.push_back(',');
        }
        const QByteArray& text = configs[i].storedText();
        out.append(text.constData(), size_t(text.size()));
    }
    out.push_back(']');
    return out;
}

// TunnelConfig::ListWriter

TunnelConfig::ListWriter::ListWriter(const TunnelConfig& base)
    : _base(base.fields())
    , _defaultSni(Fields().sni) {
    // The base block holds what entries may leave out. server stands in every entry, and
    // strategies are not inherited, so both are skipped here; a bootstrap that is not empty is
    // included.
    _out.append("{\"base\":{");
    bool first = true;
    base._eachStoredMember([&](std::string_view key, const auto& value) {
        if (key == "server" || key == "strategies") {
            return;
        }
        // A skipped member returns before this and leaves the flag alone: server comes first and
        // is skipped, so transport is written without a comma and the members after it with one.
        if (!std::exchange(first, false)) {
            _out.append(',');
        }
        json_read::appendString(key, _out);
        _out.append(':');
        // The default sni stands here instead of the base's own, because add compares with the
        // default. With the base's own "x" here, an entry that has the default would leave it out
        // and read back as "x".
        if (key == "sni") {
            appendStored(_defaultSni, _out);
        } else {
            appendStored(value, _out);
        }
    });
    _out.append("},\"configs\":[");
}

// Appends one entry and returns its text, which from the second entry on begins with the
// separating comma. The view points into _out, so it is good only until the next add or finish.
QByteArrayView TunnelConfig::ListWriter::add(const TunnelConfig& config) {
    const qsizetype start = _out.size();
    if (_count > 0) {
        _out.append(',');
    }
    const Fields& f = config.fields();
    const Fields& b = _base;
    const auto put = [this](std::string_view key, const auto& value) {
        _out.append(',');
        json_read::appendString(key, _out);
        _out.append(':');
        appendStored(value, _out);
    };
    // Leaves out what listFromStored takes from the base: if the base's fingerprint is "a", an
    // entry with "a" writes nothing and one with "b" writes it out.
    const auto unlessAsBase = [&put](std::string_view key, const auto& value, const auto& base) {
        if (!(value == base)) {
            put(key, value);
        }
    };
    _out.append("{\"server\":");
    appendStored(f.server, _out);
    unlessAsBase("transport", f.transport, b.transport);
    unlessAsBase("sni", f.sni, _defaultSni);
    unlessAsBase("fingerprint", f.fingerprint, b.fingerprint);
    unlessAsBase("user_id", f.userId, b.userId);
    unlessAsBase("psk", f.psk, b.psk);
    unlessAsBase("listen", f.listen, b.listen);
    unlessAsBase("rotation_threshold_kb", f.rotationThresholdKb, b.rotationThresholdKb);
    unlessAsBase("traffic_profile", f.trafficProfile, b.trafficProfile);
    unlessAsBase("dns_upstream", f.dnsUpstream, b.dnsUpstream);
    unlessAsBase("disable_ipv6", f.disableIpv6, b.disableIpv6);
    unlessAsBase("system_kill_switch", f.systemKillSwitch, b.systemKillSwitch);
    unlessAsBase("dns_listen", f.dnsListen, b.dnsListen);
    unlessAsBase("split_tunnel_mode", f.splitTunnelMode, b.splitTunnelMode);
    unlessAsBase("split_tunnel_cidrs", f.splitTunnelCidrs, b.splitTunnelCidrs);
    unlessAsBase("split_tunnel_domains", f.splitTunnelDomains, b.splitTunnelDomains);
    // Written out where it first comes, as that configuration's index after.
    const auto shared = [this, &put](std::string_view key, const auto& value, auto& firstAt) {
        // Goes by the address of the shared object, not its content, so equal lists held apart are
        // each written out. An address identifies an object only while it lives, so configurations
        // already added must stay alive during later adds. If entries 1 and 2 share one list,
        // entry 1 writes it and entry 2 writes "strategies":1.
        const auto [at, first] = firstAt.try_emplace(&*value, _count);
        if (first) {
            _out.append(',');
            json_read::appendString(key, _out);
            _out.append(':');
            _out.append(value.text([](const auto& written) {
                QByteArray text;
                appendStored(written, text);
                return text;
            }));
        } else {
            put(key, qint64(at->second));
        }
    };
    // Without strategies nothing is written, which reads back as none because the base carries
    // none.
    if (!f.strategies->empty()) {
        shared("strategies", f.strategies, _strategiesAt);
    }
    unlessAsBase("kill_switch", f.killSwitch, b.killSwitch);
    // Unlike in storedText, an empty override is written when the base has one; if it were left
    // out, the entry would read back with the base's.
    unlessAsBase("tls_fingerprint_override", f.tlsFingerprintOverride, b.tlsFingerprintOverride);
    unlessAsBase("discover_url", f.discoverUrl, b.discoverUrl);
    if (!(f.bootstrap == b.bootstrap)) {
        shared("bootstrap", f.bootstrap, _bootstrapAt);
    }
    _out.append('}');
    // Raised last: until here _count is this entry's own index, the one that shared records.
    ++_count;
    return QByteArrayView(_out).sliced(start);
}

// Gives the buffer away, so it can be called only on an rvalue and the writer is spent afterwards.
// Without any add the text ends in "configs":[]}.
QByteArray TunnelConfig::ListWriter::finish() && {
    _out.append("]}");
    return std::move(_out);
}

// base is the index of the configuration whose values the others inherit; past the end, as with
// any index into an empty list, default fields take its place. The base configuration is also
// added as an entry, since the base block lacks its server and strategies.
QByteArray TunnelConfig::listText(const std::vector<TunnelConfig>& configs, size_t base) {
    ListWriter writer(base < configs.size() ? configs[base] : TunnelConfig(Fields()));
    for (const TunnelConfig& config : configs) {
        writer.add(config);
    }
    return std::move(writer).finish();
}

// The outermost type tells the forms apart: an array holds whole configurations, an object holds
// the base and the differences. An object without either part throws.
std::vector<TunnelConfig> TunnelConfig::listFromStored(const Json& stored) {
    std::vector<TunnelConfig> configs;
    if (stored.is_array()) {
        configs.reserve(stored.size());
        for (const Json& element : stored) {
            Fields fields = _fieldsFromMap(element);
            // The older form repeats what the account's servers share in each of them: one copy
            // of it is kept.
            if (!configs.empty()) {
                // Only the neighbour before is compared, so contents in the order A, B, A still
                // keep three copies.
                const Fields& previous = configs.back().fields();
                if (fields.bootstrap == previous.bootstrap) {
                    fields.bootstrap = previous.bootstrap;
                }
                if (fields.strategies == previous.strategies) {
                    fields.strategies = previous.strategies;
                }
            }
            configs.emplace_back(std::move(fields));
        }
        return configs;
    }
    json_read::requireObject(stored, "stored list");
    const Json* base = json_read::optObject(stored, "base");
    const Json* list = json_read::optArray(stored, "configs");
    if (!base || !list) {
        throw json_read::TypeError("stored list without its base or its configurations");
    }
    // server and strategies are taken out so that an entry without them does not get the base's.
    // bootstrap is held apart in one shared value for the entries to have in common, instead of
    // being copied through each merged document.
    Json shared = *base;
    for (const char* own : {"server", "strategies", "bootstrap"}) {
        shared.erase(own);
    }
    Shared<Json> bootstrap;
    if (const auto given = base->find("bootstrap"); given != base->end() && given->is_object()) {
        bootstrap = *given;
    }
    configs.reserve(list->size());
    for (const Json& entry : *list) {
        json_read::requireObject(entry, "stored list");
        // Starts from the base and lets the entry's own members win. The two that are skipped may
        // be indexes instead of values and are resolved below.
        Json merged = shared;
        for (auto member = entry.begin(); member != entry.end(); ++member) {
            if (member.key() != "strategies" && member.key() != "bootstrap") {
                merged[member.key()] = member.value();
            }
        }
        // A member given as an index is that earlier configuration's.
        const auto earlier = [&configs](const Json& index, const char* what) -> const Fields& {
            const auto at = index.get<qint64>();
            // configs holds just the entries read so far, so entry 2 may name 0 or 1, but neither
            // itself nor a later one.
            if (at < 0 || size_t(at) >= configs.size()) {
                throw json_read::TypeError(std::string(what) + " of no earlier configuration");
            }
            return configs[size_t(at)].fields();
        };
        Fields fields = _fieldsFromMap(merged);
        fields.bootstrap = bootstrap;
        if (const auto own = entry.find("bootstrap"); own != entry.end()) {
            // An integer names an earlier entry, an object is the entry's own, and anything else,
            // such as null, replaces the base's bootstrap with the default.
            fields.bootstrap = own->is_number_integer() ? earlier(*own, "bootstrap").bootstrap
                               : own->is_object()       ? Shared<Json>(*own)
                                                        : Shared<Json>();
        }
        if (const auto strategies = entry.find("strategies"); strategies != entry.end()) {
            // Taking over the earlier entry's shared value, not a new list, lets ListWriter
            // recognise it by address and write an index again.
            if (strategies->is_number_integer()) {
                fields.strategies = earlier(*strategies, "strategies").strategies;
            } else if (const Json* given = json_read::optArray(entry, "strategies")) {
                fields.strategies = strategiesOf(*given);
            }
        }
        configs.emplace_back(std::move(fields));
    }
    return configs;
}

// Writes the members of toMap straight to bytes, without building a document in between.
// storedListText asks for it twice per configuration, once for the size and once for the text.
const QByteArray& TunnelConfig::storedText() const {
    return _data.text([this](const Fields&) {
        QByteArray out;
        bool first = true;
        out.append('{');
        _eachStoredMember([&](std::string_view key, const auto& value) {
            if (!std::exchange(first, false)) {
                out.append(',');
            }
            json_read::appendString(key, out);
            out.append(':');
            appendStored(value, out);
        });
        out.append('}');
        return out;
    });
}

// Adds the policy members to the stored ones. They are not part of toMap or storedText, so the
// access token stays out of stored text. The token is the one current at the time of the call and
// belongs to the UI thread, so this has to run there; when it is empty, its member is left out.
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

// The first six values are taken from the overrides as they are, so a caller has to fill them in
// even to keep the current ones; empty strategies clear those of the configuration. The
// split-tunnel values replace only when given, and an empty list that is given counts. This
// configuration itself stays unchanged.
TunnelConfig TunnelConfig::copyWith(const Overrides& overrides) const {
    Fields fields = *_data;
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
