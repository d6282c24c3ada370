#pragma once

#include <QString>

// The application-wide tunnel settings, as the connection controller holds them between its
// settings store and each start.
struct TunnelSettings {
    static inline const QString kDefaultDnsUpstream = QStringLiteral("1.1.1.1:53");

    bool killSwitch = false;
    bool systemKillSwitch = false;
    // Host and port joined by a colon.
    QString dnsUpstream = kDefaultDnsUpstream;
    bool disableIpv6 = true;
    // Empty means the server's own fingerprint.
    QString tlsFingerprintOverride;
    bool autoConnect = false;
    bool autostart = false;
    // Start as system VPN rather than as a local proxy only; false until loaded.
    bool desktopVpnEnabled = false;
};

// What an auto-connect request decided, in the order the conditions are checked.
enum class AutoConnectDecision { notArmed, disabled, noConfig, busy, start };
// "notArmed", "disabled", ...: the form the log uses.
QString autoConnectDecisionName(AutoConnectDecision decision);
