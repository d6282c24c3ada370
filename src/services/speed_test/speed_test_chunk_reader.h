#pragma once

#include "core/async/wake_up.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class QTcpSocket;

// The only consumer of a measuring connection's incoming bytes. Until `takeStream`, bytes collect
// in a buffer that `readExact` takes from; after it, every arrival is only counted and reported
// (`received`), since the download measures bytes and keeps none of them.
class SpeedTestChunkReader : public QObject {
    Q_OBJECT

public:
    explicit SpeedTestChunkReader(QTcpSocket& socket, QObject* parent = nullptr);

    // Exactly `n` bytes, or none when the peer closed first; throws the connection's failure, or
    // a time-out failure naming `what` when `limit` passes first.
    QCoro::Task<std::optional<QByteArray>> readExact(qsizetype n, std::chrono::milliseconds limit,
                                                     QString what);

    // Switches to counting: bytes already buffered are reported first, on a later turn of the
    // event loop, then each arrival in order; `ended` follows the peer's close.
    void takeStream();

    bool failed() const { return !_failure.isEmpty(); }
    // Bytes received and not read yet.
    qsizetype buffered() const { return _buffer.size(); }
    QString failure() const { return _failure; }

signals:
    void received(qint64 bytes); // stream mode
    void ended();                // stream mode: the peer closed
    void streamFailed(QString error);

private:
    void _onReadyRead();
    void _onClosed();
    void _onError();

    QPointer<QTcpSocket> _socket;
    WakeUp _arrival;
    QByteArray _buffer;
    bool _done = false;
    bool _streaming = false;
    QString _failure;
};
