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
    // The account's plan ("pro" unless set; an empty text leaves "plan" out of the record).
    void setPlan(const QString& plan) { _plan = plan; }

    // The user's support tickets, newest first (summaries as the control plane writes them), and
    // each one's messages; a new ticket or reply is added to them.
    const nlohmann::json& supportTickets() const { return _tickets; }
    const nlohmann::json& supportMessages(const QString& ticketId) const;

    // The announcements the user is shown, in order (objects as the control plane writes them);
    // each can be dismissed, which removes it for the next fetch.
    void setAnnouncements(const nlohmann::json& list);
    const nlohmann::json& announcements() const { return _announcements; }
    // The version the update endpoint publishes: by default one minor version above this build's,
    // without a download link of its own (the client then opens its download page).
    void setPublishedVersion(const QString& version, const QString& url = {});

    // What the client is given as its control-plane address.
    QString baseUrl() const { return _server.baseUrl(); }
    FakeControlPlane& server() { return _server; }

    // The client configuration: one node per server of the location tree.
    nlohmann::json config() const { return configFor({}, {}); }
    // The configuration for a chosen location: the nodes of that country, or the one server;
    // every node when nothing (or nothing known) is chosen.
    nlohmann::json configFor(const QString& country, const QString& serverId) const;
    nlohmann::json locations() const;

private:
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

    void _startNodes();
    void _route();
    FakeResponse _login(const RecordedRequest& request);
    FakeResponse _session() { return FakeResponse::json(200, issueSession()); }
    bool _authorized(const RecordedRequest& request) const;
    void _seedTickets();
    void _routeTicket(const QString& id);
    FakeResponse _createTicket(const RecordedRequest& request);
    FakeResponse _reply(const QString& id, const RecordedRequest& request);
    nlohmann::json _me() const;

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
    nlohmann::json _tickets = nlohmann::json::array();
    // Ticket id → its messages in order.
    nlohmann::json _messages = nlohmann::json::object();
};
