#include "support/demo_world.h"

#include "services/http/user_agent.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <algorithm>

using namespace Qt::StringLiterals;
using Json = nlohmann::json;

namespace {

std::string str(const QString& text) {
    return text.toStdString();
}

Json error(const char* code) {
    return Json{{"error", code}};
}

// One minor version above `version` ("0.1.0" gives "0.2.0"), so this build is always behind.
QString nextMinorVersion(const QString& version) {
    const QStringList parts = version.split(u'.');
    const int major = parts.value(0).toInt();
    const int minor = parts.value(1).toInt();
    return u"%1.%2.0"_s.arg(major).arg(minor + 1);
}

// One of each look, the first with a call to action.
Json demoAnnouncements() {
    return Json::array({
        {{"id", "demo-new-locations"},
         {"style", "info"},
         {"title", "New exits in Zurich and Tokyo"},
         {"body", "Two more locations are ready. Pick one on the Routes tab, or let the client "
                  "choose the fastest."},
         {"cta_url", "https://tavrik.test/news/new-locations"},
         {"cta_label", "What's new"},
         {"dismissible", true}},
        {{"id", "demo-referral-bonus"},
         {"style", "success"},
         {"title", "A friend joined with your invitation"},
         {"body", "30 days were added to your subscription."},
         {"dismissible", true}},
        {{"id", "demo-maintenance"},
         {"style", "warning"},
         {"title", "Maintenance on Sunday night"},
         {"body", "Amsterdam servers restart between 02:00 and 02:30 UTC; connections move to "
                  "other servers on their own."},
         {"dismissible", true}},
    });
}

} // namespace

DemoWorld::DemoWorld(QObject* parent)
    : QObject(parent) {
    _subscription = {{"id", "demo-sub"},
                     {"plan_code", "pro"},
                     {"status", "active"},
                     {"auto_renew", true},
                     {"cycle_months", 12},
                     {"start_at", "2026-06-01T00:00:00Z"},
                     {"end_at", "2027-06-01T00:00:00Z"}};
    _payments = {{{"id", "demo-pay-2"},
                  {"provider", "card"},
                  {"amount_cents", 4788},
                  {"currency", "usd"},
                  {"status", "succeeded"},
                  {"created_at", "2026-06-01T00:02:11Z"}},
                 {{"id", "demo-pay-1"},
                  {"provider", "card"},
                  {"amount_cents", 499},
                  {"currency", "usd"},
                  {"status", "refunded"},
                  {"created_at", "2026-05-12T14:40:00Z"}}};
    _nodes = {
        {u"de-fra-1"_s, u"de"_s, u"Frankfurt"_s, {}, 92, u"DE"_s},
        {u"de-ber-1"_s, u"de"_s, u"Berlin"_s, {}, 88, u"DE"_s},
        {u"nl-ams-1"_s, u"nl"_s, u"Amsterdam"_s, {}, 95, u"NL"_s},
        {u"nl-ams-2"_s, u"nl"_s, u"Amsterdam"_s, {}, 81, u"NL"_s},
        {u"fi-hel-1"_s, u"fi"_s, u"Helsinki"_s, {}, 90, u"FI"_s},
        {u"se-sto-1"_s, u"se"_s, u"Stockholm"_s, {}, 77, u"SE"_s},
        {u"ch-zrh-1"_s, u"ch"_s, u"Zurich"_s, {}, 85, u"CH"_s},
        {u"tr-ist-1"_s, u"tr"_s, u"Istanbul"_s, {}, 64, u"TR"_s},
        {u"us-nyc-1"_s, u"us"_s, u"New York"_s, {}, 70, u"US"_s},
        {u"jp-tyo-1"_s, u"jp"_s, u"Tokyo"_s, {}, 58, u"JP"_s},
        // More of the world for the locations view: several cities and servers per country, a
        // server under another country's law, servers that keep traffic logs, cover names.
        {u"de-fra-2"_s, u"de"_s, u"Frankfurt"_s, {}, 79, u"DE"_s},
        {u"de-muc-1"_s, u"de"_s, u"Munich"_s, {}, 72, u"DE"_s},
        {u"nl-rtm-1"_s, u"nl"_s, u"Rotterdam"_s, {}, 74, u"NL"_s},
        {u"fr-par-1"_s, u"fr"_s, u"Paris"_s, {}, 83, u"FR"_s},
        {u"fr-par-2"_s, u"fr"_s, u"Paris"_s, {}, 69, u"FR"_s},
        {u"fr-mrs-1"_s, u"fr"_s, u"Marseille"_s, {}, 61, u"FR"_s, true},
        {u"gb-lon-1"_s, u"gb"_s, u"London"_s, {}, 87, u"GB"_s, false, u"cdn.demo.tavrik.test"_s},
        {u"gb-man-1"_s, u"gb"_s, u"Manchester"_s, {}, 73, u"GB"_s},
        {u"pl-waw-1"_s, u"pl"_s, u"Warsaw"_s, {}, 76, u"PL"_s},
        {u"at-vie-1"_s, u"at"_s, u"Vienna"_s, {}, 80, u"AT"_s},
        {u"es-mad-1"_s, u"es"_s, u"Madrid"_s, {}, 71, u"ES"_s},
        {u"it-mil-1"_s, u"it"_s, u"Milan"_s, {}, 66, u"IT"_s},
        {u"ee-tll-1"_s, u"ee"_s, u"Tallinn"_s, {}, 84, u"EE"_s},
        {u"ro-buh-1"_s, u"ro"_s, u"Bucharest"_s, {}, 55, u"RO"_s},
        {u"us-nyc-2"_s, u"us"_s, u"New York"_s, {}, 62, u"US"_s},
        {u"us-lax-1"_s, u"us"_s, u"Los Angeles"_s, {}, 67, u"US"_s, true},
        {u"us-mia-1"_s, u"us"_s, u"Miami"_s, {}, 48, u"US"_s},
        {u"ca-tor-1"_s, u"ca"_s, u"Toronto"_s, {}, 75, u"CA"_s},
        {u"sg-sin-1"_s, u"sg"_s, u"Singapore"_s, {}, 79, u"SG"_s},
        {u"hk-hkg-1"_s, u"hk"_s, u"Hong Kong"_s, {}, 57, u"SG"_s},
        {u"kz-ala-1"_s, u"kz"_s, u"Almaty"_s, {}, 52, u"KZ"_s},
        {u"am-evn-1"_s, u"am"_s, u"Yerevan"_s, {}, 60, u"AM"_s},
        {u"ch-gva-1"_s, u"ch"_s, u"Geneva"_s, {}, 78, u"CH"_s},
        {u"se-got-1"_s, u"se"_s, u"Gothenburg"_s, {}, 68, u"SE"_s},
        {u"fi-hel-2"_s, u"fi"_s, u"Helsinki"_s, {}, 86, u"FI"_s, false, u"static.demo.test"_s},
        {u"tr-ist-2"_s, u"tr"_s, u"Istanbul"_s, {}, 45, u"TR"_s, true},
    };
    _startNodes();
    _route();
    setAnnouncements(demoAnnouncements());
    setPublishedVersion(nextMinorVersion(UserAgent::version()));
}

void DemoWorld::setAnnouncements(const Json& list) {
    _announcements = list;
    for (const Json& entry : _announcements) {
        const std::string id = entry.value("id", "");
        const QByteArray path = "/v1/me/announcements/" + QByteArray::fromStdString(id) + "/dismiss";
        _server.on("POST", path, [this, id](const RecordedRequest& request) {
            if (!_authorized(request)) {
                return FakeResponse::json(401, error("unauthorized"));
            }
            for (auto it = _announcements.begin(); it != _announcements.end(); ++it) {
                if (it->value("id", "") == id) {
                    _announcements.erase(it);
                    break;
                }
            }
            return FakeResponse::empty(204);
        });
    }
}

void DemoWorld::setPublishedVersion(const QString& version, const QString& url) {
    _server.on("GET", "/v1/public/updates/windows",
               FakeResponse::json(200, {{"platform", "windows"},
                                        {"version", str(version)},
                                        {"url", str(url)}}));
}

DemoWorld::~DemoWorld() = default;

void DemoWorld::_startNodes() {
    // Each node listens on an address of its own in 127.0.0.0/8, so the client sees distinct
    // servers; a probe is a TCP connect, answered by closing at once.
    int octet = 11;
    for (Node& node : _nodes) {
        auto listener = std::make_unique<QTcpServer>();
        QHostAddress address(u"127.0.0.%1"_s.arg(octet++));
        if (!listener->listen(address, 0)) {
            address = QHostAddress::LocalHost;
            listener->listen(address, 0);
        }
        QTcpServer* raw = listener.get();
        connect(raw, &QTcpServer::newConnection, this, [raw] {
            while (QTcpSocket* socket = raw->nextPendingConnection()) {
                socket->disconnectFromHost();
                socket->deleteLater();
            }
        });
        node.host = u"%1:%2"_s.arg(address.toString()).arg(listener->serverPort());
        _listeners.push_back(std::move(listener));
    }
}

Json DemoWorld::configFor(const QString& country, const QString& serverId) const {
    const auto chosen = [&](const Node& node) {
        return serverId.isEmpty() ? country.isEmpty() || node.country == country.toLower()
                                  : node.id == serverId;
    };
    const bool known = std::any_of(_nodes.begin(), _nodes.end(), chosen);
    Json nodes = Json::array();
    Json strategies = Json::array();
    for (const Node& node : _nodes) {
        if (known && !chosen(node)) {
            continue;
        }
        nodes.push_back({{"id", str(node.id)},
                         {"host", str(node.host)},
                         {"hostname", str(node.id) + ".demo.tavrik.test"},
                         {"country", str(node.country)}});
        strategies.push_back({{"node_id", str(node.id)}, {"name", "tls"}});
    }
    return {{"issued_at", "2026-12-01T00:00:00Z"},
            {"expires_at", "2027-12-01T00:00:00Z"},
            {"tunnel", {{"user_id", "demo-user"}, {"psk", "demo-psk"}}},
            {"nodes", nodes},
            {"strategies", strategies},
            {"policy_overlay", Json::array()}};
}

Json DemoWorld::locations() const {
    Json countries = Json::array();
    for (const Node& node : _nodes) {
        const std::string code = str(node.country);
        auto country = std::find_if(countries.begin(), countries.end(),
                                    [&](const Json& c) { return c["code"] == code; });
        if (country == countries.end()) {
            countries.push_back({{"code", code}, {"best_score", 0}, {"cities", Json::array()}});
            country = countries.end() - 1;
        }
        Json& cities = (*country)["cities"];
        auto city = std::find_if(cities.begin(), cities.end(),
                                 [&](const Json& c) { return c["name"] == str(node.city); });
        if (city == cities.end()) {
            cities.push_back({{"name", str(node.city)}, {"servers", Json::array()}});
            city = cities.end() - 1;
        }
        Json server = {{"id", str(node.id)},
                       {"host", str(node.host)},
                       {"hostname", str(node.id) + ".demo.tavrik.test"},
                       {"score", node.score},
                       {"jurisdiction", str(node.jurisdiction)},
                       {"traffic_log_enabled", node.trafficLog}};
        if (!node.coverSni.isEmpty()) {
            server["cover_sni"] = str(node.coverSni);
        }
        (*city)["servers"].push_back(std::move(server));
        (*country)["best_score"] = std::max((*country)["best_score"].get<int>(), node.score);
    }
    return {{"countries", countries}};
}

Json DemoWorld::_me() const {
    Json me = {{"account_id", "demo-account"},
               {"account_number", "4821-0937-5566"},
               {"email", str(_trial ? kTrialEmail : kEmail)},
               {"has_password", true},
               {"has_passphrase", false},
               {"plan", str(_plan)},
               {"email_verified", true},
               {"device_count", 1},
               {"is_trial", false}};
    if (_trial) {
        me["plan"] = "free";
        me["is_trial"] = true;
        me["email_verified"] = false;
        me["trial_days_left"] = _trialDays;
        me["trial_hours_left"] = _trialHours;
    } else if (_plan.isEmpty()) {
        me.erase("plan");
    }
    return me;
}

void DemoWorld::setTrial(bool trial, int daysLeft, int hoursLeft) {
    _trial = trial;
    _trialDays = daysLeft;
    _trialHours = hoursLeft;
}

Json DemoWorld::issueSession() {
    ++_sessionCount;
    const QString access = u"demo-access-%1"_s.arg(_sessionCount);
    _accessTokens.append(access);
    return {{"access_token", str(access)},
            {"refresh_token", str(u"demo-refresh-%1"_s.arg(_sessionCount))},
            {"expires_in", 3600}};
}

FakeResponse DemoWorld::_login(const RecordedRequest& request) {
    const Json body = Json::parse(request.body.toStdString(), nullptr, false);
    if (!body.is_object() || body.value("password", "") != str(kPassword)) {
        return FakeResponse::json(401, error("invalid_credentials"));
    }
    const std::string email = body.value("email", "");
    if (email == str(kTrialEmail)) {
        setTrial(true);
    } else if (email == str(kEmail)) {
        _trial = false;
    } else {
        return FakeResponse::json(401, error("invalid_credentials"));
    }
    return _session();
}

bool DemoWorld::_authorized(const RecordedRequest& request) const {
    const QByteArray header = request.header("Authorization");
    return header.startsWith("Bearer ") && _accessTokens.contains(QString::fromUtf8(header.mid(7)));
}

void DemoWorld::_route() {
    FakeControlPlane& s = _server;
    s.on("POST", "/v1/auth/login", [this](const RecordedRequest& r) { return _login(r); });
    s.on("POST", "/v1/auth/refresh", [this](const RecordedRequest&) { return _session(); });
    s.on("POST", "/v1/auth/logout", FakeResponse::empty(204));

    // Signed-in routes answer 401 to a token this world never gave out.
    const auto signedIn = [this](std::function<FakeResponse(const RecordedRequest&)> answer) {
        return [this, answer = std::move(answer)](const RecordedRequest& request) {
            if (!_authorized(request)) {
                return FakeResponse::json(401, error("unauthorized"));
            }
            return answer(request);
        };
    };
    const auto fixed = [signedIn](FakeResponse response) {
        return signedIn([response](const RecordedRequest&) { return response; });
    };
    s.on("GET", "/v1/me",
         signedIn([this](const RecordedRequest&) { return FakeResponse::json(200, _me()); }));
    s.on("GET", "/v1/me/config", signedIn([this](const RecordedRequest& request) {
             const QUrlQuery query(QString::fromUtf8(request.query()));
             const QString country = query.queryItemValue(u"country"_s);
             const QString server = query.queryItemValue(u"server_id"_s);
             const QByteArray tag =
                 "\"demo-1" +
                 (country.isEmpty() ? QByteArray()
                                    : "-" + country.toUtf8() + "-" + server.toUtf8()) +
                 "\"";
             return FakeResponse::json(200, configFor(country, server)).withHeader("ETag", tag);
         }));
    s.on("GET", "/v1/me/config/stream", FakeResponse::eventStream());
    s.on("GET", "/v1/locations",
         signedIn([this](const RecordedRequest&) { return FakeResponse::json(200, locations()); }));
    s.on("GET", "/v1/me/locations", fixed(FakeResponse::json(200, {{"countries", Json::array()}})));
    s.on("GET", "/v1/me/billing/subscription", signedIn([this](const RecordedRequest&) {
             Json list = Json::array();
             if (!_trial && !_subscription.is_null()) {
                 list.push_back(_subscription);
             }
             return FakeResponse::json(200, {{"subscriptions", list}});
         }));
    s.on("GET", "/v1/me/billing/payments", signedIn([this](const RecordedRequest&) {
             return FakeResponse::json(200, {{"payments", _trial ? Json::array() : _payments}});
         }));
    // The one-time sign-in link of the billing pages: a page of the demo's web site.
    s.on("POST", "/v1/auth/web-handoff", signedIn([](const RecordedRequest& request) {
             const Json body = Json::parse(request.body.toStdString(), nullptr, false);
             const std::string to = body.is_object() ? body.value("return_to", "") : "";
             return FakeResponse::json(
                 200, {{"handoff_url", "https://web.demo.tavrik.test/handoff?n=demo-once&to=" + to},
                       {"nonce", "demo-once"},
                       {"ttl_seconds", 60}});
         }));
    s.on("POST", "/v1/auth/resend-verification", FakeResponse::json(200, {{"ok", true}}));
    s.on("GET", "/v1/me/telegram", signedIn([this](const RecordedRequest&) {
             return FakeResponse::json(200, {{"linked", _telegramLinked}, {"available", true}});
         }));
    // Asking for the link stands for linking it in the messaging app: the trial grows to its
    // three days, which the client sees when it reads the account again.
    s.on("POST", "/v1/me/telegram/link", signedIn([this](const RecordedRequest&) {
             _telegramLinked = true;
             if (_trial) {
                 _trialDays = std::max(_trialDays, 3);
             }
             return FakeResponse::json(200,
                                       {{"deep_link", "https://t.me/tavrik_demo_bot?start=demo"}});
         }));
    s.on("POST", "/v1/me/promo/redeem", signedIn([this](const RecordedRequest& request) {
             const Json body = Json::parse(request.body.toStdString(), nullptr, false);
             const QString code =
                 QString::fromStdString(body.is_object() ? body.value("code", "") : "");
             if (code != kPromoCode) {
                 return FakeResponse::json(404, error("promo_not_found"));
             }
             if (_redeemedPromos.contains(code)) {
                 return FakeResponse::json(409, error("promo_already_used"));
             }
             _redeemedPromos.append(code);
             return FakeResponse::json(200, {{"benefit_days", kPromoDays}});
         }));
    s.on("POST", "/v1/me/referral", signedIn([this](const RecordedRequest& request) {
             const Json body = Json::parse(request.body.toStdString(), nullptr, false);
             const QString code =
                 QString::fromStdString(body.is_object() ? body.value("code", "") : "");
             if (!_trial && !_payments.empty()) {
                 return FakeResponse::json(409, {{"code", "already_paid"}});
             }
             if (code == kReferralCode) {
                 return FakeResponse::json(400, error("referral_invalid"));
             }
             if (code != u"FRIEND-2024"_s) {
                 return FakeResponse::json(404, error("referral_not_found"));
             }
             return FakeResponse::json(200, {{"ok", true}});
         }));
    s.on("GET", "/v1/me/referrals", signedIn([](const RecordedRequest&) {
             return FakeResponse::json(200, {{"referral_code", str(kReferralCode)},
                                             {"invited_count", 3},
                                             {"pending_rewards", 1},
                                             {"granted_rewards", 2},
                                             {"invited",
                                              {{{"email", "mina@example.test"},
                                                {"created_at", "2026-11-02T09:30:00Z"},
                                                {"reward_status", "granted"},
                                                {"reward_amount", 7}},
                                               {{"email", "alex@example.test"},
                                                {"created_at", "2026-11-20T18:05:00Z"},
                                                {"reward_status", "granted"},
                                                {"reward_amount", 7}},
                                               {{"email", ""},
                                                {"created_at", "2026-12-09T12:00:00Z"},
                                                {"reward_status", "pending"},
                                                {"reward_amount", 0}}}}});
         }));
    s.on("GET", "/v1/me/branding", fixed(FakeResponse::json(200, Json::object())));
    s.on("GET", "/v1/me/announcements", signedIn([this](const RecordedRequest&) {
             return FakeResponse::json(200, {{"announcements", _announcements}});
         }));
    s.on("GET", "/v1/support/unread-count", signedIn([this](const RecordedRequest&) {
             return FakeResponse::json(200, {{"count", _unreadCount}});
         }));
    s.on("POST", "/v1/support/client-errors", FakeResponse::empty(204));
    // The user's rules and routing mode are kept: the next start reads them back.
    s.on("GET", "/v1/me/policy",
         signedIn([this](const RecordedRequest&) { return FakeResponse::json(200, _policy); }));
    s.on("PUT", "/v1/me/policy", signedIn([this](const RecordedRequest& request) {
             const Json body = Json::parse(request.body.toStdString(), nullptr, false);
             if (!body.is_object()) {
                 return FakeResponse::json(400, error("invalid_body"));
             }
             _policy = body;
             return FakeResponse::json(200, _policy);
         }));
}
