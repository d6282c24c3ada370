#pragma once

#include "build_config.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <vector>

// One server's tunnel configuration: stored by the client (`toMap`, `fromMap`) and handed to the
// engine as JSON (`toJson`). Immutable; a changed copy comes from `copyWith` or from new fields.
// Configurations have no equality: the client tells them apart by `server`.
class TunnelConfig {
public:
    // The fields in their fixed order, with their defaults.
    struct Fields {
        // Host and port joined by a colon; the configuration's identity.
        QString server;
        QString transport = QStringLiteral("tls");
        QString sni = QString::fromUtf8(build_config::kDefaultSni);
        QString fingerprint = QStringLiteral("chrome");
        QString userId;
        QString psk;
        QString listen = QStringLiteral("127.0.0.1:10800");
        qint64 rotationThresholdKb = 64;
        QString trafficProfile = QStringLiteral("browsing");
        QString dnsUpstream = QStringLiteral("1.1.1.1:53");
        bool disableIpv6 = true;
        bool systemKillSwitch = false;
        QString dnsListen = QStringLiteral("127.0.0.1:53");
        QString splitTunnelMode = QStringLiteral("exclude");
        QStringList splitTunnelCidrs;
        QStringList splitTunnelDomains;
        // Transport strategies in the order of preference, each passed to the engine unchanged.
        std::vector<nlohmann::json> strategies;
        bool killSwitch = false;
        // A forced browser fingerprint; empty means none.
        QString tlsFingerprintOverride;
        // Passed to the engine unchanged; an empty object means none.
        nlohmann::json bootstrap = nlohmann::json::object();
        QString discoverUrl = QString::fromUtf8(build_config::kNodeListUrl);
    };

    // What every connect replaces from the application-wide settings. The first six always
    // replace; the split-tunnel members only when given.
    struct Overrides {
        QString dnsUpstream;
        bool disableIpv6 = true;
        bool killSwitch = false;
        bool systemKillSwitch = false;
        QString tlsFingerprintOverride;
        std::vector<nlohmann::json> strategies;
        std::optional<QString> splitTunnelMode;
        std::optional<QStringList> splitTunnelCidrs;
        std::optional<QStringList> splitTunnelDomains;
    };

    explicit TunnelConfig(Fields fields)
        : _fields(std::make_shared<const Fields>(std::move(fields))) {}
    // No moves: a copy costs as little, and a moved-from configuration would have no fields.
    TunnelConfig(const TunnelConfig&) = default;
    TunnelConfig& operator=(const TunnelConfig&) = default;

    // The stored-form reader: missing or null members take their defaults; a member of another
    // type fails the read (json_read::TypeError). "skew_check_url" is ignored, a "bootstrap" that
    // is not an object reads as none.
    static TunnelConfig fromMap(const nlohmann::json& map);
    // The stored form, members in their fixed order; empty optional members are left out.
    nlohmann::ordered_json toMap() const;
    // The JSON text of the list of the stored forms of `configs`, byte for byte what
    // json_read::toText writes for it, without building the forms: the tunnel stores its whole
    // list of servers, thousands when the account issues them, on every change of it.
    static QByteArray storedListText(const std::vector<TunnelConfig>& configs);
    // The engine form: compact JSON text of the stored form followed by the routing-policy
    // members, with the current access token only when one is set.
    QString toJson() const;

    TunnelConfig copyWith(const Overrides& overrides) const;

    const Fields& fields() const { return *_fields; }
    const QString& server() const { return _fields->server; }
    const QString& transport() const { return _fields->transport; }
    const QString& sni() const { return _fields->sni; }
    const QString& fingerprint() const { return _fields->fingerprint; }
    const QString& userId() const { return _fields->userId; }
    const QString& psk() const { return _fields->psk; }
    const QString& listen() const { return _fields->listen; }
    qint64 rotationThresholdKb() const { return _fields->rotationThresholdKb; }
    const QString& trafficProfile() const { return _fields->trafficProfile; }
    const QString& dnsUpstream() const { return _fields->dnsUpstream; }
    bool disableIpv6() const { return _fields->disableIpv6; }
    bool systemKillSwitch() const { return _fields->systemKillSwitch; }
    const QString& dnsListen() const { return _fields->dnsListen; }
    const QString& splitTunnelMode() const { return _fields->splitTunnelMode; }
    const QStringList& splitTunnelCidrs() const { return _fields->splitTunnelCidrs; }
    const QStringList& splitTunnelDomains() const { return _fields->splitTunnelDomains; }
    const std::vector<nlohmann::json>& strategies() const { return _fields->strategies; }
    bool killSwitch() const { return _fields->killSwitch; }
    const QString& tlsFingerprintOverride() const { return _fields->tlsFingerprintOverride; }
    const nlohmann::json& bootstrap() const { return _fields->bootstrap; }
    const QString& discoverUrl() const { return _fields->discoverUrl; }

private:
    // Hands each member of the stored form to `put(key, value)` in the fixed order, leaving out
    // the empty optional ones: the one list of members for both writers of the stored form.
    template <typename Put> void _eachStoredMember(Put&& put) const;

    // Shared between copies, never changed: the tunnel and the binder copy lists of thousands of
    // configurations, and a copy costs a count.
    std::shared_ptr<const Fields> _fields;
};
