#pragma once

// The few socket operations the engine needs, over POSIX sockets or Winsock. Sockets block; a
// thread blocked in one of them is woken by shutting the socket down from another thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#if defined(_WIN32)
#include <winsock2.h>
#endif

namespace tavrik::net {

#if defined(_WIN32)
using NativeSocket = SOCKET;
inline constexpr NativeSocket kInvalidSocket = INVALID_SOCKET;
#else
using NativeSocket = int;
inline constexpr NativeSocket kInvalidSocket = -1;
#endif

// Host and port; the host is a name or a numeric address without brackets.
struct Endpoint {
    std::string host;
    std::uint16_t port = 0;

    // "host:port", with brackets around an IPv6 address.
    std::string text() const;
};

// "host:port" or "[v6-address]:port"; none when the form or the port (0..65535) is wrong.
std::optional<Endpoint> parseEndpoint(std::string_view text);

class Socket {
public:
    Socket() = default;
    explicit Socket(NativeSocket handle)
        : _handle(handle) {}
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { close(); }

    bool valid() const { return _handle != kInvalidSocket; }
    NativeSocket native() const { return _handle; }
    void close();

    // Sends every byte; false when the connection failed.
    bool sendAll(const void* data, std::size_t size);
    bool sendAll(std::string_view bytes) { return sendAll(bytes.data(), bytes.size()); }
    // Bytes received (at most `size`), 0 when the peer closed, -1 on failure.
    long receive(void* data, std::size_t size);
    // Fills `size` bytes; false when the peer closed or the connection failed first.
    bool receiveExact(void* data, std::size_t size);
    // 1 when there is something to read (or the peer closed), 0 when `timeout` passed, -1 on
    // failure.
    int waitReadable(std::chrono::milliseconds timeout);

    // The local address the socket is bound to.
    Endpoint localEndpoint() const;

    void shutdownWrite();
    static void shutdownBoth(NativeSocket handle);

private:
    NativeSocket _handle = kInvalidSocket;
};

// Once per process; harmless to call again.
void startUp();

// A listening socket bound to `at` (port 0 picks a free port); on failure an invalid socket and
// the reason in `error`.
Socket listenOn(const Endpoint& at, std::string& error);
// The next connection; invalid when the listener failed or was shut down.
Socket acceptFrom(Socket& listener);
// Why a connect failed; SOCKS5 replies tell these apart.
struct ConnectFailure {
    enum class Kind { none, unresolved, refused, unreachable, timedOut, other };
    Kind kind = Kind::none;
    std::string text;
};

// Resolves and connects within `timeout`; on failure an invalid socket and the reason. While it
// waits for the connection, `cancelled` (when given) is asked a few times a second.
Socket connectTo(const Endpoint& to, std::chrono::milliseconds timeout, ConnectFailure& failure,
                 const std::function<bool()>& cancelled = {});

// Waits until either socket is readable: a bit mask (1 for `a`, 2 for `b`), or -1 on failure.
int waitEitherReadable(Socket& a, Socket& b);

// The text of the last socket error of this thread.
std::string lastErrorText();

} // namespace tavrik::net
