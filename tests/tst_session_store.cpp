/*
 * Tests a store that keeps an account session as three secret entries: access token, refresh token
 * and expiry time. Each test seeds in-memory secret and settings stores, runs a task of the store
 * under test, then checks the returned session, what the stores hold and what was logged.
 * Data-driven tests repeat their cases for the answer timings of the shared rows, so results must
 * not depend on when a store answers. The timing and any injected failure have to be set before
 * the call they are meant to affect.
 */
#include "core/time_text.h"
#include "platform/storage_error.h"
#include "services/account/session_store.h"
#include "support/answer_timing.h"
#include "support/answer_timing_rows.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/memory_secret_store.h"
#include "support/memory_settings_store.h"
#include "support/run_task.h"
#include "support/temp_app_paths.h"

#include <QFile>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace std::chrono_literals;

namespace {

// The same three keys name the entries in the secret store and the plain copies in the settings,
// so a test can seed one place and look for the value in the other.
const QString kAccessKey = QStringLiteral("tavrik.account.access_token");
const QString kRefreshKey = QStringLiteral("tavrik.account.refresh_token");
const QString kExpiresKey = QStringLiteral("tavrik.account.access_expires_at");

// Matches only the start of a print, for messages whose tail the test does not pin down.
bool printedStartingWith(const LogCapture& log, const QString& prefix) {
    const QStringList prints = log.prints();
    return std::any_of(prints.cbegin(), prints.cend(),
                       [&prefix](const QString& print) { return print.startsWith(prefix); });
}

} // namespace

class SessionStoreTest : public QObject {
    Q_OBJECT

private slots:
    // Every test row gets fresh stores. The session store comes last because it is built from the
    // other objects, which must already exist.
    void init() {
        _paths = std::make_unique<TempAppPaths>();
        _secrets = std::make_unique<MemorySecretStore>();
        _settings = std::make_unique<MemorySettingsStore>();
        _clock = std::make_unique<FakeClock>();
        _store = std::make_unique<SessionStore>(*_secrets, *_settings, *_clock);
    }
    // The session store goes before the objects it was built from; the next init() then replaces
    // those with no old store left beside them. Resetting is harmless when a test has already
    // dropped the store itself.
    void cleanup() {
        _store.reset();
        _paths.reset();
    }

    void read_data() {
        addAnswerTimingColumn();
        QTest::addColumn<QString>("access");
        QTest::addColumn<QString>("refresh");
        QTest::addColumn<std::optional<QString>>("expiry");
        QTest::addColumn<bool>("readFails");
        QTest::addColumn<bool>("found");
        // Seconds from now; the default lifetime applies when the expiry cannot be read.
        QTest::addColumn<int>("expiresIn");

        // An empty optional means that no expiry entry is written at all, unlike "soon", which is
        // written but is not a time.
        const std::optional<QString> none;
        addAnswerTimingRows([&](const auto& row) {
            // The -1 tells read() to expect the row's own expiry, 13:00 here, instead of a time
            // counted from the clock.
            row("complete") << "acc-s"
                            << "ref-s" << std::optional<QString>("2026-03-01T13:00:00.000") << false
                            << true << -1;
            row("expiry missing") << "acc-s"
                                  << "ref-s" << none << false << true << 900;
            row("expiry unreadable")
                << "acc-s"
                << "ref-s" << std::optional<QString>("soon") << false << true << 900;
            // The null QString keeps read() from inserting a refresh entry. An access token alone
            // must not yield a session.
            row("refresh token missing") << "acc-s" << QString() << none << false << false << 0;
            row("store unreadable") << "acc-s"
                                    << "ref-s" << none << true << false << 0;
        });
    }
    void read() {
        QFETCH(AnswerTiming, timing);
        _answer(timing);
        QFETCH(QString, access);
        QFETCH(QString, refresh);
        QFETCH(std::optional<QString>, expiry);
        QFETCH(bool, readFails);
        QFETCH(bool, found);
        QFETCH(int, expiresIn);
        _secrets->values().insert(kAccessKey, access);
        // Tests for null, not for empty, so that a row can leave the entry out altogether.
        if (!refresh.isNull()) {
            _secrets->values().insert(kRefreshKey, refresh);
        }
        if (expiry) {
            _secrets->values().insert(kExpiresKey, *expiry);
        }
        if (readFails) {
            _secrets->setFailure(MemorySecretStore::Op::read, kAccessKey);
        }
        LogCapture log;
        const std::optional<Session> session = runTask(_store->read()).get();

        QCOMPARE(session.has_value(), found);
        // Checked in both directions: the line must appear when the read fails and must be absent
        // otherwise, also when a token is simply missing.
        QCOMPARE(printedStartingWith(log, "AccountProvider: secure_storage read failed: "),
                 readFails);
        if (!found) {
            return;
        }
        QCOMPARE(session->accessToken, access);
        QCOMPARE(session->refreshToken, refresh);
        // With 900 the session must expire 15 minutes after the fake clock's time. The comparison
        // is exact, so wallNow() has to give the same value here as it did during the read.
        const Clock::WallTime expected = expiresIn < 0
                                             ? *parseIsoTime(*expiry)
                                             : _clock->wallNow() + std::chrono::seconds(expiresIn);
        QCOMPARE(session->expiresAt, expected);
    }

    void plainCopiesMoveIntoTheSecretStore_data() {
        addAnswerTimingColumn();
        QTest::addColumn<bool>("inFile");
        QTest::addColumn<bool>("writeFails");
        addAnswerTimingRows([&](const auto& row) {
            row("settings") << false << false;
            row("session file") << true << false;
            row("settings, secret store not writable") << false << true;
            row("session file, secret store not writable") << true << true;
        });
    }
    // The secret store starts empty and the session exists only as a plain copy, so read() has to
    // find it there, return it and move it.
    void plainCopiesMoveIntoTheSecretStore() {
        QFETCH(AnswerTiming, timing);
        _answer(timing);
        QFETCH(bool, inFile);
        QFETCH(bool, writeFails);

        const QString expiry = QStringLiteral("2026-03-01T14:00:00.000");
        const QString sessionFile = _paths->paths().applicationSupport + "/session.json";
        if (inFile) {
            QFile file(sessionFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The file uses its own short field names, not the keys shared by the two stores.
            file.write(
                R"({"access":"acc-old","refresh":"ref-old","expires":"2026-03-01T14:00:00.000"})");
        } else {
            _settings->setString(kAccessKey, "acc-old");
            _settings->setString(kRefreshKey, "ref-old");
            _settings->setString(kExpiresKey, expiry);
        }
        if (writeFails) {
            _secrets->setFailure(MemorySecretStore::Op::write, QString());
        }

        // The session must come back even when the secret store refuses the write: a failed move
        // must not sign the user out.
        const std::optional<Session> session = runTask(_store->read()).get();
        QVERIFY(session);
        QCOMPARE(session->accessToken, QStringLiteral("acc-old"));
        QCOMPARE(session->refreshToken, QStringLiteral("ref-old"));
        QCOMPARE(session->expiresAt, *parseIsoTime(expiry));

        if (writeFails) {
            // Kept for the next start to try again.
            QVERIFY(!_secrets->has(kAccessKey));
            // The copy must stay where it was seeded. With inFile true the file still exists and
            // the settings have no entry; with inFile false it is the other way round.
            QCOMPARE(QFile::exists(sessionFile), inFile);
            QCOMPARE(_settings->contains(kAccessKey), !inFile);
        } else {
            QCOMPARE(_secrets->value(kAccessKey), QStringLiteral("acc-old"));
            QCOMPARE(_secrets->value(kRefreshKey), QStringLiteral("ref-old"));
            QCOMPARE(_secrets->value(kExpiresKey), expiry);
            QVERIFY(!QFile::exists(sessionFile));
            QVERIFY(!_settings->contains(kAccessKey));
            QVERIFY(!_settings->contains(kRefreshKey));
            QVERIFY(!_settings->contains(kExpiresKey));
        }
    }

    void writeStopsAtTheFirstFailure_data() { addAnswerTimingRows(); }
    // The failure sits on the second of three entries, which reveals the order of writing: access
    // token stored, refresh token refused, expiry never reached. The first entry is not rolled
    // back.
    void writeStopsAtTheFirstFailure() {
        QFETCH(AnswerTiming, timing);
        _answer(timing);
        const Session session{"acc-w", "ref-w", _clock->wallNow() + 1h};
        _secrets->setFailure(MemorySecretStore::Op::write, kRefreshKey);

        const std::optional<SecretStoreError> failure =
            failureAs<SecretStoreError>(runTask(_store->write(session)));
        QVERIFY(failure);
        QCOMPARE(failure->key(), kRefreshKey);
        QCOMPARE(_secrets->value(kAccessKey), QStringLiteral("acc-w"));
        QVERIFY(!_secrets->has(kExpiresKey));

        LogCapture log;
        // Unlike write(), which throws, tryWrite() turns the same failure into false and a log
        // line.
        QCOMPARE(runTask(_store->tryWrite(session)).get(), false);
        QVERIFY(log.printed(QStringLiteral("[account] secure storage write failed: ") +
                            kRefreshKey +
                            QStringLiteral(" injected write failure\nthrown as SecretStoreError")));

        _secrets->clearFailures();
        QCOMPARE(runTask(_store->tryWrite(session)).get(), true);
        // Compares parsed times, so the test does not depend on how the expiry is spelled in the
        // store.
        QCOMPARE(*parseIsoTime(_secrets->value(kExpiresKey)), session.expiresAt);
    }

    void removeTriesEveryEntry_data() { addAnswerTimingRows(); }
    void removeTriesEveryEntry() {
        QFETCH(AnswerTiming, timing);
        _answer(timing);
        for (const QString& key : {kAccessKey, kRefreshKey, kExpiresKey}) {
            _secrets->values().insert(key, QStringLiteral("x"));
        }
        _secrets->setFailure(MemorySecretStore::Op::remove, kAccessKey);
        LogCapture log;
        // The get() also shows that remove() reports a failed entry in the log instead of
        // throwing.
        runTask(_store->remove()).get();
        // The refresh token goes even though the access token could not be deleted.
        QVERIFY(_secrets->has(kAccessKey));
        QVERIFY(!_secrets->has(kRefreshKey));
        QVERIFY(!_secrets->has(kExpiresKey));
        QVERIFY(log.printed(QStringLiteral("[account] secure storage delete failed: ") +
                            kAccessKey + QStringLiteral(" injected remove failure")));
    }

    void failedRemovalOfAPlainCopyIsPrinted_data() { addAnswerTimingRows(); }
    void failedRemovalOfAPlainCopyIsPrinted() {
        QFETCH(AnswerTiming, timing);
        _answer(timing);
        _settings->setString(kRefreshKey, "ref-old");
        // Switched on after the token is in place, so that only the removal meets the failure.
        _settings->setFailWrites(true);
        LogCapture log;
        _store->removePlainCopies();
        // removePlainCopies() hands back nothing to wait on, so the check keeps the event loop
        // running until the message arrives.
        QTRY_VERIFY(log.printed(QStringLiteral(
            "[account] settings store: remove tavrik.account.refresh_token failed")));
    }

    // The owner may go away while the secret store answers: the read finishes on its own copy.
    void aReadOutlivesItsStore() {
        _settings->setString(kAccessKey, "acc-old");
        _settings->setString(kRefreshKey, "ref-old");
        RunningTask<std::optional<Session>> reading(_store->read());
        // Dropped between the start of the read and the wait for its result; the secret and
        // settings stores stay alive, since the read still uses them.
        _store.reset();
        const std::optional<Session> session = reading.wait().get();
        QVERIFY(session);
        // The move into the secret store must also be completed, not just the returned session.
        QCOMPARE(_secrets->value(kRefreshKey), QStringLiteral("ref-old"));
        QVERIFY(!_settings->contains(kRefreshKey));
    }

private:
    // Sets both stores alike, since a read may go through the secrets and the plain settings.
    void _answer(AnswerTiming timing) {
        _secrets->timing = timing;
        _settings->timing = timing;
    }

    // Members are destroyed in reverse order, so the session store, declared last, goes first here
    // too.
    std::unique_ptr<TempAppPaths> _paths;
    std::unique_ptr<MemorySecretStore> _secrets;
    std::unique_ptr<MemorySettingsStore> _settings;
    std::unique_ptr<FakeClock> _clock;
    std::unique_ptr<SessionStore> _store;
};

// Provides an application object without a GUI, whose event loop the delayed answers and
// QTRY_VERIFY need.
QTEST_GUILESS_MAIN(SessionStoreTest)
#include "tst_session_store.moc"
