#pragma once

#include "build_config.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

// One server's tunnel configuration: stored by the client (`toMap`, `fromMap`) and handed to the
// engine as JSON (`toJson`). Immutable; a changed copy comes from `copyWith` or from new fields.
// Configurations have no equality: the client tells them apart by `server`.
class TunnelConfig {
public:
    // A value that copies share rather than copy: the fields of a configuration, and members that
    // configurations share (every server of the account carries the same bootstrap, the servers
    // of one node the same strategies). Immutable; equal when the values are.
    template <typename T> class Shared {
    public:
        Shared()
            : _held(empty()) {}
        Shared(T value)
            : _held(std::make_shared<const Held>(std::move(value))) {}
        const T& operator*() const { return _held->value; }
        const T* operator->() const { return &_held->value; }
        // One value, not only two equal ones.
        bool isSameAs(const Shared& other) const { return _held == other._held; }
        bool operator==(const Shared& other) const {
            return isSameAs(other) || _held->value == other._held->value;
        }
        // The value's text as `write(value)` makes it, made once by the first thread that asks
        // (the binder's worker, so the tunnel's store of the list on the window's thread only
        // joins texts).
        template <typename Write> const QByteArray& text(Write&& write) const {
            std::call_once(_held->once, [&] { _held->text = write(_held->value); });
            return _held->text;
        }

    private:
        struct Held {
            explicit Held(T given)
                : value(std::move(given)) {}
            const T value;
            mutable std::once_flag once;
            mutable QByteArray text;
        };
        static const std::shared_ptr<const Held>& empty() {
            static const auto none = std::make_shared<const Held>([] {
                if constexpr (std::is_same_v<T, nlohmann::json>) {
                    return nlohmann::json::object();
                } else {
                    return T();
                }
            }());
            return none;
        }
        std::shared_ptr<const Held> _held;
    };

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
        Shared<std::vector<nlohmann::json>> strategies;
        bool killSwitch = false;
        // A forced browser fingerprint; empty means none.
        QString tlsFingerprintOverride;
        // Passed to the engine unchanged; an empty object means none.
        Shared<nlohmann::json> bootstrap;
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
        : _data(std::move(fields)) {}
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
    static std::string storedListText(const std::vector<TunnelConfig>& configs);
    // The JSON text of this configuration's stored form, made once, by the first thread that asks
    // (a worker that converts thousands of configurations asks for each of them, so the list
    // stored on the window's thread only joins texts).
    const QByteArray& storedText() const;
    // The stored form of a list of configurations, as the tunnel keeps it, with what they share
    // written once: an object of "base", the stored form of `configs[base]` without "server" and
    // "strategies" and with this build's default "sni", and "configs", one object for each
    // configuration with its "server", those of its members that differ from the base, and its
    // "strategies" unless it has none; strategies and a bootstrap are written out at the first
    // configuration that carries them, and as that configuration's index at every later one
    // (values are told apart by identity: Shared). So the list takes about what the
    // servers' own members do (an account's thousands of servers share all but their addresses,
    // names and strategies), whatever the members they share take.
    static QByteArray listText(const std::vector<TunnelConfig>& configs, size_t base = 0);
    // A list read back from its stored form (listText), or from the older one, a list of stored
    // forms (storedListText). Fails as fromMap does, and on a member given as the index of no
    // earlier configuration.
    static std::vector<TunnelConfig> listFromStored(const nlohmann::json& stored);

    // Writes the stored form of a list one configuration at a time, so that its writer can stop
    // at a size.
    class ListWriter {
    public:
        explicit ListWriter(const TunnelConfig& base);
        // Appends `config` to the list; the bytes it took.
        QByteArrayView add(const TunnelConfig& config);
        // The text so far, without the list's closing brackets.
        QByteArrayView text() const { return _out; }
        // The whole text.
        QByteArray finish() &&;

    private:
        Fields _base;
        QString _defaultSni;
        QByteArray _out;
        size_t _count = 0;
        // Where each value of these was first written, by the value's identity: the servers of
        // one node share their strategies, those of an account their bootstrap.
        std::unordered_map<const void*, size_t> _strategiesAt;
        std::unordered_map<const void*, size_t> _bootstrapAt;
    };

    // The engine form: compact JSON text of the stored form followed by the routing-policy
    // members, with the current access token only when one is set.
    QString toJson() const;

    TunnelConfig copyWith(const Overrides& overrides) const;

    const Fields& fields() const { return *_data; }
    const QString& server() const { return _data->server; }
    const QString& transport() const { return _data->transport; }
    const QString& sni() const { return _data->sni; }
    const QString& fingerprint() const { return _data->fingerprint; }
    const QString& userId() const { return _data->userId; }
    const QString& psk() const { return _data->psk; }
    const QString& listen() const { return _data->listen; }
    qint64 rotationThresholdKb() const { return _data->rotationThresholdKb; }
    const QString& trafficProfile() const { return _data->trafficProfile; }
    const QString& dnsUpstream() const { return _data->dnsUpstream; }
    bool disableIpv6() const { return _data->disableIpv6; }
    bool systemKillSwitch() const { return _data->systemKillSwitch; }
    const QString& dnsListen() const { return _data->dnsListen; }
    const QString& splitTunnelMode() const { return _data->splitTunnelMode; }
    const QStringList& splitTunnelCidrs() const { return _data->splitTunnelCidrs; }
    const QStringList& splitTunnelDomains() const { return _data->splitTunnelDomains; }
    const std::vector<nlohmann::json>& strategies() const { return *_data->strategies; }
    bool killSwitch() const { return _data->killSwitch; }
    const QString& tlsFingerprintOverride() const { return _data->tlsFingerprintOverride; }
    const nlohmann::json& bootstrap() const { return *_data->bootstrap; }
    const QString& discoverUrl() const { return _data->discoverUrl; }

private:
    // Hands each member of the stored form to `put(key, value)` in the fixed order, leaving out
    // the empty optional ones: the one list of members for both writers of the stored form.
    template <typename Put> void _eachStoredMember(Put&& put) const;
    static Fields _fieldsFromMap(const nlohmann::json& map);

    // Shared between copies, with the stored text made once: the tunnel and the binder copy lists
    // of thousands of configurations, and a copy costs a count.
    Shared<Fields> _data;
};
