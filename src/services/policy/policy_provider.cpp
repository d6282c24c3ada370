#include "services/policy/policy_provider.h"

#include "core/async/fire_and_forget.h"
#include "core/async/off_thread.h"
#include "core/async/settle_signal.h"
#include "core/json_read.h"
#include "core/tagged_log.h"
#include "platform/settings_store.h"
#include "services/account/account_provider.h"
#include "services/account/policy_overlay_digest.h"
#include "services/engine/tavrik_bridge.h"
#include "services/routing/device_policy_scope.h"
#include "services/tunnel/split_tunnel_provider.h"

#include <QScopeGuard>
#include <QSet>
#include <QStringList>

#include <qcoro/qcorosignal.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const TaggedLog policyLog(u"[policy_provider] "_s, TaggedLog::Output::printOnly);

const QString kMirroring = QStringLiteral("policy mirroring");

// The same rules for the account: domains and actions position by position; a type that differs
// alone does not count.
bool sameRules(const QList<PersonalRule>& a, const QList<PersonalRule>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].domain() != b[i].domain() || a[i].action() != b[i].action()) {
            return false;
        }
    }
    return true;
}

// From this many rules on an overlay is read on a worker: a heavy account holds a hundred
// thousand and more, and reading them costs the window's thread a long turn.
constexpr size_t kOverlayOffThreadRules = 1000;

QCoro::Task<QList<PersonalRule>>
readOverlay(std::shared_ptr<const nlohmann::ordered_json> overlay) {
    if (overlay->size() < kOverlayOffThreadRules) {
        co_return PersonalRule::listFromOverlay(nlohmann::json(*overlay));
    }
    auto read = [overlay] { return PersonalRule::listFromOverlay(nlohmann::json(*overlay)); };
    // Made outside the await: GCC 12 destroys a capturing temporary there twice.
    auto reading = offThread(std::move(read));
    co_return co_await std::move(reading);
}

// The split lists that hold the exceptions among `rules` to `mode`. Any thread.
struct SplitLists {
    QStringList domains;
    QStringList addresses;
};

SplitLists splitListsOf(const QList<PersonalRule>& rules, const QString& mode) {
    const QString& wanted = isDirectAll(mode) ? PersonalRule::kTunnel : PersonalRule::kBypass;
    SplitLists lists;
    for (const PersonalRule& rule : rules) {
        if (rule.action() != wanted) {
            continue;
        }
        if (rule.isCIDR()) {
            lists.addresses.append(rule.wireValue());
        } else {
            lists.domains.append(rule.domain());
        }
    }
    return lists;
}

// The rules in their account form as one compact JSON array, with its digest.
struct OverlayText {
    QByteArray text;
    QByteArray digest;
};

OverlayText overlayTextOf(const QList<PersonalRule>& rules) {
    OverlayText overlay;
    PolicyOverlayDigest digest;
    overlay.text.reserve(rules.size() * 80 + 2);
    overlay.text.append('[');
    for (qsizetype i = 0; i < rules.size(); ++i) {
        if (i > 0) {
            overlay.text.append(',');
        }
        const nlohmann::ordered_json entry = rules[i].toAccountJson();
        json_read::appendText(entry, overlay.text);
        digest.add(entry);
    }
    overlay.text.append(']');
    overlay.digest = digest.result();
    return overlay;
}

QCoro::Task<OverlayText> makeOverlayText(QList<PersonalRule> rules) {
    if (rules.size() < qsizetype(kOverlayOffThreadRules)) {
        co_return overlayTextOf(rules);
    }
    auto make = [rules = std::move(rules)] { return overlayTextOf(rules); };
    auto making = offThread(std::move(make));
    co_return co_await std::move(making);
}

// The account's rules and mode as its policy answer holds them.
struct AccountPolicy {
    QList<PersonalRule> rules;
    QString mode;
};

AccountPolicy accountPolicyOf(const nlohmann::ordered_json& pref) {
    const nlohmann::json object(pref);
    AccountPolicy read;
    if (const nlohmann::json* overlay = json_read::optArray(object, "overlay")) {
        read.rules = PersonalRule::listFromOverlay(*overlay);
    }
    read.mode = json_read::string(object, "routing_mode");
    return read;
}

QCoro::Task<AccountPolicy> readAccountPolicy(std::optional<nlohmann::ordered_json> pref) {
    if (!pref) {
        co_return AccountPolicy{};
    }
    const nlohmann::ordered_json* overlay = json_read::optArray(*pref, "overlay");
    if (!overlay || overlay->size() < kOverlayOffThreadRules) {
        co_return accountPolicyOf(*pref);
    }
    auto read = [pref = std::move(pref)] { return accountPolicyOf(*pref); };
    auto reading = offThread(std::move(read));
    co_return co_await std::move(reading);
}

// The configuration's "policy_overlay" when it is a list.
const nlohmann::ordered_json* policyOverlayOf(const nlohmann::ordered_json& config) {
    const nlohmann::ordered_json* overlay = json_read::member(config, "policy_overlay");
    return overlay && overlay->is_array() ? overlay : nullptr;
}

// Whether two configurations hold the same routing mode for the account.
bool sameRoutingMode(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b) {
    static const nlohmann::ordered_json none;
    const auto routingOf = [](const nlohmann::ordered_json& config) {
        const nlohmann::ordered_json* routing = json_read::member(config, "policy_routing_mode");
        return routing ? routing : &none;
    };
    return *routingOf(a) == *routingOf(b);
}

// Looked up in a set: an account holds a hundred thousand rules and more.
QSet<QString> domainsOf(const QList<PersonalRule>& rules) {
    QSet<QString> domains;
    domains.reserve(rules.size());
    for (const PersonalRule& rule : rules) {
        domains.insert(rule.domain());
    }
    return domains;
}

} // namespace

PolicyProvider::PolicyProvider(SettingsStore& settings, QObject* parent)
    : QObject(parent)
    , _settings(settings)
    , _loadEnded(std::make_shared<SettleSignal>()) {
    connect(&_pollTimer, &QTimer::timeout, this,
            [this] { fireAndForget(_pollOnce(), QStringLiteral("policy status poll")); });
}

void PolicyProvider::attachSplitTunnel(SplitTunnelProvider* split) {
    if (split == _split) {
        return;
    }
    _split = split;
    _absorbLegacySplitDomains();
    fireAndForget(_mirrorToSplit(), kMirroring);
}

QCoro::Task<> PolicyProvider::loadPersonal() {
    QPointer self(this);
    if (_serverBacked()) {
        const quint64 epoch = _accountEpoch;
        const QPointer<AccountProvider> account = _account;
        // The answer may predate an edit made while it is out, or one whose save is still out.
        const quint64 edits = _edits;
        const bool saving = _writesInFlight > 0;
        ++_loadsInFlight;
        const auto ended = qScopeGuard([self, signal = _loadEnded] {
            if (self) {
                --self->_loadsInFlight;
            }
            signal->fire();
        });
        const auto overtaken = [&self, edits, saving] { return saving || self->_edits != edits; };
        try {
            std::optional<nlohmann::ordered_json> pref = co_await account->fetchPolicyPref();
            if (!self || self->_accountEpoch != epoch) {
                co_return;
            }
            if (overtaken()) {
                // What is in memory is the newer: the edit was made on the rules read before.
                _rulesLoaded = true;
                co_return;
            }
            AccountPolicy read = co_await readAccountPolicy(std::move(pref));
            if (!self || self->_accountEpoch != epoch) {
                co_return;
            }
            if (overtaken()) {
                _rulesLoaded = true;
                co_return;
            }
            _rules = std::move(read.rules);
            _forgetUnsaved();
            _ownMode = std::move(read.mode);
            _rulesLoaded = true;
            // The account's own rules are at least as new as its configuration's copy of them,
            // and as a configuration followed on a worker meanwhile.
            ++_rulesGeneration;
            _follow(_configWithPolicy());
            emit changed();
            fireAndForget(_mirrorToSplit(), kMirroring);
            co_return;
        } catch (const std::exception&) {
            // The device's rules stand in for an account that cannot be read right now.
        }
        if (!self || self->_accountEpoch != epoch) {
            co_return;
        }
        if (overtaken()) {
            _rulesLoaded = true;
            co_return;
        }
    }
    _rules = _readDeviceRules();
    _forgetUnsaved();
    _rulesLoaded = true;
    emit changed();
    fireAndForget(_mirrorToSplit(), kMirroring);
}

void PolicyProvider::startPolling(std::chrono::milliseconds period) {
    _pollTimer.stop();
    _pollTimer.start(period);
}

void PolicyProvider::attachAccount(AccountProvider* account) {
    _account = account;
    const bool signedIn = account && account->session().has_value();
    const bool wasSignedIn = _wasSignedIn;
    _wasSignedIn = signedIn;
    if (wasSignedIn && !signedIn) {
        _lastOwner.reset();
        _follow(nullptr);
        ++_accountEpoch;
        // Writes of the account before are no longer this account's.
        _writesInFlight = 0;
        fireAndForget(_signOutWipe(), QStringLiteral("routing data wipe after sign-out"));
        return;
    }
    if (signedIn) {
        const std::optional<QString> id = _ownerId();
        if (id && !id->isEmpty() && id != _lastOwner) {
            _lastOwner = id;
            _follow(nullptr);
            ++_accountEpoch;
            // Writes of the account before are no longer this account's.
            _writesInFlight = 0;
            fireAndForget(_signInReconcile(*id), QStringLiteral("routing data claim at sign-in"));
            return;
        }
    }
    if (_lastOwner) {
        _syncFromConfigBlob();
    }
}

QCoro::Task<> PolicyProvider::refresh() {
    QPointer self(this);
    std::optional<QString> text;
    try {
        text = co_await TavrikBridge::getPolicyStatus();
    } catch (const json_read::FormatError&) {
        // The engine answered, but not in UTF-8: as unreadable as any other broken status.
    }
    if (!self) {
        co_return;
    }
    // The poll reads the status every few seconds; a view of thousands of rules is told only
    // when there is something new to show.
    PolicyStatus status = text ? PolicyStatus::parse(*text) : PolicyStatus::parseError();
    if (status == _status) {
        co_return;
    }
    _status = std::move(status);
    emit changed();
}

QString PolicyProvider::routingMode() const {
    if (!_ownMode.isEmpty()) {
        return _ownMode;
    }
    if (_split) {
        return _split->rules().mode();
    }
    return QStringLiteral("tunnel_all");
}

bool PolicyProvider::isDirectAllMode() const {
    return isDirectAll(routingMode());
}

QCoro::Task<> PolicyProvider::setRoutingMode(QString mode) {
    QPointer self(this);
    co_await _afterLoads();
    if (!self || mode == routingMode()) {
        co_return;
    }
    ++_edits;
    const WriteScope writing(this);
    _ownMode = mode;
    co_await _mirrorToSplit(mode);
    if (!self) {
        co_return;
    }
    emit changed();
    co_await _savePersonal();
}

QCoro::Task<std::optional<QString>> PolicyProvider::addPersonalRule(QString value, QString action) {
    const QString domain = value.trimmed().toLower();
    if (domain.isEmpty()) {
        co_return kDomainRequired;
    }
    QPointer self(this);
    co_await _afterLoads();
    if (!self) {
        co_return std::nullopt;
    }
    if (hasOtherRule(domain)) {
        co_return kDuplicate;
    }
    ++_edits;
    const WriteScope writing(this);
    _rules.append(PersonalRule(domain, std::move(action), PersonalRule::inferType(domain)));
    emit changed();
    co_await _mirrorToSplit();
    if (!self) {
        co_return std::nullopt;
    }
    co_await _savePersonal(domain);
    co_return std::nullopt;
}

QCoro::Task<> PolicyProvider::removePersonalRule(QString domain) {
    QPointer self(this);
    co_await _afterLoads();
    if (!self) {
        co_return;
    }
    ++_edits;
    const WriteScope writing(this);
    _rules.removeIf([&](const PersonalRule& rule) { return rule.domain() == domain; });
    emit changed();
    co_await _mirrorToSplit();
    if (!self) {
        co_return;
    }
    co_await _savePersonal();
}

QCoro::Task<std::optional<QString>>
PolicyProvider::replacePersonalRule(QString domain, QString value, QString action) {
    const QString replacement = value.trimmed().toLower();
    if (replacement.isEmpty()) {
        co_return kDomainRequired;
    }
    QPointer self(this);
    co_await _afterLoads();
    if (!self) {
        co_return std::nullopt;
    }
    if (hasOtherRule(replacement, domain)) {
        co_return kDuplicate;
    }
    ++_edits;
    const WriteScope writing(this);
    // Changed in one step: whatever happens to the caller, the edit is never half done.
    PersonalRule rule(replacement, std::move(action), PersonalRule::inferType(replacement));
    const auto at = std::find_if(_rules.begin(), _rules.end(),
                                 [&](const PersonalRule& r) { return r.domain() == domain; });
    if (at == _rules.end()) {
        _rules.append(std::move(rule));
    } else {
        const qsizetype index = at - _rules.begin();
        _rules[index] = std::move(rule);
        const auto tail =
            std::remove_if(_rules.begin() + index + 1, _rules.end(),
                           [&](const PersonalRule& r) { return r.domain() == domain; });
        _rules.erase(tail, _rules.end());
    }
    emit changed();
    co_await _mirrorToSplit();
    if (!self) {
        co_return std::nullopt;
    }
    co_await _savePersonal(replacement);
    co_return std::nullopt;
}

bool PolicyProvider::isUnsaved(const QString& domain) const {
    return _unsaved.contains(domain);
}

QSet<QString> PolicyProvider::unsavedDomains() const {
    QSet<QString> domains;
    for (auto it = _unsaved.cbegin(); it != _unsaved.cend(); ++it) {
        domains.insert(it.key());
    }
    return domains;
}

void PolicyProvider::_savedUpTo(quint64 save) {
    // A save sends every rule as it stood when it started: those marked by an earlier failed save
    // are on the account now.
    const qsizetype before = _unsaved.size();
    _unsaved.removeIf([save](const auto& entry) { return entry.value() < save; });
    if (_unsaved.size() != before) {
        emit changed();
    }
}

void PolicyProvider::_forgetUnsaved() {
    _unsaved.clear();
}

bool PolicyProvider::hasOtherRule(const QString& value, const QString& exceptDomain) const {
    const QString domain = value.trimmed().toLower();
    return std::any_of(_rules.begin(), _rules.end(), [&](const PersonalRule& rule) {
        return rule.domain() == domain && rule.domain() != exceptDomain;
    });
}

QCoro::Task<std::optional<QString>> PolicyProvider::setCategoryEnabled(QString code, bool enabled) {
    QPointer self(this);
    const std::optional<QString> error =
        co_await TavrikBridge::setPolicyCategoryEnabled(std::move(code), enabled);
    if (!error && self) {
        co_await self->refresh();
    }
    co_return error;
}

QList<PersonalRule> PolicyProvider::exceptionsFor(const QString& mode) const {
    const QString& wanted = isDirectAll(mode) ? PersonalRule::kTunnel : PersonalRule::kBypass;
    QList<PersonalRule> exceptions;
    for (const PersonalRule& rule : _rules) {
        if (rule.action() == wanted) {
            exceptions.append(rule);
        }
    }
    return exceptions;
}

std::optional<QString> PolicyProvider::_ownerId() const {
    if (!_account) {
        return std::nullopt;
    }
    if (!_account->session()) {
        return QString();
    }
    if (const std::optional<MeResponse>& me = _account->me(); me && !me->accountId.isEmpty()) {
        return me->accountId;
    }
    if (const std::optional<nlohmann::ordered_json>& config = _account->config()) {
        const auto id = config->find("account_id");
        if (id != config->end() && id->is_string() && !id->get_ref<const std::string&>().empty()) {
            return json_read::textOf(id->get_ref<const std::string&>());
        }
    }
    return std::nullopt;
}

bool PolicyProvider::_serverBacked() const {
    return _account && _account->session() && _account->service();
}

QCoro::Task<> PolicyProvider::_stampOwner() {
    if (const std::optional<QString> owner = _ownerId()) {
        co_await DevicePolicyScope::writeOwner(_settings, *owner);
    }
}

QCoro::Task<> PolicyProvider::_signOutWipe() {
    QPointer self(this);
    _rules.clear();
    _forgetUnsaved();
    _ownMode.clear();
    _rulesLoaded = true;
    emit changed();
    if (const QPointer<SplitTunnelProvider> split = _split) {
        co_await split->resetForAccountChange();
        if (!self) {
            co_return;
        }
    }
    co_await DevicePolicyScope::clearAll(_settings);
}

QCoro::Task<> PolicyProvider::_signInReconcile(QString accountId) {
    QPointer self(this);
    const quint64 epoch = _accountEpoch;
    const auto stale = [&self, epoch] { return !self || self->_accountEpoch != epoch; };

    if (!DevicePolicyScope::claimableBy(DevicePolicyScope::readOwner(_settings), accountId)) {
        // Another account's data, or data nobody ever stamped: none of it passes on.
        _rules.clear();
        _forgetUnsaved();
        _rulesLoaded = true;
        emit changed();
        if (const QPointer<SplitTunnelProvider> split = _split) {
            co_await split->resetForAccountChange();
            if (stale()) {
                co_return;
            }
        }
        co_await DevicePolicyScope::clearAll(_settings);
        if (stale()) {
            co_return;
        }
        co_await loadPersonal();
        if (stale()) {
            co_return;
        }
        co_await DevicePolicyScope::writeOwner(_settings, accountId);
        co_return;
    }

    const QList<PersonalRule> local = _readDeviceRules();
    co_await loadPersonal();
    if (stale()) {
        co_return;
    }
    co_await DevicePolicyScope::writeOwner(_settings, accountId);
    if (stale() || !_serverBacked() || local.isEmpty()) {
        co_return;
    }
    QSet<QString> known = domainsOf(_rules);
    bool appended = false;
    for (const PersonalRule& rule : local) {
        if (!known.contains(rule.domain())) {
            known.insert(rule.domain());
            _rules.append(rule);
            appended = true;
        }
    }
    if (!appended) {
        co_return;
    }
    emit changed();
    fireAndForget(_mirrorToSplit(), kMirroring);
    try {
        co_await _savePersonal();
    } catch (const std::exception&) {
        // The device keeps its copy; the next sign-in merges it again.
        co_return;
    }
    // Only the account the rules were merged into may let go of the device's copy: after a
    // sign-out the key may hold rules saved since.
    if (!stale()) {
        logFailedWrite(_settings.remove(kRulesKey), kRulesKey, policyLog, SettingsOp::remove);
    }
}

void PolicyProvider::_syncFromConfigBlob() {
    if (!_serverBacked()) {
        return;
    }
    SharedConfig config = _configWithPolicy();
    if (!config || config == _followedConfig) {
        return;
    }
    // Compared by their digests: an overlay holds a hundred thousand rules and more.
    const bool sameRules = _followedConfig && _followedDigest == _account->configPolicyDigest();
    if (sameRules && sameRoutingMode(**_followedConfig, **config)) {
        // Another configuration with the same rules and mode (its servers moved): nothing to
        // follow, and the older one need not be kept.
        _follow(std::move(config));
        return;
    }
    _follow(config);
    fireAndForget(_followConfig(std::move(config)), u"following the configuration's rules"_s);
}

QCoro::Task<> PolicyProvider::_followConfig(SharedConfig config) {
    QPointer self(this);
    const quint64 epoch = _accountEpoch;
    const quint64 generation = ++_rulesGeneration;
    // Edits wait for the rules being read, as for a read of the account's own: an edit is made on
    // the rules the configuration brings.
    ++_loadsInFlight;
    const auto ended = qScopeGuard([self, signal = _loadEnded] {
        if (self) {
            --self->_loadsInFlight;
        }
        signal->fire();
    });
    const std::shared_ptr<const nlohmann::ordered_json> overlay(config, policyOverlayOf(**config));
    QList<PersonalRule> rules;
    try {
        rules = co_await readOverlay(overlay);
    } catch (const std::exception& e) {
        // Keep the rules in force and wait for a configuration that can be read.
        policyLog.line(u"configuration overlay not readable: %1"_s, QString::fromUtf8(e.what()));
        co_return;
    }
    if (!self || self->_accountEpoch != epoch || self->_rulesGeneration != generation) {
        co_return;
    }
    const nlohmann::ordered_json* routing = json_read::member(**config, "policy_routing_mode");
    const QString mode = routing && routing->is_string()
                             ? json_read::textOf(routing->get_ref<const std::string&>())
                             : QString();
    const bool modeChanged = !mode.isEmpty() && mode != _ownMode;
    if (sameRules(rules, _rules) && !modeChanged) {
        co_return;
    }
    _rules = std::move(rules);
    _forgetUnsaved();
    _rulesLoaded = true;
    if (modeChanged) {
        _ownMode = mode;
    }
    emit changed();
    fireAndForget(_mirrorToSplit(), kMirroring);
}

void PolicyProvider::_follow(SharedConfig config) {
    _followedDigest = config ? _account->configPolicyDigest() : QByteArray();
    _followedConfig = std::move(config);
}

PolicyProvider::SharedConfig PolicyProvider::_configWithPolicy() const {
    if (!_account) {
        return nullptr;
    }
    const SharedConfig& config = _account->sharedConfig();
    return config && *config && policyOverlayOf(**config) ? config : nullptr;
}

QList<PersonalRule> PolicyProvider::_readDeviceRules() const {
    QList<PersonalRule> rules;
    for (const QString& text : _settings.getStringList(kRulesKey).value_or(QStringList())) {
        try {
            rules.append(PersonalRule::fromJson(json_read::parse(json_read::encodeUtf8(text))));
        } catch (const std::exception&) {
            // One unreadable rule costs only itself.
        }
    }
    return rules;
}

QCoro::Task<> PolicyProvider::_writeDeviceRules() {
    QStringList texts;
    texts.reserve(_rules.size());
    for (const PersonalRule& rule : _rules) {
        texts.append(QString::fromUtf8(json_read::toText(rule.toJson())));
    }
    co_await passOnFailedWrite(_settings.setStringList(kRulesKey, texts), kRulesKey);
}

void PolicyProvider::_absorbLegacySplitDomains() {
    if (!_split) {
        return;
    }
    const SplitTunnelRules& split = _split->rules();
    struct Candidate {
        const QStringList& entries;
        QSet<QString> mirrored;
        const QString& type;
    };
    const QStringList& mirroredDomains = _split->mirroredDomains();
    const QStringList& mirroredAddresses = _split->mirroredAddresses();
    const Candidate candidates[] = {
        {split.excludedDomains(), QSet<QString>(mirroredDomains.begin(), mirroredDomains.end()),
         PersonalRule::kDomainSuffix},
        {split.excludedIPs(), QSet<QString>(mirroredAddresses.begin(), mirroredAddresses.end()),
         PersonalRule::kIpCidr},
    };
    QList<PersonalRule> absorbed;
    for (const Candidate& candidate : candidates) {
        for (const QString& entry : candidate.entries) {
            if (!entry.trimmed().isEmpty() && !candidate.mirrored.contains(entry)) {
                absorbed.append(PersonalRule(entry, PersonalRule::kBypass, candidate.type));
            }
        }
    }
    if (absorbed.isEmpty()) {
        return;
    }
    // Saving the absorbed rules before the stored ones were read would overwrite those.
    if (!_rulesLoaded) {
        _rules = _readDeviceRules();
        _rulesLoaded = true;
    }
    QSet<QString> known = domainsOf(_rules);
    bool appended = false;
    for (const PersonalRule& rule : absorbed) {
        if (!known.contains(rule.domain())) {
            known.insert(rule.domain());
            _rules.append(rule);
            appended = true;
        }
    }
    if (appended) {
        emit changed();
        fireAndForget(_savePersonal(), QStringLiteral("saving absorbed split entries"));
    }
}

QCoro::Task<> PolicyProvider::_mirrorToSplit(std::optional<QString> mode) {
    QPointer self(this);
    const QString effective = mode.value_or(routingMode());
    const quint64 mirror = ++_mirrors;
    if (QPointer<SplitTunnelProvider> split = _split) {
        auto make = [rules = _rules, effective] { return splitListsOf(rules, effective); };
        SplitLists lists;
        if (_rules.size() < qsizetype(kOverlayOffThreadRules)) {
            lists = make();
        } else {
            // Made outside the await: GCC 12 destroys a capturing temporary there twice.
            auto making = offThread(std::move(make));
            lists = co_await std::move(making);
            if (!self || self->_mirrors != mirror) {
                // A newer mirroring brings newer lists.
                co_return;
            }
            split = _split;
        }
        if (split) {
            co_await split->syncFromPolicy(std::move(lists.domains), std::move(lists.addresses),
                                           effective);
            if (!self) {
                co_return;
            }
        }
    }
    co_await _stampOwner();
}

QCoro::Task<> PolicyProvider::_savePersonal(std::optional<QString> edited) {
    QPointer self(this);
    if (_serverBacked()) {
        const std::optional<QString> mode =
            _ownMode.isEmpty() ? std::nullopt : std::optional<QString>(_ownMode);
        const WriteScope writing(this);
        const quint64 save = ++_saves;
        const quint64 epoch = _accountEpoch;
        const QPointer<AccountProvider> account = _account;
        // The rules as they stand now, made into text on a worker when they are many; the save
        // goes to the account after the saves begun before it, whatever their sizes.
        const std::shared_ptr<SaveTurn> before =
            std::exchange(_lastSaveTurn, std::make_shared<SaveTurn>());
        const auto pass = [turn = _lastSaveTurn] {
            if (!std::exchange(turn->done, true)) {
                turn->passed.fire();
            }
        };
        const auto passWhenEnded = qScopeGuard(pass);
        try {
            OverlayText overlay = co_await makeOverlayText(_rules);
            if (before && !before->done) {
                co_await qCoro(&before->passed, &SettleSignal::settled);
            }
            if (!self || self->_accountEpoch != epoch || !account) {
                // Another account's now: these rules are not its to keep.
                co_return;
            }
            QCoro::Task<> saving = account->savePolicyOverlayText(std::move(overlay.text),
                                                                  std::move(overlay.digest), mode);
            // Its request is out (a task runs up to its first wait): the next save may go.
            pass();
            co_await std::move(saving);
        } catch (...) {
            // In force here, not on the account: the rule says so until a later save takes it.
            if (self && self->_accountEpoch == epoch && edited) {
                self->_unsaved.insert(*edited, save);
                emit self->changed();
            }
            throw;
        }
        if (self && self->_accountEpoch == epoch) {
            self->_savedUpTo(save);
        }
        co_return;
    }
    co_await _writeDeviceRules();
    if (!self) {
        co_return;
    }
    co_await _stampOwner();
}

PolicyProvider::WriteScope::WriteScope(PolicyProvider* provider)
    : _provider(provider)
    , _epoch(provider->_accountEpoch) {
    ++provider->_writesInFlight;
}

PolicyProvider::WriteScope::~WriteScope() {
    if (_provider && _provider->_accountEpoch == _epoch) {
        --_provider->_writesInFlight;
    }
}

QCoro::Task<> PolicyProvider::_afterLoads() {
    QPointer self(this);
    while (self && self->_loadsInFlight > 0) {
        const std::shared_ptr<SettleSignal> ended = self->_loadEnded;
        co_await qCoro(ended.get(), &SettleSignal::settled);
    }
}

QCoro::Task<> PolicyProvider::_pollOnce() {
    try {
        co_await refresh();
    } catch (const std::exception&) {
        // The engine cannot be used right now; the status stays and the next tick tries again.
    }
}
