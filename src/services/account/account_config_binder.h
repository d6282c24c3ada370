#pragma once

#include "services/account/config_bounds.h"
#include "services/engine/tunnel_config.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class AccountProvider;
class AppLifecycle;
class TunnelProvider;
enum class AppLifecycleState;

// Joins the account to the tunnel while the signed-in main window is shown: the application root
// creates it beside the main window and deletes it with the window (sign-out, the PIN lock
// screen). While it lives it keeps the account's client configuration fresh (on the first turn of
// the event loop, every 300 s, on every return to the foreground, and through the account's
// configuration event stream, which it wants except while the application is in the background),
// and turns every new configuration into the account-issued ("managed") tunnel configurations it
// hands to `TunnelProvider::syncManagedConfigs`, followed by an auto-connect attempt.
//
// Every notification of either provider runs the hand-over test; a hand-over happens only when
// the change key or the servers differ from what was last handed over. Of its own, it keeps at
// most one configuration refresh in flight, so a stream of notifications never becomes a stream
// of requests. The providers and the lifecycle must outlive it.
class AccountConfigBinder : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kRefreshPeriod{std::chrono::seconds(300)};

    AccountConfigBinder(AccountProvider& account, TunnelProvider& tunnel, AppLifecycle& lifecycle,
                        std::chrono::milliseconds refreshPeriod = kRefreshPeriod,
                        QObject* parent = nullptr);
    // Stops the configuration stream and the periodic refresh.
    ~AccountConfigBinder() override;

    // The key of the configuration last handed over; none before the first hand-over.
    const std::optional<QString>& lastAppliedKey() const { return _lastAppliedKey; }

    // Hands the account's configuration over when it differs from what the tunnel has; asks for
    // a configuration when the account has none yet.
    void _applyIfReady();

    // The change key of a configuration: "issued_at", "|", "expires_at", "|" and the node keys
    // (each node's "host", else its "address", else empty) sorted and joined by ",".
    static QString _etagFor(const nlohmann::ordered_json& config);
    // One configuration per usable node, in the order of "nodes", each carrying the account's
    // tunnel credentials, the strategies tied to its "id", the shared "bootstrap" and the fixed
    // values the client starts from. Empty without "tunnel" credentials. A member of another type
    // than expected (a "tunnel" or node that is not an object, a "host", "user_id" or "node_id"
    // that is not a text, ...) fails the conversion with json_read::TypeError; a member copied
    // into every configuration beyond its bound (config_bounds::refusalOf) with
    // json_read::FormatError. A node whose own members break their bounds is left out with a log
    // line; nodes that share an id or a server are kept, each (the tunnel's list keeps one
    // configuration per server). A configuration whose servers would take the stored list
    // (TunnelConfig::listText) past `storedLimit` bytes of the settings file
    // (config_bounds::storedFileSize) is refused whole, with a log line and
    // json_read::FormatError: the tunnel keeps the servers it has rather than a part of them.
    static std::vector<TunnelConfig>
    _toTunnelConfigs(const nlohmann::ordered_json& config,
                     size_t storedLimit = config_bounds::kMaxStoredListBytes);

private:
    void _start();
    void _onAccountChange();
    void _onTunnelChange();
    void _onLifecycle(AppLifecycleState state);
    // Starts a configuration refresh unless one that this binder started is still running.
    void _refreshConfig();
    QCoro::Task<> _refreshAndRelease();
    bool _needsHandOver(const std::vector<TunnelConfig>& next, const QString& key) const;

    // The account's configuration of `revision` converted, with its change key; `readable` false
    // when the conversion failed. Built once per configuration, off the window's thread: the
    // tunnel notifies every second while connected, and converting thousands of nodes would hold
    // up the window.
    struct Prepared {
        quint64 revision = 0;
        std::vector<TunnelConfig> configs;
        QString key;
        bool readable = true;
    };
    // Converts the account's configuration of this revision, then tries the hand-over again.
    void _prepare(quint64 revision,
                  std::shared_ptr<const std::optional<nlohmann::ordered_json>> config);
    static QCoro::Task<>
    _convert(QPointer<AccountConfigBinder> self, quint64 revision,
             std::shared_ptr<const std::optional<nlohmann::ordered_json>> config);

    QPointer<AccountProvider> _account;
    QPointer<TunnelProvider> _tunnel;
    QPointer<AppLifecycle> _lifecycle;
    QTimer _periodic;
    std::optional<QString> _lastAppliedKey;
    std::optional<Prepared> _prepared;
    // The revision being converted.
    std::optional<quint64> _preparing;
    // What the last hand-over test that found nothing to hand over looked at: while all of it
    // stands, the test's answer stands too. The tunnel notifies after every probe of thousands of
    // servers, and each test compares every server.
    struct Checked {
        quint64 tunnelRevision = 0;
        quint64 configRevision = 0;
        std::optional<QString> appliedKey;
        bool operator==(const Checked&) const = default;
    };
    std::optional<Checked> _checked;
    bool _listening = false;
    bool _applying = false;
    bool _refreshing = false;
};
