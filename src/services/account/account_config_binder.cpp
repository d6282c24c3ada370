#include "services/account/account_config_binder.h"

#include "build_config.h"
#include "core/async/fire_and_forget.h"
#include "core/async/off_thread.h"
#include "core/json_read.h"
#include "core/tagged_log.h"
#include "platform/app_lifecycle.h"
#include "services/account/account_provider.h"
#include "services/tunnel/tunnel_provider.h"

#include <QSet>

#include <algorithm>
#include <string>
#include <unordered_map>

namespace {

using namespace Qt::StringLiterals;
using OrderedJson = nlohmann::ordered_json;

const TaggedLog binderLog{u"[account_config_binder] "_s};

// From this many nodes on, a configuration is converted on a worker.
constexpr size_t kBinderOffThreadNodes = 500;

// A list member; an absent one is empty.
const OrderedJson& listOrEmpty(const OrderedJson& object, std::string_view key) {
    static const OrderedJson empty = OrderedJson::array();
    const OrderedJson* value = json_read::optArray(object, key);
    return value ? *value : empty;
}

// A value as text: a text as it stands, anything else in its JSON form ("null" when absent).
std::string textForm(const OrderedJson* value) {
    if (!value) {
        return "null";
    }
    if (value->is_string()) {
        return value->get<std::string>();
    }
    return value->dump();
}

// The nodes a conversion leaves out, by reason: each reason is logged once, with how many nodes
// it left out, since a configuration of thousands of broken nodes must not flood the log.
class Skipped {
public:
    void add(const QString& why, size_t index) {
        const auto known = std::find_if(_entries.begin(), _entries.end(),
                                        [&why](const Entry& entry) { return entry.why == why; });
        if (known != _entries.end()) {
            ++known->count;
        } else {
            _entries.push_back({why, 1, index});
        }
    }
    void log() const {
        for (const Entry& entry : _entries) {
            binderLog.line(
                u"%1 of the configuration's nodes left out: %2 (the first at index %3)"_s,
                QString::number(entry.count), entry.why, QString::number(entry.first));
        }
    }

private:
    struct Entry {
        QString why;
        size_t count = 0;
        size_t first = 0;
    };
    // A handful of reasons at most.
    std::vector<Entry> _entries;
};

QCoro::Task<> autoConnect(QPointer<TunnelProvider> tunnel) {
    if (tunnel) {
        co_await tunnel->tryAutoConnect();
    }
}

} // namespace

AccountConfigBinder::AccountConfigBinder(AccountProvider& account, TunnelProvider& tunnel,
                                         AppLifecycle& lifecycle,
                                         std::chrono::milliseconds refreshPeriod, QObject* parent)
    : QObject(parent)
    , _account(&account)
    , _tunnel(&tunnel)
    , _lifecycle(&lifecycle) {
    connect(&lifecycle, &AppLifecycle::stateChanged, this, &AccountConfigBinder::_onLifecycle);
    connect(&account, &AccountProvider::changed, this, &AccountConfigBinder::_onAccountChange);
    connect(&tunnel, &TunnelProvider::changed, this, &AccountConfigBinder::_onTunnelChange);
    _listening = true;

    _periodic.setInterval(refreshPeriod);
    connect(&_periodic, &QTimer::timeout, this, &AccountConfigBinder::_refreshConfig);
    _periodic.start();

    // The window is drawn on the loop's next turn; the first hand-over waits for it.
    QTimer::singleShot(0, this, &AccountConfigBinder::_start);
}

AccountConfigBinder::~AccountConfigBinder() {
    if (_lifecycle) {
        disconnect(_lifecycle, nullptr, this, nullptr);
    }
    _periodic.stop();
    if (_account) {
        _account->stopConfigStream();
    }
    if (_listening) {
        if (_account) {
            disconnect(_account, nullptr, this, nullptr);
        }
        if (_tunnel) {
            disconnect(_tunnel, nullptr, this, nullptr);
        }
        _listening = false;
    }
}

void AccountConfigBinder::_start() {
    QPointer self(this);
    _applyIfReady();
    if (!self || !_account) {
        return;
    }
    _refreshConfig();
    _account->startConfigStream();
}

void AccountConfigBinder::_onAccountChange() {
    _applyIfReady();
}

void AccountConfigBinder::_onTunnelChange() {
    _applyIfReady();
}

void AccountConfigBinder::_onLifecycle(AppLifecycleState state) {
    if (!_account) {
        return;
    }
    switch (state) {
    case AppLifecycleState::resumed:
        _refreshConfig();
        fireAndForget(_account->refreshMe(), QStringLiteral("refreshMe"));
        fireAndForget(_account->refreshSubscription(), QStringLiteral("refreshSubscription"));
        _account->startConfigStream();
        break;
    case AppLifecycleState::paused:
    case AppLifecycleState::detached:
        _account->stopConfigStream();
        break;
    case AppLifecycleState::inactive:
    case AppLifecycleState::hidden:
        break;
    }
}

void AccountConfigBinder::_refreshConfig() {
    if (_refreshing || !_account) {
        return;
    }
    _refreshing = true;
    fireAndForget(_refreshAndRelease(), QStringLiteral("refreshConfig"));
}

QCoro::Task<> AccountConfigBinder::_refreshAndRelease() {
    QPointer self(this);
    const QPointer<AccountProvider> account = _account;
    if (account) {
        co_await account->refreshConfig();
    }
    if (self) {
        _refreshing = false;
    }
}

void AccountConfigBinder::_applyIfReady() {
    if (_applying || !_account || !_tunnel) {
        return;
    }
    const std::optional<nlohmann::ordered_json>& config = _account->config();
    if (!config) {
        _refreshConfig();
        return;
    }
    const quint64 revision = _account->configRevision();
    if (!_prepared || _prepared->revision != revision) {
        // Its end comes back here.
        _prepare(revision, _account->sharedConfig());
        return;
    }
    const Checked checked{_tunnel->configsRevision(), revision, _lastAppliedKey};
    if (_checked == checked) {
        return;
    }
    if (!_prepared->readable || !_needsHandOver(_prepared->configs, _prepared->key)) {
        _checked = checked;
        return;
    }
    const std::vector<TunnelConfig> next = _prepared->configs;
    const QString key = _prepared->key;

    QPointer self(this);
    QPointer<TunnelProvider> tunnel = _tunnel;
    _applying = true;
    try {
        // Its notification comes back here while applying and returns at once.
        tunnel->syncManagedConfigs(next);
    } catch (const std::exception&) {
        if (self) {
            _applying = false;
        }
        return;
    }
    if (!self) {
        return;
    }
    _lastAppliedKey = key;
    fireAndForget(autoConnect(tunnel), QStringLiteral("tryAutoConnect"));
    _applying = false;
}

void AccountConfigBinder::_prepare(
    quint64 revision, std::shared_ptr<const std::optional<nlohmann::ordered_json>> config) {
    if (_preparing == revision) {
        return;
    }
    _preparing = revision;
    fireAndForget(_convert(this, revision, std::move(config)), QStringLiteral("convert config"));
}

QCoro::Task<>
AccountConfigBinder::_convert(QPointer<AccountConfigBinder> self, quint64 revision,
                              std::shared_ptr<const std::optional<nlohmann::ordered_json>> shared) {
    const OrderedJson& config = **shared;
    const OrderedJson* nodes = config.is_object() ? json_read::member(config, "nodes") : nullptr;
    const bool large = nodes && nodes->is_array() && nodes->size() >= kBinderOffThreadNodes;
    // The worker reads the account's configuration itself, which is replaced, never changed.
    auto convert = [revision, shared] {
        const OrderedJson& config = **shared;
        try {
            return Prepared{revision, _toTunnelConfigs(config), _etagFor(config), true};
        } catch (const std::exception&) {
            // A configuration the client cannot read changes nothing; the next one may be
            // readable.
            return Prepared{revision, {}, {}, false};
        }
    };
    std::optional<Prepared> prepared;
    if (!large) {
        // A few nodes convert in less time than the hop to a worker, and in the same turn.
        prepared.emplace(convert());
    } else {
        // Made outside the await: GCC 12 destroys a capturing temporary there twice.
        auto converting = offThread(std::move(convert));
        prepared.emplace(co_await std::move(converting));
    }
    if (!self) {
        co_return;
    }
    if (self->_preparing == revision) {
        self->_preparing.reset();
    }
    // The account may have moved on meanwhile; its own conversion is on its way then.
    if (self->_account && self->_account->configRevision() == revision) {
        self->_prepared = std::move(*prepared);
        self->_applyIfReady();
    }
}

bool AccountConfigBinder::_needsHandOver(const std::vector<TunnelConfig>& next,
                                         const QString& key) const {
    if (key != _lastAppliedKey) {
        return true;
    }
    const std::vector<TunnelConfig>& current = _tunnel->configs();
    QSet<QString> currentServers;
    currentServers.reserve(static_cast<qsizetype>(current.size()));
    for (const TunnelConfig& config : current) {
        currentServers.insert(config.server());
    }
    for (const TunnelConfig& config : next) {
        if (!currentServers.contains(config.server())) {
            return true;
        }
    }
    return next.empty() && std::any_of(current.begin(), current.end(), [this](const auto& config) {
               return _tunnel->isManaged(config.server());
           });
}

QString AccountConfigBinder::_etagFor(const OrderedJson& config) {
    std::vector<std::string> nodeKeys;
    if (const OrderedJson* nodes =
            config.is_object() ? json_read::member(config, "nodes") : nullptr;
        nodes && nodes->is_array()) {
        nodeKeys.reserve(nodes->size());
        for (const OrderedJson& node : *nodes) {
            const OrderedJson* host = node.is_object() ? json_read::member(node, "host") : nullptr;
            const OrderedJson* address =
                node.is_object() ? json_read::member(node, "address") : nullptr;
            nodeKeys.push_back(host ? textForm(host) : address ? textForm(address) : std::string());
        }
    }
    // Byte order of UTF-8 is the order of the characters' code points.
    std::sort(nodeKeys.begin(), nodeKeys.end());

    const bool isObject = config.is_object();
    std::string key = textForm(isObject ? json_read::member(config, "issued_at") : nullptr);
    key += '|';
    key += textForm(isObject ? json_read::member(config, "expires_at") : nullptr);
    key += '|';
    for (size_t i = 0; i < nodeKeys.size(); ++i) {
        if (i > 0) {
            key += ',';
        }
        key += nodeKeys[i];
    }
    return json_read::textOf(key);
}

std::vector<TunnelConfig> AccountConfigBinder::_toTunnelConfigs(const OrderedJson& config,
                                                                size_t storedLimit) {
    json_read::requireObject(config, "config");
    // The account's feed refuses such a configuration before it gets here.
    if (const std::optional<QString> refusal = config_bounds::refusalOf(config)) {
        throw json_read::FormatError(refusal->toStdString());
    }
    const OrderedJson* tunnel = json_read::member(config, "tunnel");
    if (!tunnel) {
        return {};
    }
    json_read::requireObject(*tunnel, "tunnel");
    const std::string* userId = json_read::optText(*tunnel, "user_id");
    const std::string* psk = json_read::optText(*tunnel, "psk");
    if (!userId || !psk) {
        return {};
    }

    std::unordered_map<std::string, std::vector<nlohmann::json>> groups;
    for (const OrderedJson& strategy : listOrEmpty(config, "strategies")) {
        if (!strategy.is_object()) {
            continue;
        }
        const std::string* nodeId = json_read::optText(strategy, "node_id");
        if (nodeId && !nodeId->empty()) {
            groups[*nodeId].emplace_back(strategy);
        }
    }
    // Each shared by the servers it goes to, never copied into each.
    std::unordered_map<std::string, TunnelConfig::Shared<std::vector<nlohmann::json>>>
        strategyGroups;
    strategyGroups.reserve(groups.size());
    for (auto& [nodeId, group] : groups) {
        strategyGroups.emplace(nodeId, std::move(group));
    }
    TunnelConfig::Shared<nlohmann::json> bootstrap;
    if (const OrderedJson* given = json_read::member(config, "bootstrap");
        given && given->is_object()) {
        bootstrap = nlohmann::json(*given);
    }

    const QString userIdText = json_read::textOf(*userId);
    const QString pskText = json_read::textOf(*psk);
    const QString coverHost = QString::fromUtf8(build_config::kDefaultSni);
    const QString nodeListUrl = QString::fromUtf8(build_config::kNodeListUrl);

    const OrderedJson& nodes = listOrEmpty(config, "nodes");
    std::vector<TunnelConfig> configs;
    configs.reserve(nodes.size());
    Skipped skipped;
    const QString hostnameTooLong =
        u"hostname longer than %1 characters"_s.arg(config_bounds::kMaxHostChars);
    const QString idTooLong = u"id longer than %1 characters"_s.arg(config_bounds::kMaxIdChars);
    // The list as the tunnel stores it, written as it grows: what it takes in the settings file
    // is counted without a second pass over the servers.
    std::optional<TunnelConfig::ListWriter> stored;
    size_t storedSize = 0;
    const auto fileSize = [](QByteArrayView text) {
        return config_bounds::storedFileSize({text.data(), size_t(text.size())});
    };
    for (size_t index = 0; index < nodes.size(); ++index) {
        const OrderedJson& node = nodes[index];
        json_read::requireObject(node, "nodes");
        const std::string* server = json_read::optText(node, "host");
        if (!server) {
            server = json_read::optText(node, "address");
        }
        if (!server) {
            server = json_read::optText(node, "listen_addr");
        }
        if (!server || server->empty()) {
            continue;
        }
        const std::string* hostname = json_read::optText(node, "hostname");
        const std::string* id = json_read::optText(node, "id");
        if (const std::optional<QString> fault = config_bounds::serverFault(*server)) {
            skipped.add(*fault, index);
            continue;
        }
        if (hostname && config_bounds::longerThan(*hostname, config_bounds::kMaxHostChars)) {
            skipped.add(hostnameTooLong, index);
            continue;
        }
        if (id && config_bounds::longerThan(*id, config_bounds::kMaxIdChars)) {
            skipped.add(idTooLong, index);
            continue;
        }
        // Every node is a server of its own, one id for two (its IPv4 and IPv6 addresses) and
        // one server twice included: the tunnel's list keeps the later of a server in the place
        // of the earlier.

        TunnelConfig::Fields fields;
        fields.server = json_read::textOf(*server);
        fields.transport = QStringLiteral("tls");
        fields.sni = hostname ? json_read::textOf(*hostname) : coverHost;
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
            if (const auto group = strategyGroups.find(*id); group != strategyGroups.end()) {
                fields.strategies = group->second;
            }
        }
        fields.killSwitch = false;
        fields.tlsFingerprintOverride = QString();
        fields.bootstrap = bootstrap;
        fields.discoverUrl = nodeListUrl;
        TunnelConfig converted(std::move(fields));
        if (!stored) {
            stored.emplace(converted);
            // The base and the list's closing brackets.
            storedSize = fileSize(stored->text()) + 2;
        }
        storedSize += fileSize(stored->add(converted));
        if (storedSize > storedLimit) {
            // A list cut short would be a different account's: the tunnel keeps the servers it
            // has.
            skipped.log();
            const QString refusal =
                u"the configuration's %1 nodes are not kept: their servers would take more than "
                "%2 of the settings file"_s.arg(QString::number(nodes.size()),
                                                body_limits::text(qsizetype(storedLimit)));
            binderLog.line(refusal);
            throw json_read::FormatError(refusal.toStdString());
        }
        configs.push_back(std::move(converted));
    }
    skipped.log();
    return configs;
}
