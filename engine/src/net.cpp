/*
 * Wraps blocking TCP sockets over POSIX and Winsock. The helpers at the top hide what differs
 * between the two (polling, error codes, blocking mode), so the code below them is mostly written
 * once. Listening and connecting both turn an Endpoint into a list of addresses, try these in
 * order and return a Socket that owns its handle, or an invalid one with the reason. Error codes
 * live in per-thread state that a later call can overwrite, so they are read straight after the
 * call that failed.
 */
#include "net.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

#if defined(_WIN32)
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace tavrik::net {

namespace {

#if defined(_WIN32)
using PollFd = WSAPOLLFD;
int pollSockets(PollFd* fds, unsigned long count, int timeoutMs) {
    return WSAPoll(fds, count, timeoutMs);
}
int lastError() {
    return WSAGetLastError();
}
void closeNative(NativeSocket handle) {
    closesocket(handle);
}
constexpr int kShutdownWrite = SD_SEND;
constexpr int kShutdownBoth = SD_BOTH;
// Winsock raises no SIGPIPE, so sending needs no flag here.
constexpr int kSendFlags = 0;
bool isRefused(int code) {
    return code == WSAECONNREFUSED;
}
bool isUnreachable(int code) {
    return code == WSAENETUNREACH || code == WSAEHOSTUNREACH;
}
// A non-blocking connect that has merely started reports WSAEWOULDBLOCK on Windows, where POSIX
// reports EINPROGRESS.
bool isInProgress(int code) {
    return code == WSAEWOULDBLOCK || code == WSAEINPROGRESS;
}
// FIONBIO asks the opposite question: a non-zero mode turns non-blocking on.
bool setBlocking(NativeSocket handle, bool blocking) {
    u_long mode = blocking ? 0 : 1;
    return ioctlsocket(handle, FIONBIO, &mode) == 0;
}
#else
using PollFd = pollfd;
// A signal can interrupt poll without any socket being ready, so the call is repeated instead of
// being reported as a failure. The result is the number of ready entries, 0 on timeout, negative
// on failure.
int pollSockets(PollFd* fds, unsigned long count, int timeoutMs) {
    int result;
    do {
        result = ::poll(fds, static_cast<nfds_t>(count), timeoutMs);
    } while (result < 0 && errno == EINTR);
    return result;
}
int lastError() {
    return errno;
}
void closeNative(NativeSocket handle) {
    ::close(handle);
}
constexpr int kShutdownWrite = SHUT_WR;
constexpr int kShutdownBoth = SHUT_RDWR;
// The engine lives inside the client's process: a peer that went away must never raise SIGPIPE.
constexpr int kSendFlags = MSG_NOSIGNAL;
bool isRefused(int code) {
    return code == ECONNREFUSED;
}
bool isUnreachable(int code) {
    return code == ENETUNREACH || code == EHOSTUNREACH;
}
bool isInProgress(int code) {
    return code == EINPROGRESS;
}
// Reads the current flags first so that only O_NONBLOCK changes and the others survive.
bool setBlocking(NativeSocket handle, bool blocking) {
    const int flags = fcntl(handle, F_GETFL, 0);
    if (flags < 0) {
        return false;
    }
    return fcntl(handle, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}
#endif

std::string errorText(int code) {
    return std::system_category().message(code);
}

NativeSocket openSocket(int family) {
#if defined(_WIN32)
    return ::socket(family, SOCK_STREAM, IPPROTO_TCP);
#else
    // SOCK_CLOEXEC is set as the socket is created, so a child process started from another thread
    // at that moment cannot inherit it.
    return ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
#endif
}

// Owns the list that getaddrinfo allocates. The head stays null when resolving fails, and
// freeaddrinfo must not be called then.
struct AddressList {
    addrinfo* head = nullptr;
    ~AddressList() {
        if (head) {
            freeaddrinfo(head);
        }
    }
};

// Returns getaddrinfo's own code, to be read with resolveErrorText. An empty host is passed as
// null, which means the wildcard address when `passive` is set and loopback otherwise. Fixing the
// type and protocol avoids getting the same address once per socket type.
int resolve(const Endpoint& at, bool passive, AddressList& list) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = passive ? AI_PASSIVE : 0;
    const std::string port = std::to_string(at.port);
    return getaddrinfo(at.host.empty() ? nullptr : at.host.c_str(), port.c_str(), &hints,
                       &list.head);
}

std::string resolveErrorText(int code) {
#if defined(_WIN32)
    return errorText(code);
#else
    // On POSIX these codes have their own numbering apart from errno, so the system's error texts
    // would not match them.
    return gai_strerror(code);
#endif
}

Endpoint endpointOf(const sockaddr_storage& address) {
    // Zero-filled, so a family other than the two below gives an empty host and port 0.
    char host[INET6_ADDRSTRLEN] = {};
    Endpoint endpoint;
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
        endpoint.port = ntohs(v4->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
        endpoint.port = ntohs(v6->sin6_port);
    }
    endpoint.host = host;
    return endpoint;
}

// How often a connect in progress looks whether it was cancelled.
constexpr std::chrono::milliseconds kConnectSlice{100};

// Connects one resolved address within the time left; 0 or the socket error.
int connectOne(NativeSocket handle, const addrinfo& address, std::chrono::milliseconds timeout,
               const std::function<bool()>& cancelled) {
    // The socket goes non-blocking just for the connect, so that the wait can be bounded and
    // cancelled. Every early return leaves it in that mode, so the caller has to drop the socket
    // on a non-zero result.
    if (!setBlocking(handle, false)) {
        return lastError();
    }
    if (::connect(handle, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
        const int code = lastError();
        if (!isInProgress(code)) {
            return code;
        }
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // Cancelling is reported with the timeout code, so connectTo sees both as the same
            // kind of failure. Both conditions are checked before each slice: with 250 ms left,
            // the waits are about 100, 100 and 50 ms.
            if (left.count() <= 0 || (cancelled && cancelled())) {
#if defined(_WIN32)
                return WSAETIMEDOUT;
#else
                return ETIMEDOUT;
#endif
            }
            PollFd fd{};
            fd.fd = handle;
            fd.events = POLLOUT;
            const int ready =
                pollSockets(&fd, 1, static_cast<int>(std::min(left, kConnectSlice).count()));
            if (ready < 0) {
                return lastError();
            }
            if (ready > 0) {
                break;
            }
        }
        // A ready socket only means that the attempt has ended. SO_ERROR tells whether it ended
        // well: 0 for connected, otherwise the reason.
        int socketError = 0;
#if defined(_WIN32)
        int length = sizeof socketError;
        getsockopt(handle, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&socketError), &length);
#else
        socklen_t length = sizeof socketError;
        getsockopt(handle, SOL_SOCKET, SO_ERROR, &socketError, &length);
#endif
        if (socketError != 0) {
            return socketError;
        }
    }
    // Sending and receiving rely on a blocking socket, so a connection that cannot be switched
    // back counts as failed.
    return setBlocking(handle, true) ? 0 : lastError();
}

bool isTimeout(int code) {
#if defined(_WIN32)
    return code == WSAETIMEDOUT;
#else
    return code == ETIMEDOUT;
#endif
}

} // namespace

std::string Endpoint::text() const {
    // Only an IPv6 address contains a colon, and without brackets its end would run into the port:
    // "::1" with port 80 becomes "[::1]:80".
    if (host.find(':') != std::string::npos) {
        return "[" + host + "]:" + std::to_string(port);
    }
    return host + ":" + std::to_string(port);
}

// Splits off the host, then checks both parts in one place. In "[::1]:8080" the bracket closes at
// index 4, so the host is the 3 characters from index 1 and the port starts at index 6.
std::optional<Endpoint> parseEndpoint(std::string_view text) {
    Endpoint endpoint;
    std::string_view portText;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            return std::nullopt;
        }
        endpoint.host = std::string(text.substr(1, close - 1));
        portText = text.substr(close + 2);
    } else {
        // Without brackets exactly one colon is allowed; in "::1:80" nobody could tell where the
        // address ends.
        const auto colon = text.rfind(':');
        if (colon == std::string_view::npos ||
            text.substr(0, colon).find(':') != std::string_view::npos) {
            return std::nullopt;
        }
        endpoint.host = std::string(text.substr(0, colon));
        portText = text.substr(colon + 1);
    }
    // Five digits at most keep the sum below at 99999 or less, so it cannot overflow before the
    // range check. Leading zeros count as digits: "00080" is port 80, "000080" is rejected.
    if (endpoint.host.empty() || portText.empty() || portText.size() > 5) {
        return std::nullopt;
    }
    unsigned port = 0;
    for (const char c : portText) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        port = port * 10 + static_cast<unsigned>(c - '0');
    }
    if (port > 65535) {
        return std::nullopt;
    }
    endpoint.port = static_cast<std::uint16_t>(port);
    return endpoint;
}

Socket::Socket(Socket&& other) noexcept
    : _handle(other._handle) {
    // The source gives up the handle, so that just one destructor closes it.
    other._handle = kInvalidSocket;
}

Socket& Socket::operator=(Socket&& other) noexcept {
    // Without this check, moving a socket onto itself would close the handle it is meant to keep.
    if (this != &other) {
        close();
        _handle = other._handle;
        other._handle = kInvalidSocket;
    }
    return *this;
}

void Socket::close() {
    if (valid()) {
        closeNative(_handle);
        // Forgetting the handle makes a second close harmless; the system may already have given
        // the same number to another socket.
        _handle = kInvalidSocket;
    }
}

// Loops because send may take only part of the data. After a false result some of the bytes may
// already be on their way, so the stream cannot be resumed from the start. A size of 0 succeeds
// without a call.
bool Socket::sendAll(const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // Winsock takes the length as an int, so one call is limited to 1 GiB; the loop sends the
        // rest.
        const int chunk = static_cast<int>(size > (1u << 30) ? (1u << 30) : size);
        const auto sent = ::send(_handle, bytes, chunk, kSendFlags);
        if (sent < 0) {
#if !defined(_WIN32)
            if (errno == EINTR) {
                continue;
            }
#endif
            return false;
        }
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

long Socket::receive(void* data, std::size_t size) {
    for (;;) {
        // The same limit also keeps the result within a long, which has 32 bits on Windows.
        const int chunk = static_cast<int>(size > (1u << 30) ? (1u << 30) : size);
        const auto got = ::recv(_handle, static_cast<char*>(data), chunk, 0);
#if !defined(_WIN32)
        if (got < 0 && errno == EINTR) {
            continue;
        }
#endif
        return got < 0 ? -1 : static_cast<long>(got);
    }
}

// A close partway through counts as failure too, and the bytes read until then are already taken
// from the stream.
bool Socket::receiveExact(void* data, std::size_t size) {
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        const long got = receive(bytes, size);
        if (got <= 0) {
            return false;
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

int Socket::waitReadable(std::chrono::milliseconds timeout) {
    PollFd fd{};
    fd.fd = _handle;
    fd.events = POLLIN;
    const int ready = pollSockets(&fd, 1, static_cast<int>(timeout.count()));
    // Errors and hang-ups also make poll report the socket as ready, so 1 promises only that the
    // next receive will not wait.
    return ready < 0 ? -1 : (ready == 0 ? 0 : 1);
}

// This is how a listener bound to port 0 learns the port it was given. On failure the host is
// empty and the port 0.
Endpoint Socket::localEndpoint() const {
    sockaddr_storage address{};
#if defined(_WIN32)
    int length = sizeof address;
#else
    socklen_t length = sizeof address;
#endif
    if (getsockname(_handle, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return {};
    }
    return endpointOf(address);
}

// Tells the peer that no more data will come while this side can still receive. The handle stays
// open until close.
void Socket::shutdownWrite() {
    if (valid()) {
        ::shutdown(_handle, kShutdownWrite);
    }
}

// Takes the bare handle so that another thread can wake the one blocked on it. It closes nothing:
// the owning Socket still has to.
void Socket::shutdownBoth(NativeSocket handle) {
    if (handle != kInvalidSocket) {
        ::shutdown(handle, kShutdownBoth);
    }
}

void startUp() {
#if defined(_WIN32)
    static std::once_flag once;
    // Threads that arrive during the first call wait here until Winsock is ready.
    std::call_once(once, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
#endif
}

Socket listenOn(const Endpoint& at, std::string& error) {
    startUp();
    AddressList addresses;
    if (const int code = resolve(at, true, addresses); code != 0) {
        error = resolveErrorText(code);
        return {};
    }
    // Stands only if the list is empty; otherwise the failure of the last address tried replaces
    // it.
    error = "no usable address";
    for (const addrinfo* address = addresses.head; address; address = address->ai_next) {
        Socket socket(openSocket(address->ai_family));
        if (!socket.valid()) {
            error = errorText(lastError());
            continue;
        }
#if !defined(_WIN32)
        // A restarted session takes its fixed port back at once; Windows's SO_REUSEADDR would
        // let another program share the port instead, so it stays off there.
        const int on = 1;
        setsockopt(socket.native(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
#endif
        if (::bind(socket.native(), address->ai_addr, static_cast<int>(address->ai_addrlen)) != 0 ||
            ::listen(socket.native(), SOMAXCONN) != 0) {
            // The text is taken before `continue` destroys the socket, since closing it may change
            // the last error.
            error = errorText(lastError());
            continue;
        }
        // An earlier address in the list may have left its failure here.
        error.clear();
        return socket;
    }
    return {};
}

Socket acceptFrom(Socket& listener) {
    for (;;) {
#if defined(_WIN32)
        Socket accepted(::accept(listener.native(), nullptr, nullptr));
#else
        Socket accepted(::accept4(listener.native(), nullptr, nullptr, SOCK_CLOEXEC));
        // An interrupted call, or a peer that gave up while queued, says nothing about the
        // listener, so the loop goes on. Other failures return an invalid socket.
        if (!accepted.valid() && (errno == EINTR || errno == ECONNABORTED)) {
            continue;
        }
#endif
        if (accepted.valid()) {
            // Turns off the gathering of small writes, so that short replies and probes leave at
            // once.
            const int on = 1;
            setsockopt(accepted.native(), IPPROTO_TCP, TCP_NODELAY,
                       reinterpret_cast<const char*>(&on), sizeof on);
        }
        return accepted;
    }
}

Socket connectTo(const Endpoint& to, std::chrono::milliseconds timeout, ConnectFailure& failure,
                 const std::function<bool()>& cancelled) {
    startUp();
    using Kind = ConnectFailure::Kind;
    AddressList addresses;
    if (const int code = resolve(to, false, addresses); code != 0) {
        failure = {Kind::unresolved, resolveErrorText(code)};
        return {};
    }
    // One deadline covers all addresses: if the first uses 4 of 10 seconds, the second gets about
    // 6.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    failure = {Kind::other, "no usable address"};
    for (const addrinfo* address = addresses.head; address; address = address->ai_next) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            failure = {Kind::timedOut, "connect timed out"};
            break;
        }
        Socket socket(openSocket(address->ai_family));
        if (!socket.valid()) {
            failure = {Kind::other, errorText(lastError())};
            continue;
        }
        const int code = connectOne(socket.native(), *address, left, cancelled);
        if (code == 0) {
            const int on = 1;
            setsockopt(socket.native(), IPPROTO_TCP, TCP_NODELAY,
                       reinterpret_cast<const char*>(&on), sizeof on);
            failure = {};
            return socket;
        }
        const Kind kind = isRefused(code)       ? Kind::refused
                          : isUnreachable(code) ? Kind::unreachable
                          : isTimeout(code)     ? Kind::timedOut
                                                : Kind::other;
        // When several addresses fail, the caller sees the reason of the last one tried.
        failure = {kind, kind == Kind::timedOut ? "connect timed out" : errorText(code)};
    }
    return {};
}

int waitEitherReadable(Socket& a, Socket& b) {
    PollFd fds[2] = {};
    fds[0].fd = a.native();
    fds[0].events = POLLIN;
    fds[1].fd = b.native();
    fds[1].events = POLLIN;
    if (pollSockets(fds, 2, -1) < 0) {
        return -1;
    }
    // Hang-ups and errors count as readable, so that the caller goes on to receive and finds out
    // there.
    const auto ready = [](const PollFd& fd) {
        return (fd.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
    };
    // Both sockets ready gives 3.
    return (ready(fds[0]) ? 1 : 0) | (ready(fds[1]) ? 2 : 0);
}

// Has to be called before any other call on this thread that could replace the error.
std::string lastErrorText() {
    return errorText(lastError());
}

} // namespace tavrik::net
