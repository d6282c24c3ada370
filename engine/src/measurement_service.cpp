/*
 * Runs one line measurement per connection: it streams filler, counts what arrives, or echoes
 * small probes, depending on the port number it is given. The serve function reads a short header,
 * asks the steering for a fault and a duration, and stays in the chosen handler until the
 * measurement ends. Bytes moved are tallied through a Meter into the caller's Traffic, if there is
 * one. The loopback variant puts the same serve function behind three acceptors and keeps no
 * tally.
 */
#include "measurement_service.h"

#include "steering.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <vector>

namespace tavrik {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t kBlockBytes = 65'536;
constexpr std::size_t kEchoBytes = 8;
// A client that never sends its header gets this long.
constexpr milliseconds kHeaderWait{10'000};
// After the upload phase the tail of what the client queued still arrives; the count is sent once
// the line has been quiet this long, or after the longer bound at the latest.
constexpr milliseconds kUploadQuiet{150};
constexpr milliseconds kUploadTail{2'000};
// How long a finished phase waits for the client to close before closing itself.
constexpr milliseconds kLinger{5'000};

// The meaning of a fault's parameter depends on the kind: for closeEarly it is a number of bytes,
// or of replies in the echo test; for uploadCount it is the count to report.
enum FaultKind { normal = 0, stall = 1, closeEarly = 2, noUploadCount = 3, uploadCount = 4 };

// Counts from the client's side: bytes received here are `up`, bytes sent are `down`. With a null
// Traffic it counts nothing, so the handlers need no checks of their own.
class Meter {
public:
    explicit Meter(Traffic* traffic)
        : _traffic(traffic) {}
    void up(std::size_t bytes) {
        if (_traffic) {
            _traffic->up += bytes;
        }
    }
    void down(std::size_t bytes) {
        if (_traffic) {
            _traffic->down += bytes;
        }
    }

private:
    Traffic* _traffic;
};

// Reads and drops everything until the peer closes (or `limit` passes without a close).
void discard(net::Socket& connection, Meter& meter, std::optional<milliseconds> limit) {
    std::vector<char> buffer(kBlockBytes);
    const auto end = limit ? Clock::now() + *limit : Clock::time_point::max();
    for (;;) {
        if (limit) {
            // The limit covers the whole wait, not each read, so a client that keeps sending
            // cannot extend it.
            const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now());
            if (left.count() <= 0 || connection.waitReadable(left) <= 0) {
                return;
            }
        }
        const long got = connection.receive(buffer.data(), buffer.size());
        if (got <= 0) {
            return;
        }
        meter.up(static_cast<std::size_t>(got));
    }
}

// Ends the sending side first, so the client sees the end of the data, then reads until it closes.
// Closing at once with unread input could make TCP reset the connection and lose bytes still on
// their way.
void finish(net::Socket& connection, Meter& meter) {
    connection.shutdownWrite();
    discard(connection, meter, kLinger);
}

void serveDownload(net::Socket& connection, milliseconds duration, Steering::Fault fault,
                   Meter& meter) {
    const std::vector<char> block(kBlockBytes, '\x5a');
    // Sends exactly the scripted number of bytes and returns without the orderly finish. For
    // 100,000 that is a block of 65,536 and one of 34,464.
    if (fault.kind == closeEarly) {
        std::size_t left = static_cast<std::size_t>(std::max(fault.parameter, 0));
        while (left > 0) {
            const std::size_t chunk = std::min(left, block.size());
            if (!connection.sendAll(block.data(), chunk)) {
                return;
            }
            meter.down(chunk);
            left -= chunk;
        }
        return;
    }
    const auto end = Clock::now() + duration;
    // The time is checked only between blocks, so a slow send can run past the end of the phase.
    while (Clock::now() < end) {
        if (!connection.sendAll(block.data(), block.size())) {
            return;
        }
        meter.down(block.size());
    }
    finish(connection, meter);
}

void serveUpload(net::Socket& connection, milliseconds duration, Steering::Fault fault,
                 Meter& meter) {
    std::vector<char> buffer(kBlockBytes);
    std::uint64_t received = 0;
    const std::uint64_t limit = fault.kind == closeEarly
                                    ? static_cast<std::uint64_t>(std::max(fault.parameter, 0))
                                    : std::numeric_limits<std::uint64_t>::max();
    const auto end = Clock::now() + duration;
    const auto tailEnd = end + kUploadTail;
    for (;;) {
        if (received >= limit) {
            return;
        }
        const auto now = Clock::now();
        if (now >= tailEnd) {
            break;
        }
        // During the phase it waits for whatever time is left; afterwards each wait is just the
        // quiet period, and a wait that brings nothing ends the loop.
        const auto wait =
            now < end ? std::chrono::duration_cast<milliseconds>(end - now) : kUploadQuiet;
        // A remainder under a millisecond is cut to zero by the cast; waiting at least one avoids
        // spinning.
        const int ready = connection.waitReadable(std::max(wait, milliseconds{1}));
        if (ready < 0) {
            return;
        }
        if (ready == 0) {
            if (Clock::now() >= end) {
                break;
            }
            continue;
        }
        // Caps the read so that an early close happens after exactly the scripted number of bytes.
        const auto room =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit - received));
        const long got = connection.receive(buffer.data(), room);
        if (got <= 0) {
            // The client gave up before the phase ended: nobody is left to read a count.
            return;
        }
        received += static_cast<std::uint64_t>(got);
        meter.up(static_cast<std::size_t>(got));
    }
    if (fault.kind == noUploadCount) {
        return;
    }
    const std::uint64_t reported = fault.kind == uploadCount
                                       ? static_cast<std::uint64_t>(std::max(fault.parameter, 0))
                                       : received;
    unsigned char count[8];
    for (int i = 0; i < 8; ++i) {
        // Most significant byte first: 300 is sent as six zero bytes, then 01 and 2C.
        count[i] = static_cast<unsigned char>(reported >> (56 - 8 * i));
    }
    if (connection.sendAll(count, sizeof count)) {
        meter.down(sizeof count);
    }
    finish(connection, meter);
}

// Has no time limit of its own: it goes on until the client closes, a transfer fails or the
// scripted number of replies is reached.
void serveEcho(net::Socket& connection, Steering::Fault fault, Meter& meter) {
    char probe[kEchoBytes];
    int replies = 0;
    for (;;) {
        if (fault.kind == closeEarly && replies >= fault.parameter) {
            return;
        }
        if (!connection.receiveExact(probe, sizeof probe)) {
            return;
        }
        meter.up(sizeof probe);
        if (!connection.sendAll(probe, sizeof probe)) {
            return;
        }
        meter.down(sizeof probe);
        ++replies;
    }
}

} // namespace

void MeasurementService::serve(net::Socket& connection, int port, Traffic* traffic) {
    Meter meter(traffic);
    unsigned char header[4];
    // The first header byte must be 1 and the second carries the seconds; the other two are read
    // but not examined.
    if (connection.waitReadable(kHeaderWait) <= 0 ||
        !connection.receiveExact(header, sizeof header) || header[0] != 1) {
        return;
    }
    meter.up(sizeof header);
    Steering& steering = Steering::instance();
    const Steering::Fault fault = steering.measurementFault(port);
    // A stalled connection keeps taking data but never answers, and lasts until the client closes
    // it.
    if (fault.kind == stall) {
        discard(connection, meter, std::nullopt);
        return;
    }
    if (fault.kind == closeEarly && fault.parameter <= 0) {
        return;
    }
    // A request for 0 seconds becomes 1 and one for 200 becomes 30. A duration set through the
    // steering replaces this and is not clamped.
    const int seconds = std::clamp<int>(header[1], 1, 30);
    const milliseconds duration =
        steering.measurementDuration().value_or(milliseconds{seconds * 1000});
    switch (port) {
    case kDownloadPort:
        serveDownload(connection, duration, fault, meter);
        break;
    case kUploadPort:
        serveUpload(connection, duration, fault, meter);
        break;
    case kEchoPort:
        serveEcho(connection, fault, meter);
        break;
    default:
        break;
    }
}

std::unique_ptr<MeasurementService> MeasurementService::openOnLoopback(std::string& error) {
    std::unique_ptr<MeasurementService> service(new MeasurementService);
    // Port 0 lets the system choose a free port. The real port therefore says nothing about the
    // test, and each handler captures the number that selects it.
    const net::Endpoint loopback{"127.0.0.1", 0};
    const auto handlerFor = [](int port) {
        return [port](net::Socket& connection, TaskGroup&) { serve(connection, port, nullptr); };
    };
    service->_download = Acceptor::open(loopback, handlerFor(kDownloadPort), error);
    if (service->_download) {
        service->_upload = Acceptor::open(loopback, handlerFor(kUploadPort), error);
    }
    if (service->_upload) {
        service->_echo = Acceptor::open(loopback, handlerFor(kEchoPort), error);
    }
    // Each acceptor is tried only if the one before it opened, so a missing echo acceptor reveals
    // a failure at any of the three steps. Returning then destroys those already opened, and
    // `error` comes from the attempt that failed.
    if (!service->_echo) {
        return nullptr;
    }
    return service;
}

} // namespace tavrik
