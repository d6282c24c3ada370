/*
 * Builds the country, city and server tree from the top down: each level checks that it was given
 * an object, then lets objectList build the level below. Reads whose result is dropped store
 * nothing and matter only for the checks those calls make.
 */
#include "services/account/records/location_records.h"

using namespace json_read;

LocationServer LocationServer::fromJson(const Json& object) {
    requireObject(object, "server");
    string(object, "section");
    optNumber(object, "traffic_log_retention_days");
    LocationServer server;
    server.id = string(object, "id");
    server.host = string(object, "host");
    server.hostname = string(object, "hostname");
    server.coverSni = string(object, "cover_sni");
    server.score = truncatedInteger(object, "score");
    server.jurisdiction = string(object, "jurisdiction");
    server.trafficLogEnabled = boolean(object, "traffic_log_enabled");
    return server;
}

LocationCity LocationCity::fromJson(const Json& object) {
    requireObject(object, "city");
    optNumber(object, "node_count");
    optNumber(object, "best_score");
    string(object, "traffic_log_status");
    optNumber(object, "traffic_log_max_retention_days");
    // The braces fill the fields in declaration order, so reordering the struct means reordering
    // these values too.
    return LocationCity{string(object, "name"), objectList<LocationServer>(object, "servers")};
}

LocationCountry LocationCountry::fromJson(const Json& object) {
    requireObject(object, "country");
    string(object, "region");
    optNumber(object, "node_count");
    string(object, "traffic_log_status");
    optNumber(object, "traffic_log_max_retention_days");
    // Braces also fix the reading order, left to right: code and score are read before the whole
    // city subtree.
    return LocationCountry{string(object, "code"), truncatedInteger(object, "best_score"),
                           objectList<LocationCity>(object, "cities")};
}
