#pragma once

#include "core/clock.h"
#include "support/fake_control_plane.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>
#include <map>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <vector>

class Clock;
class QTcpServer;

// A control plane to try the client against on one machine: an account to sign in with, a
// location tree, and nodes that answer the latency probes on loopback addresses of their own.
// Every answer is computed from this world's state, so what a screen changes (a sign-in, a
// sign-out, a renamed device) is what the next request sees.
class DemoWorld : public QObject {
    Q_OBJECT

public:
    static inline const QString kEmail = QStringLiteral("demo@tavrik.test");
    static inline const QString kPassword = QStringLiteral("demo-password");
    // The demo account's anonymous sign-in, and the code every e-mail sign-in accepts.
    static inline const QString kAccountNumber = QStringLiteral("DEMO-7K3M");
    static inline const QString kPassphrase = QStringLiteral("amber-river-candle-orbit-maple");
    static inline const QString kLoginCode = QStringLiteral("123456");
    // Invite codes that give a discount (percent): FRIEND15 15 %, SPRING125 12.5 %.
    static inline const QString kReferralCode = QStringLiteral("FRIEND15");

    explicit DemoWorld(QObject* parent = nullptr);
    ~DemoWorld() override;

    // A session this world accepts, as the control plane answers a sign-in.
    nlohmann::json issueSession();

    // Support replies the user has not read yet.
    void setUnreadCount(int count) { _unreadCount = count; }
    // The account's plan ("pro" unless set; an empty text leaves "plan" out of the record).
    void setPlan(const QString& plan) { _plan = plan; }

    // The announcements the user is shown, in order (objects as the control plane writes them);
    // each can be dismissed, which removes it for the next fetch.
    void setAnnouncements(const nlohmann::json& list);
    const nlohmann::json& announcements() const { return _announcements; }
    // The version the update endpoint publishes: by default one minor version above this build's,
    // without a download link of its own (the client then opens its download page).
    void setPublishedVersion(const QString& version, const QString& url = {});

    // The clock that the world's times (a device last seen, a session last used) are counted back
    // from: the system's unless a test gives its own.
    void setClock(const Clock* clock) { _clock = clock; }
    // The account's devices and signed-in sessions as the world holds them now.
    qsizetype deviceCount() const { return qsizetype(_devices.size()); }
    qsizetype sessionCount() const { return qsizetype(_sessions.size()); }

    // What the client is given as its control-plane address.
    QString baseUrl() const { return _server.baseUrl(); }
    FakeControlPlane& server() { return _server; }

    // QR sign-in: the nonces of sign-ins that wait for approval, oldest first; approving one here
    // is what the other, signed-in device would do. Codes live `qrLifetime` on `clock` (the
    // system's unless set).
    QStringList pendingQrNonces() const;
    void approveQrLogin(const QString& nonce);
    void rejectQrLogin(const QString& nonce);
    std::chrono::seconds qrLifetime{120};
    // The hand-off codes this world gave out, oldest first.
    QStringList handoffNonces() const { return _handoffNonces; }

    // The client configuration: one node per server of the location tree.
    nlohmann::json config() const { return configFor({}, {}); }
    // The configuration for a chosen location: the nodes of that country, or the one server;
    // every node when nothing (or nothing known) is chosen.
    nlohmann::json configFor(const QString& country, const QString& serverId) const;
    nlohmann::json locations() const;
    // The account's traffic over "1d", "7d", "30d" or "90d" (another period reads as "7d"): one
    // point per hour of the last day, else per day, against the plan's monthly quota; and the
    // same traffic split over the nodes.
    nlohmann::json usage(const QString& period) const;
    nlohmann::json usageByNode(const QString& period) const;

private:
    // An account of this world; the first is the demo account. An empty e-mail or passphrase is a
    // sign-in method the account does not have.
    struct Account {
        QString id;
        QString accountNumber;
        QString email;
        QString password;
        QString passphrase;
    };

    struct Node {
        QString id;
        QString country;
        QString city;
        QString host; // "127.0.0.N:port"
        int score;
        QString jurisdiction;
        bool trafficLog = false;
        QString coverSni = {};
    };

    // A device the tunnel registered, and a signed-in session, timed back from now.
    struct Device {
        QString id;
        QString name;
        std::chrono::seconds lastSeenAgo;
        std::chrono::seconds createdAgo;
    };
    struct SignedInSession {
        QString id;
        QString label;
        QString ipAddress;
        QString userAgent;
        std::chrono::seconds createdAgo;
        std::optional<std::chrono::seconds> lastUsedAgo;
    };

    void _startNodes();
    void _route();
    void _routeUsage();
    void _routeAccountLists();
    void _routeDevice(const QString& id);
    void _routeSession(const QString& id);
    void _routeWebPages();
    std::string _timeAgo(std::chrono::seconds ago) const;
    nlohmann::json _devicesJson() const;
    nlohmann::json _sessionsJson() const;
    FakeResponse _login(const RecordedRequest& request);
    FakeResponse _session(int account) {
        return FakeResponse::json(200, _issueSessionFor(account));
    }
    bool _authorized(const RecordedRequest& request) const;
    nlohmann::json _me(const Account& account) const;
    void _routeSignIns();
    nlohmann::json _issueSessionFor(int account);
    // The account whose access token the request carries (the demo account when it carries none).
    Account& _accountOf(const RecordedRequest& request);
    int _findAccount(const std::function<bool(const Account&)>& matches) const;
    int _createAccount(QString email, QString password, QString passphrase);
    QString _newPassphrase();
    void _routeQrSignIn();

    enum class QrLogin { pending, approved, rejected, used };
    struct QrSignIn {
        QrLogin state;
        Clock::WallTime expiresAt;
    };

    FakeControlPlane _server;
    std::vector<Node> _nodes;
    std::vector<std::unique_ptr<QTcpServer>> _listeners;
    int _sessionCount = 0;
    int _unreadCount = 0;
    QString _plan = QStringLiteral("pro");
    nlohmann::json _announcements = nlohmann::json::array();
    QStringList _accessTokens;
    // The user's policy as last stored ("overlay", "routing_mode", ...).
    nlohmann::json _policy = nlohmann::json::object();
    const Clock* _clock = &Clock::system();
    std::vector<Device> _devices;
    std::vector<SignedInSession> _sessions;
    int _approvedSignIns = 0;
    std::vector<Account> _accounts;
    // Which account each access and refresh token belongs to.
    QHash<QString, int> _tokenAccounts;
    int _passphrasesMade = 0;
    std::map<QString, QrSignIn> _qrSignIns;
    QStringList _qrOrder;
    QStringList _handoffNonces;
};
