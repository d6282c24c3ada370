/*
 * Provides short timings for speed test runs, the labels of a result list, and a log of the
 * servers a tunnel reached. DialLog reacts to the tunnel's changed signal and reads the server
 * from the arguments the engine recorded for its latest start call.
 */
#include "support/speed_test_fixture.h"

#include "services/tunnel/tunnel_provider.h"
#include "support/stand_in_engine.h"

#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace speed_test_fixture {

SpeedTestSettings shortSettings() {
    SpeedTestSettings s;
    s.proxyConnectTimeout = 2s;
    s.proxyGreetingTimeout = 2s;
    s.proxyConnectReplyTimeout = 2s;
    s.echoExchanges = 4;
    s.echoPause = 2ms;
    s.echoReplyTimeout = 2s;
    s.downloadStopAfter = 2s;
    s.downloadOverallWait = 2500ms;
    // The client stops sending before the service stops receiving, so the service always answers
    // with its count rather than closing on a client that still writes.
    s.uploadSendTime = std::chrono::milliseconds(kEnginePhaseMs / 2);
    s.window = 20ms;
    s.nominalPhase = 100ms;
    return s;
}

QStringList labels(const QList<SpeedTestResult>& results) {
    QStringList list;
    for (const SpeedTestResult& r : results) {
        list.append(r.serverLabel());
    }
    return list;
}

DialLog::DialLog(TunnelProvider& tunnel, StandInEngine& engine)
    : _engine(engine) {
    QObject::connect(&tunnel, &TunnelProvider::changed, this, [this, &tunnel] {
        const bool connected = tunnel.state() == TunnelState::connected;
        // Only the step into connected is logged, so a further changed signal in the same state
        // adds nothing.
        if (connected && !_sawConnected) {
            // The recorded arguments form an array whose first element is itself JSON text, hence
            // the second parse.
            const auto sent = nlohmann::json::parse(
                _engine.lastArguments(startExport()).at(0).get<std::string>());
            _dialed.append(QString::fromStdString(sent.at("server").get<std::string>()));
        }
        _sawConnected = connected;
    });
}

const char* DialLog::startExport() const {
    // The export called more often wins; a tie, such as 0 to 0 before a start, gives
    // TavrikStartDesktopVPN.
    return _engine.callCount("TavrikStartTunnel") > _engine.callCount("TavrikStartDesktopVPN")
               ? "TavrikStartTunnel"
               : "TavrikStartDesktopVPN";
}

int DialLog::starts() const {
    return _engine.callCount("TavrikStartTunnel") + _engine.callCount("TavrikStartDesktopVPN");
}

} // namespace speed_test_fixture
