/*
 * Flattens countries and their servers into numbered rows and keeps each country's marks and best
 * latency up to date. setCountries rebuilds everything, while setGate, toggleExpanded and setPing
 * change the existing countries and signal just what differs. Marks are derived in _applyGate, and
 * _layoutRows turns the expanded flags into row numbers, which row() searches to get back to a
 * country and server. Latencies and expanded codes are stored outside the countries, so they
 * outlast a new list. A change of expansion must be laid out before rowsChanged is emitted, or
 * listeners would read old row numbers.
 */
#include "screens/routes/location_list_model.h"

#include <algorithm>
#include <tuple>

using namespace Qt::StringLiterals;

LocationListModel::LocationListModel(QObject* parent)
    : QObject(parent) {}

bool LocationListModel::planAllowsServers(const std::optional<MeResponse>& me) {
    return me && (me->plan == u"pro" || me->plan == u"dedicated");
}

QList<LocationCountry> LocationListModel::sortedByScore(QList<LocationCountry> countries) {
    std::stable_sort(countries.begin(), countries.end(),
                     [](const LocationCountry& a, const LocationCountry& b) {
                         return a.bestScore > b.bestScore;
                     });
    return countries;
}

QString LocationListModel::serverTitle(const LocationServer& server) {
    // A host of "node:443" gives "node".
    return server.hostname.isEmpty() ? server.host.section(u':', 0, 0) : server.hostname;
}

QString LocationListModel::serverLabel(const LocationServer& server) {
    return server.hostname.isEmpty() ? server.host : server.hostname;
}

QString LocationListModel::serverSubtitle(const LocationCity& city, const LocationServer& server,
                                          const QString& countryCode, const QString& lawWord) {
    const QString jurisdiction = server.jurisdiction.toUpper();
    // Both sides are upper-cased, so "de" in the country "DE" shows the city alone, as does an
    // empty jurisdiction.
    if (jurisdiction.isEmpty() || jurisdiction == countryCode.toUpper()) {
        return city.name;
    }
    return city.name + u" · "_s + lawWord + u' ' + jurisdiction;
}

std::optional<QString> LocationListModel::handshakeName(const LocationServer& server) {
    if (!server.coverSni.isEmpty()) {
        return server.coverSni;
    }
    if (!server.hostname.isEmpty()) {
        return server.hostname;
    }
    return std::nullopt;
}

void LocationListModel::setCountries(const QList<LocationCountry>& countries) {
    _countries.clear();
    _places.clear();
    const QList<LocationCountry> sorted = sortedByScore(countries);
    _countries.reserve(size_t(sorted.size()));
    for (const LocationCountry& data : sorted) {
        const int index = int(_countries.size());
        Country country;
        country.data = data;
        country.cityEnds.reserve(size_t(data.cities.size()));
        for (const LocationCity& city : data.cities) {
            for (const LocationServer& server : city.servers) {
                // The running count before the increment is the server's number within its
                // country. An id that occurs more than once gets several places, so a latency
                // reaches each of them.
                _places[server.id].emplace_back(index, country.serverCount);
                ++country.serverCount;
            }
            // Cities with 2, 0 and 3 servers give 2, 2, 5; an empty city repeats the end before
            // it.
            country.cityEnds.push_back(country.serverCount);
        }
        _countries.push_back(std::move(country));
    }
    // A second pass, because _applyGate needs the country at its final place in _countries and
    // _places filled. Latencies measured earlier count again here.
    for (Country& country : _countries) {
        _recomputeBest(country);
        _applyGate(country);
    }
    _layoutRows();
    emit rowsChanged();
}

// Derives the flags afresh from _gate and _expanded and emits nothing; callers compare before and
// after to choose the signal.
void LocationListModel::_applyGate(Country& country) const {
    const QString& code = country.data.code;
    const LocationSelection& selection = _gate.selection;
    country.expandable = _gate.serversAllowed && country.serverCount > 1;
    // The code stays in _expanded while the card may not expand, so the card opens again once the
    // gate allows it.
    country.expanded = country.expandable && _expanded.contains(code);
    const bool here = selection.country() == code;
    country.wholeSelected = here && !selection.server();
    country.selectedServer.reset();
    if (here && selection.server()) {
        // Gets the index from the address, so `country` must be an element of _countries, never a
        // copy.
        const int index = int(&country - _countries.data());
        // The chosen server is marked only if it stands in this country. Otherwise neither mark is
        // set and the card is not highlighted.
        for (const auto& [at, server] : _places.value(*selection.server())) {
            if (at == index) {
                country.selectedServer = *selection.server();
            }
        }
    }
    country.home = _gate.pref.homeCountry() == code.trimmed().toLower();
    country.excluded = !autoExitCountryAllowed(code, _gate.pref);
}

void LocationListModel::setGate(const Gate& gate) {
    _gate = gate;
    bool moved = false;
    bool marked = false;
    // The expanded flag is left out and compared separately, because it moves rows and these marks
    // do not.
    const auto marksOf = [](const Country& country) {
        return std::tuple(country.expandable, country.wholeSelected, country.selectedServer,
                          country.home, country.excluded);
    };
    for (Country& country : _countries) {
        const bool expanded = country.expanded;
        const auto marks = marksOf(country);
        _applyGate(country);
        moved = moved || expanded != country.expanded;
        marked = marked || marks != marksOf(country);
    }
    // rowsChanged covers changed marks as well, so one signal is enough; a gate that changes
    // nothing emits none.
    if (moved) {
        _layoutRows();
        emit rowsChanged();
    } else if (marked) {
        emit marksChanged();
    }
}

void LocationListModel::toggleExpanded(const QString& code) {
    // remove() tells whether the code was there, so one call both closes an open code and detects
    // a closed one.
    if (!_expanded.remove(code)) {
        _expanded.insert(code);
    }
    bool moved = false;
    for (Country& country : _countries) {
        if (country.data.code == code) {
            const bool before = country.expanded;
            _applyGate(country);
            // A card that may not expand stays as it is: the wish is remembered in _expanded, but
            // no signal goes out.
            moved = moved || before != country.expanded;
        }
    }
    if (moved) {
        _layoutRows();
        emit rowsChanged();
    }
}

void LocationListModel::setPing(const QString& serverId, int ms) {
    const auto previous = _pings.constFind(serverId);
    // Read before the insert below overwrites it; it is needed to tell whether this server held
    // the best latency.
    const std::optional<int> old =
        previous == _pings.constEnd() ? std::nullopt : std::optional<int>(*previous);
    _pings.insert(serverId, ms);
    // An id not in the list has no places: its latency is just stored, and counts once
    // setCountries brings the server.
    for (const auto& [index, server] : _places.value(serverId)) {
        Country& country = _countries[size_t(index)];
        const std::optional<int> best = country.bestPing;
        // A better latency needs no scan: 30 against a best of 40 is taken at once. If the server
        // holding 40 now reports 90, the country is scanned, and another server's 55 becomes the
        // best.
        if (ms >= 0 && (!best || ms < *best)) {
            country.bestPing = ms;
        } else if (old && best == old) {
            // The best one got worse (or failed): another server may be best now.
            _recomputeBest(country);
        }
        if (country.bestPing != best) {
            emit rowChanged(headerRow(index));
        }
        if (country.expanded) {
            // The + 1 steps over the header. A closed card has no server rows to repaint.
            emit rowChanged(headerRow(index) + 1 + server);
        }
    }
}

std::optional<int> LocationListModel::ping(const QString& serverId) const {
    const auto found = _pings.constFind(serverId);
    // No value means never measured, whereas a failed probe gives its stored -1.
    return found == _pings.constEnd() ? std::nullopt : std::optional<int>(*found);
}

void LocationListModel::_recomputeBest(Country& country) const {
    country.bestPing.reset();
    for (const LocationCity& city : country.data.cities) {
        for (const LocationServer& server : city.servers) {
            const auto found = _pings.constFind(server.id);
            // Failed probes are negative and must be skipped, or -1 would win as the least.
            if (found != _pings.constEnd() && *found >= 0 &&
                (!country.bestPing || *found < *country.bestPing)) {
                country.bestPing = *found;
            }
        }
    }
}

void LocationListModel::_layoutRows() {
    _headerRows.resize(_countries.size());
    int next = 0;
    for (size_t index = 0; index < _countries.size(); ++index) {
        // With three countries, the second open with 3 servers, the headers are at 0, 1 and 5 and
        // there are 6 rows.
        _headerRows[index] = next;
        next += 1 + (_countries[index].expanded ? _countries[index].serverCount : 0);
    }
    _rowCount = next;
}

LocationListModel::Row LocationListModel::row(int index) const {
    if (index < 0 || index >= _rowCount) {
        // An invalid row also answers true to isHeader(), so check for country -1 first.
        return {};
    }
    // The country is the last one whose header is at or before the index. With headers at 0, 1 and
    // 5, row 3 gives country 1 and server 1, and row 5 gives country 2 and server -1, its header.
    const int country =
        int(std::upper_bound(_headerRows.begin(), _headerRows.end(), index) - _headerRows.begin()) -
        1;
    return {country, index - _headerRows[size_t(country)] - 1};
}

const LocationCity& LocationListModel::cityOf(int country, int server) const {
    const Country& entry = _countries[size_t(country)];
    // Finds the first city whose end is greater than the server's number. With ends 2, 2, 5,
    // server 2 belongs to the third city and the empty second one is passed over. The number is
    // not checked: it must be from 0 to serverCount - 1.
    const auto city = std::upper_bound(entry.cityEnds.begin(), entry.cityEnds.end(), server);
    return entry.data.cities[city - entry.cityEnds.begin()];
}

const LocationServer& LocationListModel::serverAt(int country, int server) const {
    const Country& entry = _countries[size_t(country)];
    const auto city = std::upper_bound(entry.cityEnds.begin(), entry.cityEnds.end(), server);
    const qsizetype cityIndex = city - entry.cityEnds.begin();
    // The servers of the earlier cities are taken off to get the place within the city: with ends
    // 2, 2, 5, server 4 is number 2 of the third city.
    const int before = cityIndex == 0 ? 0 : entry.cityEnds[size_t(cityIndex) - 1];
    // The reference points into _countries, so it must not be kept across setCountries.
    return entry.data.cities[cityIndex].servers[server - before];
}
