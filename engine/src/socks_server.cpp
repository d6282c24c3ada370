/*
 * Runs a SOCKS5 proxy. Each accepted connection goes through serveClient in protocol order:
 * greeting, method choice, request, then either the measurement service or a dialled connection
 * whose bytes are copied both ways. A step that fails ends the connection, with a reply where the
 * protocol has one for it. Steering can replace a step by a fault, and the group's stopping state
 * breaks off a dial in progress. The traffic counters are shared between the server and its
 * connection handlers.
 */
#include "socks_server.h"

#include "measurement_service.h"
#include "steering.h"
#include "task_group.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tavrik {

namespace {

constexpr std::uint8_t kVersion = 5;
constexpr std::uint8_t kNoAuthentication = 0;
constexpr std::uint8_t kNoAcceptableMethod = 0xff;
constexpr std::uint8_t kConnect = 1;
constexpr std::uint8_t kIpv4 = 1;
constexpr std::uint8_t kDomain = 3;
constexpr std::uint8_t kIpv6 = 4;

enum Reply : std::uint8_t {
    succeeded = 0,
    generalFailure = 1,
    hostUnreachable = 4,
    connectionRefused = 5,
    ttlExpired = 6,
    commandNotSupported = 7,
    addressTypeNotSupported = 8,
};

// Values of a steering fault's kind. Its parameter is the reply code for connectReply and the
// number of bytes sent for shortReply.
enum SocksFault { normal = 0, refuseNoAuth = 1, connectReply = 2, shortReply = 3 };

constexpr std::chrono::milliseconds kGreetingWait{10'000};
constexpr std::chrono::milliseconds kDialTimeout{10'000};
constexpr std::size_t kRelayBlock = 65'536;

// A reply with an all-zero IPv4 bound address: 10 bytes.
std::array<std::uint8_t, 10> replyOf(std::uint8_t code) {
    return {kVersion, code, 0, kIpv4, 0, 0, 0, 0, 0, 0};
}

bool sendReply(net::Socket& client, std::uint8_t code) {
    const auto reply = replyOf(code);
    return client.sendAll(reply.data(), reply.size());
}

struct Destination {
    net::Endpoint endpoint;
    bool measurement = false;
};

// Reads the request after the method choice; none when it is malformed (answered already).
std::optional<Destination> readRequest(net::Socket& client) {
    // Version, command, a reserved byte and the address type, which decides how many bytes follow.
    std::uint8_t head[4];
    if (!client.receiveExact(head, sizeof head) || head[0] != kVersion) {
        return std::nullopt;
    }
    Destination destination;
    bool isMeasurementHost = false;
    switch (head[3]) {
    case kIpv4: {
        std::uint8_t address[4];
        if (!client.receiveExact(address, sizeof address)) {
            return std::nullopt;
        }
        isMeasurementHost = std::equal(address, address + 4, MeasurementService::kAddress.begin());
        destination.endpoint.host = std::to_string(address[0]) + "." + std::to_string(address[1]) +
                                    "." + std::to_string(address[2]) + "." +
                                    std::to_string(address[3]);
        break;
    }
    case kDomain: {
        // The length is a single byte, so a name has 1 to 255 characters; it comes without a
        // terminator.
        std::uint8_t length = 0;
        if (!client.receiveExact(&length, 1) || length == 0) {
            return std::nullopt;
        }
        std::string name(length, '\0');
        if (!client.receiveExact(name.data(), name.size())) {
            return std::nullopt;
        }
        // A client may send a numeric address as a name, so the measurement address has to be
        // recognised in this form as well.
        isMeasurementHost = name == "198.18.0.1";
        destination.endpoint.host = std::move(name);
        break;
    }
    case kIpv6: {
        std::uint8_t address[16];
        if (!client.receiveExact(address, sizeof address)) {
            return std::nullopt;
        }
        static const char* digits = "0123456789abcdef";
        std::string text;
        // Writes all eight groups with four digits each and no shortening, so ::1 becomes
        // 0000:0000:0000:0000:0000:0000:0000:0001. Each byte gives two digits: 0x2f is '2' from
        // the high half and 'f' from the low half.
        for (int i = 0; i < 16; i += 2) {
            if (i > 0) {
                text += ':';
            }
            for (const std::uint8_t byte : {address[i], address[i + 1]}) {
                text += digits[byte >> 4];
                text += digits[byte & 15];
            }
        }
        destination.endpoint.host = std::move(text);
        break;
    }
    default:
        // The length of an unknown address type is unknown too, so the rest of the request cannot
        // be read and the answer goes out now.
        sendReply(client, addressTypeNotSupported);
        return std::nullopt;
    }
    std::uint8_t port[2];
    if (!client.receiveExact(port, sizeof port)) {
        return std::nullopt;
    }
    // The port arrives high byte first: 1 and 187 give 1 * 256 + 187 = 443.
    destination.endpoint.port = static_cast<std::uint16_t>((port[0] << 8) | port[1]);
    // Checked only after address and port, so the whole request has been read before it is
    // refused.
    if (head[1] != kConnect) {
        sendReply(client, commandNotSupported);
        return std::nullopt;
    }
    destination.measurement = isMeasurementHost;
    return destination;
}

// A name that does not resolve and a host that cannot be reached get the same reply. A cancelled
// dial arrives as timedOut.
std::uint8_t replyFor(net::ConnectFailure::Kind kind) {
    using Kind = net::ConnectFailure::Kind;
    switch (kind) {
    case Kind::refused:
        return connectionRefused;
    case Kind::unresolved:
    case Kind::unreachable:
        return hostUnreachable;
    case Kind::timedOut:
        return ttlExpired;
    default:
        return generalFailure;
    }
}

// Copies both ways until both sides have closed; each direction's end is passed on as a
// half-close, so request-then-close protocols work.
void relay(net::Socket& client, net::Socket& remote, Traffic& traffic) {
    struct Direction {
        net::Socket& from;
        net::Socket& to;
        std::atomic<std::uint64_t>& counter;
        bool open = true;
    };
    Direction up{client, remote, traffic.up};
    Direction down{remote, client, traffic.down};
    // One buffer is enough for both directions, because they are pumped in turn on one thread and
    // each block is sent on before the next is read.
    std::vector<char> buffer(kRelayBlock);
    // False when the relay has to end: a side failed.
    const auto pump = [&buffer](Direction& direction) {
        const long got = direction.from.receive(buffer.data(), buffer.size());
        if (got < 0) {
            return false;
        }
        // The sender has finished, but the other direction may still carry the answer, so only
        // this one ends.
        if (got == 0) {
            direction.open = false;
            direction.to.shutdownWrite();
            return true;
        }
        if (!direction.to.sendAll(buffer.data(), static_cast<std::size_t>(got))) {
            return false;
        }
        // Counted only once the whole block has been passed on.
        direction.counter += static_cast<std::uint64_t>(got);
        return true;
    };
    while (up.open || down.open) {
        // A side that has closed stays readable, so only an open pair is polled.
        const int ready =
            up.open && down.open ? net::waitEitherReadable(client, remote) : (up.open ? 1 : 2);
        if (ready < 0) {
            return;
        }
        // Bit 1 stands for the client and 2 for the remote; with 3 both are pumped in the same
        // round. If just one direction is open, its bit is set without polling and the receive in
        // `pump` does the waiting.
        if (up.open && (ready & 1) && !pump(up)) {
            return;
        }
        if (down.open && (ready & 2) && !pump(down)) {
            return;
        }
    }
}

void serveClient(net::Socket& client, TaskGroup& group, Traffic& traffic) {
    std::uint8_t greeting[2];
    // A client that connects and stays silent is dropped after 10 seconds.
    if (client.waitReadable(kGreetingWait) <= 0 || !client.receiveExact(greeting, 2) ||
        greeting[0] != kVersion) {
        return;
    }
    // The second greeting byte is the number of methods, 0 to 255. An empty list skips the read
    // and is refused below, as it cannot contain the method needed.
    std::vector<std::uint8_t> methods(greeting[1]);
    if (!methods.empty() && !client.receiveExact(methods.data(), methods.size())) {
        return;
    }
    // Read once, so that a change during the connection does not mix two faults.
    const Steering::Fault fault = Steering::instance().socksFault();
    const bool offersNoAuth =
        std::find(methods.begin(), methods.end(), kNoAuthentication) != methods.end();
    if (fault.kind == refuseNoAuth || !offersNoAuth) {
        const std::uint8_t refusal[2] = {kVersion, kNoAcceptableMethod};
        client.sendAll(refusal, sizeof refusal);
        return;
    }
    const std::uint8_t choice[2] = {kVersion, kNoAuthentication};
    if (!client.sendAll(choice, sizeof choice)) {
        return;
    }
    const auto destination = readRequest(client);
    if (!destination) {
        return;
    }
    // The request has been read by now, so the scripted code arrives where the client expects the
    // result of its connect.
    if (fault.kind == connectReply) {
        sendReply(client, static_cast<std::uint8_t>(fault.parameter));
        return;
    }
    if (fault.kind == shortReply) {
        const auto reply = replyOf(succeeded);
        // A full reply has 10 bytes, so 9 is the most that is still short: a parameter of 4 sends
        // 5, 0, 0, 1, and 12 is cut to 9.
        const auto count = static_cast<std::size_t>(std::clamp(fault.parameter, 0, 9));
        client.sendAll(reply.data(), count);
        return;
    }
    // The measurement address is never dialled. Its other ports are refused, as a host without a
    // listener there would do.
    if (destination->measurement) {
        if (!MeasurementService::isMeasuringPort(destination->endpoint.port)) {
            sendReply(client, connectionRefused);
            return;
        }
        // The success reply has to go out first, since the measuring data uses the same stream
        // right after it.
        if (sendReply(client, succeeded)) {
            MeasurementService::serve(client, destination->endpoint.port, &traffic);
        }
        return;
    }
    net::ConnectFailure failure;
    net::Socket dialled = net::connectTo(destination->endpoint, kDialTimeout, failure,
                                         [&group] { return group.stopping(); });
    if (!dialled.valid()) {
        sendReply(client, replyFor(failure.kind));
        return;
    }
    TrackedSocket remote(group, std::move(dialled));
    // The group is asked again because a stop may have begun after the dial last asked.
    if (group.stopping() || !sendReply(client, succeeded)) {
        return;
    }
    relay(client, *remote, traffic);
}

} // namespace

std::unique_ptr<SocksServer> SocksServer::open(const net::Endpoint& listen, std::string& error) {
    std::unique_ptr<SocksServer> server(new SocksServer);
    // The handler holds its own share of the counters, so they stay alive for a connection that is
    // still running when the server object goes.
    std::shared_ptr<Traffic> traffic = server->_traffic;
    server->_acceptor = Acceptor::open(
        listen,
        [traffic](net::Socket& client, TaskGroup& group) {
            traffic->connections += 1;
            traffic->activeStreams += 1;
            serveClient(client, group, *traffic);
            traffic->activeStreams -= 1;
        },
        error);
    if (!server->_acceptor) {
        return nullptr;
    }
    return server;
}

std::string SocksServer::address() const {
    // Needs no null check: `open` returns no server without an acceptor.
    return _acceptor->endpoint().text();
}

void SocksServer::stop() {
    if (_acceptor) {
        _acceptor->stop();
    }
}

} // namespace tavrik
