/*
 * Answers reads, writes and removals of secrets from a hash, with failures and delays set by the
 * test. Each operation first waits out _turn, then checks that the store still exists, then looks
 * for an injected failure, and touches _values last, so a failed write or removal leaves the
 * stored value as it was.
 */
#include "support/memory_secret_store.h"
#include "support/next_turn.h"

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace {

QString failureKey(MemorySecretStore::Op op, const QString& key) {
    // A write of the key token becomes 1:token. An empty key gives 1: alone, the entry that _fails
    // reads as every key; clearing a single key does not lift it.
    return QString::number(static_cast<int>(op)) + QLatin1Char(':') + key;
}

} // namespace

void MemorySecretStore::setFailure(Op op, const QString& key, bool fail) {
    if (fail) {
        _failures.insert(failureKey(op, key));
    } else {
        _failures.remove(failureKey(op, key));
    }
}

bool MemorySecretStore::_fails(Op op, const QString& key) const {
    return _failures.contains(failureKey(op, key)) || _failures.contains(failureKey(op, {}));
}

QCoro::Task<> MemorySecretStore::_turn() const {
    if (timing == AnswerTiming::laterTurn) {
        co_await nextTurn();
    }
}

QCoro::Task<SecretResult> MemorySecretStore::read(QString key) {
    // Copied into the coroutine before the first wait: the store may be destroyed while this is
    // suspended, and after that its members, _alive among them, must not be read.
    const std::shared_ptr<bool> alive = _alive;
    co_await _turn();
    if (!*alive) {
        co_return SecretResult::failure(QStringLiteral("store gone"));
    }
    if (const auto delay = _readDelays.constFind(key); delay != _readDelays.constEnd()) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(*delay));
        // The delay is a second suspension, so the check has to be made again before _failures and
        // _values are read.
        if (!*alive) {
            co_return SecretResult::failure(QStringLiteral("store gone"));
        }
    }
    // Looked up after the waits, so a failure set while the read was pending still applies to it.
    if (_fails(Op::read, key)) {
        co_return SecretResult::failure(QStringLiteral("injected read failure"));
    }
    const auto it = _values.constFind(key);
    co_return it == _values.constEnd() ? SecretResult::missing() : SecretResult::found(*it);
}

QCoro::Task<SecretResult> MemorySecretStore::write(QString key, QString value) {
    const std::shared_ptr<bool> alive = _alive;
    co_await _turn();
    if (!*alive) {
        co_return SecretResult::failure(QStringLiteral("store gone"));
    }
    if (_fails(Op::write, key)) {
        co_return SecretResult::failure(QStringLiteral("injected write failure"));
    }
    _values.insert(key, value);
    co_return SecretResult::done();
}

QCoro::Task<SecretResult> MemorySecretStore::remove(QString key) {
    const std::shared_ptr<bool> alive = _alive;
    co_await _turn();
    if (!*alive) {
        co_return SecretResult::failure(QStringLiteral("store gone"));
    }
    if (_fails(Op::remove, key)) {
        co_return SecretResult::failure(QStringLiteral("injected remove failure"));
    }
    co_return _values.remove(key) ? SecretResult::done() : SecretResult::missing();
}
