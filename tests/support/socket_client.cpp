/*
 * Drives one TCP socket from test code with calls that look blocking but spin the Qt event loop
 * while they wait, so a server living in the same thread can still answer. Bytes that arrive
 * beyond what a read asked for stay in _buffer, and the next read or readToEnd hands them out
 * first.
 */
#include "support/socket_client.h"

#include <QTest>

namespace {

constexpr int kWait = 5000;

} // namespace

bool SocketClient::connectTo(const QString& hostAndPort) {
    const qsizetype colon = hostAndPort.lastIndexOf(QLatin1Char(':'));
    socket.connectToHost(hostAndPort.left(colon), hostAndPort.mid(colon + 1).toUShort());
    return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; },
                           kWait);
}

QByteArray SocketClient::read(qsizetype count) {
    // A short read is the answer when the peer closes or stays silent.
    static_cast<void>(QTest::qWaitFor(
        [&] {
            return _buffer.size() + socket.bytesAvailable() >= count ||
                   socket.state() == QAbstractSocket::UnconnectedState;
        },
        kWait));
    _buffer += socket.readAll();
    const QByteArray head = _buffer.left(count);
    // Only the bytes handed out are dropped: with 15 buffered and count 10, the other 5 wait for
    // the next read.
    _buffer.remove(0, head.size());
    return head;
}

QByteArray SocketClient::readToEnd() {
    QByteArray all = _buffer;
    _buffer.clear();
    static_cast<void>(QTest::qWaitFor(
        [&] {
            all += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        kWait));
    return all + socket.readAll();
}

bool SocketClient::closedByPeer() {
    return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; },
                           kWait);
}

void SocketClient::send(const QByteArray& bytes) {
    socket.write(bytes);
    socket.flush();
}

QByteArray SocketClient::socksConnect(const QString& listen, const QHostAddress& host,
                                      quint16 port) {
    if (!connectTo(listen)) {
        return {};
    }
    send(QByteArray::fromHex("050100"));
    if (read(2) != QByteArray::fromHex("0500")) {
        return {};
    }
    const quint32 address = host.toIPv4Address();
    QByteArray request = QByteArray::fromHex("05010001");
    for (int shift = 24; shift >= 0; shift -= 8) {
        request.append(char((address >> shift) & 0xff));
    }
    // The port follows in the same order: 1080 is sent as 04 38.
    request.append(char(port >> 8)).append(char(port & 0xff));
    send(request);
    return read(10);
}
