#include "widgets/dns_presets.h"

#include "l10n/app_localizations.h"

#include <QHostAddress>

using namespace Qt::StringLiterals;

namespace {

constexpr int kDefaultPort = 53;

// Decimal digits without a sign or a leading zero, up to `maximum`.
std::optional<int> strictNumber(QStringView text, int maximum) {
    // At most five digits keeps the value below 100000, so the sum cannot overflow an int. "0" is
    // accepted, "010" is not, as some parsers read it as octal.
    if (text.isEmpty() || text.size() > 5 || (text.size() > 1 && text.front() == u'0')) {
        return std::nullopt;
    }
    int value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        value = value * 10 + (c.unicode() - u'0');
    }
    if (value > maximum) {
        return std::nullopt;
    }
    return value;
}

// Four decimal octets; the shorthand forms inet_aton takes ("10.1", "0x7f.1") are refused.
bool isIpv4(QStringView text) {
    // Empty parts are kept by the split, so "1..2.3" has four parts and fails on the empty one.
    const QList<QStringView> parts = text.split(u'.');
    if (parts.size() != 4) {
        return false;
    }
    for (QStringView part : parts) {
        if (!strictNumber(part, 255)) {
            return false;
        }
    }
    return true;
}

// An IPv6 address without a zone: a zone names an interface of this computer, not a resolver.
bool isIpv6(QStringView text) {
    if (text.contains(u'%') || !text.contains(u':')) {
        return false;
    }
    QHostAddress address;
    return address.setAddress(text.toString()) &&
           address.protocol() == QAbstractSocket::IPv6Protocol;
}

// Port 0 is refused, as nothing can be reached on it.
bool isPort(QStringView text) {
    const std::optional<int> port = strictNumber(text, 65535);
    return port && *port >= 1;
}

} // namespace

// Built on the first call and kept, so the reference stays valid. Descriptions are pointers to
// AppLocalizations members, not texts, so the list does not depend on the language.
const QList<DnsPreset>& dnsPresets() {
    static const QList<DnsPreset> presets{
        {u"cloudflare"_s, u"1.1.1.1:53"_s, u"Cloudflare"_s, u"speed"_s,
         &AppLocalizations::dnsCloudflare},
        {u"google"_s, u"8.8.8.8:53"_s, u"Google"_s, u"public"_s, &AppLocalizations::dnsGoogle},
        {u"quad9"_s, u"9.9.9.9:53"_s, u"Quad9"_s, u"shield"_s, &AppLocalizations::dnsQuad9},
        {u"adguard"_s, u"94.140.14.14:53"_s, u"AdGuard"_s, u"block"_s,
         &AppLocalizations::dnsAdguard},
    };
    return presets;
}

std::optional<DnsPreset> dnsPresetFor(const QString& address) {
    for (const DnsPreset& preset : dnsPresets()) {
        if (preset.address == address) {
            return preset;
        }
    }
    return std::nullopt;
}

// "[::1]:53" becomes "::1", while "[::1]:5353" is returned whole, because the colon is part of the
// ending that is compared.
QString dnsShortLabel(const QString& address) {
    if (const std::optional<DnsPreset> preset = dnsPresetFor(address)) {
        return preset->shortLabel;
    }
    const QString defaultPort = u":%1"_s.arg(kDefaultPort);
    if (!address.endsWith(defaultPort)) {
        return address;
    }
    QString host = address.chopped(defaultPort.size());
    if (host.startsWith(u'[') && host.endsWith(u']')) {
        host = host.mid(1, host.size() - 2);
    }
    return host;
}

// The order of the cases matters: brackets first, then a bare IPv6 address, and only then a split
// at a colon, since IPv6 addresses contain colons themselves. Blank text gives a default entry,
// not an invalid one.
CustomDnsEntry CustomDnsEntry::parse(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return {};
    }
    const CustomDnsEntry invalid{Kind::invalid, {}};
    if (trimmed.startsWith(u'[')) {
        // "[address]" or "[address]:port".
        const qsizetype close = trimmed.indexOf(u']');
        // In "[::1]" the bracket closes at index 4, so the three characters from index 1 are
        // checked. "[]" leaves nothing and is refused.
        if (close < 0 || !isIpv6(QStringView(trimmed).mid(1, close - 1))) {
            return invalid;
        }
        const QStringView rest = QStringView(trimmed).mid(close + 1);
        if (rest.isEmpty()) {
            return {Kind::address, u"%1:%2"_s.arg(trimmed, QString::number(kDefaultPort))};
        }
        if (!rest.startsWith(u':') || !isPort(rest.mid(1))) {
            return invalid;
        }
        return {Kind::address, trimmed};
    }
    // A port after a bare IPv6 address cannot be told from its last group: "::1:53" is taken as an
    // address and becomes "[::1:53]:53". Brackets are needed to give a port.
    if (isIpv6(trimmed)) {
        return {Kind::address, u"[%1]:%2"_s.arg(trimmed, QString::number(kDefaultPort))};
    }
    const qsizetype colon = trimmed.indexOf(u':');
    if (colon < 0) {
        return isIpv4(trimmed)
                   ? CustomDnsEntry{Kind::address,
                                    u"%1:%2"_s.arg(trimmed, QString::number(kDefaultPort))}
                   : invalid;
    }
    // The split is at the first colon, so a second one lands in the port text and is refused as a
    // non-digit.
    if (!isIpv4(QStringView(trimmed).left(colon)) || !isPort(QStringView(trimmed).mid(colon + 1))) {
        return invalid;
    }
    return {Kind::address, trimmed};
}
