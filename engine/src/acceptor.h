#pragma once

#include "net.h"
#include "task_group.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace tavrik {

// A listening socket whose connections are each served on a thread of their own.
class Acceptor {
public:
    // Serves one accepted connection; the socket is tracked by `group` while the handler runs.
    using Handler = std::function<void(net::Socket& connection, TaskGroup& group)>;

    // Binds `at` and starts accepting; none, with the reason in `error`, when binding fails.
    static std::unique_ptr<Acceptor> open(const net::Endpoint& at, Handler handler,
                                          std::string& error);
    Acceptor(const Acceptor&) = delete;
    Acceptor& operator=(const Acceptor&) = delete;
    ~Acceptor() { stop(); }

    // The bound address, the port chosen when 0 was asked for.
    const net::Endpoint& endpoint() const { return _endpoint; }

    // Stops accepting, wakes and joins every connection's thread.
    void stop();

private:
    Acceptor(net::Socket listener, Handler handler);
    void _run();

    net::Socket _listener;
    net::Endpoint _endpoint;
    Handler _handler;
    TaskGroup _connections;
    std::thread _thread;
};

} // namespace tavrik
