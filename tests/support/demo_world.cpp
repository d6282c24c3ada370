/*
 * Answers a real client as the service would, from accounts, tokens, devices, tickets and sign-in
 * codes held in members that the route handlers read and change. The constructor fills the data,
 * opens a local listener for each node and then registers the routes, in that order, because some
 * routes are made from the rows. A signed-in request passes _authorized, finds its account through
 * _accountOf where it needs one, and gets JSON built at that moment, so a change shows at the next
 * read. Usage figures are computed from fixed formulas instead of being stored.
 */
#include "support/demo_world.h"

#include "core/clock.h"
#include "services/http/user_agent.h"

#include <QDateTime>
#include <QHostAddress>
#include <QTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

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
    // A missing or unreadable part counts as 0 and the patch number is dropped: "1" gives "1.1.0"
    // and "0.1.7" gives "0.2.0".
    const QStringList parts = version.split(u'.');
    const int major = parts.value(0).toInt();
    const int minor = parts.value(1).toInt();
    return u"%1.%2.0"_s.arg(major).arg(minor + 1);
}

// One of each look, the first with a call to action.
Json demoAnnouncements() {
    // The ids go unescaped into the dismissal paths of setAnnouncements, so they must be unique
    // and fit for a URL path as they stand.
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

// The demo plan's quota over any period, and a fixed "now" so the pictures never change.
constexpr qint64 kGiB = 1024LL * 1024 * 1024;
// 200 GiB, or 214748364800 bytes. The LL in kGiB keeps the product in 64 bits, as it would not fit
// an int.
constexpr qint64 kDemoQuota = 200 * kGiB;
const QDateTime kDemoNow = QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);

// Reduces the query to one of the four periods that usage knows. A missing period and an unknown
// one such as "1y" both become "7d", so the answer names the period it really covers.
QString periodOf(const RecordedRequest& request) {
    const QString period =
        QUrlQuery(QString::fromUtf8(request.query())).queryItemValue(QStringLiteral("period"));
    return QStringList{u"1d"_s, u"7d"_s, u"30d"_s, u"90d"_s}.contains(period) ? period : u"7d"_s;
}

// A day's or an hour's traffic: busier at week-ends and in the evening, never twice the same.
qint64 demoTraffic(int step, bool hourly) {
    // The result depends on the step alone, so repeated requests agree. The slow wave repeats
    // after about 7 steps by day (6.28 / 0.9) and about 24 by hour (6.28 / 0.26); the faster one
    // roughens it. Step 0 by day gives 1 + 0 + 0.3 * sin(1), about 1.25, hence some 2254 MiB. The
    // sum can sink to 0.1, and the floor of 0.15 below cuts that off.
    const double wave =
        1.0 + 0.6 * std::sin(step * (hourly ? 0.26 : 0.9)) + 0.3 * std::sin(step * 2.3 + 1.0);
    const qint64 base = hourly ? 90LL * 1024 * 1024 : 1800LL * 1024 * 1024;
    return static_cast<qint64>(base * std::max(0.15, wave));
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
    // Newest first. As long as this list has an entry, the referral route answers 409 outside a
    // trial.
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
    // The empty fourth field is the host, which _startNodes fills in. The order counts: the
    // listeners' addresses are dealt out in it, locations lists countries and cities as they first
    // appear, and usageByNode gives the first node the largest share.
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
    using namespace std::chrono;
    // The times are ages, not dates: since last seen, then since creation. _timeAgo turns them
    // into dates at each request. The last device has no name, for which _devicesJson leaves the
    // key out.
    _devices = {
        {u"dev-7f3a"_s, u"Office desktop"_s, minutes(3), days(120)},
        {u"dev-2c91"_s, u"Travel laptop"_s, hours(5), days(64)},
        {u"dev-b804"_s, u"Pixel 8"_s, days(2), days(30)},
        {u"dev-5e17"_s, QString(), days(41), days(200)},
    };
    // Here the age since creation comes first and the age since last use second, the reverse of
    // the device rows. The last use may be missing, which the client receives as null.
    _sessions = {
        {u"ses-current"_s, u"Windows"_s, u"198.51.100.7"_s, u"tavrik-windows/0.1.0"_s, days(3),
         minutes(0)},
        {u"ses-phone"_s, u"Pixel 8"_s, u"203.0.113.42"_s,
         u"tavrik-android/0.1.0 (Linux; Android 14)"_s, days(12), hours(2)},
        {u"ses-mac"_s, u"MacBook Air"_s, QString(),
         u"Mozilla/5.0 (Macintosh; Intel Mac OS X 14_4) AppleWebKit/605.1.15 Safari/605.1.15"_s,
         days(6), std::nullopt},
        {u"ses-tablet"_s, QString(), u"192.0.2.80"_s,
         u"Mozilla/5.0 (iPad; CPU OS 17_3 like Mac OS X) AppleWebKit/605.1.15"_s, days(45),
         days(33)},
    };
    // This account must stay at index 0: issueSession, the QR sign-in, the web handoff and tokens
    // without an entry all lead there. The trial account has no passphrase, so the passphrase
    // sign-in cannot match it.
    _accounts.push_back({u"demo-account"_s, kAccountNumber, kEmail, kPassword, kPassphrase});
    _accounts.push_back({u"trial-account"_s, u"TRIAL-2B5D"_s, kTrialEmail, kPassword, QString()});
    _startNodes();
    // Adds a delete route for each device and session it finds, so both lists must be filled by
    // now. A row added later needs its own _routeDevice or _routeSession call, as the QR approval
    // does.
    _route();
    _routeSignIns();
    setAnnouncements(demoAnnouncements());
    setPublishedVersion(nextMinorVersion(UserAgent::version()));
}

void DemoWorld::setAnnouncements(const Json& list) {
    // Replaces the list and adds a dismissal route for every entry. The handlers keep the id, not
    // a position, because positions shift as entries are dismissed.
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
                    // Erasing invalidates the iterator, so the loop must stop here. An id that is
                    // no longer listed falls through to the same 204, which makes a repeated
                    // dismissal harmless.
                    _announcements.erase(it);
                    break;
                }
            }
            return FakeResponse::empty(204);
        });
    }
}

void DemoWorld::setPublishedVersion(const QString& version, const QString& url) {
    // The version is written into the answer when the route is registered, so publishing another
    // one takes a new call. The route asks for no token.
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
        // The handler needs a plain pointer because the owner is moved into _listeners below.
        // Moving the unique_ptr leaves the server itself where it is, so the pointer stays good.
        QTcpServer* raw = listener.get();
        connect(raw, &QTcpServer::newConnection, this, [raw] {
            // Takes every waiting connection. The sockets are children of the server and would
            // pile up until it goes, so each is handed to deleteLater.
            while (QTcpSocket* socket = raw->nextPendingConnection()) {
                socket->disconnectFromHost();
                socket->deleteLater();
            }
        });
        // Possible only after listen, when the port is known. configFor and locations hand this
        // text to the client.
        node.host = u"%1:%2"_s.arg(address.toString()).arg(listener->serverPort());
        _listeners.push_back(std::move(listener));
    }
}

Json DemoWorld::configFor(const QString& country, const QString& serverId) const {
    // A server id outranks the country: "de" with "nl-ams-1" selects nl-ams-1 alone. The country
    // is compared in lower case, as _nodes stores it, so "DE" works too. With both empty every
    // node is chosen.
    const auto chosen = [&](const Node& node) {
        return serverId.isEmpty() ? country.isEmpty() || node.country == country.toLower()
                                  : node.id == serverId;
    };
    // If nothing matches, as for the country "xx", the filter is dropped and the client gets all
    // nodes instead of an empty configuration.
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
        // Each listed node gets a strategy that refers to it by id, so the two lists must come
        // from the same pass.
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
    // Turns the flat node list into countries, cities and servers. Rows of one city need not be
    // neighbours: de-fra-1 and de-fra-2 stand far apart in _nodes and still end up under one
    // Frankfurt.
    for (const Node& node : _nodes) {
        const std::string code = str(node.country);
        auto country = std::find_if(countries.begin(), countries.end(),
                                    [&](const Json& c) { return c["code"] == code; });
        if (country == countries.end()) {
            // The score starts at 0 and rises with each server below: Germany's 92, 88, 79 and 72
            // leave 92.
            countries.push_back({{"code", code}, {"best_score", 0}, {"cities", Json::array()}});
            // push_back may move the array and so invalidate the iterator; it is taken again from
            // the end, where the new country stands. The city below is handled the same way.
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
        // The key is left out for a node without a cover name instead of being sent as an empty
        // string.
        if (!node.coverSni.isEmpty()) {
            server["cover_sni"] = str(node.coverSni);
        }
        (*city)["servers"].push_back(std::move(server));
        (*country)["best_score"] = std::max((*country)["best_score"].get<int>(), node.score);
    }
    return {{"countries", countries}};
}

Json DemoWorld::_me(const Account& account) const {
    Json me = {{"account_id", str(account.id)},
               {"account_number", str(account.accountNumber)},
               {"email", str(_trial ? kTrialEmail : account.email)},
               {"has_password", !account.password.isEmpty()},
               {"has_passphrase", !account.passphrase.isEmpty()},
               {"plan", str(_plan)},
               {"email_verified", true},
               {"device_count", 1},
               {"is_trial", false}};
    // The trial belongs to the world, not to an account, so while it runs it overrides the record
    // of whichever account the token names.
    if (_trial) {
        me["plan"] = "free";
        me["is_trial"] = true;
        me["email_verified"] = false;
        me["trial_days_left"] = _trialDays;
        me["trial_hours_left"] = _trialHours;
    } else if (_plan.isEmpty()) {
        // An account without a plan is shown by a missing key, not by an empty string.
        me.erase("plan");
    }
    return me;
}

namespace {

// An ISO-8601 time `secondsAgo` before now: the client shows it relative to its own clock.
std::string agoText(qint64 secondsAgo) {
    // Counts back from the machine's clock, whatever setClock was given; _timeAgo is the one that
    // follows the clock that was set.
    return str(QDateTime::currentDateTimeUtc().addSecs(-secondsAgo).toString(Qt::ISODate));
}

} // namespace

const Json& DemoWorld::supportMessages(const QString& ticketId) const {
    // The function returns a reference, so the empty answer must outlive the call. Any other
    // result points into _messages and is good only until that object changes.
    static const Json none = Json::array();
    const auto found = _messages.find(str(ticketId));
    return found == _messages.end() ? none : *found;
}

void DemoWorld::_seedTickets() {
    const auto message = [](const char* author, const char* body, qint64 ago) {
        return Json{{"author_type", author}, {"body", body}, {"created_at", agoText(ago)}};
    };
    // Newest first, as _createTicket keeps it. Each updated_at repeats the age of the ticket's
    // last message (25 minutes, 3 days and 41 days), so change the two together. The closed ticket
    // is the one that refuses replies, and its empty subject covers that case in the list.
    _tickets = Json::array({
        {{"id", "t-1042"}, {"number", 1042},
         {"subject", "[Connection] The tunnel drops every few minutes on hotel Wi-Fi"},
         {"status", "pending"}, {"updated_at", agoText(25 * 60)}},
        {{"id", "t-1017"}, {"number", 1017},
         {"subject", "[Billing] Charged twice for the yearly plan"},
         {"status", "resolved"}, {"updated_at", agoText(3 * 86400)}},
        {{"id", "t-988"}, {"number", 988}, {"subject", ""}, {"status", "closed"},
         {"updated_at", agoText(41 * 86400)}},
    });
    _messages["t-1042"] = Json::array({
        message("user",
                "Since yesterday the connection drops every few minutes when I'm on the hotel "
                "Wi-Fi. At home it is fine.",
                26 * 3600),
        message("system", "Ticket received. A support agent will reply shortly.", 26 * 3600),
        message("operator",
                "Thanks for the logs. Could you try switching the transport in the server "
                "settings and tell us whether it still happens?",
                2 * 3600),
        message("user", "Trying it now, will report back.", 25 * 60),
    });
    _messages["t-1017"] = Json::array({
        message("user", "I see two charges for the yearly plan on my card this month.",
                5 * 86400),
        message("operator",
                "You are right, the second charge was a mistake. It has been refunded; it may "
                "take a few days to show on your statement.",
                3 * 86400),
    });
    _messages["t-988"] = Json::array({
        message("user", "How do I move my subscription to a new computer?", 45 * 86400),
        message("operator", "Sign in on the new computer; the old one can be removed under Devices.",
                44 * 86400),
        message("system", "The ticket was closed after 72 hours without a reply.", 41 * 86400),
    });
    // The fake server is given whole paths, so each ticket has routes of its own; this has to run
    // after the list is filled.
    for (const Json& ticket : _tickets) {
        _routeTicket(QString::fromStdString(ticket.at("id").get<std::string>()));
    }
}

void DemoWorld::_routeTicket(const QString& id) {
    const QByteArray path = "/v1/support/tickets/" + id.toUtf8();
    _server.on("GET", path, [this, id](const RecordedRequest& request) {
        if (!_authorized(request)) {
            return FakeResponse::json(401, error("unauthorized"));
        }
        // The ticket is looked up at each request and not captured, so a status changed by a reply
        // shows at the next read.
        for (const Json& ticket : _tickets) {
            if (ticket.at("id") == str(id)) {
                return FakeResponse::json(200,
                                          {{"ticket", ticket}, {"messages", supportMessages(id)}});
            }
        }
        return FakeResponse::json(404, error("not_found"));
    });
    _server.on("POST", path + "/messages",
               [this, id](const RecordedRequest& request) { return _reply(id, request); });
}

FakeResponse DemoWorld::_reply(const QString& id, const RecordedRequest& request) {
    if (!_authorized(request)) {
        return FakeResponse::json(401, error("unauthorized"));
    }
    // With exceptions off, a malformed body gives a discarded value that is no object, so it ends
    // in the 400 below instead of throwing inside the handler.
    const Json body = Json::parse(request.body.toStdString(), nullptr, false);
    if (!body.is_object() || !body.contains("body") || !body.at("body").is_string()) {
        return FakeResponse::json(400, error("invalid_body"));
    }
    for (Json& ticket : _tickets) {
        if (ticket.at("id") == str(id)) {
            // Checked before anything is written, so a refused reply leaves both the messages and
            // the ticket untouched.
            if (ticket.at("status") == "closed") {
                return FakeResponse::json(409, error("ticket_closed"));
            }
            // For an id without messages the index creates a null entry, which push_back turns
            // into an array.
            _messages[str(id)].push_back(
                {{"author_type", "user"}, {"body", body.at("body")}, {"created_at", agoText(0)}});
            // A reply reopens the ticket whether it was pending or resolved. The list keeps its
            // order: the ticket does not move to the front.
            ticket["status"] = "open";
            ticket["updated_at"] = agoText(0);
            return FakeResponse::json(201, {{"ok", true}});
        }
    }
    return FakeResponse::json(404, error("not_found"));
}

FakeResponse DemoWorld::_createTicket(const RecordedRequest& request) {
    // The token has already been checked by the signedIn wrapper around this route, unlike in
    // _reply, which checks it itself.
    const Json body = Json::parse(request.body.toStdString(), nullptr, false);
    if (!body.is_object() || !body.contains("body") || !body.at("body").is_string()) {
        return FakeResponse::json(400, error("invalid_body"));
    }
    // The next number follows the highest in use: with the seeded tickets 1042 leads to 1043 and
    // the id "t-1043". An empty list would start at 1001.
    qint64 number = 1000;
    for (const Json& ticket : _tickets) {
        number = std::max<qint64>(number, ticket.at("number").get<qint64>());
    }
    ++number;
    const QString id = u"t-%1"_s.arg(number);
    // A named object: a braced list given to insert() would go in as one element per pair.
    const Json ticket = {{"id", str(id)},
                         {"number", number},
                         {"subject", body.value("subject", "")},
                         {"status", "open"},
                         {"updated_at", agoText(0)}};
    // At the front, since the list is sent in this order with the newest ticket first.
    _tickets.insert(_tickets.begin(), ticket);
    _messages[str(id)] = Json::array(
        {{{"author_type", "user"}, {"body", body.at("body")}, {"created_at", agoText(0)}}});
    // The routes of the new ticket are added once this request has been answered.
    QTimer::singleShot(0, this, [this, id] { _routeTicket(id); });
    return FakeResponse::json(201, {{"id", str(id)}, {"number", number}});
}

void DemoWorld::setTrial(bool trial, int daysLeft, int hoursLeft) {
    // Changes the state alone; the client sees it when it next reads. A running trial also empties
    // the subscription and payment lists, while their stored data stays for when the trial ends.
    _trial = trial;
    _trialDays = daysLeft;
    _trialHours = hoursLeft;
}

Json DemoWorld::issueSession() {
    return _issueSessionFor(0);
}

Json DemoWorld::_issueSessionFor(int account) {
    // The counter only grows, so no token is given out twice. The first session gets
    // "demo-access-1" and "demo-refresh-1".
    ++_sessionCount;
    const QString access = u"demo-access-%1"_s.arg(_sessionCount);
    const QString refresh = u"demo-refresh-%1"_s.arg(_sessionCount);
    // Only the access token joins the list that _authorized searches, so a refresh token sent as a
    // bearer token gets 401. Both tokens go into _tokenAccounts, because the refresh route has to
    // find the account as well. Earlier access tokens stay accepted.
    _accessTokens.append(access);
    _tokenAccounts.insert(access, account);
    _tokenAccounts.insert(refresh, account);
    return {{"access_token", str(access)}, {"refresh_token", str(refresh)}, {"expires_in", 3600}};
}

DemoWorld::Account& DemoWorld::_accountOf(const RecordedRequest& request) {
    // Cuts off "Bearer ", seven characters, so _authorized must have accepted the request before.
    // A token without an entry leads to account 0. Do not keep the returned reference across
    // _createAccount, which appends to the same container.
    const QString token = QString::fromUtf8(request.header("Authorization").mid(7));
    return _accounts[_tokenAccounts.value(token, 0)];
}

int DemoWorld::_findAccount(const std::function<bool(const Account&)>& matches) const {
    // The first match wins, and -1 means none. Callers must test for that before they use the
    // result as an index.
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
    // The serial is the position the account is about to take, which makes it the right value to
    // return for _session and _issueSessionFor. Accounts are appended and not removed, so
    // positions kept in _tokenAccounts stay good.
    const int serial = int(_accounts.size());
    QString number = u"NEW"_s;
    number += alphabet[(serial / 32) % 32];
    number += u'-';
    // Writes the low 20 bits of serial * 7919 as four characters of five bits each. Serial 2 gives
    // 15838, whose groups 0, 15, 14 and 30 are A, P, O and 6, so the whole number is "NEWA-APO6".
    // The factor spreads neighbouring serials over the alphabet.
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
    // Steps of 7 through 12 words meet no word twice within one passphrase, as 7 and 12 share no
    // factor. The first passphrase takes the indices 5, 0, 7, 2 and 9:
    // "quartz-amber-lantern-candle-cobalt". The start moves by 5 each time, so the thirteenth
    // passphrase equals the first.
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
        // Accounts made by the passphrase sign-up have neither address nor password. Without the
        // first test an empty login form would match one of them.
        return !a.email.isEmpty() && str(a.email) == email && str(a.password) == password;
    });
    if (account < 0) {
        return FakeResponse::json(401, error("invalid_credentials"));
    }
    // The address used to sign in decides whether the world shows a trial. The trial address
    // starts it anew with the default days and hours; another address ends it.
    if (email == str(kTrialEmail)) {
        setTrial(true);
    } else {
        _trial = false;
    }
    return _session(account);
}

bool DemoWorld::_authorized(const RecordedRequest& request) const {
    const QByteArray header = request.header("Authorization");
    // The scheme must be spelled exactly "Bearer " with its space. Whatever follows has to be in
    // the list of access tokens given out.
    return header.startsWith("Bearer ") && _accessTokens.contains(QString::fromUtf8(header.mid(7)));
}

void DemoWorld::_route() {
    FakeControlPlane& s = _server;
    s.on("POST", "/v1/auth/login", [this](const RecordedRequest& r) { return _login(r); });
    s.on("POST", "/v1/auth/refresh", [this](const RecordedRequest& r) {
        // An unknown token, a missing one or a malformed body is not refused: the client gets a
        // session of account 0.
        const Json body = Json::parse(r.body.toStdString(), nullptr, false);
        const QString token = QString::fromStdString(
            body.is_object() ? body.value("refresh_token", "") : std::string());
        return _session(_tokenAccounts.value(token, 0));
    });
    s.on("POST", "/v1/auth/logout", FakeResponse::empty(204));

    // Signed-in routes answer 401 to a token this world never gave out.
    const auto signedIn = [this](std::function<FakeResponse(const RecordedRequest&)> answer) {
        // The wrapper takes the handler into its own capture, because the server calls it long
        // after _route has returned and its locals are gone.
        return [this, answer = std::move(answer)](const RecordedRequest& request) {
            if (!_authorized(request)) {
                return FakeResponse::json(401, error("unauthorized"));
            }
            return answer(request);
        };
    };
    // For answers that do not depend on the state: the response is built once, at registration,
    // and copied for each request.
    const auto fixed = [signedIn](FakeResponse response) {
        return signedIn([response](const RecordedRequest&) { return response; });
    };
    s.on("GET", "/v1/me", signedIn([this](const RecordedRequest& r) {
             return FakeResponse::json(200, _me(_accountOf(r)));
         }));
    s.on("GET", "/v1/me/config", signedIn([this](const RecordedRequest& request) {
             const QUrlQuery query(QString::fromUtf8(request.query()));
             const QString country = query.queryItemValue(u"country"_s);
             const QString server = query.queryItemValue(u"server_id"_s);
             // The quotes are part of an HTTP entity tag. Without a country the tag is "demo-1";
             // the country de with the server de-fra-1 gives "demo-1-de-de-fra-1". Choosing
             // another country therefore changes the tag along with the configuration.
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
             // In a trial, or with no subscription stored, the client gets an empty list with
             // status 200, not an error.
             if (!_trial && !_subscription.is_null()) {
                 list.push_back(_subscription);
             }
             return FakeResponse::json(200, {{"subscriptions", list}});
         }));
    s.on("GET", "/v1/me/billing/payments", signedIn([this](const RecordedRequest&) {
             return FakeResponse::json(200, {{"payments", _trial ? Json::array() : _payments}});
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
                 // Raises the days to three but does not lower them: 1 becomes 3, while 10 stays
                 // 10. Asking for the link twice adds nothing more.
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
             // Used codes are remembered for the world as a whole, so a second account cannot
             // redeem the same code. The unknown code is sorted out first, which is why it gets
             // 404 and not 409.
             if (_redeemedPromos.contains(code)) {
                 return FakeResponse::json(409, error("promo_already_used"));
             }
             _redeemedPromos.append(code);
             // The days a promotion gives lengthen a running trial.
             if (_trial) {
                 _trialDays += kPromoDays;
             }
             return FakeResponse::json(200, {{"benefit_days", kPromoDays}});
         }));
    s.on("POST", "/v1/me/referral", signedIn([this](const RecordedRequest& request) {
             const Json body = Json::parse(request.body.toStdString(), nullptr, false);
             const QString code =
                 QString::fromStdString(body.is_object() ? body.value("code", "") : "");
             // Tested before the code is looked at, so a paying account gets this answer for any
             // code. The reason stands under "code" here, not under "error" as in the other
             // refusals.
             if (!_trial && !_payments.empty()) {
                 return FakeResponse::json(409, {{"code", "already_paid"}});
             }
             if (code == kOwnReferralCode) {
                 return FakeResponse::json(400, error("referral_invalid"));
             }
             if (code != kReferralCode) {
                 return FakeResponse::json(404, error("referral_not_found"));
             }
             return FakeResponse::json(200, {{"ok", true}});
         }));
    s.on("GET", "/v1/me/referrals", signedIn([](const RecordedRequest&) {
             // The three totals are written by hand and have to agree with the rows: three
             // invited, two of them granted and one pending. The last row has no address, a case
             // the client must be able to show.
             return FakeResponse::json(200, {{"referral_code", str(kOwnReferralCode)},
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
    s.on("GET", "/v1/support/tickets", signedIn([this](const RecordedRequest&) {
             return FakeResponse::json(200, {{"tickets", _tickets}});
         }));
    s.on("POST", "/v1/support/tickets",
         signedIn([this](const RecordedRequest& r) { return _createTicket(r); }));
    _seedTickets();
    // The user's rules and routing mode are kept: the next start reads them back.
    s.on("GET", "/v1/me/policy",
         signedIn([this](const RecordedRequest&) { return FakeResponse::json(200, _policy); }));
    s.on("PUT", "/v1/me/policy", signedIn([this](const RecordedRequest& request) {
             const Json body = Json::parse(request.body.toStdString(), nullptr, false);
             if (!body.is_object()) {
                 return FakeResponse::json(400, error("invalid_body"));
             }
             // The new document replaces the old one whole, so a key the client leaves out is
             // lost. The answer repeats what was stored.
             _policy = body;
             return FakeResponse::json(200, _policy);
         }));
    _routeAccountLists();
    _routeWebPages();
    _routeQrSignIn();
    _routeUsage();
}

std::string DemoWorld::_timeAgo(std::chrono::seconds ago) const {
    // Falls back to the system clock until setClock is called. A negative age gives a time in the
    // future, which _sessionsJson uses for the expiry.
    const Clock& clock = _clock ? *_clock : Clock::system();
    const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(
        (clock.wallNow() - ago).time_since_epoch());
    return str(QDateTime::fromMSecsSinceEpoch(at.count(), Qt::UTC).toString(Qt::ISODate));
}

Json DemoWorld::_devicesJson() const {
    Json devices = Json::array();
    for (const Device& device : _devices) {
        Json entry = {{"id", str(device.id)},
                      {"last_seen", _timeAgo(device.lastSeenAgo)},
                      {"created_at", _timeAgo(device.createdAgo)}};
        // An unnamed device is sent without the key, not with an empty name, so the client has to
        // supply its own label.
        if (!device.name.isEmpty()) {
            entry["name"] = str(device.name);
        }
        devices.push_back(std::move(entry));
    }
    return {{"devices", devices}};
}

Json DemoWorld::_sessionsJson() const {
    Json sessions = Json::array();
    for (const SignedInSession& session : _sessions) {
        // A session lasts 90 days from its creation. One created 3 days ago passes 3 - 90 = -87
        // days to _timeAgo and so expires 87 days from now.
        Json entry = {{"id", str(session.id)},
                      {"device_label", str(session.label)},
                      {"ip_address", str(session.ipAddress)},
                      {"user_agent", str(session.userAgent)},
                      {"created_at", _timeAgo(session.createdAgo)},
                      {"expires_at", _timeAgo(session.createdAgo - std::chrono::days(90))}};
        // The key is there even when the session was not used yet; Json() stands for null.
        entry["last_used_at"] = session.lastUsedAgo ? Json(_timeAgo(*session.lastUsedAgo)) : Json();
        sessions.push_back(std::move(entry));
    }
    return {{"sessions", sessions}};
}

void DemoWorld::_routeAccountLists() {
    FakeControlPlane& s = _server;
    // The list is built from _devices at each request, so a deleted device is gone at the next
    // read.
    s.on("GET", "/v1/me/devices", [this](const RecordedRequest& request) {
        return _authorized(request) ? FakeResponse::json(200, _devicesJson())
                                    : FakeResponse::json(401, error("unauthorized"));
    });
    s.on("GET", "/v1/me/sessions", [this](const RecordedRequest& request) {
        return _authorized(request) ? FakeResponse::json(200, _sessionsJson())
                                    : FakeResponse::json(401, error("unauthorized"));
    });
    for (const Device& device : _devices) {
        _routeDevice(device.id);
    }
    for (const SignedInSession& session : _sessions) {
        _routeSession(session.id);
    }
    // Approving a new device's QR sign-in signs that device in: a new session.
    s.on("POST", "/v1/auth/qr/approve", [this](const RecordedRequest& request) {
        if (!_authorized(request)) {
            return FakeResponse::json(401, error("unauthorized"));
        }
        const Json body = Json::parse(request.body.toStdString(), nullptr, false);
        const QString nonce =
            QString::fromStdString(body.is_object() ? body.value("nonce", "") : "");
        const auto code = _qrSignIns.find(nonce);
        // A code counts as expired at the very moment of expiresAt, here and in the poll. Expiry
        // is tested before the state, so an old code gives 410 even if it was used.
        if (code == _qrSignIns.end() || code->second.expiresAt <= _clock->wallNow()) {
            return FakeResponse::json(410, error("qr_nonce_expired"));
        }
        // Just a pending code can be approved, so a second approval gets 409 and adds no second
        // session.
        if (code->second.state != QrLogin::pending) {
            return FakeResponse::json(409, error("qr_nonce_used"));
        }
        code->second.state = QrLogin::approved;
        const QString id = u"ses-qr-%1"_s.arg(++_approvedSignIns);
        // Both ages are zero and stay so: the row reads as created and used just now whenever the
        // list is fetched.
        _sessions.push_back({id, u"Windows"_s, u"198.51.100.23"_s, u"tavrik-windows/0.1.0"_s,
                             std::chrono::seconds(0), std::chrono::seconds(0)});
        _routeSession(id);
        return FakeResponse::empty(204);
    });
    s.on("DELETE", "/v1/me", [this](const RecordedRequest& request) {
        if (!_authorized(request)) {
            return FakeResponse::json(401, error("unauthorized"));
        }
        // The account is gone with every session it had; signing in again starts afresh.
        _accessTokens.clear();
        // The list of tokens is shared by all accounts, so every access token given out so far
        // gets 401 from the next request on. The entries in _accounts remain.
        return FakeResponse::empty(204);
    });
}

void DemoWorld::_routeDevice(const QString& id) {
    // The id is encoded as the client would write it in a path, so one with a slash or a space
    // would still be a single segment.
    const QByteArray path = "/v1/me/devices/" + QUrl::toPercentEncoding(id);
    _server.on("DELETE", path, [this, id](const RecordedRequest& request) {
        if (!_authorized(request)) {
            return FakeResponse::json(401, error("unauthorized"));
        }
        // remove_if moves the rows to keep forward and returns the new end. If that is the old end
        // nothing matched, which is how a second delete of the same device comes to 404.
        const auto gone = std::remove_if(_devices.begin(), _devices.end(),
                                         [&](const Device& device) { return device.id == id; });
        if (gone == _devices.end()) {
            return FakeResponse::json(404, error("device_not_found"));
        }
        _devices.erase(gone, _devices.end());
        return FakeResponse::empty(204);
    });
}

void DemoWorld::_routeSession(const QString& id) {
    const QByteArray path = "/v1/me/sessions/" + QUrl::toPercentEncoding(id);
    // The route stays registered after the row is gone and then answers 404. Rows are not linked
    // to tokens, so deleting one leaves _accessTokens as it was.
    _server.on("DELETE", path, [this, id](const RecordedRequest& request) {
        if (!_authorized(request)) {
            return FakeResponse::json(401, error("unauthorized"));
        }
        const auto gone =
            std::remove_if(_sessions.begin(), _sessions.end(),
                           [&](const SignedInSession& session) { return session.id == id; });
        if (gone == _sessions.end()) {
            return FakeResponse::json(404, error("session_not_found"));
        }
        _sessions.erase(gone, _sessions.end());
        return FakeResponse::empty(204);
    });
}

void DemoWorld::_routeWebPages() {
    // The service's web pages that the client opens in the browser: the legal pages and the
    // download page of every interface language, on the web origin.
    const auto page = [](const QString& title) {
        // The title goes into the page twice, in the head and in the heading, and is escaped both
        // times.
        const QByteArray html = "<!doctype html><html><head><meta charset=\"utf-8\"><title>" +
                                title.toHtmlEscaped().toUtf8() + "</title></head><body><h1>" +
                                title.toHtmlEscaped().toUtf8() +
                                "</h1><p>A page of the demo world.</p></body></html>";
        return FakeResponse::text(200, html, "text/html; charset=utf-8");
    };
    const std::pair<const char*, QString> legal[] = {
        {"terms", u"Terms of service"_s},
        {"privacy", u"Privacy policy"_s},
        {"no-logs", u"No-logs policy"_s},
        {"refund", u"Refund policy"_s},
    };
    // Five pages for each language, such as /en/legal/terms and /fa/download. A new interface
    // language must be added here, or its links lead to paths without a route. No token is asked
    // for, since a browser opens these pages.
    for (const char* language : {"en", "ru", "zh", "fa", "kk"}) {
        const QByteArray prefix = QByteArray("/") + language;
        for (const auto& [key, title] : legal) {
            _server.on("GET", prefix + "/legal/" + key, page(title));
        }
        _server.on("GET", prefix + "/download", page(u"Download Tavrik"_s));
    }
}

void DemoWorld::_routeSignIns() {
    FakeControlPlane& s = _server;
    const auto bodyOf = [](const RecordedRequest& request) {
        // Anything that is not an object becomes an empty one. The handlers can then call value()
        // with a fallback, which throws on other kinds of JSON, and end in their own error
        // answers.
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
        // The tests run from form to conflict, so an address without "@" gives invalid_input even
        // when the password is short as well. Seven characters are refused and eight accepted.
        if (!email.contains(u'@')) {
            return FakeResponse::json(400, error("invalid_input"));
        }
        if (password.size() < 8) {
            return FakeResponse::json(400, {{"error", "weak_password"},
                                            {"detail", "password must be at least 8 characters"}});
        }
        // Letter case is ignored here, so an address that differs from a stored one just by
        // capitals is taken.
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
        // An unknown address and a wrong code end in the same answer, in keeping with the request
        // route above, which does not tell them apart either.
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
            // Accounts without a passphrase are passed over, so sending an empty one opens none of
            // them.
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
        // Takes the bare session object instead of the response from _session, because the account
        // number, the passphrase and the trial go into the same JSON body.
        Json answer = _issueSessionFor(account);
        answer["account_number"] = str(_accounts[account].accountNumber);
        answer["passphrase"] = str(_accounts[account].passphrase);
        answer["trial"] = {{"granted", true}, {"reason", ""}};
        return FakeResponse::json(200, answer);
    });

    // The first number is a hundred times the second: 1500 goes with 15.0, and 1250 below with
    // 12.5, a percentage with a fraction.
    s.on("GET", "/v1/referrals/preview/FRIEND15",
         FakeResponse::json(200, {{"discount_bps", 1500}, {"discount_pct", 15.0}}));
    s.on("GET", "/v1/referrals/preview/SPRING125",
         FakeResponse::json(200, {{"discount_bps", 1250}, {"discount_pct", 12.5}}));

    // The login methods: at least one always stays.
    s.on("POST", "/v1/me/auth/email", signedIn([this, bodyOf](const RecordedRequest& r) {
             const Json body = bodyOf(r);
             const QString email = QString::fromStdString(body.value("email", "")).trimmed();
             Account& account = _accountOf(r);
             // The account's own entry is left out by comparing addresses in memory, so sending
             // the address it already has is no conflict and just sets a new password.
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
             // Without a passphrase the email sign-in is the last way in, so it may not be
             // removed. The passphrase route below makes the matching test on the password.
             if (account.passphrase.isEmpty()) {
                 return FakeResponse::json(409, error("last_auth_method"));
             }
             account.email.clear();
             account.password.clear();
             return FakeResponse::empty(204);
         }));
    s.on("POST", "/v1/me/auth/passphrase", signedIn([this](const RecordedRequest& r) {
             Account& account = _accountOf(r);
             // Replaces an existing passphrase, which stops working at once. The answer is where
             // the client learns the new one, as the account record tells just whether there is
             // one.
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

void DemoWorld::_routeQrSignIn() {
    FakeControlPlane& s = _server;
    s.on("POST", "/v1/auth/qr/start", [this](const RecordedRequest&) {
        // A plus sign and a slash, so the sign-in link's encoding is exercised every time.
        const QString nonce = u"demo+qr/%1"_s.arg(_qrOrder.size() + 1);
        // Counted on the clock that was set, so a test can let a code expire by moving that clock.
        // The QR routes use it directly and need setClock to have been called.
        const Clock::WallTime expires = _clock->wallNow() + qrLifetime;
        _qrSignIns[nonce] = QrSignIn{QrLogin::pending, expires};
        // Keeps the order of issue, which the map does not promise. The next nonce is numbered by
        // the length of this list, so nothing may be removed from it.
        _qrOrder.append(nonce);
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(expires.time_since_epoch());
        return FakeResponse::json(200, {{"nonce", str(nonce)},
                                        {"expires_at", seconds.count()},
                                        {"ttl_seconds", qrLifetime.count()}});
    });
    s.on("GET", "/v1/auth/qr/poll", [this](const RecordedRequest& request) {
        // Takes the text after the first "=", so the nonce must be the query's sole parameter. A
        // plus sign is read as a space, as in form data: "demo%2Bqr%2F1" gives back "demo+qr/1",
        // while an unescaped plus yields an unknown nonce and 410.
        QByteArray encoded = request.query();
        encoded = encoded.mid(encoded.indexOf('=') + 1).replace('+', ' ');
        const QString nonce = QUrl::fromPercentEncoding(encoded);
        const auto code = _qrSignIns.find(nonce);
        // Unknown, expired and used codes get the same answer. The state is read last, since there
        // is none to read when the nonce was not found.
        if (code == _qrSignIns.end() || code->second.expiresAt <= _clock->wallNow() ||
            code->second.state == QrLogin::used) {
            return FakeResponse::json(410, error("qr_nonce_expired"));
        }
        switch (code->second.state) {
        case QrLogin::approved:
            // Marked before the session is handed out, so an approval is good for one poll and the
            // next one gets 410.
            code->second.state = QrLogin::used;
            return _session(0);
        case QrLogin::rejected:
            return FakeResponse::json(401, error("qr_rejected"));
        default:
            return FakeResponse::json(202, {{"status", "pending"}});
        }
    });
    s.on("POST", "/v1/auth/web-handoff", [this](const RecordedRequest& request) {
        if (!_authorized(request)) {
            return FakeResponse::json(401, error("unauthorized"));
        }
        const QString nonce = u"demo-handoff+%1/ok"_s.arg(_handoffNonces.size() + 1);
        _handoffNonces.append(nonce);
        // The one-time sign-in page of the demo's web site, landing on the page asked for.
        const Json body = Json::parse(request.body.toStdString(), nullptr, false);
        const QString to =
            QString::fromStdString(body.is_object() ? body.value("return_to", "") : "");
        // Both values go into one arg() call, which replaces the markers in a single pass. Chained
        // calls would take the "%2" in the encoded nonce "demo-handoff%2B1%2Fok" for the second
        // marker. The slashes of the return path are left unencoded, those of the nonce are not.
        const QString page = u"https://web.demo.tavrik.test/handoff?n=%1&to=%2"_s.arg(
            QString::fromUtf8(QUrl::toPercentEncoding(nonce)),
            QString::fromUtf8(QUrl::toPercentEncoding(to, "/")));
        return FakeResponse::json(200, {{"handoff_url", str(page)},
                                        {"nonce", str(nonce)},
                                        {"ttl_seconds", qrLifetime.count()}});
    });
    s.on("POST", "/v1/auth/web-handoff/exchange", [this](const RecordedRequest& request) {
        const Json body = Json::parse(request.body.toStdString(), nullptr, false);
        const QString token =
            QString::fromStdString(body.is_object() ? body.value("token", "") : "");
        // No access token is asked for: the nonce itself proves the sign-in. It is removed below
        // before the session is given, so a second exchange gets 410.
        if (!_handoffNonces.contains(token)) {
            return FakeResponse::json(410, error("handoff_expired"));
        }
        _handoffNonces.removeOne(token);
        return _session(0);
    });
}

QStringList DemoWorld::pendingQrNonces() const {
    QStringList pending;
    for (const QString& nonce : _qrOrder) {
        // at() finds every nonce, because the start route writes the map and the list together and
        // neither loses entries. Expired codes stay in both and are filtered out by the test
        // below.
        const QrSignIn& code = _qrSignIns.at(nonce);
        if (code.state == QrLogin::pending && code.expiresAt > _clock->wallNow()) {
            pending.append(nonce);
        }
    }
    return pending;
}

void DemoWorld::approveQrLogin(const QString& nonce) {
    // Plays the other device for a test. Unlike the approval route it adds no row to the session
    // list, and an unknown nonce is ignored. An expired code still gets 410 from the poll.
    if (auto code = _qrSignIns.find(nonce); code != _qrSignIns.end()) {
        code->second.state = QrLogin::approved;
    }
}

void DemoWorld::rejectQrLogin(const QString& nonce) {
    if (auto code = _qrSignIns.find(nonce); code != _qrSignIns.end()) {
        // The poll answers 401 from now on, until the code expires and 410 takes over.
        code->second.state = QrLogin::rejected;
    }
}

Json DemoWorld::usage(const QString& period) const {
    const bool hourly = period == u"1d"_s;
    // One point an hour for a day, otherwise one a day. Any other text counts as seven days, the
    // same choice periodOf makes for requests.
    const int steps = hourly ? 24 : period == u"30d"_s ? 30 : period == u"90d"_s ? 90 : 7;
    Json series = Json::array();
    qint64 total = 0;
    for (int i = 0; i < steps; ++i) {
        const qint64 bytes = demoTraffic(i, hourly);
        total += bytes;
        // The points lead up to kDemoNow without reaching it. For "7d" the first is 24 November
        // and the last 30 November, both at 12:00 UTC; for "1d" the last is 11:00 on 1 December.
        const QDateTime at =
            hourly ? kDemoNow.addSecs(3600LL * (i - steps)) : kDemoNow.addDays(i - steps);
        series.push_back({{"ts", str(at.toString(Qt::ISODate))}, {"bytes", bytes}});
    }
    return {{"period", str(period)},
            {"total_bytes", total},
            {"quota_remaining", std::max<qint64>(0, kDemoQuota - total)},
            {"plan", "pro"},
            {"series", series}};
}

Json DemoWorld::usageByNode(const QString& period) const {
    // Taken from usage, so the shares are parts of the same total that the client shows for the
    // period.
    const qint64 total = usage(period)["total_bytes"].get<qint64>();
    Json rows = Json::array();
    // Shares that fall off from the first node on, as a user's favourite exits do.
    double weight = 1.0;
    double sum = 0;
    // Adds up the weights 1, 0.62, 0.3844 and so on, so the second loop can divide by the sum. It
    // must run over as many nodes as that loop, or the shares would not add up to the whole.
    for (size_t i = 0; i < _nodes.size(); ++i, weight *= 0.62) {
        sum += weight;
    }
    weight = 1.0;
    for (const Node& node : _nodes) {
        // The sum is close to 1 / (1 - 0.62) = 2.63, so the first node gets about 38 percent and
        // the second about 24. The cast rounds down, so the rows together may fall a few bytes
        // short of the total.
        const auto bytes = static_cast<qint64>(total * weight / sum);
        // A ninth counts as sent, and the rest is found by subtraction so that both add up
        // exactly: 100 bytes split into 11 and 89.
        rows.push_back({{"node_id", str(node.id)},
                        {"hostname", str(node.id) + ".demo.tavrik.test"},
                        {"region", str(node.city)},
                        {"bytes_up", bytes / 9},
                        {"bytes_down", bytes - bytes / 9},
                        {"connections", 3},
                        {"last_seen", str(kDemoNow.toString(Qt::ISODate))}});
        weight *= 0.62;
    }
    return {{"rows", rows}};
}

void DemoWorld::_routeUsage() {
    // Differs from the wrappers of the other routes in that the handler gets the period already
    // reduced by periodOf and returns plain JSON, which is wrapped into the 200 here.
    const auto signedIn = [this](std::function<Json(const QString&)> answer) {
        return [this, answer](const RecordedRequest& request) {
            if (!_authorized(request)) {
                return FakeResponse::json(401, error("unauthorized"));
            }
            return FakeResponse::json(200, answer(periodOf(request)));
        };
    };
    _server.on("GET", "/v1/me/usage",
               signedIn([this](const QString& period) { return usage(period); }));
    _server.on("GET", "/v1/me/usage/by-node",
               signedIn([this](const QString& period) { return usageByNode(period); }));
}
