#pragma once

#include <QList>
#include <QString>

#include <optional>

class AppLocalizations;

// The DNS upstreams offered by the network settings and the setup wizard, in the order they are
// listed. Addresses are the host and the port joined by a colon, as the tunnel stores them.
struct DnsPreset {
    QString key;
    QString address;
    // The same in every language (the brand names).
    QString shortLabel;
    // A Material icon name (filled).
    QString icon;
    QString (AppLocalizations::*pickerLabel)() const;
};

const QList<DnsPreset>& dnsPresets();

// The preset whose address is exactly `address`, or none.
std::optional<DnsPreset> dnsPresetFor(const QString& address);

// What the settings row shows for an upstream: the preset's short label; else the address without
// the default port 53 (and without the brackets of an IPv6 address that only needed them for the
// port); any other address in full.
QString dnsShortLabel(const QString& address);

// A DNS upstream typed by the user. The engine resolves every name through it, so only an IPv4
// address or an IPv6 address, with an optional port 1..65535, is taken; without a port the
// default 53 is added (an IPv6 address then written "[address]:53").
struct CustomDnsEntry {
    enum class Kind { empty, address, invalid };
    Kind kind = Kind::empty;
    // The upstream to store when `kind` is address.
    QString address;

    static CustomDnsEntry parse(const QString& text);
};
