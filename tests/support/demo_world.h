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
    // Signing in with this address (and the same password) turns the world into the trial
    // account's; the first address brings the paying account back.
    static inline const QString kTrialEmail = QStringLiteral("trial@tavrik.test");

    explicit DemoWorld(QObject* parent = nullptr);
    ~DemoWorld() override;

    // A session this world accepts, as the control plane answers a sign-in.
    nlohmann::json issueSession();

    // Support replies the user has not read yet.
    void setUnreadCount(int count) { _unreadCount = count; }
    // The account's plan ("pro" unless set; an empty text leaves "plan" out of the record).
    void setPlan(const QString& plan) { _plan = plan; }

    // A trial account: on trial with this much left, its e-mail address not yet confirmed, no
    // subscription, no payments and the messaging app not linked. Off (the default): the paying
    // account.
    void setTrial(bool trial, int daysLeft = 2, int hoursLeft = 0);
    // The subscription record the billing endpoint lists (an object as the control plane writes
    // it); null lists none. The paying account's by default.
    void setSubscription(const nlohmann::json& subscription) { _subscription = subscription; }
    // The payments the billing endpoint lists, newest first.
    void setPayments(const nlohmann::json& payments) { _payments = payments; }
    // The promo code this world accepts, and the days it adds.
    static inline const QString kPromoCode = QStringLiteral("WELCOME25");
    static constexpr int kPromoDays = 7;
    // The invite code of the signed-in account.
    static inline const QString kReferralCode = QStringLiteral("DEMO-7Q4K");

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
    nlohmann::json _me() const;

    FakeControlPlane _server;
    std::vector<Node> _nodes;
    std::vector<std::unique_ptr<QTcpServer>> _listeners;
    int _sessionCount = 0;
    int _unreadCount = 0;
    QString _plan = QStringLiteral("pro");
    nlohmann::json _announcements = nlohmann::json::array();
    bool _trial = false;
    int _trialDays = 0;
    int _trialHours = 0;
    bool _telegramLinked = false;
    nlohmann::json _subscription;
    nlohmann::json _payments;
    QStringList _redeemedPromos;
    QStringList _accessTokens;
    // The user's policy as last stored ("overlay", "routing_mode", ...).
    nlohmann::json _policy = nlohmann::json::object();
};
