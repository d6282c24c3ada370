#pragma once

#include "acceptor.h"
#include "net.h"
#include "traffic.h"

#include <memory>
#include <string>

namespace tavrik {

// The session's local SOCKS5 proxy (no authentication, CONNECT only). Connections to ordinary
// destinations are relayed directly; connections to the in-tunnel measurement address are served
// by the measurement service. Every byte is counted in the session's traffic.
class SocksServer {
public:
    static std::unique_ptr<SocksServer> open(const net::Endpoint& listen, std::string& error);

    // "host:port" of the bound listener.
    std::string address() const;
    const Traffic& traffic() const { return *_traffic; }
    void stop();

private:
    SocksServer() = default;

    std::shared_ptr<Traffic> _traffic = std::make_shared<Traffic>();
    std::unique_ptr<Acceptor> _acceptor;
};

} // namespace tavrik
