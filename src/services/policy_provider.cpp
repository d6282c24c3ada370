/*
 * Keeps the user's personal routing rules and the last policy status read from the engine. Each
 * change of a rule or of the mode is mirrored to the attached split tunnel and then written to the
 * settings, with changed() emitted along the way. The status is separate: refresh() replaces it,
 * driven by the poll timer or by a category switch. Public coroutines that touch members after a
 * co_await hold a QPointer to the provider, because it may be destroyed while they are suspended.
 */
#include "services/policy_provider.h"

#include "platform/settings_store.h"
#include "platform/storage_error.h"
#include "services/async/fire_and_forget.h"
#include "services/json_read.h"
#include "services/split_tunnel_provider.h"
#include "services/tavrik_bridge.h"

#include <QStringList>

PolicyProvider::PolicyProvider(SettingsStore& settings, QObject* parent)
    : QObject(parent)
    , _settings(settings) {
    connect(&_pollTimer, &QTimer::timeout, this,
            [this] { fireAndForget(_pollOnce(), QStringLiteral("policy status poll")); });
}

void PolicyProvider::attachSplitTunnel(SplitTunnelProvider* split) {
    if (split == _split) {
        return;
    }
    _split = split;
    // Absorbing comes before mirroring, so that entries taken over from the split tunnel are
    // already among the rules when the mirrored lists are built.
    _absorbLegacySplitDomains();
    fireAndForget(_mirrorToSplit(), QStringLiteral("policy mirroring"));
}

QCoro::Task<> PolicyProvider::loadPersonal() {
    _rules = _readDeviceRules();
    _rulesLoaded = true;
    emit changed();
    fireAndForget(_mirrorToSplit(), QStringLiteral("policy mirroring"));
    co_return;
}

void PolicyProvider::startPolling(std::chrono::milliseconds period) {
    _pollTimer.stop();
    // The first tick comes after one full period; a caller that wants a status at once has to call
    // refresh() itself.
    _pollTimer.start(period);
}

QCoro::Task<> PolicyProvider::refresh() {
    QPointer self(this);
    emit changed();
    std::optional<QString> text;
    try {
        // Only an undecodable answer is caught here. Other exceptions pass to the caller and leave
        // the previous status in place.
        text = co_await TavrikBridge::getPolicyStatus();
    } catch (const json_read::FormatError&) {
        // The engine answered, but not in UTF-8: as unreadable as any other broken status.
    }
    if (!self) {
        co_return;
    }
    _status = text ? PolicyStatus::parse(*text) : PolicyStatus::parseError();
    emit changed();
}

QString PolicyProvider::routingMode() const {
    // An own mode wins over the split tunnel's; the fixed text applies only while neither is
    // there.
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
    if (mode == routingMode()) {
        co_return;
    }
    QPointer self(this);
    // Set before the first co_await, so routingMode() already answers with the new mode while the
    // mirroring is under way.
    _ownMode = mode;
    co_await _mirrorToSplit(mode);
    if (!self) {
        co_return;
    }
    emit changed();
    co_await _savePersonal();
}

QCoro::Task<std::optional<QString>> PolicyProvider::addPersonalRule(QString value, QString action) {
    // The duplicate check below compares this normal form: " Example.COM " becomes "example.com"
    // and is refused if a rule for "example.com" exists.
    const QString domain = value.trimmed().toLower();
    if (domain.isEmpty()) {
        co_return kDomainRequired;
    }
    for (const PersonalRule& rule : _rules) {
        if (rule.domain() == domain) {
            co_return kDuplicate;
        }
    }
    QPointer self(this);
    // Reached only after both refusals, so an error result means that nothing was changed,
    // mirrored or saved.
    _rules.append(PersonalRule(domain, std::move(action), PersonalRule::inferType(domain)));
    emit changed();
    co_await _mirrorToSplit();
    if (!self) {
        co_return std::nullopt;
    }
    co_await _savePersonal();
    co_return std::nullopt;
}

QCoro::Task<> PolicyProvider::removePersonalRule(QString domain) {
    QPointer self(this);
    // Compares exactly, without trimming or lower-casing, so callers pass the domain as the rule
    // holds it. When nothing matches, the signal, the mirroring and the saving still follow.
    _rules.removeIf([&](const PersonalRule& rule) { return rule.domain() == domain; });
    emit changed();
    co_await _mirrorToSplit();
    if (!self) {
        co_return;
    }
    co_await _savePersonal();
}

QCoro::Task<std::optional<QString>> PolicyProvider::setCategoryEnabled(QString code, bool enabled) {
    QPointer self(this);
    const std::optional<QString> error =
        co_await TavrikBridge::setPolicyCategoryEnabled(std::move(code), enabled);
    // Reads the status again right after a successful switch instead of waiting for the next tick.
    // An error text skips this and goes back to the caller.
    if (!error && self) {
        co_await self->refresh();
    }
    co_return error;
}

QList<PersonalRule> PolicyProvider::exceptionsFor(const QString& mode) const {
    // An exception is a rule that departs from the mode. With rules a=bypass and b=tunnel, a
    // direct-all mode yields only b and every other mode only a.
    const QString& wanted = isDirectAll(mode) ? PersonalRule::kTunnel : PersonalRule::kBypass;
    QList<PersonalRule> exceptions;
    for (const PersonalRule& rule : _rules) {
        if (rule.action() == wanted) {
            exceptions.append(rule);
        }
    }
    return exceptions;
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

void PolicyProvider::_writeDeviceRules() {
    QStringList texts;
    texts.reserve(_rules.size());
    for (const PersonalRule& rule : _rules) {
        // Each rule is stored as a JSON text of its own, which is what lets _readDeviceRules drop
        // a broken one and keep the rest.
        texts.append(QString::fromUtf8(json_read::toText(rule.toJson())));
    }
    if (!_settings.setStringList(kRulesKey, texts)) {
        throw StorageError(QStringLiteral("settings write failed: ") + kRulesKey);
    }
}

void PolicyProvider::_absorbLegacySplitDomains() {
    if (!_split) {
        return;
    }
    const SplitTunnelRules& split = _split->rules();
    struct Candidate {
        const QStringList& entries;
        const QStringList& mirrored;
        const QString& type;
    };
    const Candidate candidates[] = {
        {split.excludedDomains(), _split->mirroredDomains(), PersonalRule::kDomainSuffix},
        {split.excludedIPs(), _split->mirroredAddresses(), PersonalRule::kIpCidr},
    };
    QList<PersonalRule> absorbed;
    for (const Candidate& candidate : candidates) {
        for (const QString& entry : candidate.entries) {
            // Entries that the policy itself mirrored there are not the user's. With excluded
            // domains a.com and b.com and b.com mirrored, only a.com becomes a bypass rule;
            // without this test, mirrored rules would come back as personal ones.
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
    QStringList known;
    for (const PersonalRule& rule : _rules) {
        known.append(rule.domain());
    }
    bool appended = false;
    for (const PersonalRule& rule : absorbed) {
        // The list grows with each append, so an entry that occurs twice among the absorbed ones
        // is added once, and an existing rule for the same domain keeps its action.
        if (!known.contains(rule.domain())) {
            known.append(rule.domain());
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
    // Resolved before any suspension, so the exceptions and the mode handed over below belong
    // together.
    const QString effective = mode.value_or(routingMode());
    if (QPointer<SplitTunnelProvider> split = _split) {
        QStringList domains;
        QStringList addresses;
        for (const PersonalRule& rule : exceptionsFor(effective)) {
            // The split tunnel takes addresses and domains as separate lists. Both are passed even
            // when empty, for instance after the last rule was removed.
            if (rule.isCIDR()) {
                addresses.append(rule.wireValue());
            } else {
                domains.append(rule.domain());
            }
        }
        co_await split->syncFromPolicy(std::move(domains), std::move(addresses), effective);
    }
}

QCoro::Task<> PolicyProvider::_savePersonal() {
    // Throws StorageError on a failed write; inside this coroutine it reaches whoever awaits the
    // task.
    _writeDeviceRules();
    co_return;
}

QCoro::Task<> PolicyProvider::_pollOnce() {
    try {
        co_await refresh();
    } catch (const std::exception&) {
        // The engine cannot be used right now; the status stays and the next tick tries again.
    }
}
