#pragma once

#include "acceptor.h"
#include "net.h"
#include "task_group.h"
#include "traffic.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace tavrik {

// The measurement service that the engine offers inside the tunnel at 198.18.0.1: every measuring
// connection starts with a 4-byte header (1, the phase's seconds, 0, 0); port 1 then sends data
// for that long, port 2 receives for that long and answers the byte count as an unsigned 64-bit
// big-endian integer, port 3 echoes 8-byte probes.
class MeasurementService {
public:
    static constexpr std::array<std::uint8_t, 4> kAddress{198, 18, 0, 1};
    static constexpr int kDownloadPort = 1;
    static constexpr int kUploadPort = 2;
    static constexpr int kEchoPort = 3;

    static bool isMeasuringPort(int port) {
        return port == kDownloadPort || port == kUploadPort || port == kEchoPort;
    }

    // Serves one connection on `port`; `traffic`, when given, counts what crosses the tunnel.
    static void serve(net::Socket& connection, int port, Traffic* traffic);

    // The service on three free loopback ports, for tests of the direct path.
    static std::unique_ptr<MeasurementService> openOnLoopback(std::string& error);

    int downloadPort() const { return _download->endpoint().port; }
    int uploadPort() const { return _upload->endpoint().port; }
    int echoPort() const { return _echo->endpoint().port; }

private:
    MeasurementService() = default;

    std::unique_ptr<Acceptor> _download;
    std::unique_ptr<Acceptor> _upload;
    std::unique_ptr<Acceptor> _echo;
};

} // namespace tavrik
