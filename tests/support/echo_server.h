#pragma once

#include <QTcpServer>

// A loopback TCP server that answers every byte it receives with the same byte.
class EchoServer : public QTcpServer {
public:
    EchoServer();
};
