/*
 * Listens on a loopback port the system picks and writes back whatever an accepted socket
 * delivers; a socket deletes itself once it disconnects.
 */
#include "support/echo_server.h"

#include <QTcpSocket>

EchoServer::EchoServer() {
    connect(this, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket,
                    [socket] { socket->write(socket->readAll()); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    listen(QHostAddress::LocalHost);
}
