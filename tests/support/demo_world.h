#pragma once

#include "support/fake_control_plane.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <vector>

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

    // What the client is given as its control-plane address.
    QString baseUrl() const { return _server.baseUrl(); }
    FakeControlPlane& server() { return _server; }

    // The client configuration: one node per server of the location tree.
    nlohmann::json config() const;
    nlohmann::json locations() const;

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
    };

    void _startNodes();
    void _route();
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

    FakeControlPlane _server;
    std::vector<Node> _nodes;
    std::vector<std::unique_ptr<QTcpServer>> _listeners;
    int _sessionCount = 0;
    int _unreadCount = 0;
    QStringList _accessTokens;
    std::vector<Account> _accounts;
    // Which account each access and refresh token belongs to.
    QHash<QString, int> _tokenAccounts;
    int _passphrasesMade = 0;
};
