/*
 * Holds an ordered list of tunnel configurations in memory and writes it to the settings as it is
 * edited. The active server and the latencies are kept as indexes into that list, so code that
 * reorders or drops entries has to carry both along. load() runs first and fills the state. Adding
 * a server or syncing the account's servers ends in _persist(), which writes the list and the
 * active index together, while selecting and pinning write just their own key. Probe results come
 * in by index and stay in memory.
 */
#include "services/tunnel/server_list.h"

#include "core/async/off_thread.h"
#include "core/failure_text.h"
#include "core/json_read.h"
#include "platform/settings_store.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

using json_read::Json;

namespace key {
// These names are the stored format. If the list's name changed, load() would take an existing
// user's list for one never stored and try the migration instead.
const QString savedConfigs = u"saved_configs"_s;
const QString favoriteConfigs = u"favorite_configs"_s;
const QString managedConfigKeys = u"managed_config_keys"_s;
const QString activeConfigIndex = u"active_config_index"_s;
const QString pinnedServer = u"pinned_server"_s;
} // namespace key

// The one-server settings of older versions, read only by the migration.
namespace older {
// The key texts stay defined above `all`, which copies them: objects at namespace scope in one
// file are initialised in the order of their definitions.
const QString server = u"server"_s;
const QString sni = u"sni"_s;
const QString fingerprint = u"fingerprint"_s;
const QString userId = u"user_id"_s;
const QString psk = u"psk"_s;
const QString listen = u"listen"_s;
const QString trafficProfile = u"traffic_profile"_s;
const QString rotationThresholdKb = u"rotation_threshold_kb"_s;
// Older versions listened here; their users' browsers may still point at it.
const QString defaultListen = u"127.0.0.1:1080"_s;
// Every key of the older server: once the list is gone they would bring it back at the next
// start, credentials and all.
const QStringList all{server, sni,    fingerprint,    userId,
                      psk,    listen, trafficProfile, rotationThresholdKb};
} // namespace older

} // namespace

// Reads nothing: until load() runs the list is empty and no server is active.
ServerList::ServerList(SettingsStore& settings, TaggedLog log)
    : _settings(settings)
    , _log(std::move(log)) {}

// Hands out a copy, so the caller may keep it while the list is edited; syncManagedConfigs relies
// on this to remember the active server.
std::optional<TunnelConfig> ServerList::activeConfig() const {
    if (_activeIndex < 0 || _activeIndex >= static_cast<int>(_configs.size())) {
        return std::nullopt;
    }
    return _configs[static_cast<size_t>(_activeIndex)];
}

// A walk along the list with an exact text comparison. That is fine for single lookups;
// syncManagedConfigs builds a hash instead of calling this for each entry.
int ServerList::indexOf(const QString& server) const {
    const auto it = std::find_if(_configs.begin(), _configs.end(), [&](const TunnelConfig& config) {
        return config.server() == server;
    });
    return it == _configs.end() ? -1 : static_cast<int>(it - _configs.begin());
}

// Walks the list rather than the latency map, so a latency stored for an index outside the list
// cannot be picked. With latencies 0:80, 1:-1, 2:35 and 3:35 the answer is 2: the failure is
// skipped, and 35 at index 3 is not below 35.
int ServerList::autoPickIndex() const {
    int best = -1;
    int bestLatency = std::numeric_limits<int>::max();
    for (int index = 0; index < static_cast<int>(_configs.size()); ++index) {
        const auto latency = _latencies.constFind(index);
        if (latency == _latencies.constEnd() || *latency < 0) {
            continue;
        }
        // The test for -1 lets the first measured server win even if its latency equals the
        // starting maximum.
        if (best == -1 || *latency < bestLatency) {
            best = index;
            bestLatency = *latency;
        }
    }
    return best;
}

// --- Load --------------------------------------------------------------------------------------

void ServerList::load() {
    // Asked before the read: a list that is stored but unreadable must not be replaced by the
    // migrated server, which would then be the one that auto-connect dials.
    const bool listStored = _settings.contains(key::savedConfigs);
    _configs = listStored ? _readSavedConfigs() : std::vector<TunnelConfig>();
    _favorites = _settings.getStringList(key::favoriteConfigs).value_or(QStringList());
    _managed = _settings.getStringList(key::managedConfigKeys).value_or(QStringList());
    // Keeps the rule that each managed server text is there once, whatever the settings held.
    _managed.removeDuplicates();
    ++_revision;

    if (!listStored) {
        // Storing the migrated server at once makes the next start find a saved list, so the older
        // keys are no longer consulted once that write has succeeded.
        if (std::optional<TunnelConfig> migrated = _migrateOlderSettings()) {
            _configs.push_back(std::move(*migrated));
            _activeIndex = 0;
            _persist();
        }
    }

    const int count = static_cast<int>(_configs.size());
    const std::optional<qint64> storedIndex = _settings.getInt(key::activeConfigIndex);
    // The comparison is made in 64 bits, before the cast below, so a huge stored number cannot
    // wrap into a valid index. With three servers a stored 5 becomes 0, a stored -4 becomes -1 and
    // a stored 2 stays; with no servers the result is -1 on either branch.
    if (!storedIndex || *storedIndex >= count) {
        _activeIndex = count > 0 ? 0 : -1;
    } else {
        _activeIndex = *storedIndex < 0 ? -1 : static_cast<int>(*storedIndex);
    }

    _pinnedServer = _settings.getString(key::pinnedServer);
}

// Turns the stored text into configurations, or into an empty list on failure. A value that is not
// a text is thrown as an error too, so both kinds of failure share the handler below.
std::vector<TunnelConfig> ServerList::_readSavedConfigs() {
    const std::optional<QString> saved = _settings.getString(key::savedConfigs);
    std::vector<TunnelConfig> configs;
    try {
        if (!saved) {
            throw json_read::TypeError("saved_configs is not a text");
        }
        configs = TunnelConfig::listFromStored(json_read::parse(saved->toUtf8()));
    } catch (...) {
        // The rest of the load still runs: without it there would be no reconciliation and no
        // auto-connect for this run.
        _log.line(u"saved_configs could not be read, starting with no servers: %1"_s,
                  currentFailureText());
        // The next store of the list replaces the text; the copy keeps the user's servers for a
        // repair by hand. A value of another type cannot be copied through the typed store.
        if (saved) {
            const SettingsWrite kept = _settings.setString(kBrokenSavedConfigsKey, *saved);
            logFailedWrite(kept, kBrokenSavedConfigsKey, _log);
            // The callback captures a copy of the log and not this object, so it does not depend
            // on the list still existing when the write settles.
            kept.whenSettled([log = _log](bool persisted) {
                if (persisted) {
                    log.line(u"the unreadable saved_configs is kept as %1"_s,
                             kBrokenSavedConfigsKey);
                }
            });
        }
        return {};
    }
    return configs;
}

// The server text alone decides whether there is something to migrate. Other settings that are
// absent keep the defaults of Fields, apart from the listen address, which falls back to the older
// default.
std::optional<TunnelConfig> ServerList::_migrateOlderSettings() const {
    const std::optional<QString> server = _settings.getString(older::server);
    if (!server || server->isEmpty()) {
        return std::nullopt;
    }
    TunnelConfig::Fields fields;
    fields.server = *server;
    fields.transport = u"tls"_s;
    fields.sni = _settings.getString(older::sni).value_or(fields.sni);
    fields.fingerprint = _settings.getString(older::fingerprint).value_or(fields.fingerprint);
    fields.userId = _settings.getString(older::userId).value_or(fields.userId);
    fields.psk = _settings.getString(older::psk).value_or(fields.psk);
    fields.trafficProfile =
        _settings.getString(older::trafficProfile).value_or(fields.trafficProfile);
    fields.rotationThresholdKb =
        _settings.getInt(older::rotationThresholdKb).value_or(fields.rotationThresholdKb);
    fields.listen = _settings.getString(older::listen).value_or(older::defaultListen);
    return TunnelConfig(std::move(fields));
}

// Builds the new order as a list of old indexes, then moves configurations, latencies and active
// index in one pass. For A, B, C, D with C a favourite, the order is 2, 0, 1, 3.
void ServerList::sortByFavorites() {
    if (_configs.empty()) {
        return;
    }
    const QSet<QString> favorites(_favorites.begin(), _favorites.end());
    std::vector<int> order;
    order.reserve(_configs.size());
    // One pass for the favourites and one for the rest: each index matches exactly one of them, so
    // none is lost or moved from twice, and each group keeps its order.
    for (const bool favourite : {true, false}) {
        for (int index = 0; index < static_cast<int>(_configs.size()); ++index) {
            if (favorites.contains(_configs[static_cast<size_t>(index)].server()) == favourite) {
                order.push_back(index);
            }
        }
    }
    // The account's sync sorts thousands of configurations, mostly already in order: copying
    // each one cost more than the rest of the sync.
    bool unmoved = true;
    for (size_t position = 0; position < order.size() && unmoved; ++position) {
        unmoved = order[position] == static_cast<int>(position);
    }
    // Nothing has been touched yet, so the revision stays and callers' earlier comparisons still
    // hold.
    if (unmoved) {
        return;
    }
    std::vector<TunnelConfig> sorted;
    sorted.reserve(_configs.size());
    QMap<int, int> latencies;
    int active = _activeIndex;
    for (int position = 0; position < static_cast<int>(order.size()); ++position) {
        const int from = order[static_cast<size_t>(position)];
        sorted.push_back(std::move(_configs[static_cast<size_t>(from)]));
        if (const auto latency = _latencies.constFind(from); latency != _latencies.constEnd()) {
            latencies.insert(position, *latency);
        }
        // Compared with the old index, which must not change during the loop. With order 2, 0, 1,
        // 3 and A active, `active` becomes 1 at the second step; had _activeIndex itself been
        // updated, B, coming from index 1, would match next.
        if (from == _activeIndex) {
            active = position;
        }
    }
    _configs = std::move(sorted);
    _latencies = std::move(latencies);
    _activeIndex = active;
    ++_revision;
}

// --- Edits -------------------------------------------------------------------------------------

bool ServerList::selectConfig(int index) {
    if (index < 0 || index >= static_cast<int>(_configs.size())) {
        return false;
    }
    _activeIndex = index;
    // The list is unchanged, so the index alone is written and the revision does not move. A
    // failed write still returns true, because the selection holds in memory.
    logFailedWrite(_settings.setInt(key::activeConfigIndex, _activeIndex), key::activeConfigIndex,
                   _log);
    return true;
}

void ServerList::addConfig(const TunnelConfig& config) {
    _configs.push_back(config);
    ++_revision;
    // With servers present but none active, this activates the first in the list, not the one just
    // added.
    if (_activeIndex < 0) {
        _activeIndex = 0;
    }
    _persist();
}

bool ServerList::pinServer(const QString& server) {
    // An absent pin differs from any text, even an empty one, so a first pin is always stored.
    if (_pinnedServer == server) {
        return false;
    }
    _pinnedServer = server;
    logFailedWrite(_settings.setString(key::pinnedServer, server), key::pinnedServer, _log);
    return true;
}

bool ServerList::clearServerPin() {
    if (!_pinnedServer) {
        return false;
    }
    _pinnedServer.reset();
    logFailedWrite(_settings.remove(key::pinnedServer), key::pinnedServer, _log,
                   SettingsOp::remove);
    return true;
}

// Works in a fixed order: remember latencies and the active server by text, edit the list, then
// turn the texts back into indexes. With A and B managed and C the user's own, the list A, C, B
// synced with B and D becomes C, B, D before favourites are sorted.
void ServerList::syncManagedConfigs(const std::vector<TunnelConfig>& list) {
    // The configurations this sync replaces or drops are freed with this copy, off the window's
    // thread.
    std::vector<TunnelConfig> previous = _configs;
    // The account may issue thousands of servers: every lookup below goes through a hash.
    QStringList incoming;
    incoming.reserve(static_cast<qsizetype>(list.size()));
    QSet<QString> incomingSet;
    incomingSet.reserve(static_cast<qsizetype>(list.size()));
    for (const TunnelConfig& config : list) {
        if (!incomingSet.contains(config.server())) {
            incomingSet.insert(config.server());
            incoming.append(config.server());
        }
    }
    // Must be filled before the list is edited, while the indexes still point at the old entries.
    // If two entries share a server, the later one's latency is kept, since the map is walked in
    // ascending order.
    QHash<QString, int> latencyByServer;
    latencyByServer.reserve(_latencies.size());
    for (auto it = _latencies.constBegin(); it != _latencies.constEnd(); ++it) {
        if (it.key() >= 0 && it.key() < static_cast<int>(_configs.size())) {
            latencyByServer.insert(_configs[static_cast<size_t>(it.key())].server(), it.value());
        }
    }
    const std::optional<TunnelConfig> active = activeConfig();
    const std::optional<QString> activeServer =
        active ? std::optional(active->server()) : std::nullopt;

    const QSet<QString> previouslyManaged(_managed.begin(), _managed.end());
    // Both conditions are needed: a server missing from the new list is dropped only if the
    // account had issued it before, which spares the user's own.
    std::erase_if(_configs, [&](const TunnelConfig& config) {
        return previouslyManaged.contains(config.server()) &&
               !incomingSet.contains(config.server());
    });
    // The first configuration of each server, as indexOf finds it.
    QHash<QString, int> indexByServer;
    indexByServer.reserve(static_cast<qsizetype>(_configs.size() + list.size()));
    for (int index = 0; index < static_cast<int>(_configs.size()); ++index) {
        const QString& server = _configs[static_cast<size_t>(index)].server();
        if (!indexByServer.contains(server)) {
            indexByServer.insert(server, index);
        }
    }
    for (const TunnelConfig& config : list) {
        const auto existing = indexByServer.constFind(config.server());
        if (existing != indexByServer.constEnd()) {
            // Replaced in place, so the entry keeps its position. A server that occurs twice in
            // `list` ends with its last configuration, because the branch below registers new
            // entries as well.
            _configs[static_cast<size_t>(*existing)] = config;
        } else {
            indexByServer.insert(config.server(), static_cast<int>(_configs.size()));
            _configs.push_back(config);
        }
    }
    _managed = incoming;
    ++_revision;

    if (_configs.empty()) {
        _activeIndex = -1;
    } else if (activeServer) {
        // When the active server was dropped, indexOf gives -1 and the first server takes its
        // place.
        _activeIndex = std::max(indexOf(*activeServer), 0);
    } else if (_activeIndex < 0) {
        _activeIndex = 0;
    }

    _latencies.clear();
    for (int index = 0; index < static_cast<int>(_configs.size()); ++index) {
        const auto latency =
            latencyByServer.constFind(_configs[static_cast<size_t>(index)].server());
        if (latency != latencyByServer.constEnd()) {
            _latencies.insert(index, *latency);
        }
    }

    // Comes after the latencies and active index are rebuilt, since it moves both by index, and
    // before _persist(), so the stored index matches the stored order.
    sortByFavorites();
    logFailedWrite(_settings.setStringList(key::managedConfigKeys, _managed),
                   key::managedConfigKeys, _log);
    _persist();
    releaseOffThread(std::move(previous));
}

void ServerList::resetAccountState() {
    _configs.clear();
    ++_revision;
    _favorites.clear();
    _managed.clear();
    _latencies.clear();
    _activeIndex = -1;
    // The copy of an unreadable list and the older one-server keys hold tunnel credentials too.
    QStringList stored{key::savedConfigs, kBrokenSavedConfigsKey, key::activeConfigIndex,
                       key::favoriteConfigs, key::managedConfigKeys};
    stored += older::all;
    for (const QString& name : std::as_const(stored)) {
        logFailedWrite(_settings.remove(name), name, _log, SettingsOp::remove);
    }
}

// --- Latencies ---------------------------------------------------------------------------------

int ServerList::indexOfProbed(int probedIndex, const QString& server) const {
    // The probed index is tried first, so with two entries of the same server the result stays
    // with the one that was probed. If the server has moved from 3 to 0, index 3 no longer matches
    // and the search gives 0.
    const bool unmoved = probedIndex >= 0 && probedIndex < static_cast<int>(_configs.size()) &&
                         _configs[static_cast<size_t>(probedIndex)].server() == server;
    return unmoved ? probedIndex : indexOf(server);
}

// Stores the index as given, without a range check: a result of -1 from indexOfProbed has to be
// handled before this call.
void ServerList::setLatency(int index, int latencyMs) {
    _latencies.insert(index, latencyMs);
}

bool ServerList::recordFailedProbe(int index) {
    const auto previous = _latencies.constFind(index);
    // After 85 ms a failure leaves 85 and returns true. With no value, or a value of 0, it stores
    // -1 and returns false; a second failure then returns true.
    if (previous != _latencies.constEnd() && (*previous >= 1 || *previous == -1)) {
        return true;
    }
    _latencies.insert(index, -1);
    return false;
}

// --- Storage -----------------------------------------------------------------------------------

void ServerList::_persist() {
    // What the account's servers share is written once, with the first of them.
    const QSet<QString> managed(_managed.begin(), _managed.end());
    const auto base =
        std::find_if(_configs.begin(), _configs.end(),
                     [&managed](const auto& config) { return managed.contains(config.server()); });
    // Falls back to 0 when no managed server is in the list, which includes an empty list.
    const size_t baseIndex = base == _configs.end() ? 0 : size_t(base - _configs.begin());
    logFailedWrite(
        _settings.setUtf8String(key::savedConfigs, TunnelConfig::listText(_configs, baseIndex)),
        key::savedConfigs, _log);
    // Written along with the list because the number has a meaning only against that order.
    logFailedWrite(_settings.setInt(key::activeConfigIndex, _activeIndex), key::activeConfigIndex,
                   _log);
}
