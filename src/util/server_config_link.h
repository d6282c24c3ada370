#pragma once

#include "services/engine/tunnel_config.h"

#include <QString>

#include <optional>
#include <stdexcept>

// A "tavrik:" link that cannot become a server: why, in a short English text that follows the
// scan's "not a valid code" message. It never repeats the link's user information, which holds
// the server's key.
class ServerConfigLinkError : public std::runtime_error {
public:
    explicit ServerConfigLinkError(const QString& reason);

    const QString& reason() const { return _reason; }

private:
    QString _reason;
};

// Reads a server-configuration link, "tavrik://[user-id[:key]@]host[:port][?query]", into a
// complete configuration: the link's values, their defaults, and fixed values for everything a
// link cannot carry. The query may give "tr" (transport), "sni", "fp" (browser fingerprint), "tp"
// (traffic profile) and "dns" (DNS upstream, host and port).
//
// The user information is taken without decoding: the user id up to its first ":", the key after
// its last ":". A port of 0 (like none) gives 443.
//
// None when the text is not a link of the "tavrik" scheme (compared without regard to case).
// ServerConfigLinkError when it is one but names no host, gives a port above 65535 or one that is
// not a number, holds a malformed escape, or a query escape that does not decode.
std::optional<TunnelConfig> parseServerConfigLink(const QString& text);
