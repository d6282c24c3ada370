#pragma once

#include "measurement_service.h"
#include "socks_server.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrik {

// The engine's state and its real work. Every operation answers the text the export returns: the
// empty text for success, else an error message (or the JSON the export documents). Calls come
// from several threads at once; the state lock is never held while a call blocks (binding a
// listener, stopping connection threads, probing a server).
class Engine {
public:
    static Engine& instance();

    std::string start(std::string_view configJson, bool desktopVpn);
    std::string stop();

    std::string connectionState();
    std::string stats();
    std::string listenAddress();

    std::string setKillSwitch(bool on);
    std::string setDnsUpstream(std::string_view upstream);
    std::string updateSplitTunnel(std::string_view addressesJson, std::string_view domainsJson);

    std::string probe(std::string_view server);

    std::string verifyConfig(std::string_view configJson);
    std::string setUserPolicyOverlay(bool policyDisabled, std::string_view overlayJson);
    std::string setPolicyCategoryEnabled(std::string_view code, bool on);
    std::string policyStatus();

    std::string installAutostart();
    std::string uninstallAutostart();
    bool autostartInstalled();
    std::string recoverNetworking();

    // The measurement service on loopback ports, for tests of the direct path.
    std::string startMeasurementService();
    void stopMeasurementService();

    // Back to the state of a freshly loaded library.
    void reset();

private:
    struct Session {
        std::unique_ptr<SocksServer> socks;
        std::string server;
        std::string transport;
        bool desktopVpn = false;
        std::chrono::steady_clock::time_point started;
    };

    // Stops a session taken out of the state; called without the lock.
    static void _finish(std::unique_ptr<Session> session, std::string_view why);

    std::mutex _mutex;
    std::unique_ptr<Session> _session;
    bool _killSwitch = false;
    std::string _dnsUpstream = "1.1.1.1:53";
    std::vector<std::string> _splitAddresses;
    std::vector<std::string> _splitDomains;
    bool _policyDisabled = false;
    int _overlayRules = 0;
    std::map<std::string, bool, std::less<>> _categoryOverrides;
    bool _autostart = false;
    std::unique_ptr<MeasurementService> _measurement;
};

} // namespace tavrik
