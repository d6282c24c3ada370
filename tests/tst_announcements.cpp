/*
 * Checks announcements in three layers: the record parsed from JSON, the service that sends one
 * authorized request per call, and the provider that keeps the list, polls and signals changes.
 * Tests that need a server set a fixture's canned answers by method and path, then compare both
 * the result and what reached the server. The provider learns of a sign-in or sign-out through
 * attachAccount, so the provider tests call it again after the account changes. Work started in
 * the background is awaited with QTRY macros before its effects are checked.
 */
#include "platform/app_lifecycle.h"
#include "services/account/control_plane_errors.h"
#include "services/announcements/announcement_provider.h"
#include "services/announcements/announcement_service.h"
#include "support/account_fixture.h"
#include "support/run_task.h"

#include <QSignalSpy>
#include <QTest>

#include <vector>

using namespace std::chrono_literals;
using json_read::Json;

namespace {

// Builds the two members these tests look at. The other members stay out, so parsing falls back to
// its defaults for them.
Json entry(const char* id, const char* title = "") {
    return {{"id", id}, {"title", title}};
}

FakeResponse listOf(const std::vector<Json>& entries) {
    // Starting from an explicit array makes an empty vector give [] in the answer; a default Json
    // value would be null.
    Json list = Json::array();
    for (const Json& one : entries) {
        list.push_back(one);
    }
    return FakeResponse::json(200, {{"announcements", list}});
}

// The queries of the announcement requests, in the order they reached the server. The account's
// own requests (its record, a sign-out's logout sent without waiting) reach it too, in any order.
QList<QByteArray> announcementQueries(const AccountFixture& fixture) {
    // Holds the bare query without the question mark, such as "lang=en", so a test can compare the
    // number of fetches, their order and their language in one step.
    QList<QByteArray> queries;
    for (const RecordedRequest& request : fixture.requestsTo("GET", "/v1/me/announcements")) {
        queries.append(request.query());
    }
    return queries;
}

} // namespace

// Qt Test runs the private slots as separate tests, and a slot ending in _data supplies the rows
// for the slot it is named after. Each test builds its own fixture, so no account, canned answer
// or request count carries over from one to the next.
class AnnouncementsTest : public QObject {
    Q_OBJECT

private slots:
    // --- Record ------------------------------------------------------------------------------

    void record() {
        // "\/" for "/" in the JSON texts: moc reads "//" in a raw string as a comment.
        const Announcement full = Announcement::fromJson(json_read::parse(QByteArray(R"({
            "id": "a-1", "style": "warning", "title": "Maintenance", "body": "Tonight",
            "cta_url": "https:\/\/status.example", "cta_label": "Status", "dismissible": false,
            "locale": "en"})")));
        QCOMPARE(full.id, QStringLiteral("a-1"));
        QCOMPARE(full.style, QStringLiteral("warning"));
        QCOMPARE(full.title, QStringLiteral("Maintenance"));
        QCOMPARE(full.body, QStringLiteral("Tonight"));
        // The parser turns the escaped slashes back into plain ones, so the record holds an
        // ordinary URL.
        QCOMPARE(full.ctaUrl, QStringLiteral("https://status.example"));
        QCOMPARE(full.ctaLabel, QStringLiteral("Status"));
        // The input says false because a missing member reads as true; a parser that ignored the
        // member would fail here.
        QVERIFY(!full.dismissible);

        // The id must be present as a string but may be empty. With nothing else given, the style
        // becomes "info", the entry can be dismissed and the texts are empty.
        const Announcement bare =
            Announcement::fromJson(json_read::parse(QByteArray("{\"id\":\"\"}")));
        QCOMPARE(bare.style, QStringLiteral("info"));
        QVERIFY(bare.dismissible);
        QVERIFY(bare.title.isEmpty() && bare.ctaUrl.isEmpty());
    }

    // Each row is well-formed JSON of the wrong shape, so the TypeError comes from reading the
    // record and not from bad syntax. An optional member may be absent, but once present it must
    // have its type.
    void unreadableRecord_data() {
        QTest::addColumn<QByteArray>("entry");
        QTest::addRow("no id") << QByteArray(R"({"title":"x"})");
        QTest::addRow("null id") << QByteArray(R"({"id":null})");
        QTest::addRow("numeric id") << QByteArray(R"({"id":7})");
        QTest::addRow("dismissible as text") << QByteArray(R"({"id":"a","dismissible":"no"})");
        QTest::addRow("locale of another type") << QByteArray(R"({"id":"a","locale":1})");
        // The raw string keeps the inner quotes, so the text is a JSON string and not an object.
        QTest::addRow("no object") << QByteArray(R"("a")");
    }
    void unreadableRecord() {
        QFETCH(QByteArray, entry);
        QVERIFY_THROWS_EXCEPTION(json_read::TypeError,
                                 Announcement::fromJson(json_read::parse(entry)));
    }

    // --- Service -----------------------------------------------------------------------------

    void fetchRequestAndAnswers() {
        AccountFixture fixture;
        fixture.signIn("acc-1");
        // The ids are out of alphabetical order on purpose: b must still come first, which shows
        // that the server's order is kept.
        fixture.server.on("GET", "/v1/me/announcements", listOf({entry("b"), entry("a")}));
        AnnouncementService service(fixture.account, fixture.network);

        const QList<Announcement> items = runTask(service.fetch("fa")).get();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0].id, QStringLiteral("b"));
        const RecordedRequest request = fixture.server.lastRequest();
        // Answers are registered without the /api prefix, while rawPath shows the path as sent,
        // prefix and query included.
        QCOMPARE(request.rawPath, QByteArray("/api/v1/me/announcements?lang=fa"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer acc-1"));
        QVERIFY(!request.header("User-Agent").contains("tavrik"));
        QVERIFY(!request.hasHeader("Content-Type"));

        // A null language leaves the whole query out, rather than sending an empty lang.
        runTask(service.fetch(QString())).get();
        QCOMPARE(fixture.server.lastRequest().rawPath, QByteArray("/api/v1/me/announcements"));

        // An object without the announcements member counts as an empty list and not as a failure.
        fixture.server.on("GET", "/v1/me/announcements", FakeResponse::json(200, Json::object()));
        QVERIFY(runTask(service.fetch("en")).get().isEmpty());

        // The message is built from the status, giving "http_502"; the body text does not appear
        // in it.
        fixture.server.on("GET", "/v1/me/announcements", FakeResponse::text(502, "bad gateway"));
        const auto failed = failureAs<ApiException>(runTask(service.fetch("en")));
        QVERIFY(failed);
        QCOMPARE(failed->message(), QStringLiteral("http_502"));
        QCOMPARE(failed->statusCode(), 502);

        // One unreadable entry fails the whole fetch: the good entry "a" is not returned on its
        // own.
        fixture.server.on("GET", "/v1/me/announcements",
                          listOf({entry("a"), Json{{"title", "no id"}}}));
        QVERIFY(failureAs<json_read::TypeError>(runTask(service.fetch("en"))));
    }

    // A middlebox's answer that never ends is cut off at the endpoint's limit and fails as the
    // control plane's failure that names it; nothing is kept, and the connection is let go.
    void anAnswerThatNeverEndsFailsAtItsLimit() {
        AccountFixture fixture;
        fixture.signIn("acc-1");
        fixture.server.on("GET", "/v1/me/announcements",
                          FakeResponse::text(200, "{\"announcements\":[", "application/json")
                              .withFault(FakeResponse::Fault::endlessBody));
        AnnouncementService service(fixture.account, fixture.network);

        // The 10s bound belongs to the test's wait. The failure expected is the size limit's, so
        // its message is compared in full.
        const auto failed = failureAs<ApiException>(runTask(service.fetch("en"), 10s));
        QVERIFY(failed);
        QCOMPARE(failed->message(),
                 QStringLiteral("answer_too_large: answer larger than its limit of 1 MiB"));
        // The status stays 200 because the answer began normally and went wrong only in its body.
        QCOMPARE(failed->statusCode(), 200);
        // The server would go on sending for as long as the connection lived, so no pending
        // answers means that the client closed it.
        QTRY_COMPARE_WITH_TIMEOUT(fixture.server.pendingAnswers(), 0, 5000);
        // The bound is 64 MiB against a limit of 1 MiB. The slack leaves room for bytes the server
        // had already written to socket buffers when the client stopped reading.
        QVERIFY(fixture.server.bodyBytesSent() < 64 * 1024 * 1024);
    }

    void rejectedTokenIsRefreshedOnce() {
        AccountFixture fixture;
        fixture.signIn("old");
        fixture.answerRefresh("new");
        // The answer depends on the token: "Bearer old" gets 401, the refresh yields "new", and
        // the repeated request gets the list. That makes two requests, and a further retry would
        // make the count three.
        fixture.server.on("GET", "/v1/me/announcements", [](const RecordedRequest& request) {
            return request.header("Authorization") == "Bearer new" ? listOf({entry("a")})
                                                                   : FakeResponse::empty(401);
        });
        AnnouncementService service(fixture.account, fixture.network);
        QCOMPARE(runTask(service.fetch("en")).get().size(), 1);
        QCOMPARE(fixture.requestsTo("GET", "/v1/me/announcements").size(), 2);
    }

    void dismissRequest() {
        AccountFixture fixture;
        fixture.signIn("acc-1");
        // The id must travel as a single path segment: in "x/..?y" the slash becomes %2F and the
        // question mark %3F, while the dots stay as they are. Unescaped, the id would change the
        // path and start a query.
        fixture.server.on("POST", "/v1/me/announcements/x%2F..%3Fy/dismiss",
                          FakeResponse::empty(204));
        AnnouncementService service(fixture.account, fixture.network);

        runTask(service.dismiss("x/..?y")).get();
        const RecordedRequest request = fixture.server.lastRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.rawPath, QByteArray("/api/v1/me/announcements/x%2F..%3Fy/dismiss"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer acc-1"));
        QVERIFY(request.body.isEmpty());

        const qsizetype before = fixture.server.requestCount();
        // An id of ".." has no character that escaping would change, yet as a segment it means the
        // parent path, so it is refused with an exception.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, runTask(service.dismiss("..")).get());
        fixture.server.on("POST", "/v1/me/announcements/gone/dismiss", FakeResponse::empty(404));
        QCOMPARE(failureAs<ApiException>(runTask(service.dismiss("gone")))->message(),
                 QStringLiteral("http_404"));
        // The one added request is the dismissal of "gone". The refused ".." sent nothing, and the
        // 404 was not retried.
        QCOMPARE(fixture.server.requestCount(), before + 1);
    }

    void notReadySendsNothing() {
        AccountFixture fixture;
        // Nobody is signed in here. Both calls finish without failing, fetch with an empty list,
        // so callers need not check the account first.
        AnnouncementService service(fixture.account, fixture.network);
        const qsizetype before = fixture.server.requestCount();
        QVERIFY(runTask(service.fetch("en")).get().isEmpty());
        QVERIFY(runTask(service.dismiss("a")).succeeded());
        QCOMPARE(fixture.server.requestCount(), before);
    }

    // --- Provider ----------------------------------------------------------------------------

    void languageOfTheRequests() {
        AccountFixture fixture;
        AppLifecycle lifecycle;
        fixture.server.on("GET", "/v1/me/announcements", listOf({entry("a")}));
        fixture.signIn();
        AnnouncementProvider announcements(fixture.network, lifecycle);
        QCOMPARE(announcements.languageCode(), QStringLiteral("en"));
        // Attaching a signed-in account starts the first fetch by itself, in the language already
        // in force.
        announcements.attachAccount(fixture.account);
        QTRY_COMPARE(announcements.items().size(), 1);
        QCOMPARE(announcementQueries(fixture), QList<QByteArray>{"lang=en"});

        // A changed language fetches again at once, without a call to refresh.
        announcements.setLanguage("fa");
        QTRY_COMPARE(announcementQueries(fixture).size(), 2);
        QCOMPARE(announcementQueries(fixture).last(), QByteArray("lang=fa"));

        // The same language asks nothing, and no language keeps the one in force.
        announcements.setLanguage("fa");
        announcements.setLanguage(QString());
        // The explicit refresh accounts for the third query. Had either setLanguage call above
        // fetched too, the list would hold more than three.
        runTask(announcements.refresh()).get();
        QCOMPARE(announcementQueries(fixture),
                 (QList<QByteArray>{"lang=en", "lang=fa", "lang=fa"}));

        // The language survives a sign-out.
        fixture.signOut();
        announcements.attachAccount(fixture.account);
        QCOMPARE(announcements.languageCode(), QStringLiteral("fa"));
        fixture.signIn();
        announcements.attachAccount(fixture.account);
        // The fourth request is the one started by attaching after the new sign-in. The attach
        // made while signed out added none.
        QTRY_COMPARE(announcementQueries(fixture).size(), 4);
        QCOMPARE(announcementQueries(fixture).last(), QByteArray("lang=fa"));
    }

    void listFollowsTheAnswers() {
        AccountFixture fixture;
        AppLifecycle lifecycle;
        fixture.server.on("GET", "/v1/me/announcements",
                          listOf({entry("a", "first"), entry("b", "second")}));
        fixture.signIn();
        AnnouncementProvider announcements(fixture.network, lifecycle);
        // With an empty list top() has no value, so it must be tested before it is dereferenced.
        QVERIFY(!announcements.top());
        announcements.attachAccount(fixture.account);
        QTRY_COMPARE(announcements.items().size(), 2);
        QCOMPARE(announcements.top()->title, QStringLiteral("first"));

        // The spy is created after the first load, so it counts only signals from the refreshes
        // below.
        QSignalSpy changed(&announcements, &AnnouncementProvider::changed);
        runTask(announcements.refresh()).get();
        QCOMPARE(changed.count(), 1); // the same list notifies too

        // An unreadable answer keeps the list; an answer without the member empties it.
        fixture.server.on("GET", "/v1/me/announcements", listOf({Json{{"title", "no id"}}}));
        // The service throws on this answer, but the provider's refresh completes normally, so
        // get() does not throw here.
        runTask(announcements.refresh()).get();
        QCOMPARE(announcements.items().size(), 2);
        fixture.server.on("GET", "/v1/me/announcements", FakeResponse::empty(500));
        runTask(announcements.refresh()).get();
        QCOMPARE(announcements.items().size(), 2);
        // The count is still the 1 of the successful refresh: a failed one leaves the list alone
        // and does not signal.
        QCOMPARE(changed.count(), 1);
        fixture.server.on("GET", "/v1/me/announcements", FakeResponse::json(200, Json::object()));
        runTask(announcements.refresh()).get();
        QVERIFY(announcements.items().isEmpty());
        QVERIFY(!announcements.top());
    }

    void dismissRemovesEveryEntryWithTheId() {
        AccountFixture fixture;
        AppLifecycle lifecycle;
        fixture.server.on("GET", "/v1/me/announcements",
                          listOf({entry("a"), entry("b"), entry("a")}));
        // The server refuses the dismissal on purpose, to show that the local removal does not
        // depend on its answer.
        fixture.server.on("POST", "/v1/me/announcements/a/dismiss", FakeResponse::empty(500));
        fixture.signIn();
        AnnouncementProvider announcements(fixture.network, lifecycle);
        announcements.attachAccount(fixture.account);
        QTRY_COMPARE(announcements.items().size(), 3);

        QSignalSpy changed(&announcements, &AnnouncementProvider::changed);
        // The task is started but not awaited, so the checks that follow see the state before any
        // answer. Both entries with id "a" go in one step, with a single signal, and 3 entries
        // become 1.
        RunningTask<void> dismissal(announcements.dismiss("a"));
        QCOMPARE(changed.count(), 1); // at once, before the server answers
        QCOMPARE(announcements.items().size(), 1);
        QCOMPARE(announcements.top()->id, QStringLiteral("b"));
        // The 500 is swallowed: the task succeeds, and the removed entries are not put back.
        QVERIFY(dismissal.wait().succeeded());
        QCOMPARE(fixture.requestsTo("POST", "/v1/me/announcements/a/dismiss").size(), 1);
        QCOMPARE(announcements.items().size(), 1);

        // The next refresh brings it back while the server still lists it.
        runTask(announcements.refresh()).get();
        // Dismissed ids are not remembered on the client. The server's answer replaces the list,
        // so all 3 entries return.
        QCOMPARE(announcements.items().size(), 3);
    }

    void pollFollowsTheSignedInEdges() {
        AccountFixture fixture;
        AppLifecycle lifecycle;
        fixture.server.on("GET", "/v1/me/announcements", listOf({entry("a")}));
        // The short interval lets several polls happen within the test; the default is far too
        // long for that.
        AnnouncementProvider announcements(fixture.network, lifecycle, 40ms);
        announcements.attachAccount(fixture.account);
        QVERIFY(!announcements.isPolling());

        fixture.signIn();
        announcements.attachAccount(fixture.account);
        // A repeated attach in the same signed-in state must leave polling on.
        announcements.attachAccount(fixture.account);
        QVERIFY(announcements.isPolling());
        QCOMPARE(announcements.pollInterval(), 40ms);
        // Even if both attaches fetched, they would account for two requests, so a third must come
        // from the timer. The check is a lower bound because the number of polls depends on
        // timing.
        QTRY_VERIFY(fixture.requestsTo("GET", "/v1/me/announcements").size() >= 3);

        QSignalSpy changed(&announcements, &AnnouncementProvider::changed);
        fixture.signOut();
        announcements.attachAccount(fixture.account);
        QVERIFY(!announcements.isPolling());
        QVERIFY(announcements.items().isEmpty());
        QVERIFY(changed.count() >= 1);
        // Waits out any poll still under way at sign-out, then checks again that its answer did
        // not refill the list.
        QTRY_COMPARE(fixture.server.pendingAnswers(), 0);
        QVERIFY(announcements.items().isEmpty());

        // The first provider still exists and shares the account and lifecycle, but it is not
        // attached again, so it stays stopped and does not disturb the counts below.
        AnnouncementProvider standard(fixture.network, lifecycle);
        fixture.signIn();
        standard.attachAccount(fixture.account);
        QCOMPARE(standard.pollInterval(), 60s);
        QTRY_COMPARE(standard.items().size(), 1);
        // Taken after the first load has arrived. With 60s between polls, the one further request
        // must come from the return to resumed, and not from the timer.
        const qsizetype before = fixture.requestsTo("GET", "/v1/me/announcements").size();
        lifecycle.setState(AppLifecycleState::hidden);
        lifecycle.setState(AppLifecycleState::resumed);
        QTRY_COMPARE(fixture.requestsTo("GET", "/v1/me/announcements").size(), before + 1);
        standard.dispose();
        QVERIFY(!standard.isPolling());
    }

    void answerAfterSignOutIsDropped() {
        AccountFixture fixture;
        AppLifecycle lifecycle;
        // The 150ms delay keeps the answers under way long enough for the sign-out to fall between
        // request and answer.
        fixture.server.on("GET", "/v1/me/announcements", listOf({entry("a")}).after(150ms));
        fixture.signIn();
        AnnouncementProvider announcements(fixture.network, lifecycle);
        announcements.attachAccount(fixture.account);
        QTRY_COMPARE(fixture.requestsTo("GET", "/v1/me/announcements").size(), 1);
        RunningTask<void> late(announcements.refresh());
        // Signed out while the answer is on its way, not before the request left.
        QTRY_COMPARE(fixture.requestsTo("GET", "/v1/me/announcements").size(), 2);
        fixture.signOut();
        // This call tells the provider that the account is signed out; the answers to the attach's
        // fetch and to the refresh both arrive for a state that has ended.
        announcements.attachAccount(fixture.account);
        // The refresh has had its answer (and dropped it) once the task is done.
        late.wait();
        QTRY_COMPARE(fixture.server.pendingAnswers(), 0);
        // Still two: dropping the answers leads to no retry and no new fetch.
        QCOMPARE(fixture.requestsTo("GET", "/v1/me/announcements").size(), 2);
        QVERIFY(announcements.items().isEmpty());
    }
};

// Supplies a main with a QCoreApplication, enough for the event loop that timers and network need,
// without a GUI. The moc include has to follow the class because Q_OBJECT is used in a source
// file.
QTEST_GUILESS_MAIN(AnnouncementsTest)
#include "tst_announcements.moc"
