/*
 * Reads a socket in two phases. At first arriving bytes collect in a buffer, from which readExact
 * takes exact amounts, sleeping on the arrival signal in between. After takeStream the bytes are
 * thrown away and only their count is emitted. The socket handlers record the end or the failure
 * first and then wake the reader or emit a signal, depending on the phase.
 */
#include "services/speed_test/speed_test_chunk_reader.h"

#include "core/time_text.h"
#include "services/speed_test/speed_test_error.h"

#include <QTcpSocket>
#include <QTimer>

namespace {

// What one turn of the event loop takes off a counting stream at most: unbounded, a fast line
// hands over megabytes per turn and the window stops answering while they are copied.
constexpr qint64 kStreamReadBytes = 256 * 1024;

} // namespace

SpeedTestChunkReader::SpeedTestChunkReader(QTcpSocket& socket, QObject* parent)
    : QObject(parent)
    , _socket(&socket) {
    connect(&socket, &QTcpSocket::readyRead, this, &SpeedTestChunkReader::_onReadyRead);
    connect(&socket, &QTcpSocket::disconnected, this, &SpeedTestChunkReader::_onClosed);
    connect(&socket, &QTcpSocket::errorOccurred, this, &SpeedTestChunkReader::_onError);
    // Bytes that arrived before the connections above were made have already had their readyRead,
    // so they are fetched here.
    if (socket.bytesAvailable() > 0) {
        _onReadyRead();
    }
}

void SpeedTestChunkReader::_onReadyRead() {
    if (!_socket) {
        return;
    }
    if (_streaming) {
        const qint64 available = _socket->bytesAvailable();
        if (available > 0) {
            const qint64 skipped = _socket->skip(available);
            if (skipped > 0) {
                emit received(skipped);
            }
        }
        return;
    }
    _buffer += _socket->readAll();
    _arrival.wake();
}

void SpeedTestChunkReader::_onClosed() {
    // A remote close can arrive both as an error and as a disconnect; the flag lets only the first
    // one count.
    if (_done) {
        return;
    }
    // Bytes that came with the close still count.
    if (_socket && _socket->bytesAvailable() > 0) {
        if (_streaming) {
            _onReadyRead();
        } else {
            _buffer += _socket->readAll();
        }
    }
    _done = true;
    if (_streaming) {
        emit ended();
    } else {
        _arrival.wake();
    }
}

void SpeedTestChunkReader::_onError() {
    if (!_socket) {
        return;
    }
    if (_socket->error() == QAbstractSocket::RemoteHostClosedError) {
        _onClosed();
        return;
    }
    if (_failure.isEmpty()) {
        _failure = QStringLiteral("SocketException: ") + _socket->errorString();
    }
    if (_streaming) {
        emit streamFailed(_failure);
    } else {
        _arrival.wake();
    }
}

QCoro::Task<std::optional<QByteArray>>
SpeedTestChunkReader::readExact(qsizetype n, std::chrono::milliseconds limit, QString what) {
    QPointer self(this);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The buffer is checked before failure and end, so bytes that did arrive are still delivered
    // after a close. With 4 bytes buffered, a closed connection and n = 10, the result is none and
    // the 4 bytes stay.
    while (_buffer.size() < n) {
        if (!_failure.isEmpty()) {
            throw SpeedTestError(_failure);
        }
        if (_done) {
            co_return std::nullopt;
        }
        // The limit covers the whole read, not each wait: with 5000 ms and a first arrival after
        // 2000 ms, the next wait gets 3000 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            throw SpeedTestError::timeout(limit, what);
        }
        const bool woken = co_await _arrival.wait(left);
        if (!self) {
            throw SpeedTestError(QStringLiteral("connection gone"));
        }
        // A wait that ran out counts as a time-out only if nothing changed meanwhile; otherwise
        // the loop looks at the new state.
        if (!woken && _buffer.size() < n && _failure.isEmpty() && !_done) {
            throw SpeedTestError::timeout(limit, what);
        }
    }
    QByteArray bytes = _buffer.left(n);
    _buffer.remove(0, n);
    co_return bytes;
}

void SpeedTestChunkReader::takeStream() {
    _streaming = true;
    _socket->setReadBufferSize(kStreamReadBytes);
    const qint64 buffered = _buffer.size();
    _buffer.clear();
    const bool alreadyDone = _done;
    // Deferred to the next event loop turn, so the caller can connect to the signals after this
    // returns. The flag is captured now because a close from here on emits ended() by itself.
    QTimer::singleShot(0, this, [this, buffered, alreadyDone] {
        if (buffered > 0) {
            emit received(buffered);
        }
        if (alreadyDone) {
            emit ended();
        }
    });
}
