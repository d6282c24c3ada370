#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The client configuration of GET "/v1/me/config": the object as the server wrote it (member
// order kept), none when the server answered 304 Not Modified, and its entity tag.
struct ClientConfigBlob {
    std::optional<nlohmann::ordered_json> config;
    std::optional<QString> etag;
    // The object's JSON text (what the engine checks and the cache keeps), made with it; empty
    // without an object.
    QString text;
};
