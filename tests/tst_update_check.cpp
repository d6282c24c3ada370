/*
 * Tests the update check in three layers: comparing version strings, one request to the server
 * with its possible answers, and the provider that decides when to ask and what to show. The
 * provider tests share UpdateFixture, which joins a fake control plane, settings, a hand-moved
 * clock and an app lifecycle. Typically a test publishes a version, creates a provider, attaches
 * the account, which starts a check if one is due, and waits for that check to settle. Requests
 * are counted at the server, so a check that should not happen is caught even when its result
 * would look the same.
 */
#include "platform/app_lifecycle.h"
#include "services/http/transport_error.h"
#include "services/http/user_agent.h"
#include "services/update/update_provider.h"
#include "services/update/update_service.h"
#include "support/account_fixture.h"
#include "support/run_task.h"
#include "support/scoped_body_pace.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using json_read::Json;

Q_DECLARE_METATYPE(UpdateCheckState)

namespace {

constexpr QByteArrayView kUpdatePath = "/v1/public/updates/windows";

// A complete answer, with the version doubling as the display name. It is newer than the fixture's
// default own version only when above 1.2.0.
FakeResponse published(const char* version) {
    return FakeResponse::json(200, {{"platform", "windows"},
                                    {"version", version},
                                    {"url", "https://dl.example/tavrik.exe"},
                                    {"display_name", version}});
}

// Whole milliseconds since the epoch, the form in which the time of the last check is kept in the
// settings; finer parts of the clock's time are cut off.
qint64 msOf(Clock::WallTime time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

// The account's server address is the fake control plane; nobody is signed in.
struct UpdateFixture {
    AccountFixture account;
    AppLifecycle lifecycle;

    // The provider works on the fixture's settings, clock and lifecycle, so declare it after the
    // fixture: locals are destroyed in reverse order and the provider then goes first.
    std::unique_ptr<UpdateProvider> provider(QString ownVersion = QStringLiteral("1.2.0")) {
        return std::make_unique<UpdateProvider>(
            account.settings, account.network, lifecycle, account.clock,
            UpdateClientBuild{std::move(ownVersion), QStringLiteral("windows")});
    }
    // Counts automatic and manual checks alike, including those whose answer failed, since it
    // looks at the requests that arrived.
    qsizetype checks() const {
        return account.requestsTo("GET", QByteArray(kUpdatePath.data(), kUpdatePath.size())).size();
    }
    // Lets a check started without waiting reach its end.
    static void settle(const UpdateProvider& updates) { QTRY_VERIFY(!updates.isChecking()); }
};

} // namespace

class UpdateCheckTest : public QObject {
    Q_OBJECT

private slots:
    // --- Versions ----------------------------------------------------------------------------

    void compareVersions_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");

        // Pieces compare as numbers: 10 is above 9, although as text "10" sorts before "9".
        QTest::addRow("1.2.10 > 1.2.9") << "1.2.10"
                                        << "1.2.9" << 1;
        QTest::addRow("2 > 1.9.9") << "2"
                                   << "1.9.9" << 1;
        QTest::addRow("0.4.0-beta = 0.4.0") << "0.4.0-beta"
                                            << "0.4.0" << 0;
        QTest::addRow("0.4.0+build7 = 0.4.0") << "0.4.0+build7"
                                              << "0.4.0" << 0;
        // Everything from the "+" on is ignored, including the "-" inside the build part, which
        // leaves 1.0.0.
        QTest::addRow("build part before a pre-release") << "1.0.0+b-1"
                                                         << "1.0.0" << 0;
        // Only the first three pieces count; the fourth, 4, is ignored.
        QTest::addRow("1.2.3.4 = 1.2.3") << "1.2.3.4"
                                         << "1.2.3" << 0;
        // A leading "v" is not stripped: "v1" is no number and counts as 0, so the left side reads
        // as 0.4.0.
        QTest::addRow("v1.4.0 = 0.4.0") << "v1.4.0"
                                        << "0.4.0" << 0;
        QTest::addRow("blanks around") << "  1.3 "
                                       << "1.2.99" << 1;
        QTest::addRow("missing pieces are 0") << "1"
                                              << "1.0.0" << 0;
        // The gap between the two dots is a piece of its own, giving 1, 0, 2 rather than 1, 2.
        QTest::addRow("empty pieces are 0") << "1..2"
                                            << "1.0.2" << 0;
        QTest::addRow("leading zeros") << "1.02.0"
                                       << "1.2" << 0;
        QTest::addRow("older") << "0.9.9"
                               << "1.0.0" << -1;
        QTest::addRow("empty = 0.0.0") << ""
                                       << "0.0.0" << 0;
        // The right piece is the largest signed 64-bit value and the left one lies above it, so a
        // parser that overflows or clamps to that range would fail here.
        QTest::addRow("a 20-digit piece") << "1.12345678901234567890"
                                          << "1.9223372036854775807" << 1;
        // Both pieces exceed even an unsigned 64-bit integer and differ only in the last digit,
        // which a double could not tell apart either.
        QTest::addRow("20-digit pieces that differ late") << "99999999999999999998"
                                                          << "99999999999999999999" << -1;
    }
    void compareVersions() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        const int forward = UpdateService::compareVersions(a, b);
        const int backward = UpdateService::compareVersions(b, a);
        // Only the sign of the result is relied on, so it is reduced to -1, 0 or 1 before
        // comparing. The swapped call must give the opposite sign, and 0 both ways for equal
        // versions.
        QCOMPARE((forward > 0) - (forward < 0), order);
        QCOMPARE((backward > 0) - (backward < 0), -order);
        // Strictly newer: versions that compare equal, such as 0.4.0-beta and 0.4.0, are not newer
        // in either direction.
        QCOMPARE(UpdateService::isNewer(a, b), order > 0);
    }

    // --- Service -----------------------------------------------------------------------------

    void fetchLatestRequest() {
        AccountFixture fixture;
        fixture.server.on("GET", "/v1/public/updates/windows", published("1.3.0"));
        UpdateService service(fixture.server.baseUrl(), fixture.network);
        const std::optional<UpdateInfo> info = runTask(service.fetchLatest("windows")).get();
        QVERIFY(info);
        QCOMPARE(info->version, QStringLiteral("1.3.0"));
        QCOMPARE(info->url, QStringLiteral("https://dl.example/tavrik.exe"));
        const RecordedRequest request = fixture.server.lastRequest();
        QCOMPARE(request.method, QByteArray("GET"));
        // Routes are registered without the "/api" that the raw path carries.
        QCOMPARE(request.rawPath, QByteArray("/api/v1/public/updates/windows"));
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
        QCOMPARE(request.header("User-Agent"), UserAgent::text().toUtf8());
        QVERIFY(!request.hasHeader("Authorization"));
    }

    void fetchLatestAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("version");

        QTest::addRow("published") << 200 << QByteArray(R"({"version":"2.0.0"})") << "2.0.0";
        QTest::addRow("empty version") << 200 << QByteArray(R"({"version":""})") << "";
        QTest::addRow("no version") << 200 << QByteArray(R"({"url":"x"})") << "";
        // Valid JSON that is not an object counts as no update, whereas text that is not JSON at
        // all throws; see fetchLatestFailures.
        QTest::addRow("no object") << 200 << QByteArray(R"(["2.0.0"])") << "";
        // The body would be a good answer, so this row and the 201 one show that the status
        // decides: only 200 is read.
        QTest::addRow("404") << 404 << QByteArray(R"({"version":"2.0.0"})") << "";
        QTest::addRow("204") << 204 << QByteArray() << "";
        QTest::addRow("201 is not read") << 201 << QByteArray(R"({"version":"2.0.0"})") << "";
    }
    void fetchLatestAnswers() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, version);
        AccountFixture fixture;
        fixture.server.on("GET", "/v1/public/updates/windows",
                          FakeResponse::text(status, body, "application/json"));
        UpdateService service(fixture.server.baseUrl(), fixture.network);
        const std::optional<UpdateInfo> info = runTask(service.fetchLatest("windows")).get();
        // No info and info with an empty version both become "", so the table does not tell these
        // two outcomes apart.
        QCOMPARE(info ? info->version : QString(), version);
    }

    void fetchLatestFailures() {
        AccountFixture fixture;
        UpdateService service(fixture.server.baseUrl(), fixture.network);
        fixture.server.on("GET", "/v1/public/updates/windows",
                          FakeResponse::text(200, "<html>", "application/json"));
        // Unlike a 404 or a missing version, which quietly mean no update, an answer that cannot
        // be read reaches the caller as an exception from the task.
        QVERIFY(failureAs<json_read::FormatError>(runTask(service.fetchLatest("windows"))));
        fixture.server.on("GET", "/v1/public/updates/windows",
                          FakeResponse::json(200, {{"version", 2}}));
        QVERIFY(failureAs<json_read::TypeError>(runTask(service.fetchLatest("windows"))));
        // The version is fine here; a wrongly typed display_name alone fails the whole answer.
        // Leaving that field out is accepted, as the "published" row above shows.
        fixture.server.on("GET", "/v1/public/updates/windows",
                          FakeResponse::json(200, {{"version", "2"}, {"display_name", false}}));
        QVERIFY(failureAs<json_read::TypeError>(runTask(service.fetchLatest("windows"))));
        UpdateService unreachable(FakeControlPlane::refusingBaseUrl(), fixture.network);
        QVERIFY(failureAs<TransportError>(runTask(unreachable.fetchLatest("windows"))));
    }

    // --- Provider ----------------------------------------------------------------------------

    void firstCheckWhenTheServerIsKnown() {
        UpdateFixture f;
        f.account.server.on("GET", "/v1/public/updates/windows", published("1.3.0"));
        auto updates = f.provider();
        QSignalSpy changed(updates.get(), &UpdateProvider::changed);
        updates->attachAccount(f.account.account);
        f.settle(*updates);
        QCOMPARE(f.checks(), 1);
        QCOMPARE(updates->serverUrl(), std::optional(f.account.server.baseUrl()));
        QCOMPARE(updates->latest()->version, QStringLiteral("1.3.0"));
        QCOMPARE(updates->bannerInfo()->version, QStringLiteral("1.3.0"));
        // An automatic check fills latest() but leaves the state at idle; only checkNow() moves
        // it.
        QCOMPARE(updates->state(), UpdateCheckState::idle);
        // One notification, for the new version; the start of an automatic check is not announced.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(updates->lastCheck(), std::optional(f.account.clock.wallNow()));
        QCOMPARE(f.account.settings.getInt(UpdateProvider::kLastCheckKey),
                 msOf(f.account.clock.wallNow()));

        // The same address again checks nothing; neither does a foreground return within 6 h.
        updates->attachAccount(f.account.account);
        // One microsecond short of the interval, so the next step of 1us lands on exactly 6 h and
        // shows that the limit itself already counts as due.
        f.account.clock.advance(6h - 1us);
        // Going through hidden first makes the following resumed a real return to the foreground.
        f.lifecycle.setState(AppLifecycleState::hidden);
        f.lifecycle.setState(AppLifecycleState::resumed);
        f.settle(*updates);
        QCOMPARE(f.checks(), 1);

        f.account.clock.advance(1us);
        f.lifecycle.setState(AppLifecycleState::hidden);
        f.lifecycle.setState(AppLifecycleState::resumed);
        // Waits for the request to arrive before settling, as settle() alone would also pass if no
        // check had started.
        QTRY_COMPARE(f.checks(), 2);
        f.settle(*updates);
        QCOMPARE(changed.count(), 1); // the same version again does not notify
    }

    void restartAfterAStoredCheck_data() {
        QTest::addColumn<Clock::Microseconds>("since");
        QTest::addColumn<bool>("checks");
        QTest::addRow("5 h") << Clock::Microseconds(5h) << false;
        QTest::addRow("6 h") << Clock::Microseconds(6h) << true;
        // A negative age puts the stored time one hour ahead of the clock. It counts as due;
        // otherwise a clock once set wrong could hold checks back until that time came.
        QTest::addRow("stored in the future") << Clock::Microseconds(-1h) << true;
    }
    void restartAfterAStoredCheck() {
        QFETCH(Clock::Microseconds, since);
        QFETCH(bool, checks);
        UpdateFixture f;
        f.account.server.on("GET", "/v1/public/updates/windows", published("1.3.0"));
        // Written before the provider exists, as an earlier run of the client would have left it.
        f.account.settings.setInt(UpdateProvider::kLastCheckKey,
                                  msOf(f.account.clock.wallNow() - since));
        auto updates = f.provider();
        updates->attachAccount(f.account.account);
        f.settle(*updates);
        QCOMPARE(f.checks(), checks ? 1 : 0);
        // When the stored time holds the check back, nothing has been fetched in this run and
        // latest() stays empty.
        QCOMPARE(updates->latest().has_value(), checks);
    }

    void aNewServerChecksOnlyWhenDue() {
        UpdateFixture f;
        FakeControlPlane second;
        f.account.server.on("GET", "/v1/public/updates/windows", published("1.3.0"));
        second.on("GET", "/v1/public/updates/windows", published("1.4.0"));
        auto updates = f.provider();
        updates->attachAccount(f.account.account);
        f.settle(*updates);

        runTask(f.account.account.setServerUrl(second.baseUrl())).get();
        updates->attachAccount(f.account.account);
        // The new address is taken over at once, but the 6 h still run from the check made at the
        // first server, so the second one gets no request.
        QCOMPARE(updates->serverUrl(), std::optional(second.baseUrl()));
        QVERIFY(!updates->isChecking());
        QCOMPARE(second.requestCount(), 0);

        // No address: the service stays.
        runTask(f.account.account.setServerUrl(QString())).get();
        updates->attachAccount(f.account.account);
        QCOMPARE(updates->serverUrl(), std::optional(second.baseUrl()));

        f.account.clock.advance(6h);
        // Exactly 6 h after the first check, so this one is due and goes to the second server, the
        // last address known.
        runTask(updates->maybeCheck()).get();
        QCOMPARE(second.requestCount(), 1);
        QCOMPARE(updates->latest()->version, QStringLiteral("1.4.0"));
    }

    void candidates_data() {
        QTest::addColumn<QString>("own");
        QTest::addColumn<QByteArray>("published");
        QTest::addColumn<QString>("latest");

        QTest::addRow("newer") << "1.2.0" << QByteArray("1.2.1") << "1.2.1";
        QTest::addRow("same") << "1.2.0" << QByteArray("1.2.0") << "";
        QTest::addRow("older") << "1.2.0" << QByteArray("1.1.9") << "";
        QTest::addRow("pre-release of the own version")
            << "0.4.0" << QByteArray("0.4.0-beta") << "";
        QTest::addRow("build of the own version") << "0.4.0" << QByteArray("0.4.0+build7") << "";
        // A build whose own version is 0.0.0 is offered nothing, even though 9.0.0 is numerically
        // newer.
        QTest::addRow("build without a version") << "0.0.0" << QByteArray("9.0.0") << "";
    }
    void candidates() {
        QFETCH(QString, own);
        // Hides the published() helper inside this test, which is why the answer is put together
        // by hand below.
        QFETCH(QByteArray, published);
        QFETCH(QString, latest);
        UpdateFixture f;
        f.account.server.on("GET", "/v1/public/updates/windows",
                            FakeResponse::json(200, {{"version", published.toStdString()}}));
        auto updates = f.provider(own);
        updates->attachAccount(f.account.account);
        f.settle(*updates);
        // The automatic check has already filled latest(), but only a manual one moves the state
        // to upToDate or available.
        runTask(updates->checkNow()).get();
        QCOMPARE(updates->latest() ? updates->latest()->version : QString(), latest);
        QCOMPARE(updates->state(),
                 latest.isEmpty() ? UpdateCheckState::upToDate : UpdateCheckState::available);
    }

    void manualCheck() {
        UpdateFixture f;
        f.account.server.on("GET", "/v1/public/updates/windows", published("1.3.0"));
        auto updates = f.provider();
        updates->attachAccount(f.account.account);
        f.settle(*updates);

        QList<UpdateCheckState> seen;
        connect(updates.get(), &UpdateProvider::changed, this,
                [&] { seen.append(updates->state()); });
        // A 404 is an answer, not a failure: it withdraws the 1.3.0 found before and ends in
        // upToDate.
        f.account.server.on("GET", "/v1/public/updates/windows", FakeResponse::empty(404));
        runTask(updates->checkNow()).get();
        QVERIFY(!updates->latest());
        // Three notifications: the check starts, latest() loses 1.3.0 while the state is still
        // checking, and then the state settles.
        QCOMPARE(seen,
                 (QList<UpdateCheckState>{UpdateCheckState::checking, UpdateCheckState::checking,
                                          UpdateCheckState::upToDate}));

        // A failure keeps what the last answer said, and the time of that answer.
        f.account.server.on("GET", "/v1/public/updates/windows", published("1.5.0"));
        runTask(updates->checkNow()).get();
        const Clock::WallTime answered = *updates->lastCheck();
        // Moves the clock so that a failed check which wrongly renewed the time of the last answer
        // would differ from `answered`.
        f.account.clock.advance(1h);
        f.account.server.on("GET", "/v1/public/updates/windows",
                            FakeResponse::fail(FakeResponse::Fault::dropBeforeHead));
        runTask(updates->checkNow()).get();
        QCOMPARE(updates->state(), UpdateCheckState::error);
        QCOMPARE(updates->latest()->version, QStringLiteral("1.5.0"));
        QCOMPARE(updates->lastCheck(), std::optional(answered));
        QCOMPARE(f.account.settings.getInt(UpdateProvider::kLastCheckKey), msOf(answered));
    }

    void manualCheckDuringAnAutomaticOne() {
        UpdateFixture f;
        // The delay keeps the automatic check open long enough for the manual one to fall inside
        // it.
        f.account.server.on("GET", "/v1/public/updates/windows", published("1.3.0").after(150ms));
        auto updates = f.provider();
        updates->attachAccount(f.account.account);
        QTRY_COMPARE(f.checks(), 1);

        // With a check already under way, checkNow() sends no second request and ends in upToDate.
        // When the automatic answer brings 1.3.0, latest() takes it but the state stays, as after
        // any automatic check in these tests.
        runTask(updates->checkNow()).get();
        QCOMPARE(updates->state(), UpdateCheckState::upToDate);
        QCOMPARE(f.checks(), 1);
        f.settle(*updates);
        QCOMPARE(updates->latest()->version, QStringLiteral("1.3.0"));
        QCOMPARE(updates->state(), UpdateCheckState::upToDate);
    }

    void aStalledAnswerEndsTheCheckAndTheNextOneGoesOut() {
        // Declared first so that the short limit is in force for the whole life of the fixture and
        // the provider.
        ScopedBodyPace limit(200ms);
        UpdateFixture f;
        // The one-time answer serves the automatic check and stalls; the lasting one below serves
        // the manual check that follows.
        f.account.server.once("GET", "/v1/public/updates/windows",
                              published("1.3.0").withFault(FakeResponse::Fault::stallMidBody));
        f.account.server.on("GET", "/v1/public/updates/windows", published("1.3.0"));
        auto updates = f.provider();
        updates->attachAccount(f.account.account);
        // The check counts as running as soon as attachAccount() returns, with no turn of the
        // event loop in between.
        QVERIFY(updates->isChecking());
        QTRY_VERIFY_WITH_TIMEOUT(!updates->isChecking(), 3000);
        QVERIFY(!updates->latest());
        // A check that got no full answer leaves no time behind, so it does not use up the 6 h
        // interval.
        QVERIFY(!updates->lastCheck());

        runTask(updates->checkNow()).get();
        QCOMPARE(f.checks(), 2);
        QCOMPARE(updates->state(), UpdateCheckState::available);
        QCOMPARE(updates->latest()->version, QStringLiteral("1.3.0"));
    }

    void snooze() {
        UpdateFixture f;
        f.account.server.on("GET", "/v1/public/updates/windows", published("1.3.0"));
        auto updates = f.provider();
        updates->snooze(); // nothing to snooze yet
        QVERIFY(!updates->snoozedVersion());
        updates->attachAccount(f.account.account);
        f.settle(*updates);

        QSignalSpy changed(updates.get(), &UpdateProvider::changed);
        updates->snooze();
        QCOMPARE(changed.count(), 1);
        // Snoozing hides only the banner; latest() still reports the version.
        QVERIFY(!updates->bannerInfo());
        QCOMPARE(updates->latest()->version, QStringLiteral("1.3.0"));
        QCOMPARE(f.account.settings.getString(UpdateProvider::kSnoozedVersionKey),
                 std::optional<QString>("1.3.0"));

        // Finding the snoozed version again, even by a manual check, does not bring the banner
        // back.
        runTask(updates->checkNow()).get();
        QVERIFY(!updates->bannerInfo());

        // A restart remembers it; another newer version shows again.
        updates.reset();
        f.account.server.on("GET", "/v1/public/updates/windows", published("1.4.0"));
        auto restarted = f.provider();
        runTask(restarted->maybeCheck()).get(); // no service yet: nothing is asked
        QCOMPARE(restarted->snoozedVersion(), std::optional<QString>("1.3.0"));
        restarted->attachAccount(f.account.account);
        // The clock has not moved since the last stored check, so attaching starts nothing and
        // 1.4.0 has to be asked for by hand.
        runTask(restarted->checkNow()).get();
        QCOMPARE(restarted->bannerInfo()->version, QStringLiteral("1.4.0"));
    }
};

QTEST_GUILESS_MAIN(UpdateCheckTest)
#include "tst_update_check.moc"
