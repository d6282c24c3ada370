#include "acceptor.h"

namespace tavrik {

namespace {

// How long the accept loop sleeps between looks at the stop flag, where shutting the listener
// down does not wake it.
constexpr std::chrono::milliseconds kAcceptPoll{100};

} // namespace

std::unique_ptr<Acceptor> Acceptor::open(const net::Endpoint& at, Handler handler,
                                         std::string& error) {
    net::Socket listener = net::listenOn(at, error);
    if (!listener.valid()) {
        return nullptr;
    }
    std::unique_ptr<Acceptor> acceptor(new Acceptor(std::move(listener), std::move(handler)));
    acceptor->_thread = std::thread([raw = acceptor.get()] { raw->_run(); });
    return acceptor;
}

Acceptor::Acceptor(net::Socket listener, Handler handler)
    : _listener(std::move(listener))
    , _handler(std::move(handler)) {
    _endpoint = _listener.localEndpoint();
}

void Acceptor::stop() {
    if (!_thread.joinable()) {
        return;
    }
    _connections.stop();
    net::Socket::shutdownBoth(_listener.native());
    _thread.join();
    _listener.close();
}

void Acceptor::_run() {
    while (!_connections.stopping()) {
        const int ready = _listener.waitReadable(kAcceptPoll);
        if (ready < 0) {
            break;
        }
        if (ready == 0 || _connections.stopping()) {
            continue;
        }
        net::Socket accepted = net::acceptFrom(_listener);
        if (!accepted.valid()) {
            // Out of descriptors, most likely: give the open connections a moment to end.
            std::this_thread::sleep_for(kAcceptPoll);
            continue;
        }
        auto shared = std::make_shared<net::Socket>(std::move(accepted));
        _connections.spawn([this, shared] {
            TrackedSocket connection(_connections, std::move(*shared));
            _handler(*connection, _connections);
        });
    }
}

} // namespace tavrik
