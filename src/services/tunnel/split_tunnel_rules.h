#pragma once

#include <QString>
#include <QStringList>

// Whether a split-tunnel mode sends everything around the tunnel except its exceptions:
// "direct_all" and "include" do; every other text tunnels everything except the exceptions.
bool isDirectAll(const QString& mode);

// The split-tunnel rules every connection carries: a routing mode and the exceptions to it.
// Immutable.
class SplitTunnelRules {
public:
    struct Fields {
        // "tunnel_all" or "direct_all"; passed to the engine unchanged.
        QString mode = QStringLiteral("tunnel_all");
        // Application identifiers, each once. Kept with the rules but never sent to the engine.
        QStringList apps;
        // Address prefixes in CIDR notation, in order; duplicates possible.
        QStringList excludedIPs;
        // Domain names, in order.
        QStringList excludedDomains;
    };

    SplitTunnelRules() = default;
    explicit SplitTunnelRules(Fields fields)
        : _fields(std::move(fields)) {}

    const QString& mode() const { return _fields.mode; }
    const QStringList& apps() const { return _fields.apps; }
    const QStringList& excludedIPs() const { return _fields.excludedIPs; }
    const QStringList& excludedDomains() const { return _fields.excludedDomains; }
    const Fields& fields() const { return _fields; }

private:
    Fields _fields;
};
