#pragma once

#include "platform/secret_store.h"
#include "support/answer_timing.h"

#include <QHash>
#include <QSet>

#include <chrono>
#include <memory>

// Secrets kept in memory. Every operation completes on a later turn of the event loop, as the real
// store usually does, or at once when `timing` says so (a backend may finish inside its start);
// any operation on any key can be made to fail.
class MemorySecretStore final : public SecretStore {
public:
    enum class Op { read, write, remove };

    ~MemorySecretStore() override { *_alive = false; }

    QCoro::Task<SecretResult> read(QString key) override;
    QCoro::Task<SecretResult> write(QString key, QString value) override;
    QCoro::Task<SecretResult> remove(QString key) override;

    // Makes `op` fail for `key` (an empty key: for every key) until cleared.
    void setFailure(Op op, const QString& key, bool fail = true);
    void clearFailures() { _failures.clear(); }
    // Reads of `key` answer only after `delay` (the keyring is slow to unlock, say).
    void setReadDelay(const QString& key, std::chrono::milliseconds delay) {
        _readDelays.insert(key, delay);
    }

    AnswerTiming timing = AnswerTiming::laterTurn;

    // Direct access that bypasses failures and the event loop.
    QHash<QString, QString>& values() { return _values; }
    bool has(const QString& key) const { return _values.contains(key); }
    QString value(const QString& key) const { return _values.value(key); }

private:
    bool _fails(Op op, const QString& key) const;
    QCoro::Task<> _turn() const;

    // An operation still waiting for its turn when the store goes (a fixture torn down mid-way)
    // fails instead of touching it.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

    QHash<QString, QString> _values;
    QSet<QString> _failures;
    QHash<QString, std::chrono::milliseconds> _readDelays;
};
