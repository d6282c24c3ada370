#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The client configuration of GET "/v1/me/config": the object as the server wrote it (member
// order kept), none when the server answered 304 Not Modified, and its entity tag.
struct ClientConfigBlob {
    std::optional<nlohmann::ordered_json> config;
    std::optional<QString> etag;
    // Made with the object, where it was read (off the window's thread for a heavy one), empty
    // without an object: its JSON text in UTF-8 (what the engine checks and the cache keeps), the
    // JSON text of its "policy_overlay" ("[]" when it has none), as the engine is handed it, and
    // the PolicyOverlayDigest of that overlay.
    QByteArray text;
    QByteArray overlayText;
    QByteArray overlayDigest;
};
