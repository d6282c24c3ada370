#pragma once

#include "support/fake_control_plane.h"

#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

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
    FakeResponse _session() { return FakeResponse::json(200, issueSession()); }
    bool _authorized(const RecordedRequest& request) const;
    nlohmann::json _me() const;

    FakeControlPlane _server;
    std::vector<Node> _nodes;
    std::vector<std::unique_ptr<QTcpServer>> _listeners;
    int _sessionCount = 0;
    int _unreadCount = 0;
    QStringList _accessTokens;
};
