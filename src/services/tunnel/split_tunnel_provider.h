#pragma once

#include "services/tunnel/split_tunnel_rules.h"

#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>

class SettingsStore;
struct SplitTunnelStored;

// Holds the split-tunnel rules. No screen edits them directly: the routing policy mirrors the
// user's personal rules and routing mode into them (`syncFromPolicy`), and remembers which
// entries it put in, so a later change of the personal rules removes only those and never an
// entry that came from elsewhere. Every connection copies the rules into its configuration, and
// every save pushes both lists to a running engine.
//
// UI thread only. Operations that store throw StorageError when a write fails; the rules in
// memory then keep their new state.
class SplitTunnelProvider : public QObject {
    Q_OBJECT

public:
    // `settings` must outlive this object.
    explicit SplitTunnelProvider(SettingsStore& settings, QObject* parent = nullptr);

    const SplitTunnelRules& rules() const { return _rules; }
    // The domains and addresses that the last mirroring asked for, each once, in the order asked.
    const QStringList& mirroredDomains() const { return _mirroredDomains; }
    const QStringList& mirroredAddresses() const { return _mirroredAddresses; }

    // Reads the stored rules and mirrored sets (missing keys read as the defaults), replaces the
    // current ones and notifies. Pushes nothing to the engine. Never throws.
    QCoro::Task<> loadRules();

    // Stores the six keys in a fixed order, then hands the engine both lists. A failed write ends
    // the save there and the engine is not updated.
    QCoro::Task<> saveRules();

    // Makes the lists hold what the routing policy wants as exceptions: entries it asked for
    // earlier and no longer does are removed (the first equal entry of the list), entries it asks
    // for that the list lacks are appended. Entries are trimmed; empty ones are skipped. Saves and
    // notifies only when the mode or a list changed; the mirrored sets are replaced either way.
    QCoro::Task<> syncFromPolicy(QStringList domains, QStringList addresses, QString mode);

    // Back to the default rules with nothing mirrored, for a sign-out or a different account;
    // notifies, then saves (which empties the engine's lists too).
    QCoro::Task<> resetForAccountChange();

signals:
    void changed();

private:
    // Stores and hands the engine what was made from the rules and the mirrored sets.
    QCoro::Task<> _save(std::shared_ptr<const SplitTunnelStored> stored);

    SettingsStore& _settings;
    SplitTunnelRules _rules;
    QStringList _mirroredDomains;
    QStringList _mirroredAddresses;
    // Moves on with every change of the rules or the mirrored sets.
    quint64 _revision = 0;
    // Moves on with every sync and every reset: a sync reconciled off the window's thread that
    // finds it moved on was overtaken and lets its lists go.
    quint64 _syncSerial = 0;
};
