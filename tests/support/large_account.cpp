/*
 * Builds a large made-up account in memory and serves it from the demo world's control plane. The
 * constructor fills _nodes country by country, gives the engine a probe reply per node, has
 * _makeTexts write the configuration and the location tree, and registers two handlers. moveNodes
 * and setTunnelKey change the state and then call _makeTexts again, so the texts stay in step with
 * it. The handlers hold a pointer to the account, which therefore has to outlive the requests to
 * its two paths.
 */
#include "support/large_account.h"

#include "support/demo_world.h"
#include "support/stand_in_engine.h"

#include <QLocale>
#include <QSet>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using OrderedJson = nlohmann::ordered_json;

namespace {

constexpr int kCitiesPerCountry = 5;

// Two-letter codes of the territories Qt knows, in its order: real countries, so flags and names
// show as they would.
QStringList countryCodes(int count) {
    QStringList codes;
    // Starts at 1 because 0 is QLocale::AnyTerritory. The letter check drops numeric and empty
    // codes, the duplicate check keeps one code from standing for two countries.
    for (int territory = 1; territory <= int(QLocale::LastTerritory) && codes.size() < count;
         ++territory) {
        const QString code = QLocale::territoryToCode(QLocale::Territory(territory)).toLower();
        if (code.size() == 2 && code[0].isLetter() && code[1].isLetter() && !codes.contains(code)) {
            codes.append(code);
        }
    }
    // Made-up codes past the known ones.
    for (int extra = 0; codes.size() < count; ++extra) {
        // Counts through aa, ab, ... az, ba: extra 27 gives 27 / 26 = 1 and 27 % 26 = 1, so bb.
        // There are 676 such pairs, so a larger count would leave the loop without new codes.
        const QString code = u"%1%2"_s.arg(QChar(u'a' + extra / 26 % 26), QChar(u'a' + extra % 26));
        if (!codes.contains(code)) {
            codes.append(code);
        }
    }
    return codes;
}

std::string str(const QString& text) {
    return text.toStdString();
}

} // namespace

LargeAccount::LargeAccount(DemoWorld& world, StandInEngine& engine, int countries, int perCountry)
    : _world(world)
    , _engine(engine)
    , _countries(countries) {
    const QStringList codes = countryCodes(countries);
    for (int c = 0; c < countries; ++c) {
        for (int s = 0; s < perCountry; ++s) {
            Node node;
            node.id = u"%1-%2"_s.arg(codes[c]).arg(s + 1);
            node.country = codes[c];
            node.city = u"%1 City %2"_s.arg(codes[c].toUpper()).arg(s % kCitiesPerCountry + 1);
            node.host = u"10.%1.%2.1:443"_s.arg(c % 250).arg(s % 250 + c / 250 * 100);
            // Scores lie between 40 and 99: country 3, server 7 gets 40 + (21 + 21) % 60 = 82.
            node.score = 40 + (c * 7 + s * 3) % 60;
            _scriptProbe(node, int(_nodes.size()));
            _nodes.push_back(std::move(node));
        }
    }
    _makeTexts();

    // The handlers read what the world holds at the time of the request.
    FakeControlPlane& server = _world.server();
    server.on("GET", "/v1/me/config", [this](const RecordedRequest& request) {
        const QByteArray tag = "\"large-" + QByteArray::number(_revision) + "\"";
        // The tag carries the revision: a client with the current configuration gets an empty 304,
        // without the delay, and one from before a move gets the whole text.
        if (request.header("If-None-Match") == tag) {
            return FakeResponse::empty(304).withHeader("ETag", tag);
        }
        return FakeResponse::text(200, _configText, "application/json")
            .withHeader("ETag", tag)
            .after(answerDelay);
    });
    server.on("GET", "/v1/locations", [this](const RecordedRequest&) {
        return FakeResponse::text(200, _locationsText, "application/json").after(answerDelay);
    });
}

void LargeAccount::moveNodes(int count) {
    ++_revision;
    // Spreads the moves evenly: 100 of 5000 nodes gives step 50, so nodes 0, 50, 100 and so on.
    // The inner max avoids a division by zero when count is 0, the outer keeps the step at 1 when
    // count exceeds the number of nodes.
    const int step = std::max(1, serverCount() / std::max(1, count));
    for (int moved = 0; moved < count; ++moved) {
        Node& node = _nodes[size_t((moved * step + _moved) % serverCount())];
        _engine.setProbeReply(node.host, std::nullopt);
        // The same network, another address on it for every revision.
        const QStringList parts = node.host.split(u'.');
        node.host = u"%1.%2.%3.%4:443"_s.arg(parts[0], parts[1], parts[2]).arg(_revision);
        _scriptProbe(node, moved);
    }
    _moved += count;
    _makeTexts();
}

void LargeAccount::setTunnelKey(QByteArray key) {
    _tunnelKey = std::move(key);
    // The revision stays as it is, and the tag with it, so the new key reaches a client that asks
    // without the current tag.
    _makeTexts();
}

QStringList LargeAccount::hosts() const {
    QStringList hosts;
    for (const Node& node : _nodes) {
        hosts.append(node.host);
    }
    return hosts;
}

void LargeAccount::_scriptProbe(const Node& node, int index) {
    _engine.setProbeReply(node.host, QByteArray(R"({"latency_ms":)") +
                                         QByteArray::number(10 + index * 37 % 300) + "}");
}

void LargeAccount::_makeTexts() {
    OrderedJson nodes = OrderedJson::array();
    OrderedJson strategies = OrderedJson::array();
    for (const Node& node : _nodes) {
        const std::string id = str(node.id);
        nodes.push_back({{"id", id},
                         {"host", str(node.host)},
                         {"address", str(node.host.section(u':', 0, 0))},
                         {"hostname", id + ".large.tavrik.test"},
                         {"country", str(node.country)},
                         {"city", str(node.city)}});
        strategies.push_back({{"node_id", id}, {"transport", "tls"}, {"weight", 3}});
        strategies.push_back({{"node_id", id}, {"transport", "h2"}, {"weight", 1}});
    }
    const OrderedJson config = {
        {"issued_at", "2026-12-01T00:00:00Z"},
        {"expires_at", "2027-12-0" + std::to_string(_revision % 9 + 1) + "T00:00:00Z"},
        {"tunnel", {{"user_id", "large-user"}, {"psk", _tunnelKey.toStdString()}}},
        {"nodes", std::move(nodes)},
        {"strategies", std::move(strategies)},
        {"bootstrap", {{"resolvers", {"9.9.9.9:53", "1.1.1.1:53"}}, {"epoch", _revision}}},
        {"policy_overlay", OrderedJson::array()}};
    _configText = QByteArray::fromStdString(config.dump());

    OrderedJson countries = OrderedJson::array();
    // Relies on the nodes of a country standing next to each other in _nodes, as the constructor
    // puts them; the inner loop moves end to the first node of the next country.
    for (size_t first = 0; first < _nodes.size();) {
        const QString& code = _nodes[first].country;
        OrderedJson cities = OrderedJson::array();
        int best = 0;
        size_t end = first;
        while (end < _nodes.size() && _nodes[end].country == code) {
            ++end;
        }
        for (int city = 0; city < kCitiesPerCountry; ++city) {
            OrderedJson servers = OrderedJson::array();
            QString name;
            // Steps by five, which matches the city number s % 5 + 1 from the constructor: of 25
            // servers the first city gets 0, 5, 10, 15 and 20.
            for (size_t i = first + size_t(city); i < end; i += kCitiesPerCountry) {
                const Node& node = _nodes[i];
                name = node.city;
                best = std::max(best, node.score);
                servers.push_back({{"id", str(node.id)},
                                   {"host", str(node.host)},
                                   {"hostname", str(node.id) + ".large.tavrik.test"},
                                   {"cover_sni", "cdn.large.tavrik.test"},
                                   {"score", node.score},
                                   {"jurisdiction", str(node.country.toUpper())},
                                   {"traffic_log_enabled", i % 17 == 0}});
            }
            // With fewer than five servers in a country some cities stay without servers, and so
            // without a name, and are left out.
            if (!servers.empty()) {
                cities.push_back({{"name", str(name)}, {"servers", std::move(servers)}});
            }
        }
        countries.push_back(
            {{"code", str(code)}, {"best_score", best}, {"cities", std::move(cities)}});
        first = end;
    }
    _locationsText = QByteArray::fromStdString(OrderedJson{{"countries", countries}}.dump());
}
