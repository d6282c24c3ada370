/*
 * Turns each keychain operation into a coroutine: a job is made, started and awaited, and its
 * error code becomes a SecretResult. Writes and removals also hold a guard on a shared counter,
 * and changesFinished waits for that counter to reach zero.
 */
#include "platform/secret_store.h"

#include "core/async/settle_signal.h"

#include <qt6keychain/keychain.h>

#include <qcoro/qcorosignal.h>

#include <QScopeGuard>

#include <memory>

namespace {

// Deletes through the event loop, since the job may still be inside its own finished signal when
// the coroutine resumes and lets go of it.
struct JobDeleter {
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};

template <typename JobType>
std::unique_ptr<JobType, JobDeleter> makeJob(const QString& service, const QString& key) {
    std::unique_ptr<JobType, JobDeleter> job(new JobType(service));
    // The unique_ptr is the sole owner: with auto-delete on, QtKeychain would delete the job as
    // well, while its error and text are still to be read.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

SecretResult resultOf(const QKeychain::Job& job) {
    switch (job.error()) {
    case QKeychain::NoError:
        return SecretResult::done();
    case QKeychain::EntryNotFound:
        return SecretResult::missing();
    default:
        // Any other error, a denied access included, stays a failure with its text, so a caller
        // cannot take it for an absent key.
        return SecretResult::failure(job.errorString());
    }
}

// A backend may finish inside start(); the flag keeps that finish from being missed.
QCoro::Task<> run(QKeychain::Job& job) {
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &job, [&finished] { finished = true; });
    job.start();
    if (!finished) {
        co_await qCoro(&job, &QKeychain::Job::finished);
    }
}

} // namespace

// The writes and removals under way.
struct KeychainSecretStore::Changes {
    int underWay = 0;
    SettleSignal finished;

    // Counts one change until the returned guard goes.
    static auto track(std::shared_ptr<Changes> changes) {
        ++changes->underWay;
        return qScopeGuard([changes = std::move(changes)] {
            // Two overlapping changes count 1, 2, 1, 0 and fire once, at the last.
            if (--changes->underWay == 0) {
                changes->finished.fire();
            }
        });
    }
};

KeychainSecretStore::KeychainSecretStore(QString service)
    : _service(std::move(service))
    , _changes(std::make_shared<Changes>()) {}

QCoro::Task<SecretResult> KeychainSecretStore::read(QString key) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(_service, key);
    co_await run(*job);
    SecretResult result = resultOf(*job);
    if (result.ok()) {
        result.value = job->textData();
    }
    co_return result;
}

QCoro::Task<SecretResult> KeychainSecretStore::write(QString key, QString value) {
    const auto counted = Changes::track(_changes);
    auto job = makeJob<QKeychain::WritePasswordJob>(_service, key);
    job->setTextData(value);
    co_await run(*job);
    co_return resultOf(*job);
}

QCoro::Task<SecretResult> KeychainSecretStore::remove(QString key) {
    const auto counted = Changes::track(_changes);
    auto job = makeJob<QKeychain::DeletePasswordJob>(_service, key);
    co_await run(*job);
    co_return resultOf(*job);
}

QCoro::Task<> KeychainSecretStore::changesFinished() {
    // The local share keeps the counter and its signal alive if the store goes during the wait.
    // The loop looks again after waking, because a new change may have begun by then.
    const std::shared_ptr<Changes> changes = _changes;
    while (changes->underWay > 0) {
        co_await qCoro(&changes->finished, &SettleSignal::settled);
    }
}
