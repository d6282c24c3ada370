#include "util/server_config_link.h"

#include "util/uri_parts.h"

#include <QHostAddress>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int kDefaultPort = 443;
constexpr int kMaxPort = 65535;

bool isHostNameCharacter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'-' || c == u'.' || c == u'_' || c == u'~';
}

// The server's address as the configuration names it: "host:port", an IPv6 address in its
// brackets. Lower case, since hosts compare without regard to it and the configuration list tells
// servers apart by this text.
QString readHost(QStringView host) {
    if (host.isEmpty()) {
        throw ServerConfigLinkError(u"the link names no host"_s);
    }
    if (host.front() == u'[') {
        const QStringView address = host.sliced(1, host.size() - 2);
        QHostAddress parsed;
        // A zone index names an interface of this machine, nothing in a server's address.
        if (address.contains(u'%') || !parsed.setAddress(address.toString()) ||
            parsed.protocol() != QAbstractSocket::IPv6Protocol) {
            throw ServerConfigLinkError(u"\"%1\" is not an IPv6 address"_s.arg(host));
        }
    } else {
        for (const QChar c : host) {
            if (!isHostNameCharacter(c)) {
                throw ServerConfigLinkError(u"\"%1\" is not a host name"_s.arg(host));
            }
        }
    }
    return host.toString().toLower();
}

int readPort(std::optional<QStringView> port) {
    if (!port || port->isEmpty()) {
        return kDefaultPort;
    }
    qint64 value = 0;
    for (const QChar c : *port) {
        if (c < u'0' || c > u'9') {
            throw ServerConfigLinkError(u"the port \"%1\" is not a number"_s.arg(*port));
        }
        // Saturates, so a long run of digits cannot overflow on its way to the range check.
        value = std::min<qint64>(value * 10 + (c.unicode() - u'0'), kMaxPort + 1);
    }
    // A port below 1 stands for none.
    if (value < 1) {
        return kDefaultPort;
    }
    if (value > kMaxPort) {
        throw ServerConfigLinkError(
            u"the port %1 is outside 1 to %2"_s.arg(port->toString(), QString::number(kMaxPort)));
    }
    return int(value);
}

} // namespace

ServerConfigLinkError::ServerConfigLinkError(const QString& reason)
    : std::runtime_error(reason.toStdString())
    , _reason(reason) {}

std::optional<TunnelConfig> parseServerConfigLink(const QString& text) {
    const std::optional<UriParts> parts = UriParts::split(text);
    if (!parts || parts->scheme.compare(u"tavrik"_s, Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    if (!parts->authority) {
        throw ServerConfigLinkError(u"the link names no host"_s);
    }
    const QStringView authority = *parts->authority;

    // A raw "@" in a key belongs to the key: the host starts after the last one.
    const qsizetype at = authority.lastIndexOf(u'@');
    const QStringView hostAndPort = authority.sliced(at + 1);
    QStringView host = hostAndPort;
    std::optional<QStringView> port;
    if (hostAndPort.startsWith(u'[')) {
        const qsizetype close = hostAndPort.indexOf(u']');
        const QStringView rest = close < 0 ? QStringView() : hostAndPort.sliced(close + 1);
        if (close < 0 || (!rest.isEmpty() && rest.front() != u':')) {
            throw ServerConfigLinkError(u"\"%1\" is not an IPv6 address"_s.arg(hostAndPort));
        }
        host = hostAndPort.first(close + 1);
        if (!rest.isEmpty()) {
            port = rest.sliced(1);
        }
    } else if (const qsizetype colon = hostAndPort.indexOf(u':'); colon >= 0) {
        host = hostAndPort.first(colon);
        port = hostAndPort.sliced(colon + 1);
    }

    TunnelConfig::Fields fields;
    const QString hostText = readHost(host);
    fields.server = u"%1:%2"_s.arg(hostText, QString::number(readPort(port)));
    if (at >= 0) {
        // The id and the key are taken as the link writes them, escapes and all; only a malformed
        // escape makes the text no URI. The id ends at the first ":", the key starts after the
        // last one, and what stands between them is no part of either.
        const QStringView userInfo = authority.first(at);
        if (!hasWellFormedEscapes(userInfo)) {
            throw ServerConfigLinkError(u"the user information is not validly percent-encoded"_s);
        }
        const qsizetype first = userInfo.indexOf(u':');
        fields.userId = (first < 0 ? userInfo : userInfo.first(first)).toString();
        if (first >= 0) {
            fields.psk = userInfo.sliced(userInfo.lastIndexOf(u':') + 1).toString();
        }
    }
    const std::optional<QHash<QString, QString>> query =
        queryParameters(parts->query.value_or(QString()));
    if (!query) {
        throw ServerConfigLinkError(u"the query is not validly percent-encoded"_s);
    }
    const auto take = [&](const QString& name, QString& field) {
        if (const auto value = query->constFind(name); value != query->constEnd()) {
            field = *value;
        }
    };
    take(u"tr"_s, fields.transport);
    take(u"sni"_s, fields.sni);
    take(u"fp"_s, fields.fingerprint);
    take(u"tp"_s, fields.trafficProfile);
    take(u"dns"_s, fields.dnsUpstream);
    return TunnelConfig(std::move(fields));
}
