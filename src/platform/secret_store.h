#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

// The encrypted store of session secrets, the PIN hash and the fallback device identifier. Every
// operation is asynchronous and says whether the key was found, so callers can tell "nothing
// stored" from "the store failed".
enum class SecretStatus { ok, notFound, failed };

struct SecretResult {
    SecretStatus status = SecretStatus::failed;
    QString value; // the text read (read only)
    QString error; // why it failed (failed only)

    bool ok() const { return status == SecretStatus::ok; }
    bool notFound() const { return status == SecretStatus::notFound; }
    bool failed() const { return status == SecretStatus::failed; }

    static SecretResult found(QString value) { return {SecretStatus::ok, std::move(value), {}}; }
    static SecretResult done() { return {SecretStatus::ok, {}, {}}; }
    static SecretResult missing() { return {SecretStatus::notFound, {}, {}}; }
    static SecretResult failure(QString error) {
        return {SecretStatus::failed, {}, std::move(error)};
    }
};

class SecretStore {
public:
    virtual ~SecretStore() = default;

    virtual QCoro::Task<SecretResult> read(QString key) = 0;
    virtual QCoro::Task<SecretResult> write(QString key, QString value) = 0;
    // Removing a key that is not there answers notFound.
    virtual QCoro::Task<SecretResult> remove(QString key) = 0;

    // Completes once no write or removal is under way any more (at once when none is): the client
    // waits for it, within a bound, before the process ends. A store whose changes take effect as
    // they are made keeps this default.
    virtual QCoro::Task<> changesFinished() { co_return; }
};

// The system's credential store through QtKeychain: the Windows credential manager (protected by
// the user's data-protection key), the Secret Service on Linux. The plain-text fallback of
// QtKeychain is never used: without a secure store every operation fails.
class KeychainSecretStore final : public SecretStore {
public:
    explicit KeychainSecretStore(QString service = QStringLiteral("tavrik"));

    QCoro::Task<SecretResult> read(QString key) override;
    QCoro::Task<SecretResult> write(QString key, QString value) override;
    QCoro::Task<SecretResult> remove(QString key) override;
    // The system's store answers over D-Bus (Linux): a change is lost when the process ends
    // before the answer.
    QCoro::Task<> changesFinished() override;

private:
    struct Changes;

    QString _service;
    // Shared with the changes under way, which may end after this object.
    std::shared_ptr<Changes> _changes;
};
