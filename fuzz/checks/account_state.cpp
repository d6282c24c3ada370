/*
 * Checks how an account provider reads what earlier runs left in its settings, by comparing it
 * with a second, independent reading of the same text. The entry function stores one input text
 * under five setting names, starts a provider on them, and hands it to three checks: account
 * record, configuration, preferences. Each check works out the expected value from the text itself
 * and reports any difference through `require` or `violated`. Accepted values are then written to
 * a fresh store and read by another provider, to show that they survive a restart. Settings must
 * be filled before a `StartedAccount` is built, because its constructor does the loading.
 */
#include "checks/reader_checks.h"
#include "checks/record_forms.h"
#include "checks/record_rules.h"

#include "build_config.h"
#include "core/json_read.h"
#include "platform/device_facts.h"
#include "services/account/account_config_binder.h"
#include "services/account/account_provider.h"
#include "services/account/device_id_service.h"
#include "services/engine/tavrik_bridge.h"
#include "services/routing/auto_routing_pref.h"
#include "services/routing/location_selection.h"
#include "support/memory_secret_store.h"
#include "support/memory_settings_store.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>

namespace reader_checks {

namespace {

using OrderedJson = nlohmann::ordered_json;

// The provider's clock and the calls to `expected` share this one instant, so a rule that depends
// on time decides alike on both sides and an input gives the same result on any day.
const Clock::WallTime kNow{std::chrono::seconds(1'767'225'600)};

const QString kMeCacheKey = QStringLiteral("tavrik.account.me_cache");
const QString kConfigCacheKey = QStringLiteral("tavrik.account.config_cache");
const QString kConfigEtagKey = QStringLiteral("tavrik.account.config_etag");
const QString kSelectionKey = QStringLiteral("tavrik.account.location_selection");
const QString kPrefKey = QStringLiteral("tavrik.account.auto_routing_pref");

const std::array<const char*, 6> kSelectionKeys{"country",       "city",       "server",
                                                "entry_country", "entry_city", "entry_server"};

// Gives all six selection fields the same text rule. The list is built on the first call and
// reused for later inputs.
const Rules& selectionRules() {
    static const Rules rules = [] {
        Rules all;
        for (const char* key : kSelectionKeys) {
            all.push_back({key, Kind::text});
        }
        return all;
    }();
    return rules;
}

std::string utf8(const QString& text) {
    return json_read::encodeUtf8(text);
}

// An unset value becomes JSON null and an empty string stays "", so a comparison tells the two
// apart.
Json optionalText(const std::optional<QString>& text) {
    return text ? Json(utf8(*text)) : Json();
}

// Runs a task to its end, turning the event loop while it waits (the secret store answers on a
// later turn).
template <typename T> T settled(QCoro::Task<T> task) {
    // Held as an optional so that T needs no default constructor. T cannot be void, which is why
    // `loadedOf` exists to give a load a bool result.
    std::optional<T> result;
    std::exception_ptr failure;
    bool done = false;
    // The coroutine works on these locals through the closure's references, so `drive` and
    // `driver` both have to live until the loop below has ended.
    const auto drive = [&]() -> QCoro::Task<> {
        try {
            result.emplace(co_await task);
        } catch (...) {
            // The exception is kept rather than let out of the coroutine, so `done` is still set.
            // Otherwise the loop would wait for ever on a failed task.
            failure = std::current_exception();
        }
        done = true;
    };
    const QCoro::Task<> driver = drive();
    // A task that finishes without suspending has set `done` already, so the loop is skipped and
    // nothing blocks. Otherwise each pass sleeps until an event arrives, which needs a running
    // application object and a task that some event will resume.
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    return std::move(*result);
}

QCoro::Task<bool> loadedOf(AccountProvider& account) {
    co_await account.load();
    co_return account.loaded();
}

// A signed-out client started on `settings`, with the stores and clock of the tests and no
// control-plane address, so nothing is sent.
class StartedAccount {
public:
    // The store stays the caller's. It is declared before the `StartedAccount` at each use here,
    // so it outlives the provider that reads and writes it.
    explicit StartedAccount(MemorySettingsStore& settings)
        : _clock(kNow)
        , _deviceIds(_secrets, DeviceFacts::system(), QString())
        , _account(settings, _secrets, network(), _clock, _deviceIds, {}, QString()) {
        // Both the ending and the flag are tested: a load that returns without throwing but leaves
        // the provider unloaded fails as well.
        bool loaded = false;
        require(endingOf([&] { loaded = settled(loadedOf(_account)); }, "AccountProvider::load") ==
                        Ending::value &&
                    loaded,
                "the account loads from any stored state");
    }

    AccountProvider& operator*() { return _account; }
    AccountProvider* operator->() { return &_account; }

private:
    static QNetworkAccessManager& network() {
        // One manager serves every account and is never deleted, so no destructor of it runs at
        // exit after the application object has gone.
        static QNetworkAccessManager* manager = new QNetworkAccessManager;
        return *manager;
    }

    MemorySecretStore _secrets;
    StillClock _clock;
    DeviceIdService _deviceIds;
    // Declared last because it is constructed from the three members above, and so it is also
    // destroyed before them.
    AccountProvider _account;
};

// The cached account record, then the record the next refresh would cache, read back.
void checkMeCache(AccountProvider& account, const std::optional<Json>& document) {
    // Stays null for a missing or non-object document and for a type or format failure. The
    // provider must then hold no record at all, since `kept` is null only in that case.
    Json rules;
    if (document && document->is_object()) {
        const Expected outcome = expected(*document, meRules(), kNow);
        if (!outcome.typeFailure && !outcome.formatFailure) {
            rules = outcome.kept;
        }
    }
    const Json kept = account.me() ? meKept(*account.me()) : Json();
    if (kept != rules) {
        violated("cached account record read as " + shown(kept) + " where the rules read " +
                 shown(rules));
    }
    if (!account.me()) {
        return;
    }
    // Compared as written text: a local time in the hour that a change from summer time repeats
    // names two instants.
    const QString written = QString::fromUtf8(json_read::toText(account.me()->toCacheJson()));
    // The new store holds only the rewritten record, so the second provider can take it from
    // nowhere else.
    MemorySettingsStore settings;
    settings.setString(kMeCacheKey, written);
    StartedAccount again(settings);
    require(again->me().has_value(), "a cached account record reads back");
    require(QString::fromUtf8(json_read::toText(again->me()->toCacheJson())) == written,
            "a cached account record reads back to the same record");
}

// What the configuration's conversion to tunnel servers gives; null when it must fail.
Json expectedServers(const OrderedJson& config) {
    // Treats a member that is null like one that is missing, so the type tests below see only real
    // values.
    const auto present = [](const OrderedJson& object, const char* key) -> const OrderedJson* {
        const auto it = object.find(key);
        return it == object.end() || it->is_null() ? nullptr : &*it;
    };
    const OrderedJson* tunnel = present(config, "tunnel");
    if (!tunnel) {
        return Json::array();
    }
    if (!tunnel->is_object()) {
        return nullptr;
    }
    const OrderedJson* userId = present(*tunnel, "user_id");
    const OrderedJson* psk = present(*tunnel, "psk");
    // Types are judged before presence: a numeric `user_id` fails the conversion even when `psk`
    // is missing, instead of giving an empty list.
    if ((userId && !userId->is_string()) || (psk && !psk->is_string())) {
        return nullptr;
    }
    if (!userId || !psk) {
        return Json::array();
    }
    // What every server would carry is refused whole past its bound: a key of 4096 bytes, a user
    // of 256 characters, a bootstrap of 16 KiB.
    const auto characters = [](const std::string& utf8) {
        return size_t(std::count_if(utf8.begin(), utf8.end(), [](char c) {
            return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        }));
    };
    // The key is measured in bytes and the user in characters. A key of exactly 4096 bytes passes
    // and one of 4097 fails the whole conversion.
    if (psk->get_ref<const std::string&>().size() > 4096 ||
        characters(userId->get_ref<const std::string&>()) > 256) {
        return nullptr;
    }
    // The size is that of the compact written form, and 16384 bytes still pass. A bootstrap that
    // is not an object is not measured; it is replaced by an empty object further down.
    if (const OrderedJson* bootstrap = present(config, "bootstrap");
        bootstrap && bootstrap->is_object() && bootstrap->dump().size() > 16 * 1024) {
        return nullptr;
    }
    // A server's host of at most 253 characters and, where one is given, a port of 1 to 65535;
    // one colon parts them, more than one is an IPv6 address without a port.
    const auto serverHolds = [&](const std::string& server) {
        std::string host = server;
        std::optional<std::string> port;
        if (server.front() == '[') {
            if (const size_t close = server.find(']'); close != std::string::npos) {
                host = server.substr(1, close - 1);
                std::string rest = server.substr(close + 1);
                if (!rest.empty()) {
                    // Text after the bracket counts as a port with or without its colon. "[::1]:"
                    // therefore yields an empty port, which is refused below.
                    port = rest.front() == ':' ? rest.substr(1) : rest;
                }
            }
        } else if (std::count(server.begin(), server.end(), ':') == 1) {
            const size_t colon = server.find(':');
            host = server.substr(0, colon);
            port = server.substr(colon + 1);
        }
        if (characters(host) > 253) {
            return false;
        }
        if (port) {
            // The limit of five digits keeps `std::stoi` within range. "99999" gets as far as the
            // range test and fails there, "00080" reads as 80 and passes, "123456" is refused
            // here.
            if (port->empty() || port->size() > 5 ||
                !std::all_of(port->begin(), port->end(),
                             [](char c) { return c >= '0' && c <= '9'; })) {
                return false;
            }
            const int value = std::stoi(*port);
            return value >= 1 && value <= 65535;
        }
        return true;
    };
    // Strategies by the node they name, each group in document order. They are gathered before
    // `nodes` is looked at, so a bad strategy fails the conversion even when there are no nodes.
    std::unordered_map<std::string, Json> groups;
    if (const OrderedJson* strategies = present(config, "strategies")) {
        if (!strategies->is_array()) {
            return nullptr;
        }
        for (const OrderedJson& strategy : *strategies) {
            // A strategy that is not an object is merely skipped, whereas one whose `node_id` is
            // not a string fails everything. A strategy with no node or an empty one joins no
            // group.
            if (!strategy.is_object()) {
                continue;
            }
            const OrderedJson* nodeId = present(strategy, "node_id");
            if (nodeId && !nodeId->is_string()) {
                return nullptr;
            }
            if (nodeId && !nodeId->get_ref<const std::string&>().empty()) {
                // A new entry starts as null and becomes an array with the first `push_back`.
                Json& group = groups[nodeId->get<std::string>()];
                group.push_back(Json(strategy));
            }
        }
    }
    const OrderedJson* bootstrap = present(config, "bootstrap");
    const Json shared = bootstrap && bootstrap->is_object() ? Json(*bootstrap) : Json::object();

    Json servers = Json::array();
    const OrderedJson* nodes = present(config, "nodes");
    if (!nodes) {
        return servers;
    }
    if (!nodes->is_array()) {
        return nullptr;
    }
    for (const OrderedJson& node : *nodes) {
        // Stricter than for strategies: a single node that is not an object fails the whole
        // conversion.
        if (!node.is_object()) {
            return nullptr;
        }
        const OrderedJson* server = nullptr;
        // The first member that is not null wins, whatever it contains. With host "" and address
        // "a", the empty host is taken, `address` is not tried, and the node is left out.
        for (const char* key : {"host", "address", "listen_addr"}) {
            if ((server = present(node, key))) {
                break;
            }
        }
        if (server && !server->is_string()) {
            return nullptr;
        }
        // Leaving the node here comes before the tests of `hostname` and `id`, so a node without a
        // server may carry a numeric `id` and still not fail the conversion.
        if (!server || server->get_ref<const std::string&>().empty()) {
            continue;
        }
        const OrderedJson* hostname = present(node, "hostname");
        const OrderedJson* id = present(node, "id");
        if ((hostname && !hostname->is_string()) || (id && !id->is_string())) {
            return nullptr;
        }
        // A node out of its bounds is left out; one of an id or a server an earlier node has is
        // a server of its own.
        const std::string& serverText = server->get_ref<const std::string&>();
        if (!serverHolds(serverText) ||
            (hostname && characters(hostname->get_ref<const std::string&>()) > 253) ||
            (id && characters(id->get_ref<const std::string&>()) > 256)) {
            continue;
        }
        // Nodes with the same id each receive the full group. An empty id finds nothing, since
        // empty names were never entered.
        const auto group = id ? groups.find(id->get<std::string>()) : groups.end();
        // Only server, sni, user, key, strategies and bootstrap come from the configuration; the
        // other members must have these values in every server. The default sni stands in for a
        // missing or null hostname, while an empty hostname is kept as "".
        servers.push_back({{"server", *server},
                           {"transport", "tls"},
                           {"sni", hostname ? Json(*hostname) : Json(build_config::kDefaultSni)},
                           {"fingerprint", "chrome"},
                           {"user_id", *userId},
                           {"psk", *psk},
                           {"listen", "127.0.0.1:10800"},
                           {"rotation_threshold_kb", 64},
                           {"traffic_profile", "browsing"},
                           {"dns_upstream", "1.1.1.1:53"},
                           {"disable_ipv6", true},
                           {"system_kill_switch", false},
                           {"dns_listen", "127.0.0.1:53"},
                           {"split_tunnel_mode", "exclude"},
                           {"split_tunnel_cidrs", Json::array()},
                           {"split_tunnel_domains", Json::array()},
                           {"strategies", group == groups.end() ? Json::array() : group->second},
                           {"kill_switch", false},
                           {"tls_fingerprint_override", ""},
                           {"bootstrap", shared},
                           {"discover_url", build_config::kNodeListUrl}});
    }
    return servers;
}

// Requires the precise outcome: a type error where the rules give null, otherwise the same servers
// in the same order. Only after they match is each server put through the separate form checks.
void checkTunnelServers(const OrderedJson& config) {
    const Json rules = expectedServers(config);
    std::vector<TunnelConfig> servers;
    const Ending ending = endingOf([&] { servers = AccountConfigBinder::_toTunnelConfigs(config); },
                                   "AccountConfigBinder::_toTunnelConfigs");
    if (rules.is_null()) {
        require(ending == Ending::typeError,
                "a configuration of the wrong shape fails its conversion as a type failure");
        return;
    }
    require(ending == Ending::value, "the conversion failed on a configuration its rules accept");
    Json kept = Json::array();
    for (const TunnelConfig& server : servers) {
        kept.push_back(tunnelConfigKept(server));
    }
    if (kept != rules) {
        violated("configuration converted to " + shown(kept) + " where the rules give " +
                 shown(rules));
    }
    for (const TunnelConfig& server : servers) {
        requireTunnelConfigForms(server);
    }
}

// The cached configuration and its tag: kept when the engine accepts it, dropped with its tag
// when the engine refuses it, left aside (tag unused) when it is not a JSON object.
void checkConfigCache(AccountProvider& account, MemorySettingsStore& settings,
                      const QString& text) {
    std::optional<OrderedJson> decoded;
    // When parsing throws, `decoded` stays empty; the short-circuit of the condition keeps it from
    // being dereferenced.
    if (endingOf([&] { decoded = json_read::parseOrdered(text.toUtf8()); },
                 "json_read::parseOrdered") != Ending::value ||
        !decoded->is_object()) {
        require(!account.config() && !account.configEtag(),
                "an unreadable cached configuration is not used, nor its tag");
        require(settings.getString(kConfigCacheKey) == text &&
                    settings.getString(kConfigEtagKey) == text,
                "an unreadable cached configuration stays stored with its tag");
        return;
    }
    // An empty result means that the engine accepts the text; a value is its refusal.
    const std::optional<QString> refusal = settled(TavrikBridge::verifyConfig(text));
    if (refusal) {
        require(!account.config() && !account.configEtag(),
                "a cached configuration that the engine refuses is not used");
        require(!settings.contains(kConfigCacheKey) && !settings.contains(kConfigEtagKey),
                "a cached configuration that the engine refuses is removed with its tag");
        return;
    }
    // Written text is compared because it shows member order: {"a":1,"b":2} and {"b":2,"a":1}
    // differ here.
    require(account.config() && account.config()->dump() == decoded->dump(),
            "an accepted cached configuration is used as stored, in its member order");
    // The tag equals the configuration text only because the same input was stored under both
    // names.
    require(account.configEtag() == text, "an accepted cached configuration keeps its tag");

    // What a fetch stores reads back the same at the next start.
    MemorySettingsStore next;
    next.setString(kConfigCacheKey, QString::fromUtf8(json_read::toText(*account.config())));
    StartedAccount again(next);
    require(again->config() && again->config()->dump() == account.config()->dump(),
            "a stored configuration reads back to the same configuration");

    // Reached only for a configuration that the engine accepted, so conversion is not tried on
    // refused or unreadable ones.
    checkTunnelServers(*account.config());
}

// Uses the member names of `kSelectionKeys`, so the result can be compared directly with what
// `expected` keeps under those rules.
Json selectionKept(const LocationSelection& s) {
    return {{"country", optionalText(s.country())},
            {"city", optionalText(s.city())},
            {"server", optionalText(s.server())},
            {"entry_country", optionalText(s.entryCountry())},
            {"entry_city", optionalText(s.entryCity())},
            {"entry_server", optionalText(s.entryServer())}};
}

// Gives the same three members as `expectedPref`. The home is the override alone, not the value of
// `homeCountry()`, which `allowed` uses.
Json prefKept(const AutoRoutingPref& pref) {
    Json countries = Json::array();
    for (const QString& country : pref.countries()) {
        countries.push_back(utf8(country));
    }
    return {{"mode", utf8(autoExitFilterModeName(pref.mode()))},
            {"countries", countries},
            {"home", optionalText(pref.overrideHomeCountry())}};
}

// The tolerant reading of the preference; null where the read fails (the default is used then).
Json expectedPref(const std::optional<Json>& document) {
    if (!document || !document->is_object()) {
        return nullptr;
    }
    // The outer optional is empty when the member has the wrong type, the inner one when it is
    // missing or null. The first spoils the whole preference, the second just leaves the member
    // unset.
    const auto text = [&](const char* key) -> std::optional<std::optional<QString>> {
        const auto it = document->find(key);
        if (it == document->end() || it->is_null()) {
            return std::optional<QString>();
        }
        if (!it->is_string()) {
            return std::nullopt;
        }
        return std::optional<QString>(json_read::textOf(it->get_ref<const std::string&>()));
    };
    const auto mode = text("mode");
    const auto home = text("home");
    if (!mode || !home) {
        return nullptr;
    }
    // An unknown or missing mode falls back to "any", but a mode that is not a string has already
    // made the whole read fail.
    std::string name = "any";
    for (const char* known : {"allowlist", "blocklist"}) {
        if (*mode == QLatin1String(known)) {
            name = known;
        }
    }
    Json countries = Json::array();
    // A list that is missing or not an array reads as empty and does not spoil the rest of the
    // preference.
    const auto list = document->find("countries");
    if (list != document->end() && list->is_array()) {
        for (const Json& element : *list) {
            if (!element.is_string()) {
                continue;
            }
            // Codes are trimmed and lowered before duplicates are dropped, and the first
            // occurrence sets the order. The list [" DE", "de", "", 5, "Fr"] reads as ["de",
            // "fr"].
            const QString code = json_read::textOf(element.get_ref<const std::string&>()).trimmed();
            const Json lower = utf8(code.toLower());
            if (!code.isEmpty() &&
                std::find(countries.begin(), countries.end(), lower) == countries.end()) {
                countries.push_back(lower);
            }
        }
    }
    // A home of blanks alone counts as unset, and so becomes null rather than "".
    const QString homeCode = home->value_or(QString()).trimmed().toLower();
    return {{"mode", name},
            {"countries", countries},
            {"home", homeCode.isEmpty() ? Json() : Json(utf8(homeCode))}};
}

// Whether automatic choice may leave through `code`, decided from the preference's parts.
bool allowed(const QString& code, const AutoRoutingPref& pref) {
    const QString c = code.trimmed().toLower();
    // Blank codes and the home country are refused before the mode is looked at, so an allowlist
    // that names the home country does not open it.
    if (c.isEmpty() || (pref.homeCountry() && *pref.homeCountry() == c)) {
        return false;
    }
    bool listed = false;
    for (const QString& country : pref.countries()) {
        listed = listed || country.toLower() == c;
    }
    switch (pref.mode()) {
    case AutoExitFilterMode::any:
        return true;
    case AutoExitFilterMode::allowlist:
        // An empty allowlist restricts nothing. With "de" listed, " DE" passes and "zz" does not;
        // a blocklist of the same country decides the other way round.
        return pref.countries().isEmpty() || listed;
    case AutoExitFilterMode::blocklist:
        return !listed;
    }
    return false;
}

// Picks codes that reach the branches of `allowed`: blanks, listed countries and the home
// override, the last two also in upper case to test that case is ignored, and listed ones with a
// leading space to test trimming. The fixed "zz" gives even an empty list a code that is not
// blank.
QStringList probeCodes(const AutoRoutingPref& pref) {
    QStringList codes{QString(), QStringLiteral(" "), QStringLiteral("zz")};
    for (const QString& country : pref.countries()) {
        codes << country << QStringLiteral(" ") + country.toUpper();
    }
    if (pref.overrideHomeCountry()) {
        codes << *pref.overrideHomeCountry() << pref.overrideHomeCountry()->toUpper();
    }
    return codes;
}

void checkPreferences(AccountProvider& account, const std::optional<Json>& document) {
    const Expected outcome = expected(document.value_or(Json()), selectionRules(), kNow);
    // One member of the wrong type discards the whole selection, not just that member.
    const Json selection = outcome.typeFailure ? selectionKept(LocationSelection()) : outcome.kept;
    if (selectionKept(account.selection()) != selection) {
        violated("location selection read as " + shown(selectionKept(account.selection())) +
                 " where the rules read " + shown(selection));
    }
    const Json pref = expectedPref(document);
    const Json prefRead = prefKept(account.autoRoutingPref());
    // A null expectation means that the read failed, and the provider must then hold the same
    // values as a default-built preference.
    if (prefRead != (pref.is_null() ? prefKept(AutoRoutingPref()) : pref)) {
        violated("automatic-routing preference read as " + shown(prefRead) +
                 " where the rules read " + shown(pref));
    }
    for (const QString& code : probeCodes(account.autoRoutingPref())) {
        require(autoExitCountryAllowed(code, account.autoRoutingPref()) ==
                    allowed(code, account.autoRoutingPref()),
                "automatic exit filter decides by home, mode and list");
    }

    // Both as the provider stores them, read back at the next start.
    MemorySettingsStore settings;
    // The writer starts on an empty store, so whether a key exists afterwards is decided by the
    // setters alone.
    StartedAccount writer(settings);
    writer->setLocationSelection(account.selection());
    writer->setAutoRoutingPref(account.autoRoutingPref());
    // Comparing the two flags with != demands that exactly one holds: either the selection is
    // empty or its key is stored.
    require(settings.contains(kSelectionKey) != account.selection().isEmpty(),
            "an empty selection is removed, any other stored");
    require(settings.contains(kPrefKey) != account.autoRoutingPref().isDefault(),
            "a default preference is removed, any other stored");
    StartedAccount again(settings);
    require(again->selection() == account.selection(),
            "a stored selection reads back to the same selection");
    const AutoRoutingPref& back = again->autoRoutingPref();
    const AutoRoutingPref& original = account.autoRoutingPref();
    // Sorted copies are compared because the order of countries has no effect on the filter, only
    // membership has.
    QStringList countries = original.countries();
    QStringList backCountries = back.countries();
    countries.sort();
    backCountries.sort();
    require(back.mode() == original.mode() && backCountries == countries &&
                back.homeCountry() == original.homeCountry(),
            "a stored preference reads back to the same filter");
    // Codes from both preferences are tried, so a country lost or gained in storage would be asked
    // about as well.
    for (const QString& code : probeCodes(original) + probeCodes(back)) {
        require(autoExitCountryAllowed(code, back) == autoExitCountryAllowed(code, original),
                "a stored preference filters the same countries");
    }
}

} // namespace

void accountState(QByteArrayView input) {
    const std::optional<QString> stored = storedText(input);
    if (!stored) {
        return;
    }
    const QString& text = *stored;
    MemorySettingsStore settings;
    // All five names receive the same text, so a text shaped for one reader also tests how the
    // others cope with a foreign shape.
    for (const QString* key :
         {&kMeCacheKey, &kConfigCacheKey, &kConfigEtagKey, &kSelectionKey, &kPrefKey}) {
        settings.setString(*key, text);
    }
    StartedAccount account(settings);
    const std::optional<Json> document = documentOf(text);
    // All three checks share this one provider. Their round trips run on providers and stores of
    // their own, so writing in one check does not alter what the next one reads.
    checkMeCache(*account, document);
    checkConfigCache(*account, settings, text);
    checkPreferences(*account, document);
}

} // namespace reader_checks
