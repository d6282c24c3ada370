#include "services/tunnel/split_tunnel_provider.h"

#include "core/async/off_thread.h"
#include "platform/settings_store.h"
#include "services/engine/tavrik_bridge.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <algorithm>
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
    ++_revision;
    emit changed();
    co_return;
}

// What a save stores and hands the engine, made from the rules and the mirrored sets as they stood
// at `revision`.
struct SplitTunnelStored {
    quint64 revision = 0;
    QString mode;
    StoredTextList apps;
    StoredTextList excludedIPs;
    StoredTextList excludedDomains;
    StoredTextList mirroredDomains;
    StoredTextList mirroredAddresses;
    // Both lists as the engine takes them.
    QByteArray engineDomains;
    QByteArray engineAddresses;
};

namespace {

// Any thread.
std::shared_ptr<SplitTunnelStored> splitStoredOf(const SplitTunnelRules& rules,
                                                 const QStringList& mirroredDomains,
                                                 const QStringList& mirroredAddresses) {
    auto stored = std::make_shared<SplitTunnelStored>();
    stored->mode = rules.mode();
    stored->apps = StoredTextList(rules.apps());
    stored->excludedIPs = StoredTextList(rules.excludedIPs());
    stored->excludedDomains = StoredTextList(rules.excludedDomains());
    stored->mirroredDomains = StoredTextList(mirroredDomains);
    stored->mirroredAddresses = StoredTextList(mirroredAddresses);
    stored->engineDomains = TavrikBridge::splitListText(rules.excludedDomains());
    stored->engineAddresses = TavrikBridge::splitListText(rules.excludedIPs());
    return stored;
}

// Edits `target` towards `desired`; true when it changed. `mirrored` becomes the desired set.
bool reconcileMirrored(QStringList& target, QStringList& mirrored, const QStringList& desired) {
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

// The rules and the mirrored sets after a sync, with what their save stores when they changed and
// it was made beforehand.
struct SplitSynced {
    SplitTunnelRules::Fields fields;
    QStringList mirroredDomains;
    QStringList mirroredAddresses;
    bool changed = false;
    std::shared_ptr<SplitTunnelStored> stored;
};

// Any thread.
SplitSynced splitSynced(SplitTunnelRules::Fields fields, QStringList mirroredDomains,
                        QStringList mirroredAddresses, const QStringList& domains,
                        const QStringList& addresses, const QString& mode) {
    SplitSynced result;
    bool different = mode != fields.mode;
    different = reconcileMirrored(fields.excludedDomains, mirroredDomains, domains) || different;
    different = reconcileMirrored(fields.excludedIPs, mirroredAddresses, addresses) || different;
    fields.mode = mode;
    result.fields = std::move(fields);
    result.mirroredDomains = std::move(mirroredDomains);
    result.mirroredAddresses = std::move(mirroredAddresses);
    result.changed = different;
    return result;
}

// From this many entries on (asked for, mirrored or in the lists), a sync reconciles, and writes
// what it stores, off the window's thread: a heavy account mirrors a hundred thousand rules.
constexpr qsizetype kSyncOffThreadEntries = 1000;

} // namespace

QCoro::Task<> SplitTunnelProvider::saveRules() {
    std::shared_ptr<SplitTunnelStored> stored =
        splitStoredOf(_rules, _mirroredDomains, _mirroredAddresses);
    stored->revision = _revision;
    co_await _save(std::move(stored));
}

QCoro::Task<> SplitTunnelProvider::_save(std::shared_ptr<const SplitTunnelStored> stored) {
    QPointer self(this);
    // The six go to the file together; the first key whose write failed is the one reported.
    const std::pair<QString, SettingsWrite> writes[] = {
        {kModeKey, _settings.setString(kModeKey, stored->mode)},
        {kAppsKey, _settings.setStoredTextList(kAppsKey, stored->apps)},
        {kExcludedIpsKey, _settings.setStoredTextList(kExcludedIpsKey, stored->excludedIPs)},
        {kExcludedDomainsKey,
         _settings.setStoredTextList(kExcludedDomainsKey, stored->excludedDomains)},
        {kMirroredDomainsKey,
         _settings.setStoredTextList(kMirroredDomainsKey, stored->mirroredDomains)},
        {kMirroredIpsKey, _settings.setStoredTextList(kMirroredIpsKey, stored->mirroredAddresses)},
    };
    for (const auto& [key, write] : writes) {
        co_await passOnFailedWrite(write, key);
    }
    if (!self) {
        co_return;
    }
    // A running engine takes the lists at once; a failed push leaves them to the next connection,
    // whose configuration carries them anyway. Lists changed while the writes were on their way
    // are the ones it takes.
    if (stored->revision == _revision) {
        TavrikBridge::updateDesktopSplitTunnelTexts(stored->engineDomains, stored->engineAddresses);
    } else {
        TavrikBridge::updateDesktopSplitTunnel(_rules.excludedDomains(), _rules.excludedIPs());
    }
}

QCoro::Task<> SplitTunnelProvider::syncFromPolicy(QStringList domains, QStringList addresses,
                                                  QString mode) {
    QPointer self(this);
    const quint64 serial = ++_syncSerial;
    const quint64 revision = _revision;
    const auto work = [domains, addresses, mode](SplitTunnelRules::Fields fields,
                                                 QStringList mirroredDomains,
                                                 QStringList mirroredAddresses) {
        return splitSynced(std::move(fields), std::move(mirroredDomains),
                           std::move(mirroredAddresses), domains, addresses, mode);
    };
    const qsizetype entries =
        std::max(domains.size() + addresses.size(),
                 _mirroredDomains.size() + _mirroredAddresses.size() +
                     _rules.excludedDomains().size() + _rules.excludedIPs().size());
    SplitSynced result;
    if (entries < kSyncOffThreadEntries) {
        result = work(_rules.fields(), _mirroredDomains, _mirroredAddresses);
    } else {
        auto offWork = [work, fields = _rules.fields(), mirroredDomains = _mirroredDomains,
                        mirroredAddresses = _mirroredAddresses]() mutable {
            SplitSynced done =
                work(std::move(fields), std::move(mirroredDomains), std::move(mirroredAddresses));
            if (done.changed) {
                done.stored = splitStoredOf(SplitTunnelRules(done.fields), done.mirroredDomains,
                                            done.mirroredAddresses);
            }
            return done;
        };
        // Made outside the await: GCC 12 destroys a capturing temporary there twice.
        auto reconciling = offThread(std::move(offWork));
        result = co_await std::move(reconciling);
        if (!self || self->_syncSerial != serial) {
            // A later sync, or a change of account, brings its own lists.
            releaseOffThread(std::move(result));
            co_return;
        }
        if (_revision != revision) {
            // The stored rules were read back meanwhile: those are the ones to reconcile.
            releaseOffThread(
                std::exchange(result, work(_rules.fields(), _mirroredDomains, _mirroredAddresses)));
        }
    }
    // The mirrored sets are replaced even when the lists stay as they were.
    releaseOffThread(std::exchange(_mirroredDomains, std::move(result.mirroredDomains)));
    releaseOffThread(std::exchange(_mirroredAddresses, std::move(result.mirroredAddresses)));
    ++_revision;
    if (!result.changed) {
        co_return;
    }
    releaseOffThread(std::exchange(_rules, SplitTunnelRules(std::move(result.fields))));
    std::shared_ptr<SplitTunnelStored> stored = std::move(result.stored);
    if (!stored) {
        stored = splitStoredOf(_rules, _mirroredDomains, _mirroredAddresses);
    }
    stored->revision = _revision;
    emit changed();
    co_await _save(std::move(stored));
}

QCoro::Task<> SplitTunnelProvider::resetForAccountChange() {
    ++_syncSerial;
    ++_revision;
    _rules = SplitTunnelRules();
    _mirroredDomains.clear();
    _mirroredAddresses.clear();
    emit changed();
    co_await saveRules();
}
