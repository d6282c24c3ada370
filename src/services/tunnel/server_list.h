#pragma once

#include "core/tagged_log.h"
#include "services/engine/tunnel_config.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class SettingsStore;

// The tunnel's servers: the list of configurations with the active one, the servers the account
// issued ("managed") beside the user's own, the favourites sorted to the front, the pinned server
// and the last latency of each server. A configuration is identified by its "server" text.
//
// It reads and stores its own settings keys; a failed write is logged and the value stays in
// memory. It notifies nobody: the owner tells its listeners, and the operations that may change
// nothing say whether they did.
class ServerList {
public:
    // Where a "saved_configs" that cannot be read is kept, before anything overwrites it.
    static inline const QString kBrokenSavedConfigsKey = QStringLiteral("saved_configs.broken");

    // Lines go to `log`. `settings` must outlive this object.
    ServerList(SettingsStore& settings, TaggedLog log);

    const std::vector<TunnelConfig>& configs() const { return _configs; }
    // Moves on whenever the list or the managed set change: a caller that compares the list with
    // another tells by it whether its last answer still holds.
    quint64 revision() const { return _revision; }
    // −1, or any index outside the list, means none.
    int activeIndex() const { return _activeIndex; }
    std::optional<TunnelConfig> activeConfig() const;
    // The last probe result per index in milliseconds, −1 for a failure.
    const QMap<int, int>& latencies() const { return _latencies; }
    const std::optional<QString>& pinnedServer() const { return _pinnedServer; }
    bool isManaged(const QString& server) const { return _managed.contains(server); }
    // The first configuration with this "server"; −1.
    int indexOf(const QString& server) const;
    // The index of the lowest latency that is not negative, the lower index winning a tie; −1.
    int autoPickIndex() const;

    // The start-up read: the stored list, the favourites, the managed set, the active index and
    // the pin. The one-server settings of older versions become the list only when no list was
    // ever stored; a stored list that cannot be read is copied to kBrokenSavedConfigsKey and the
    // load goes on with none. The list keeps its stored order until sortByFavorites.
    void load();
    // Puts the favourites first, each group in its order; the active configuration and every
    // latency follow their configuration. Not stored.
    void sortByFavorites();

    // False, and nothing stored, for an index outside the list.
    bool selectConfig(int index);
    // Appends a configuration; the first one becomes active.
    void addConfig(const TunnelConfig& config);
    // False when the server was pinned already. The text is not checked against the list.
    bool pinServer(const QString& server);
    // False when no server was pinned.
    bool clearServerPin();
    // Replaces the configurations issued by the account with `list`, matched by "server"; the
    // user's own stay. The active server and every latency follow their configuration.
    void syncManagedConfigs(const std::vector<TunnelConfig>& list);
    // Forgets the account's servers with every key that holds them (the kept copy of an
    // unreadable list and the older one-server settings included); the pin stays.
    void resetAccountState();

    // Where the result of a probe that measured `server` at `probedIndex` belongs now: the list
    // may have been re-indexed while the probe ran. −1 when the server is gone.
    int indexOfProbed(int probedIndex, const QString& server) const;
    void setLatency(int index, int latencyMs);
    // A failed probe keeps a useful last value (1 ms or more, or an earlier failure); otherwise
    // the index records a failure. True when the last value was kept.
    bool recordFailedProbe(int index);

private:
    std::vector<TunnelConfig> _readSavedConfigs();
    std::optional<TunnelConfig> _migrateOlderSettings() const;
    void _persist();

    SettingsStore& _settings;
    const TaggedLog _log;

    std::vector<TunnelConfig> _configs;
    quint64 _revision = 0;
    int _activeIndex = -1;
    // "server" texts, each once.
    QStringList _managed;
    QStringList _favorites;
    QMap<int, int> _latencies;
    std::optional<QString> _pinnedServer;
};
