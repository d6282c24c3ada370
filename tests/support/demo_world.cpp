#include "support/demo_world.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

using namespace Qt::StringLiterals;
using Json = nlohmann::json;

namespace {

std::string str(const QString& text) {
    return text.toStdString();
}

Json error(const char* code) {
    return Json{{"error", code}};
}

} // namespace

DemoWorld::DemoWorld(QObject* parent)
    : QObject(parent) {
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
    };
    _startNodes();
    _route();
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

Json DemoWorld::config() const {
    Json nodes = Json::array();
    Json strategies = Json::array();
    for (const Node& node : _nodes) {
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
        (*city)["servers"].push_back({{"id", str(node.id)},
                                      {"host", str(node.host)},
                                      {"hostname", str(node.id) + ".demo.tavrik.test"},
                                      {"score", node.score},
                                      {"jurisdiction", str(node.jurisdiction)},
                                      {"traffic_log_enabled", false}});
        (*country)["best_score"] =
            std::max((*country)["best_score"].get<int>(), node.score);
    }
    return {{"countries", countries}};
}

Json DemoWorld::_me() const {
    return {{"account_id", "demo-account"},
            {"account_number", "4821-0937-5566"},
            {"email", str(kEmail)},
            {"has_password", true},
            {"has_passphrase", false},
            {"plan", "pro"},
            {"email_verified", true},
            {"device_count", 1},
            {"is_trial", false}};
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
    if (!body.is_object() || body.value("email", "") != str(kEmail) ||
        body.value("password", "") != str(kPassword)) {
        return FakeResponse::json(401, error("invalid_credentials"));
    }
    return _session();
}

bool DemoWorld::_authorized(const RecordedRequest& request) const {
    const QByteArray header = request.header("Authorization");
    return header.startsWith("Bearer ") &&
           _accessTokens.contains(QString::fromUtf8(header.mid(7)));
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
    s.on("GET", "/v1/me", signedIn([this](const RecordedRequest&) {
             return FakeResponse::json(200, _me());
         }));
    s.on("GET", "/v1/me/config", signedIn([this](const RecordedRequest&) {
             return FakeResponse::json(200, config()).withHeader("ETag", "\"demo-1\"");
         }));
    s.on("GET", "/v1/me/config/stream", FakeResponse::eventStream());
    s.on("GET", "/v1/locations", signedIn([this](const RecordedRequest&) {
             return FakeResponse::json(200, locations());
         }));
    s.on("GET", "/v1/me/locations", fixed(FakeResponse::json(200, {{"countries", Json::array()}})));
    s.on("GET", "/v1/me/billing/subscription",
         fixed(FakeResponse::json(200, {{"subscriptions",
                                          {{{"id", "demo-sub"},
                                            {"plan_code", "pro"},
                                            {"status", "active"},
                                            {"auto_renew", true},
                                            {"cycle_months", 12},
                                            {"start_at", "2026-06-01T00:00:00Z"},
                                            {"end_at", "2027-06-01T00:00:00Z"}}}}})));
    s.on("GET", "/v1/me/branding", fixed(FakeResponse::json(200, Json::object())));
    s.on("GET", "/v1/me/announcements",
         fixed(FakeResponse::json(200, {{"announcements", Json::array()}})));
    s.on("GET", "/v1/support/unread-count", signedIn([this](const RecordedRequest&) {
             return FakeResponse::json(200, {{"count", _unreadCount}});
         }));
    s.on("POST", "/v1/support/client-errors", FakeResponse::empty(204));
    s.on("GET", "/v1/me/policy", fixed(FakeResponse::json(200, Json::object())));
    s.on("PUT", "/v1/me/policy", fixed(FakeResponse::json(200, Json::object())));
    s.on("GET", "/v1/public/updates/windows",
         FakeResponse::json(200, {{"version", "0.1.0"}, {"url", ""}}));
}
