/*
 * Holds one tunnel session at a time together with the settings around it, and answers each
 * request with a text or a small JSON document. start() checks the configuration, retires the
 * running session, binds a new SOCKS listener and publishes the new session; stats(),
 * listenAddress() and policyStatus() then read from it. The session and the settings share one
 * mutex. A session is moved out under that mutex and handed to _finish() only after it is
 * released, because stopping waits for connection threads. Settings such as the policy overlay or
 * the kill switch are recorded and reported here, and outlive a session until reset().
 */
#include "engine.h"

#include "engine_log.h"
#include "json_scan.h"
#include "steering.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>

namespace tavrik {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Bounds how long probe() can keep its caller waiting on a server that does not answer.
constexpr std::chrono::milliseconds kProbeTimeout{5'000};
constexpr int kPolicyBundleRevision = 42;
constexpr const char* kDefaultListen = "127.0.0.1:10800";

// The categories of the routing-policy bundle the stand-in serves.
struct Category {
    const char* code;
    const char* name;
    const char* description;
    const char* defaultAction;
    bool serverEnabled;
    int ruleCount;
};

constexpr std::array<Category, 4> kCategories{{
    {"ads", "Ads and trackers", "Advertising and tracking hosts", "block", true, 1200},
    {"social", "Social networks", "Social networks and messengers", "tunnel", true, 340},
    {"streaming", "Streaming", "Video and music streaming services", "tunnel", false, 210},
    {"domestic", "Domestic services", "Banks and public services of the home country", "bypass",
     true, 95},
}};

// Never echoes the input: a configuration carries keys and identifiers.
std::optional<Json> parseJson(std::string_view text) {
    // The last argument turns exceptions off: malformed text yields a discarded value, which
    // becomes an empty optional below.
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

std::string inQuotes(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// A failed probe carries latency -1 and an error; a successful one has no error key at all. Error
// texts quote the caller's input, which may not be valid UTF-8, so the replace handler substitutes
// bad bytes where the default one would throw.
std::string probeReply(long long latency, std::optional<std::string> error) {
    OrderedJson reply;
    reply["latency_ms"] = latency;
    if (error) {
        reply["error"] = *error;
    }
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

Engine& Engine::instance() {
    // Never destroyed: at process exit, threads of a session that was not stopped may still run.
    static Engine* engine = new Engine;
    return *engine;
}

// Accepts an empty pointer, so callers can pass on whatever they moved out without checking
// whether a session was running.
void Engine::_finish(std::unique_ptr<Session> session, std::string_view why) {
    if (!session) {
        return;
    }
    session->socks->stop();
    // A reference into the SOCKS server, valid because the session is owned by this function until
    // it returns. It is read after stop() so that the log line covers the traffic up to the end.
    const auto& traffic = session->socks->traffic();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::steady_clock::now() - session->started)
                             .count();
    EngineLog::instance().write("session " + std::string(why) + " after " +
                                std::to_string(seconds) + " s: " + std::to_string(traffic.up) +
                                " bytes up, " + std::to_string(traffic.down) + " bytes down");
}

// Everything that can be checked without binding is checked first, so a rejected configuration
// leaves the running session untouched. Once the old session has been retired, a failure to bind
// returns an error with no session in its place.
std::string Engine::start(std::string_view configJson, bool desktopVpn) {
    EngineLog& log = EngineLog::instance();
    const auto config = parseJson(configJson);
    if (!config || !config->is_object()) {
        log.write("start failed: the configuration is not a JSON object");
        return "invalid configuration: not a JSON object";
    }
    const auto text = [&](const char* key, std::string fallback) -> std::optional<std::string> {
        const auto it = config->find(key);
        if (it == config->end() || it->is_null()) {
            return fallback;
        }
        if (!it->is_string()) {
            return std::nullopt;
        }
        return it->get<std::string>();
    };
    // Same scheme for truth values, with false as the fallback; the number 1 or the text "true" is
    // rejected, not converted.
    const auto flag = [&](const char* key) -> std::optional<bool> {
        const auto it = config->find(key);
        if (it == config->end() || it->is_null()) {
            return false;
        }
        if (!it->is_boolean()) {
            return std::nullopt;
        }
        return it->get<bool>();
    };
    // Checks the type of all four keys up front. The later dereferences of text() for these keys
    // rely on it, so a new text key must be added to this list before it is read that way.
    for (const char* key : {"server", "transport", "listen", "dns_upstream"}) {
        if (!text(key, {})) {
            log.write(std::string("start failed: \"") + key + "\" is not a text");
            return std::string("invalid configuration: \"") + key + "\" is not a text";
        }
    }
    const auto killSwitch = flag("kill_switch");
    if (!killSwitch) {
        return "invalid configuration: \"kill_switch\" is not a truth value";
    }
    const std::string server = *text("server", {});
    if (server.empty()) {
        log.write("start failed: no server");
        return "invalid configuration: no server";
    }
    // An address set through Steering wins over the configuration, and the built-in default
    // applies only when neither gives one.
    const std::string listenText =
        Steering::instance().listenOverride().value_or(*text("listen", kDefaultListen));
    const auto listen = net::parseEndpoint(listenText);
    if (!listen) {
        log.write("start failed: invalid listen address " + inQuotes(listenText));
        return "invalid listen address " + inQuotes(listenText);
    }

    // Retired before the new listener is bound, since both may use the same address and port. The
    // lock covers only the move; _finish() blocks and runs without it.
    std::unique_ptr<Session> previous;
    {
        std::lock_guard lock(_mutex);
        previous = std::move(_session);
    }
    _finish(std::move(previous), "replaced");

    std::string error;
    auto socks = SocksServer::open(*listen, error);
    if (!socks) {
        log.write("start failed: cannot listen on " + listenText + ": " + error);
        return "cannot listen on " + listenText + ": " + error;
    }
    auto session = std::make_unique<Session>();
    session->socks = std::move(socks);
    session->server = server;
    session->transport = *text("transport", "tls");
    session->desktopVpn = desktopVpn;
    session->started = std::chrono::steady_clock::now();
    // Copied now because the session is moved into the shared state below, where another thread
    // may replace it before the log line is written.
    const std::string address = session->socks->address();
    {
        // The settings and the session change under one lock, so a concurrent stats() cannot pair
        // the new session with the old kill switch.
        std::lock_guard lock(_mutex);
        _killSwitch = *killSwitch;
        // A missing or empty upstream keeps the current one, which may come from setDnsUpstream()
        // or an earlier start.
        if (const auto dns = text("dns_upstream", {}); dns && !dns->empty()) {
            _dnsUpstream = *dns;
        }
        previous = std::move(_session);
        _session = std::move(session);
    }
    // Another start finished while this one bound its listener: the later one wins.
    _finish(std::move(previous), "replaced");
    log.write(std::string("session started") + (desktopVpn ? " as system VPN" : " as local proxy") +
              ": server " + server + ", transport " + *text("transport", "tls") +
              ", listening on " + address);
    return {};
}

// Succeeds without a session too, so it can be repeated. After the move other threads already see
// "disconnected" while the connections are still being closed.
std::string Engine::stop() {
    std::unique_ptr<Session> session;
    {
        std::lock_guard lock(_mutex);
        session = std::move(_session);
    }
    _finish(std::move(session), "stopped");
    return {};
}

std::string Engine::connectionState() {
    std::lock_guard lock(_mutex);
    return _session ? "connected" : "disconnected";
}

// Without a session the answer is the empty text, not an empty JSON object, so callers must test
// for it before parsing.
std::string Engine::stats() {
    std::lock_guard lock(_mutex);
    if (!_session) {
        return {};
    }
    // The mutex keeps the session alive during the reads but does not pause its connections: the
    // counters are loaded one by one and may move in between, so the values are not one exact
    // snapshot.
    const Traffic& traffic = _session->socks->traffic();
    OrderedJson stats;
    stats["bytes_up"] = traffic.up.load();
    stats["bytes_down"] = traffic.down.load();
    stats["connected"] = true;
    stats["conn_state"] = "connected";
    stats["kill_switch"] = _killSwitch;
    stats["kill_switch_armed"] = _killSwitch;
    stats["kill_switch_error"] = "";
    stats["transport"] = _session->transport;
    stats["active_streams"] = traffic.activeStreams.load();
    stats["connection_count"] = traffic.connections.load();
    stats["uptime_seconds"] = std::chrono::duration_cast<std::chrono::seconds>(
                                  std::chrono::steady_clock::now() - _session->started)
                                  .count();
    stats["strategy_switches"] = 0;
    stats["active_strategy"] = _session->transport;
    return stats.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string Engine::listenAddress() {
    std::lock_guard lock(_mutex);
    return _session ? _session->socks->address() : std::string();
}

std::string Engine::setKillSwitch(bool on) {
    {
        std::lock_guard lock(_mutex);
        _killSwitch = on;
    }
    EngineLog::instance().write(on ? "kill switch on" : "kill switch off");
    return {};
}

std::string Engine::setDnsUpstream(std::string_view upstream) {
    const auto endpoint = net::parseEndpoint(upstream);
    // Port 0 parses, as a listen address may use it to ask for a free port, but it names no
    // destination to send to.
    if (!endpoint || endpoint->port == 0) {
        return "invalid DNS upstream " + inQuotes(upstream);
    }
    {
        std::lock_guard lock(_mutex);
        _dnsUpstream = std::string(upstream);
    }
    EngineLog::instance().write("DNS upstream " + std::string(upstream));
    return {};
}

std::string Engine::updateSplitTunnel(std::string_view addressesJson,
                                      std::string_view domainsJson) {
    // Read without a document: the client hands a hundred thousand entries and more on its window's
    // thread.
    auto addresses = scanTextArray(addressesJson);
    // Both lists are scanned before either is stored, so one bad list leaves both earlier lists in
    // place.
    auto domains = scanTextArray(domainsJson);
    if (!addresses || !domains) {
        return "split tunnel lists must be JSON arrays of texts";
    }
    // Built before the vectors are moved away, while their sizes can still be read.
    const std::string summary = "split tunnel: " + std::to_string(addresses->size()) +
                                " addresses, " + std::to_string(domains->size()) + " domains";
    {
        std::lock_guard lock(_mutex);
        _splitAddresses = std::move(*addresses);
        _splitDomains = std::move(*domains);
    }
    EngineLog::instance().write(summary);
    return {};
}

// Times a plain TCP connect and takes no lock, so other calls go on while it waits. Failures are
// reported inside the JSON too, never as a bare error text.
std::string Engine::probe(std::string_view server) {
    const auto endpoint = net::parseEndpoint(server);
    if (!endpoint || endpoint->port == 0) {
        return probeReply(-1, "invalid server address " + inQuotes(server));
    }
    const auto started = std::chrono::steady_clock::now();
    net::ConnectFailure failure;
    net::Socket socket = net::connectTo(*endpoint, kProbeTimeout, failure);
    if (!socket.valid()) {
        return probeReply(-1, "dial " + std::string(server) + ": " + failure.text);
    }
    // Rounded up: the client reads 0 ms as a failed probe, and a connect on loopback takes less
    // than a millisecond.
    const auto latency =
        std::chrono::ceil<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // With the rounding above, 0.3 ms is reported as 1 and 12.2 ms as 13; the maximum covers a
    // clock that did not advance at all.
    return probeReply(std::max<long long>(1, latency.count()), std::nullopt);
}

std::string Engine::verifyConfig(std::string_view configJson) {
    // Checked in one pass, without building the document: the client calls this on its window's
    // thread, and a heavy account's configuration runs to many megabytes.
    if (!scanJson(configJson)) {
        return "config is not valid JSON";
    }
    // The scan accepts any JSON value, so `[1]` gets this far. In valid JSON the first character
    // after the whitespace tells the kind, and only an object passes.
    const size_t start = configJson.find_first_not_of(" \t\n\r");
    if (start == std::string_view::npos || configJson[start] != '{') {
        return "config is not a JSON object";
    }
    return {};
}

std::string Engine::setUserPolicyOverlay(bool policyDisabled, std::string_view overlayJson) {
    // The client hands the account's rules as a list, on its window's thread, a hundred thousand
    // of them for a heavy account: a list is counted in one pass without building the document.
    const auto outline = scanJson(overlayJson);
    if (!outline || (outline->kind != '[' && outline->kind != '{')) {
        return "policy overlay is not a JSON array or object";
    }
    // Already final for a list: `[{}, {}]` counts 2 rules. For an object the value is replaced
    // below.
    int rules = static_cast<int>(outline->elements);
    if (outline->kind == '{') {
        const auto overlay = parseJson(overlayJson);
        if (!overlay) {
            return "policy overlay is not a JSON array or object";
        }
        // An object holds its rules under "overlay": `{"overlay": [1, 2, 3]}` counts 3, and a
        // missing key or a value that is not an array counts 0 without an error. Only the count is
        // kept, not the rules.
        const auto it = overlay->find("overlay");
        rules = it != overlay->end() && it->is_array() ? static_cast<int>(it->size()) : 0;
    }
    {
        std::lock_guard lock(_mutex);
        _policyDisabled = policyDisabled;
        _overlayRules = rules;
    }
    EngineLog::instance().write(std::string("policy overlay: ") + std::to_string(rules) +
                                " personal rules, policy " + (policyDisabled ? "off" : "on"));
    return {};
}

std::string Engine::setPolicyCategoryEnabled(std::string_view code, bool on) {
    // Codes are compared by content, since the right side is a string_view, and with case: "Ads"
    // is unknown.
    const bool known = std::any_of(kCategories.begin(), kCategories.end(),
                                   [&](const Category& category) { return category.code == code; });
    if (!known) {
        return "unknown policy category " + inQuotes(code);
    }
    {
        std::lock_guard lock(_mutex);
        // Stored even when it equals the server's setting, and policyStatus() then shows it as an
        // override. Only reset() removes it.
        _categoryOverrides[std::string(code)] = on;
    }
    EngineLog::instance().write("policy category " + std::string(code) + (on ? " on" : " off"));
    return {};
}

std::string Engine::policyStatus() {
    std::lock_guard lock(_mutex);
    OrderedJson categories = OrderedJson::array();
    // Starts from the personal rules and adds each category that is on. With 10 personal rules and
    // no overrides that is 10 + 1200 + 340 + 95 = 1645; switching "streaming" on makes it 1855.
    int activeRules = _overlayRules;
    for (const Category& category : kCategories) {
        OrderedJson entry;
        entry["code"] = category.code;
        entry["name"] = category.name;
        entry["description"] = category.description;
        entry["default_action"] = category.defaultAction;
        entry["server_enabled"] = category.serverEnabled;
        bool on = category.serverEnabled;
        if (const auto it = _categoryOverrides.find(category.code);
            it != _categoryOverrides.end()) {
            // The key appears only when the user has chosen, so its absence means that the
            // server's setting applies. The user's choice wins in both directions.
            entry["user_override"] = it->second;
            on = it->second;
        }
        entry["action_override"] = "";
        entry["rule_count"] = category.ruleCount;
        if (on) {
            activeRules += category.ruleCount;
        }
        categories.push_back(std::move(entry));
    }
    const bool active = _session && !_policyDisabled;
    OrderedJson status;
    status["active"] = active;
    // A missing session is named first, even if the policy is switched off as well.
    status["reason"] = active ? "" : (_session ? "disabled_by_user" : "no_session");
    status["bundle_rev"] = kPolicyBundleRevision;
    // Zero while inactive, although the categories below still show their own counts and switches.
    status["active_rule_count"] = active ? activeRules : 0;
    status["categories"] = std::move(categories);
    return status.dump();
}

std::string Engine::installAutostart() {
    {
        std::lock_guard lock(_mutex);
        // Only this flag records the installation; nothing is registered with the system.
        _autostart = true;
    }
    EngineLog::instance().write("autostart installed");
    return {};
}

std::string Engine::uninstallAutostart() {
    {
        std::lock_guard lock(_mutex);
        _autostart = false;
    }
    EngineLog::instance().write("autostart removed");
    return {};
}

bool Engine::autostartInstalled() {
    std::lock_guard lock(_mutex);
    return _autostart;
}

std::string Engine::recoverNetworking() {
    EngineLog::instance().write("network state checked: nothing left to repair");
    return {};
}

std::string Engine::startMeasurementService() {
    std::lock_guard lock(_mutex);
    // Opened on first use and kept: later calls answer the same ports. After a failure the pointer
    // stays empty, so the next call tries again.
    if (!_measurement) {
        std::string error;
        _measurement = MeasurementService::openOnLoopback(error);
        if (!_measurement) {
            OrderedJson failure;
            failure["error"] = error;
            return failure.dump();
        }
    }
    OrderedJson ports;
    ports["host"] = "127.0.0.1";
    ports["download"] = _measurement->downloadPort();
    ports["upload"] = _measurement->uploadPort();
    ports["echo"] = _measurement->echoPort();
    return ports.dump();
}

void Engine::stopMeasurementService() {
    // Declared outside the locked block so that the service is destroyed when the function
    // returns, after the mutex has been released.
    std::unique_ptr<MeasurementService> measurement;
    {
        std::lock_guard lock(_mutex);
        measurement = std::move(_measurement);
    }
}

void Engine::reset() {
    // Both calls take the mutex themselves, and it is not recursive, so they must come before the
    // lock below.
    stop();
    stopMeasurementService();
    std::lock_guard lock(_mutex);
    // These values repeat the member initialisers in the class; a new setting needs its default in
    // both places.
    _killSwitch = false;
    _dnsUpstream = "1.1.1.1:53";
    _splitAddresses.clear();
    _splitDomains.clear();
    _policyDisabled = false;
    _overlayRules = 0;
    _categoryOverrides.clear();
    _autostart = false;
}

} // namespace tavrik
