#pragma once

#include "core/json_read.h"

#include <QList>
#include <QString>

// The location tree of GET "/v1/locations" and GET "/v1/me/locations": countries, their cities,
// and the servers of each city.

struct LocationServer {
    QString id;
    QString host;
    QString hostname;
    QString coverSni;
    qint64 score = 0;
    QString jurisdiction;
    bool trafficLogEnabled = false;

    static LocationServer fromJson(const json_read::Json& object);
};

struct LocationCity {
    QString name;
    QList<LocationServer> servers;

    static LocationCity fromJson(const json_read::Json& object);
};

struct LocationCountry {
    QString code;
    qint64 bestScore = 0;
    QList<LocationCity> cities;

    static LocationCountry fromJson(const json_read::Json& object);
};

// Where one server of the tree lies.
struct LocationPath {
    LocationCity city;
    LocationCountry country;
    LocationServer server;
};
