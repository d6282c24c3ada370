#pragma once

#include "core/async/settle_signal.h"
#include "services/policy/personal_rule.h"
#include "services/policy/policy_status.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class AccountProvider;
class SettingsStore;

class SplitTunnelProvider;

// The routing policy: the engine's policy status with its categories, the user's personal rules
// and the routing mode. The exceptions to the routing mode ("bypass" rules while everything is
// tunnelled, "tunnel" rules while nothing is) are mirrored into the split-tunnel lists, which carry
// them to the engine; "block" rules reach the engine only through the account.
//
// While an account is signed in the rules and the mode live on the account, and follow its
// configuration when that changes. While nobody is signed in the rules live in the settings store,
// stamped with the account that owns them: the next account to sign in takes them over when they
// are its own or nobody's, and they are wiped when they belong to another one.
//
// UI thread only. Operations that store pass a failure on: StorageError for the settings store,
// the account's failure when the account holds the rules; the change then stays in memory and in
// the split lists. Answers of the account that arrive after a sign-out, or after another account
// signed in, are dropped. Edits wait for a read of the account's rules that is still out, and a
// read that started before an edit (or during a save) leaves the rules in memory as they are, so an
// answer that predates the edit never undoes it.
class PolicyProvider : public QObject {
    Q_OBJECT

public:
    // `settings` must outlive this object.
    explicit PolicyProvider(SettingsStore& settings, QObject* parent = nullptr);

    // Takes over the split-tunnel object (not owned): entries of its lists that the mirroring did
    // not put there become "bypass" rules, then the rules are mirrored into it in the background.
    // Attaching the same object again does nothing.
    void attachSplitTunnel(SplitTunnelProvider* split);

    // Replaces the rules with the account's rules and mode while signed in, else (also when the
    // account cannot be read) with the rules stored on the device, keeping the mode. Notifies and
    // mirrors in the background. Never throws.
    QCoro::Task<> loadPersonal();

    // Reads the engine's policy status every `period` from now on, the first time one period after
    // the call; a running poll is replaced.
    void startPolling(std::chrono::milliseconds period = kPollPeriod);

    // Called with the account on every change of it (not owned). A sign-out wipes the rules, the
    // mode, the split lists and the device's routing data; a sign-in takes over the device's rules
    // when they are claimable (merging those the account lacks into it) and otherwise starts from
    // the account's own. While signed in the rules follow the configuration's "policy_overlay" and
    // "policy_routing_mode".
    void attachAccount(AccountProvider* account);

    // Reads the engine's policy status and notifies when it differs from the one held. A status
    // that cannot be read becomes the "parse_error" status; an engine that cannot be used at all
    // is passed on (TavrikFfiError) and the status stays as it was.
    QCoro::Task<> refresh();

    const PolicyStatus& status() const { return _status; }
    QList<PersonalRule> personal() const { return _rules; }
    // The mode set here; else the split-tunnel object's; else "tunnel_all".
    QString routingMode() const;
    bool isDirectAllMode() const;

    // Nothing when `mode` is the mode in effect already. Otherwise mirrors with the new mode,
    // notifies and stores.
    QCoro::Task<> setRoutingMode(QString mode);
    // Adds the rule with `value` trimmed and lower-cased and its type inferred; none on success,
    // else "domain_required" (blank value) or "duplicate" (a rule of that domain exists, whatever
    // its action). Mirrors and stores after notifying.
    QCoro::Task<std::optional<QString>> addPersonalRule(QString value, QString action);
    // Removes every rule of exactly this domain, notifies, mirrors and stores.
    QCoro::Task<> removePersonalRule(QString domain);
    // An edit in one step: the rule of exactly `domain` takes `value` (trimmed and lower-cased,
    // type inferred) and `action` in its place, and further rules of that domain go. Answers
    // "domain_required" for a blank value and "duplicate" when another rule has the new value;
    // then nothing changes. A rule that is gone meanwhile is added at the end. Mirrors and stores
    // after notifying.
    QCoro::Task<std::optional<QString>> replacePersonalRule(QString domain, QString value,
                                                            QString action);
    // Whether the last change of the rule of `domain` did not reach the account (its save failed):
    // the rule is in force here, but the account does not hold it. It stays so until a later save
    // succeeds (every save sends all the rules) or the account's own rules replace the ones here.
    bool isUnsaved(const QString& domain) const;
    QSet<QString> unsavedDomains() const;
    // Whether a rule other than the one of `exceptDomain` has `value` once normalised: the value
    // that addPersonalRule or replacePersonalRule would answer "duplicate" for.
    bool hasOtherRule(const QString& value, const QString& exceptDomain = {}) const;
    // Switches a category in the engine; on success the status is read again. Answers the
    // engine's error text unchanged (and reads nothing); passes on an engine that cannot be used.
    QCoro::Task<std::optional<QString>> setCategoryEnabled(QString code, bool enabled);

    // The rules that are exceptions to `mode`: "tunnel" rules for a direct-all mode, else "bypass"
    // rules.
    QList<PersonalRule> exceptionsFor(const QString& mode) const;

    static constexpr std::chrono::milliseconds kPollPeriod{std::chrono::seconds(10)};
    static inline const QString kRulesKey = QStringLiteral("policy_personal_rules_v1");
    static inline const QString kDomainRequired = QStringLiteral("domain_required");
    static inline const QString kDuplicate = QStringLiteral("duplicate");

signals:
    void changed();

private:
    // The account whose routing data is current: none without an account object, the empty text
    // while signed out, else the account's identifier (none while it is not known yet).
    std::optional<QString> _ownerId() const;
    // The rules live on the account.
    bool _serverBacked() const;
    QCoro::Task<> _stampOwner();

    QCoro::Task<> _signOutWipe();
    QCoro::Task<> _signInReconcile(QString accountId);
    // The account's configuration as it stands, shared and never changed.
    using SharedConfig = std::shared_ptr<const std::optional<nlohmann::ordered_json>>;
    void _syncFromConfigBlob();
    // Takes the rules and the mode of `config`, read on a worker when they are many.
    QCoro::Task<> _followConfig(SharedConfig config);
    // The account's configuration when it holds a "policy_overlay" list, else none.
    SharedConfig _configWithPolicy() const;
    // `config` is the account's configuration now, or none.
    void _follow(SharedConfig config);

    // The rules stored on the device; unreadable entries are skipped.
    QList<PersonalRule> _readDeviceRules() const;
    QCoro::Task<> _writeDeviceRules();

    // Takes the split lists' entries that the mirroring did not put there as "bypass" rules.
    void _absorbLegacySplitDomains();
    // Makes the split lists hold the exceptions to `mode` (the mode in effect when none).
    QCoro::Task<> _mirrorToSplit(std::optional<QString> mode = std::nullopt);
    // `edited` is the rule the save is for: marked unsaved when the account refuses it.
    QCoro::Task<> _savePersonal(std::optional<QString> edited = std::nullopt);
    // Saves from `save` on succeeded: earlier marks of unsaved rules are on the account now.
    void _savedUpTo(quint64 save);
    void _forgetUnsaved();
    // Until no read of the account's rules is out; at once when none is.
    QCoro::Task<> _afterLoads();
    // Counts a write of the rules or the mode as out while it lives: from the change in memory
    // until its save has ended. Only the writes of the account signed in now count.
    class WriteScope {
    public:
        explicit WriteScope(PolicyProvider* provider);
        WriteScope(const WriteScope&) = delete;
        WriteScope& operator=(const WriteScope&) = delete;
        ~WriteScope();

    private:
        QPointer<PolicyProvider> _provider;
        quint64 _epoch;
    };
    // One tick of the poll; a failure waits for the next tick.
    QCoro::Task<> _pollOnce();

    SettingsStore& _settings;
    QPointer<SplitTunnelProvider> _split;
    QPointer<AccountProvider> _account;
    // The account whose routing data was last claimed here.
    std::optional<QString> _lastOwner;
    bool _wasSignedIn = false;
    // Moves on at every sign-out and every claim by an account: an answer of the account that
    // started under an older value belongs to a state that is gone.
    quint64 _accountEpoch = 0;
    PolicyStatus _status;
    QList<PersonalRule> _rules;
    // Whether `_rules` holds rules read from a store (or wiped) rather than the empty start.
    bool _rulesLoaded = false;
    // Empty while no mode has been set here.
    QString _ownMode;
    // The configuration whose policy members the rules already account for: followed, or
    // superseded by a read of the account's own rules. A saved edit sits beside an unchanged
    // configuration until the control plane sends the new one; following that old configuration
    // again at every unrelated change of the account would undo the edit (and the next save would
    // remove it from the account). Kept rather than a copy of its members: those may be a hundred
    // thousand rules, and the configuration is shared anyway. None when nothing is accounted for.
    SharedConfig _followedConfig;
    // The PolicyOverlayDigest of its rules.
    QByteArray _followedDigest;
    // Moves on at every following of the configuration and every read of the account's rules: a
    // following read on a worker that finds it moved on is no longer the newest.
    quint64 _rulesGeneration = 0;
    // Moves on at every mirroring: one whose lists were made on a worker and that finds it moved
    // on leaves the split lists to the newer one.
    quint64 _mirrors = 0;
    // Reads of the account's rules still out, the signal that fires as each one ends (shared, so
    // an edit waiting for it wakes also when this object goes first), local edits of the rules or
    // the mode so far, and writes still out.
    int _loadsInFlight = 0;
    std::shared_ptr<SettleSignal> _loadEnded;
    quint64 _edits = 0;
    int _writesInFlight = 0;
    // Saves to the account so far, and the rules whose last save failed, each with the number of
    // that save.
    quint64 _saves = 0;
    // A save's turn to hand its rules to the account, passed once it has (or has ended).
    struct SaveTurn {
        SettleSignal passed;
        bool done = false;
    };
    std::shared_ptr<SaveTurn> _lastSaveTurn;
    QHash<QString, quint64> _unsaved;
    QTimer _pollTimer;
};
