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
    _accounts.push_back({u"demo-account"_s, kAccountNumber, kEmail, kPassword, kPassphrase});
    _startNodes();
    _route();
    _routeSignIns();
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

Json DemoWorld::_me(const Account& account) const {
    return {{"account_id", str(account.id)},
            {"account_number", str(account.accountNumber)},
            {"email", str(account.email)},
            {"has_password", !account.password.isEmpty()},
            {"has_passphrase", !account.passphrase.isEmpty()},
            {"plan", "pro"},
            {"email_verified", true},
            {"device_count", 1},
            {"is_trial", false}};
}

Json DemoWorld::issueSession() {
    return _issueSessionFor(0);
}

Json DemoWorld::_issueSessionFor(int account) {
    ++_sessionCount;
    const QString access = u"demo-access-%1"_s.arg(_sessionCount);
    const QString refresh = u"demo-refresh-%1"_s.arg(_sessionCount);
    _accessTokens.append(access);
    _tokenAccounts.insert(access, account);
    _tokenAccounts.insert(refresh, account);
    return {{"access_token", str(access)}, {"refresh_token", str(refresh)}, {"expires_in", 3600}};
}

DemoWorld::Account& DemoWorld::_accountOf(const RecordedRequest& request) {
    const QString token = QString::fromUtf8(request.header("Authorization").mid(7));
    return _accounts[_tokenAccounts.value(token, 0)];
}

int DemoWorld::_findAccount(const std::function<bool(const Account&)>& matches) const {
    for (size_t i = 0; i < _accounts.size(); ++i) {
        if (matches(_accounts[i])) {
            return int(i);
        }
    }
    return -1;
}

int DemoWorld::_createAccount(QString email, QString password, QString passphrase) {
    // Account numbers in the alphabet the passphrase sign-in accepts: A to Z and 2 to 7.
    static const QString alphabet = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"_s;
    const int serial = int(_accounts.size());
    QString number = u"NEW"_s;
    number += alphabet[(serial / 32) % 32];
    number += u'-';
    for (int shift : {15, 10, 5, 0}) {
        number += alphabet[((serial * 7919) >> shift) % 32];
    }
    _accounts.push_back({u"account-%1"_s.arg(serial), number, std::move(email), std::move(password),
                         std::move(passphrase)});
    return serial;
}

QString DemoWorld::_newPassphrase() {
    static const QStringList words{u"amber"_s,  u"river"_s,  u"candle"_s, u"orbit"_s,
                                   u"maple"_s,  u"quartz"_s, u"harbor"_s, u"lantern"_s,
                                   u"meadow"_s, u"cobalt"_s, u"willow"_s, u"ember"_s};
    ++_passphrasesMade;
    QStringList picked;
    for (int i = 0; i < 5; ++i) {
        picked.append(words[(_passphrasesMade * 5 + i * 7) % words.size()]);
    }
    return picked.join(u'-');
}

FakeResponse DemoWorld::_login(const RecordedRequest& request) {
    const Json body = Json::parse(request.body.toStdString(), nullptr, false);
    if (!body.is_object()) {
        return FakeResponse::json(400, error("invalid_input"));
    }
    const std::string email = body.value("email", "");
    const std::string password = body.value("password", "");
    const int account = _findAccount([&](const Account& a) {
        return !a.email.isEmpty() && str(a.email) == email && str(a.password) == password;
    });
    if (account < 0) {
        return FakeResponse::json(401, error("invalid_credentials"));
    }
    return _session(account);
}

bool DemoWorld::_authorized(const RecordedRequest& request) const {
    const QByteArray header = request.header("Authorization");
    return header.startsWith("Bearer ") &&
           _accessTokens.contains(QString::fromUtf8(header.mid(7)));
}

void DemoWorld::_route() {
    FakeControlPlane& s = _server;
    s.on("POST", "/v1/auth/login", [this](const RecordedRequest& r) { return _login(r); });
    s.on("POST", "/v1/auth/refresh", [this](const RecordedRequest& r) {
        const Json body = Json::parse(r.body.toStdString(), nullptr, false);
        const QString token = QString::fromStdString(
            body.is_object() ? body.value("refresh_token", "") : std::string());
        return _session(_tokenAccounts.value(token, 0));
    });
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
    s.on("GET", "/v1/me", signedIn([this](const RecordedRequest& r) {
             return FakeResponse::json(200, _me(_accountOf(r)));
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

void DemoWorld::_routeSignIns() {
    FakeControlPlane& s = _server;
    const auto bodyOf = [](const RecordedRequest& request) {
        const Json body = Json::parse(request.body.toStdString(), nullptr, false);
        return body.is_object() ? body : Json::object();
    };
    const auto signedIn = [this](std::function<FakeResponse(const RecordedRequest&)> answer) {
        return [this, answer = std::move(answer)](const RecordedRequest& request) {
            if (!_authorized(request)) {
                return FakeResponse::json(401, error("unauthorized"));
            }
            return answer(request);
        };
    };

    // Sign-ups go out unproven without a proof key; the nonce is there all the same.
    s.on("POST", "/v1/auth/challenge", FakeResponse::json(200, {{"nonce", "demo-nonce"}}));
    s.on("POST", "/v1/auth/register", [this, bodyOf](const RecordedRequest& r) {
        const Json body = bodyOf(r);
        const QString email = QString::fromStdString(body.value("email", "")).trimmed();
        const QString password = QString::fromStdString(body.value("password", ""));
        if (!email.contains(u'@')) {
            return FakeResponse::json(400, error("invalid_input"));
        }
        if (password.size() < 8) {
            return FakeResponse::json(400, {{"error", "weak_password"},
                                            {"detail", "password must be at least 8 characters"}});
        }
        if (_findAccount([&](const Account& a) {
                return a.email.compare(email, Qt::CaseInsensitive) == 0;
            }) >= 0) {
            return FakeResponse::json(409, error("email_taken"));
        }
        return _session(_createAccount(email, password, QString()));
    });

    // Every address gets the same answer, so the form tells nobody which addresses have an
    // account; the code of this world is always kLoginCode.
    s.on("POST", "/v1/auth/login-code/request", FakeResponse::empty(204));
    s.on("POST", "/v1/auth/login-code/verify", [this, bodyOf](const RecordedRequest& r) {
        const Json body = bodyOf(r);
        const std::string email = body.value("email", "");
        const int account = _findAccount(
            [&](const Account& a) { return !a.email.isEmpty() && str(a.email) == email; });
        if (account < 0 || body.value("code", "") != str(kLoginCode)) {
            return FakeResponse::json(401, error("invalid_code"));
        }
        return _session(account);
    });

    s.on("POST", "/v1/auth/passphrase/login", [this, bodyOf](const RecordedRequest& r) {
        const Json body = bodyOf(r);
        const std::string number = body.value("account_number", "");
        const std::string passphrase = body.value("passphrase", "");
        const int account = _findAccount([&](const Account& a) {
            return !a.passphrase.isEmpty() && str(a.accountNumber) == number &&
                   str(a.passphrase) == passphrase;
        });
        if (account < 0) {
            return FakeResponse::json(401, error("invalid_credentials"));
        }
        return _session(account);
    });
    s.on("POST", "/v1/auth/passphrase/signup", [this](const RecordedRequest&) {
        const int account = _createAccount(QString(), QString(), _newPassphrase());
        Json answer = _issueSessionFor(account);
        answer["account_number"] = str(_accounts[account].accountNumber);
        answer["passphrase"] = str(_accounts[account].passphrase);
        answer["trial"] = {{"granted", true}, {"reason", ""}};
        return FakeResponse::json(200, answer);
    });

    s.on("GET", "/v1/referrals/preview/FRIEND15",
         FakeResponse::json(200, {{"discount_bps", 1500}, {"discount_pct", 15.0}}));
    s.on("GET", "/v1/referrals/preview/SPRING125",
         FakeResponse::json(200, {{"discount_bps", 1250}, {"discount_pct", 12.5}}));

    // The login methods: at least one always stays.
    s.on("POST", "/v1/me/auth/email", signedIn([this, bodyOf](const RecordedRequest& r) {
             const Json body = bodyOf(r);
             const QString email = QString::fromStdString(body.value("email", "")).trimmed();
             Account& account = _accountOf(r);
             const int other = _findAccount([&](const Account& a) {
                 return &a != &account && a.email.compare(email, Qt::CaseInsensitive) == 0;
             });
             if (other >= 0) {
                 return FakeResponse::json(409, error("email_taken"));
             }
             account.email = email;
             account.password = QString::fromStdString(body.value("password", ""));
             return FakeResponse::empty(204);
         }));
    s.on("DELETE", "/v1/me/auth/email", signedIn([this](const RecordedRequest& r) {
             Account& account = _accountOf(r);
             if (account.passphrase.isEmpty()) {
                 return FakeResponse::json(409, error("last_auth_method"));
             }
             account.email.clear();
             account.password.clear();
             return FakeResponse::empty(204);
         }));
    s.on("POST", "/v1/me/auth/passphrase", signedIn([this](const RecordedRequest& r) {
             Account& account = _accountOf(r);
             account.passphrase = _newPassphrase();
             return FakeResponse::json(200, {{"passphrase", str(account.passphrase)}});
         }));
    s.on("DELETE", "/v1/me/auth/passphrase", signedIn([this](const RecordedRequest& r) {
             Account& account = _accountOf(r);
             if (account.password.isEmpty()) {
                 return FakeResponse::json(409, error("last_auth_method"));
             }
             account.passphrase.clear();
             return FakeResponse::empty(204);
         }));
}
