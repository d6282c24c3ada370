#pragma once

#include "services/account/records/location_records.h"
#include "services/account/records/me_response.h"
#include "services/routing/auto_routing_pref.h"
#include "services/routing/location_selection.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

// What the locations view lists: the countries of the account's location list, best score first,
// each as a header row followed, while it is expanded, by one row per server of its cities (cities
// in list order, servers in city order). It keeps the latencies measured while the view lives and
// each country's best one, and per country the marks that the account's choice and filter give
// (selected, home, excluded, expandable). Plain data for the view to draw; it tells which rows
// changed, so a latency repaints its own rows only.
class LocationListModel : public QObject {
    Q_OBJECT

public:
    // What the account and the tunnel say about the list.
    struct Gate {
        LocationSelection selection;
        AutoRoutingPref pref;
        // The plan allows choosing a single server.
        bool serversAllowed = false;
    };

    struct Country {
        LocationCountry data;
        // Servers of this and the earlier cities, per city.
        std::vector<int> cityEnds;
        int serverCount = 0;
        // The least latency of 0 or more among its servers.
        std::optional<int> bestPing;
        bool expandable = false;
        bool expanded = false;
        bool wholeSelected = false;
        // The id of its selected server.
        std::optional<QString> selectedServer;
        bool home = false;
        // Automatic choice may not leave through it.
        bool excluded = false;

        bool highlighted() const { return wholeSelected || selectedServer.has_value(); }
        bool dimmed() const { return excluded && !highlighted(); }
    };

    // A row: a country's header (server -1) or the server at that place among the country's
    // servers.
    struct Row {
        int country = -1;
        int server = -1;

        bool isHeader() const { return server < 0; }
    };

    explicit LocationListModel(QObject* parent = nullptr);

    // The list as the account gave it; shown best score first, equal scores in list order. The
    // latencies stay, the expansion is kept by code.
    void setCountries(const QList<LocationCountry>& countries);
    const std::vector<Country>& countries() const { return _countries; }

    void setGate(const Gate& gate);
    const Gate& gate() const { return _gate; }

    // Opens or closes every country of this code (the list may hold one code twice).
    void toggleExpanded(const QString& code);
    bool isExpanded(const QString& code) const { return _expanded.contains(code); }

    // A measured latency (-1: failed or not measurable) of the server with this id.
    void setPing(const QString& serverId, int ms);
    std::optional<int> ping(const QString& serverId) const;

    int rowCount() const { return _rowCount; }
    Row row(int index) const;
    int headerRow(int country) const { return _headerRows[size_t(country)]; }
    const LocationCity& cityOf(int country, int server) const;
    const LocationServer& serverAt(int country, int server) const;

    // Single servers may be chosen on the plans "pro" and "dedicated" only (compared exactly).
    static bool planAllowsServers(const std::optional<MeResponse>& me);
    // The copy of `countries` sorted by "best_score", highest first, equal scores in list order.
    static QList<LocationCountry> sortedByScore(QList<LocationCountry> countries);
    // The row title: the hostname, else the host up to its first ":".
    static QString serverTitle(const LocationServer& server);
    // What a chosen server is called in the message: the hostname, else the full host.
    static QString serverLabel(const LocationServer& server);
    // The city, and " · " `lawWord` and the jurisdiction when the server's jurisdiction is another
    // country's.
    static QString serverSubtitle(const LocationCity& city, const LocationServer& server,
                                  const QString& countryCode, const QString& lawWord);
    // The name a probe of the server sends: its cover name, else its hostname, else none.
    static std::optional<QString> handshakeName(const LocationServer& server);

signals:
    // Rows came or went: every row may have moved.
    void rowsChanged();
    // Every row may look different, none moved.
    void marksChanged();
    // One row looks different.
    void rowChanged(int row);

private:
    void _applyGate(Country& country) const;
    void _layoutRows();
    void _recomputeBest(Country& country) const;

    std::vector<Country> _countries;
    // First row of each country, and the number of rows.
    std::vector<int> _headerRows;
    int _rowCount = 0;
    Gate _gate;
    QSet<QString> _expanded;
    QHash<QString, int> _pings;
    // Where each server id stands: (country, server) pairs.
    QHash<QString, std::vector<std::pair<int, int>>> _places;
};
