#include "services/tunnel/split_tunnel_provider.h"

#include "platform/settings_store.h"
#include "services/engine/tavrik_bridge.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <utility>

namespace {

const QString kModeKey = QStringLiteral("split_mode");
const QString kAppsKey = QStringLiteral("split_apps");
const QString kExcludedIpsKey = QStringLiteral("split_excluded_ips");
const QString kExcludedDomainsKey = QStringLiteral("split_excluded_domains");
const QString kMirroredDomainsKey = QStringLiteral("split_mirrored_domains_v1");
const QString kMirroredIpsKey = QStringLiteral("split_mirrored_ips_v1");

// Each text once, at its first place. A heavy account mirrors a hundred thousand rules and more:
// every step here looks its entries up in a set, never along a list.
QStringList uniqueTexts(const QStringList& texts) {
    QStringList unique;
    unique.reserve(texts.size());
    QSet<QString> seen;
    seen.reserve(texts.size());
    for (const QString& text : texts) {
        if (!seen.contains(text)) {
            seen.insert(text);
            unique.append(text);
        }
    }
    return unique;
}

} // namespace

SplitTunnelProvider::SplitTunnelProvider(SettingsStore& settings, QObject* parent)
    : QObject(parent)
    , _settings(settings) {}

QCoro::Task<> SplitTunnelProvider::loadRules() {
    SplitTunnelRules::Fields fields;
    fields.mode = _settings.getString(kModeKey).value_or(fields.mode);
    fields.apps = uniqueTexts(_settings.getStringList(kAppsKey).value_or(QStringList()));
    fields.excludedIPs = _settings.getStringList(kExcludedIpsKey).value_or(QStringList());
    fields.excludedDomains = _settings.getStringList(kExcludedDomainsKey).value_or(QStringList());
    _rules = SplitTunnelRules(std::move(fields));
    _mirroredDomains =
        uniqueTexts(_settings.getStringList(kMirroredDomainsKey).value_or(QStringList()));
    _mirroredAddresses =
        uniqueTexts(_settings.getStringList(kMirroredIpsKey).value_or(QStringList()));
    emit changed();
    co_return;
}

QCoro::Task<> SplitTunnelProvider::saveRules() {
    QPointer self(this);
    // The six go to the file together; the first key whose write failed is the one reported.
    const std::pair<QString, SettingsWrite> writes[] = {
        {kModeKey, _settings.setString(kModeKey, _rules.mode())},
        {kAppsKey, _settings.setStringList(kAppsKey, _rules.apps())},
        {kExcludedIpsKey, _settings.setStringList(kExcludedIpsKey, _rules.excludedIPs())},
        {kExcludedDomainsKey,
         _settings.setStringList(kExcludedDomainsKey, _rules.excludedDomains())},
        {kMirroredDomainsKey, _settings.setStringList(kMirroredDomainsKey, _mirroredDomains)},
        {kMirroredIpsKey, _settings.setStringList(kMirroredIpsKey, _mirroredAddresses)},
    };
    for (const auto& [key, write] : writes) {
        co_await passOnFailedWrite(write, key);
    }
    if (!self) {
        co_return;
    }
    // A running engine takes the lists at once; a failed push leaves them to the next connection,
    // whose configuration carries them anyway.
    TavrikBridge::updateDesktopSplitTunnel(_rules.excludedDomains(), _rules.excludedIPs());
}

bool SplitTunnelProvider::_reconcile(QStringList& target, QStringList& mirrored,
                                     const QStringList& desired) {
    QStringList wanted;
    wanted.reserve(desired.size());
    QSet<QString> wantedSet;
    wantedSet.reserve(desired.size());
    for (const QString& entry : desired) {
        QString trimmed = entry.trimmed();
        if (!trimmed.isEmpty() && !wantedSet.contains(trimmed)) {
            wantedSet.insert(trimmed);
            wanted.append(std::move(trimmed));
        }
    }
    // Each mirrored entry no longer wanted takes away the first equal entry of the list: one walk
    // of the list removes them all, as removing them one after the other would.
    QHash<QString, int> toRemove;
    for (const QString& entry : std::as_const(mirrored)) {
        if (!wantedSet.contains(entry)) {
            ++toRemove[entry];
        }
    }
    bool changed = false;
    if (!toRemove.isEmpty()) {
        QStringList kept;
        kept.reserve(target.size());
        for (QString& entry : target) {
            const auto remove = toRemove.find(entry);
            if (remove != toRemove.end() && *remove > 0) {
                --*remove;
                changed = true;
            } else {
                kept.append(std::move(entry));
            }
        }
        target = std::move(kept);
    }
    QSet<QString> present(target.cbegin(), target.cend());
    for (const QString& entry : std::as_const(wanted)) {
        if (!present.contains(entry)) {
            target.append(entry);
            changed = true;
        }
    }
    mirrored = std::move(wanted);
    return changed;
}

QCoro::Task<> SplitTunnelProvider::syncFromPolicy(QStringList domains, QStringList addresses,
                                                  QString mode) {
    SplitTunnelRules::Fields fields = _rules.fields();
    bool different = mode != fields.mode;
    different = _reconcile(fields.excludedDomains, _mirroredDomains, domains) || different;
    different = _reconcile(fields.excludedIPs, _mirroredAddresses, addresses) || different;
    if (!different) {
        co_return;
    }
    fields.mode = std::move(mode);
    _rules = SplitTunnelRules(std::move(fields));
    emit changed();
    co_await saveRules();
}

QCoro::Task<> SplitTunnelProvider::resetForAccountChange() {
    _rules = SplitTunnelRules();
    _mirroredDomains.clear();
    _mirroredAddresses.clear();
    emit changed();
    co_await saveRules();
}
