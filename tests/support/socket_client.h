#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QTcpSocket>

// A client socket for tests, with waits that keep the event loop running (at most 5 s each).
class SocketClient {
public:
    // "host:port"; true once connected.
    bool connectTo(const QString& hostAndPort);
    // Exactly `count` bytes, or what came before the peer closed or went silent.
    QByteArray read(qsizetype count);
    // Everything until the peer closes.
    QByteArray readToEnd();
    bool closedByPeer();
    void send(const QByteArray& bytes);

    // Through the SOCKS5 listener at `listen`: the no-authentication greeting and a CONNECT to an
    // IPv4 address; answers the 10-byte reply (empty when the greeting failed).
    QByteArray socksConnect(const QString& listen, const QHostAddress& host, quint16 port);

    QTcpSocket socket;

private:
    QByteArray _buffer;
};
