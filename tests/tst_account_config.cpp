/*
 * Exercises an account provider's configuration fetches, event stream, locations and stored
 * preferences against a scripted control plane, with a fake clock and an in-memory settings store.
 * A test typically seeds the store or scripts the server, obtains the provider through signIn() or
 * make(), runs its tasks, and then compares three views: the provider's getters, the stored
 * strings and the requests the server recorded. Request counts are taken as a baseline just before
 * the step under test, because signing in may already have sent requests. Answers and store
 * contents meant to affect sign-in therefore have to be set up before signIn().
 */
#include "services/account/account_provider.h"
#include "services/engine/tavrik_bridge.h"
#include "services/http/user_agent.h"
#include "support/account_world.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/memory_settings_store.h"
#include "support/run_task.h"
#include "support/stand_in_engine.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string>

using namespace std::chrono_literals;
using Json = nlohmann::json;

// QTest's data tables carry their columns through QVariant, so the types used in addColumn and
// QFETCH below are declared as metatypes. The macro specializes a template and has to stay at
// global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(LocationSelection)
Q_DECLARE_METATYPE(AutoExitFilterMode)

namespace {

// The tests seed and read the store under these keys directly, so they pin the provider's
// persisted key names: renaming a key there makes these tests fail rather than silently orphaning
// stored values.
const QString kConfigCacheKey = QStringLiteral("tavrik.account.config_cache");
const QString kConfigEtagKey = QStringLiteral("tavrik.account.config_etag");
const QString kSelectionKey = QStringLiteral("tavrik.account.location_selection");
const QString kPrefKey = QStringLiteral("tavrik.account.auto_routing_pref");
const QByteArray kConfigPath = "/v1/me/config";
const QByteArray kStreamPath = "/v1/me/config/stream";

// Keeps the order of the list, so comparisons against its result check the order of the countries
// as well as their presence.
QStringList codesOf(const QList<LocationCountry>& countries) {
    QStringList codes;
    for (const LocationCountry& country : countries) {
        codes.append(country.code);
    }
    return codes;
}

// The test world's configuration grown by nodes to a text of exactly `bytes` (at least its own
// size), as the server sends it.
Json configOfSize(qsizetype bytes) {
    // Works in three steps: whole nodes are added while they fit, room is kept for one closing
    // node, and that node's cover name is then padded one byte per character. If bytes is below
    // the starting size, as with 0, the closing node is still added, with an empty cover name.
    Json config = AccountWorld::config();
    Json& nodes = config["nodes"];
    const auto node = [](int index) {
        const std::string id = "n" + std::to_string(index);
        return Json{{"id", id}, {"host", id + ".example.net:443"}};
    };
    // The last node's cover name takes up what the whole nodes leave.
    Json last = node(0);
    last["hostname"] = "";
    // The extra byte is the comma that separates array elements in the dumped text. The closing
    // node n0 with an empty cover name dumps to 53 bytes, so 54 are reserved for it.
    const qsizetype lastBytes = qsizetype(last.dump().size()) + 1;
    qsizetype size = qsizetype(config.dump().size());
    // Node n3 dumps to 39 bytes and costs 40 with its comma; from n10 on the index has two digits
    // in both id and host, so a node costs 42. Measuring each node keeps the running size exact as
    // the digits grow.
    for (int index = 3;; ++index) {
        Json next = node(index);
        const qsizetype nextBytes = qsizetype(next.dump().size()) + 1;
        // Stopping here leaves a gap smaller than one more node, so the padding stays short
        // whatever the target size.
        if (size + nextBytes + lastBytes > bytes) {
            break;
        }
        nodes.push_back(std::move(next));
        size += nextBytes;
    }
    nodes.push_back(last);
    // Measured afresh from the real dump instead of the running sum. The filler is plain ASCII
    // without characters that JSON escapes, so n characters lengthen the text by exactly n bytes.
    const qsizetype missing = bytes - qsizetype(config.dump().size());
    if (missing > 0) {
        nodes.back()["hostname"] = std::string(size_t(missing), 'c');
    }
    return config;
}

} // namespace

// QTest runs init() and cleanup() around each test function, and around each row of a data-driven
// one, so no provider, server script or stored setting carries over from row to row. The network
// manager is the exception: it is created once and shared by the whole run.
class AccountConfigTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        UserAgent::init();
        _network = new QNetworkAccessManager(this);
    }
    // The settings store and the clock must exist before the world, which is constructed from
    // references to them and to the network manager.
    void init() {
        _engine = std::make_unique<EngineFixture>();
        _settings = std::make_unique<MemorySettingsStore>();
        _clock = std::make_unique<FakeClock>();
        _fixture = std::make_unique<AccountWorld>(*_settings, *_clock, *_network);
    }
    // Tears down in the reverse order of use. The world goes first, since it was built on the
    // other objects; queued events then get a turn, so that work finishing late is settled before
    // the engine is asked for results still outstanding. The engine has to be alive for that
    // question.
    void cleanup() {
        _fixture.reset();
        QCoreApplication::processEvents();
        QCOMPARE(_engine->engine().outstandingResults(), 0);
        _engine.reset();
        // A static call, not tied to the objects just destroyed, so the token is reset explicitly
        // to keep one test's token out of the next.
        TavrikBridge::setPolicyAccessToken(QString());
    }

    // Configuration

    void requestCarriesTheStoredSelectionAndTheTag() {
        // Written before sign-in and never passed through a setter, so a match below proves that
        // the provider read it from the store.
        _settings->setString(kSelectionKey,
                             R"({"country":"de","city":"Bad Homburg","server":"ber-1",)"
                             R"("entry_country":"tr"})");
        AccountProvider& account = _fixture->signIn();
        QCOMPARE(account.selection().city(), std::optional<QString>("Bad Homburg"));

        runTask(account.refreshConfig()).get();
        const RecordedRequest first = _fixture->server.lastRequest();
        QCOMPARE(first.path(), kConfigPath);
        // The query follows form encoding, with the space in the city sent as a plus sign, and the
        // stored member "server" travels as "server_id".
        QCOMPARE(first.query(), QByteArray("country=de&city=Bad+Homburg&server_id=ber-1&"
                                           "entry_country=tr"));
        // No configuration has been tagged yet, so the first request must be unconditional. The
        // tag e1 from its answer is kept both in memory and in the store, and the second refresh
        // sends it back.
        QVERIFY(!first.hasHeader("If-None-Match"));
        QCOMPARE(account.configEtag(), std::optional<QString>("e1"));
        QCOMPARE(_settings->getString(kConfigEtagKey), std::optional<QString>("e1"));
        QVERIFY(_settings->getString(kConfigCacheKey)->contains("n1.example.net:443"));

        runTask(account.refreshConfig()).get();
        QCOMPARE(_fixture->server.lastRequest().header("If-None-Match"), QByteArray("e1"));
    }

    // A configuration keeps its tag however large it is, also one read off the window's thread:
    // the next refresh asks with it, and a "not modified" keeps what the client holds.
    void aConfigurationKeepsItsTagWhateverItsSize_data() {
        // The two middle rows, 65535 and 65536 bytes, sit on either side of the size at which
        // reading moves to a worker; keep them adjacent to that limit if it changes. The row with
        // 0 takes the world's configuration plus one node.
        QTest::addColumn<qsizetype>("bytes");
        QTest::addRow("a few nodes") << qsizetype(0);
        QTest::addRow("just under 64 KiB, read in its turn") << qsizetype(64 * 1024 - 1);
        QTest::addRow("64 KiB, read on a worker") << qsizetype(64 * 1024);
        QTest::addRow("a megabyte") << qsizetype(1024 * 1024);
    }
    void aConfigurationKeepsItsTagWhateverItsSize() {
        QFETCH(qsizetype, bytes);
        const Json config = configOfSize(bytes);
        // Guards the helper itself: a size off by one byte could put both boundary rows on the
        // same side of the limit without any other check noticing. The 0 row has no exact size to
        // meet.
        QVERIFY(bytes == 0 || qsizetype(config.dump().size()) == bytes);
        FakeControlPlane& server = _fixture->server;
        server.on("GET", kConfigPath, FakeResponse::json(200, config).withHeader("ETag", "big-1"));
        AccountProvider& account = _fixture->signIn();

        runTask(account.refreshConfig()).get();
        QCOMPARE(account.configEtag(), std::optional<QString>("big-1"));
        QCOMPARE(_settings->getString(kConfigEtagKey), std::optional<QString>("big-1"));
        QVERIFY(account.config());
        QCOMPARE(account.config()->at("nodes").size(), config.at("nodes").size());
        const std::optional<QString> cached = _settings->getString(kConfigCacheKey);
        QVERIFY(cached);

        // From here the server answers without a body, so whatever the provider holds afterwards
        // must be what it kept from the first answer. The request count below shows that it did
        // ask, and did not simply reuse its copy.
        server.on("GET", kConfigPath, FakeResponse::empty(304));
        const qsizetype fetches = _fixture->requestsTo(kConfigPath);
        runTask(account.refreshConfig()).get();
        QCOMPARE(_fixture->requestsTo(kConfigPath), fetches + 1);
        QCOMPARE(server.lastRequest().header("If-None-Match"), QByteArray("big-1"));
        QVERIFY(account.config());
        QCOMPARE(account.config()->at("nodes").size(), config.at("nodes").size());
        QCOMPARE(account.configEtag(), std::optional<QString>("big-1"));
        // Compares the whole cached text, so a "not modified" may not rewrite or drop the stored
        // configuration.
        QCOMPARE(_settings->getString(kConfigCacheKey), cached);
    }

    void answersAfterSignOutAreDropped_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addRow("configuration") << kConfigPath;
        QTest::addRow("locations") << QByteArray("/v1/locations");
        QTest::addRow("account record") << QByteArray("/v1/me");
    }
    void answersAfterSignOutAreDropped() {
        QFETCH(QByteArray, path);
        AccountProvider& account = _fixture->signIn();
        // Both must be present before signing out; otherwise their absence at the end would prove
        // nothing.
        QVERIFY(account.me() && account.locations());
        FakeControlPlane& server = _fixture->server;
        const Json bodies = {{"/v1/me/config", AccountWorld::config()},
                             {"/v1/locations", AccountWorld::allLocations()},
                             {"/v1/me", {{"account_id", "acct-7"}}}};
        // Holds the answer back for 200 ms, which leaves time to sign out while the request is
        // still under way.
        server.once("GET", path,
                    FakeResponse::json(200, bodies.at(path.toStdString())).after(200ms));

        // The three calls return different task types, so one optional per kind keeps the started
        // task alive across the sign-out; the path of the row decides which one is filled.
        std::optional<RunningTask<void>> configFetch;
        std::optional<RunningTask<QList<LocationCountry>>> locationFetch;
        std::optional<RunningTask<void>> meFetch;
        const qsizetype before = server.requestCount();
        if (path == kConfigPath) {
            configFetch.emplace(account.refreshConfig());
        } else if (path == "/v1/locations") {
            locationFetch.emplace(account.ensureLocations(true));
        } else {
            meFetch.emplace(account.refreshMe());
        }
        // Without this wait the sign-out could come before the request was sent, and no late
        // answer would exist to be dropped.
        QVERIFY(server.waitForRequests(before + 1));
        runTask(account.logout()).get();

        // The started task has to end before the state is checked, so that a late result written
        // on completion would be seen. The location call ends with an empty list, not with a
        // failure.
        if (configFetch) {
            configFetch->wait();
        }
        if (locationFetch) {
            QVERIFY(locationFetch->wait().get().isEmpty());
        }
        if (meFetch) {
            meFetch->wait();
        }
        QVERIFY(!account.config());
        QVERIFY(!account.locations());
        QVERIFY(!account.me());
        QVERIFY(!account.configAttempted());
        // The stored copies matter as much as the getters: a late answer written to the store
        // would bring the old account's data back at the next start. Plain C strings are used here
        // so that the key can double as the failure message.
        for (const char* key : {"tavrik.account.config_cache", "tavrik.account.config_etag",
                                "tavrik.account.me_cache"}) {
            QVERIFY2(!_settings->contains(key), key);
        }
    }

    void forceRefreshStartsFromNothing() {
        AccountProvider& account = _fixture->signIn();
        runTask(account.refreshConfig()).get();
        QVERIFY(account.configAttempted());

        std::optional<bool> attemptedAtFirstNotice;
        std::optional<bool> configAtFirstNotice;
        // A listener asks for a configuration as soon as it sees none, as the binder does: the
        // forced refresh then asks the server once, not twice.
        std::optional<RunningTask<void>> listenerRefresh;
        connect(&account, &AccountProvider::changed, this, [&] {
            // Reacts to the first notice alone. That notice must already show the emptied state,
            // and the refresh started inside it must join the forced one instead of sending its
            // own request.
            if (!attemptedAtFirstNotice) {
                attemptedAtFirstNotice = account.configAttempted();
                configAtFirstNotice = account.config().has_value();
                listenerRefresh.emplace(account.refreshConfig());
            }
        });
        const qsizetype fetches = _fixture->requestsTo(kConfigPath);
        runTask(account.forceRefreshConfig()).get();
        QVERIFY(listenerRefresh);
        listenerRefresh->wait();
        // One request serves both the forced refresh and the listener's. It carries no tag,
        // because a conditional request could be answered "not modified" when there is nothing
        // left to keep.
        QCOMPARE(_fixture->requestsTo(kConfigPath), fetches + 1);
        QCOMPARE(attemptedAtFirstNotice, std::optional(false));
        QCOMPARE(configAtFirstNotice, std::optional(false));
        QVERIFY(!_fixture->server.lastRequest().hasHeader("If-None-Match"));
        QVERIFY(account.config());
        QVERIFY(account.configAttempted());
        QCOMPARE(account.configEtag(), std::optional<QString>("e1"));
    }

    // Event stream

    void aStreamEventFetchesTheConfiguration() {
        AccountProvider& account = _fixture->signIn();
        account.startConfigStream();
        QPointer<FakeEventStream> stream = _fixture->server.nextStream();
        QVERIFY(stream);
        // Counted once the stream is open, so the one extra fetch can be put down to the event.
        // The event's data is an empty object: it announces a change, and the configuration itself
        // comes from the separate request.
        const qsizetype fetches = _fixture->requestsTo(kConfigPath);
        stream->sendEvent("config", "{}");
        QTRY_COMPARE(_fixture->requestsTo(kConfigPath), fetches + 1);
        QTRY_VERIFY(account.config());
        // The stream's own request carries the current token.
        QCOMPARE(_fixture->requestsOf(kStreamPath).last().header("Authorization"),
                 QByteArray("Bearer acc-1"));
        account.stopConfigStream();
    }

    // A flood of one event, as a broken or hostile network may send it, within one spacing of
    // the announcements: the configuration is asked for once, whatever the count, and a second
    // wave after that answer has landed asks for nothing more.
    void aFloodOfEventsCostsOneFetch() {
        AccountProvider& account = _fixture->signIn();
        AccountProvider::Timing timing;
        // An hour is far longer than the test runs, so both waves fall within one spacing and a
        // second fetch cannot become due merely because the machine is slow.
        timing.announcementSpacing = 1h;
        account.setTiming(timing);
        // Answers conditionally like a real server: without e2 it sends the configuration with
        // that tag, with e2 it sends 304. The tag turning to e2 thereby marks the moment the first
        // answer has landed.
        _fixture->server.on("GET", kConfigPath, [](const RecordedRequest& request) {
            return request.header("If-None-Match") == "e2"
                       ? FakeResponse::empty(304)
                       : FakeResponse::json(200, AccountWorld::config()).withHeader("ETag", "e2");
        });
        account.startConfigStream();
        QPointer<FakeEventStream> stream = _fixture->server.nextStream();
        QVERIFY(stream);
        const qsizetype fetches = _fixture->requestsTo(kConfigPath);

        // Sends 100,000 events of 32 bytes, about 3.2 MB, and returns whether the stream reported
        // the flood done within a minute. The signal is connected before the flood starts so it
        // cannot be missed, and disconnected afterwards because the lambda refers to a local
        // variable.
        const auto wave = [&] {
            bool flooded = false;
            const QMetaObject::Connection done =
                connect(stream.data(), &FakeEventStream::flooded, this, [&] { flooded = true; });
            stream->flood("event: config_changed\ndata: {}\n\n", 100'000);
            const bool out = QTest::qWaitFor([&] { return flooded; }, 60000);
            disconnect(done);
            return out;
        };
        QVERIFY(wave());
        // Separates the two waves: the second must start after the first fetch has finished, or it
        // would merely test joining a fetch under way.
        QTRY_COMPARE(account.configEtag(), std::optional<QString>("e2"));
        QVERIFY(wave());
        // The client has taken every event in once it reopens the stream after its end, and
        // any fetch those events started went out before that.
        stream->finish();
        QTRY_COMPARE_WITH_TIMEOUT(_fixture->requestsTo(kStreamPath), 2, 30000);
        // One pending answer accounts for the reopened stream and leaves no room for a
        // configuration request still in progress, so the count that follows is final.
        QTRY_COMPARE(_fixture->server.pendingAnswers(), 1);
        QCOMPARE(_fixture->requestsTo(kConfigPath), fetches + 1);
        account.stopConfigStream();
    }

    void rejectedStreamOnlyWaitsForTheDelay() {
        AccountProvider& account = _fixture->signIn();
        account.setTiming({40ms, 160ms, 4s});
        _fixture->server.on("GET", kStreamPath, FakeResponse::json(401, {{"error", "expired"}}));
        // Starts capturing before the stream does, so that messages about the first rejected
        // attempt are included.
        LogCapture log;
        account.startConfigStream();
        // A 401 on the stream is handled like any lost connection: a delay is set and a second
        // attempt follows. It must neither refresh the session nor end it, which the checks below
        // confirm once that second attempt has been made.
        QTRY_VERIFY(account.configStreamReconnectDelay());
        QTRY_COMPARE(_fixture->requestsTo(kStreamPath), 2);
        QCOMPARE(_fixture->requestsTo("/v1/auth/refresh"), 0);
        QVERIFY(log.prints().filter("auth rejection").isEmpty());
        QVERIFY(account.signedIn());
        account.stopConfigStream();
    }

    void openingRefreshesASessionAboutToExpire_data() {
        QTest::addColumn<bool>("refreshWorks");
        QTest::addRow("refreshed") << true;
        QTest::addRow("refresh fails") << false;
    }
    void openingRefreshesASessionAboutToExpire() {
        QFETCH(bool, refreshWorks);
        AccountProvider& account = _fixture->signIn(1h);
        account.setTiming({40ms, 160ms, 4s});
        // The session lasts one hour and the clock moves 59 minutes 30 seconds, leaving 30
        // seconds: still valid, but close enough to its end that opening the stream refreshes
        // first.
        _clock->advance(1h - 30s);
        if (!refreshWorks) {
            _fixture->server.on("POST", "/v1/auth/refresh", FakeResponse::empty(503));
        }
        account.startConfigStream();
        if (refreshWorks) {
            // The refresh must come before the stream, which shows in the token: the first stream
            // request already carries acc-2, not the acc-1 issued at sign-in.
            QTRY_COMPARE(_fixture->requestsTo("/v1/auth/refresh"), 1);
            QTRY_COMPARE(_fixture->requestsTo(kStreamPath), 1);
            QCOMPARE(_fixture->requestsOf(kStreamPath).first().header("Authorization"),
                     QByteArray("Bearer acc-2"));
        } else {
            // Each reconnect tries the refresh again, a few tens of milliseconds apart: on a busy
            // machine the first look may already see the second try.
            QTRY_VERIFY(_fixture->requestsTo("/v1/auth/refresh") >= 1);
            // When the refresh fails, the provider falls back to its reconnect delay and sends no
            // stream request with the expiring token.
            QTRY_VERIFY(account.configStreamReconnectDelay());
            QCOMPARE(_fixture->requestsTo(kStreamPath), 0);
        }
        account.stopConfigStream();
    }

    void stoppingLeavesNoStreamBehind_data() {
        // The rows stop the provider at different points of the stream's life: open, between
        // attempts, and before the stream request while the session refresh is running. The last
        // row ends an open stream through sign-out instead of an explicit stop.
        QTest::addColumn<QString>("when");
        QTest::addRow("subscribed") << "subscribed";
        QTest::addRow("waiting to reconnect") << "waiting";
        QTest::addRow("opening") << "opening";
        QTest::addRow("signed out") << "signed out";
    }
    void stoppingLeavesNoStreamBehind() {
        QFETCH(QString, when);
        AccountProvider& account = _fixture->signIn();
        account.setTiming({20ms, 20ms, 4s});
        FakeControlPlane& server = _fixture->server;
        if (when == "waiting") {
            server.on("GET", kStreamPath, FakeResponse::empty(500));
        }
        if (when == "opening") {
            // The session needs a refresh first, and the refresh takes its time.
            _clock->advance(1h);
            server.on(
                "POST", "/v1/auth/refresh",
                FakeResponse::json(200, AccountWorld::sessionJson("acc-2", "ref-2")).after(100ms));
        }
        account.startConfigStream();
        QPointer<FakeEventStream> stream;
        if (when == "subscribed" || when == "signed out") {
            stream = server.nextStream();
            QVERIFY(stream);
            QTRY_VERIFY(account.configStreamSubscribed());
        } else if (when == "waiting") {
            QTRY_VERIFY(account.configStreamReconnectDelay());
        } else {
            // Returns once the refresh has reached the server. Its answer is held for 100 ms, so
            // the stop below lands in the middle of opening.
            QVERIFY(server.waitForRequests(server.requestCount() + 1));
        }

        if (when == "signed out") {
            runTask(account.logout()).get();
        } else {
            account.stopConfigStream();
        }
        QVERIFY(!account.configStreamWanted());
        QVERIFY(!account.configStreamReconnectDelay());
        const qsizetype streams = _fixture->requestsTo(kStreamPath);
        if (stream) {
            // The pointer is a QPointer and turns null if the server deletes the stream, so a
            // deleted stream counts as closed just like one that is still there but shut.
            QTRY_VERIFY(!stream || !stream->isOpen());
        }
        // Several reconnect delays later nothing has been opened again.
        QTest::qWait(150);
        QCOMPARE(_fixture->requestsTo(kStreamPath), streams);
        QVERIFY(!account.configStreamSubscribed());
        QTRY_COMPARE(server.pendingAnswers(), 0);
    }

    // Locations

    void locationFetchIsSharedByEveryCaller() {
        FakeControlPlane& server = _fixture->server;
        // Makes the fetch at sign-in fail, so the provider starts without locations and the calls
        // below have something to fetch.
        server.on("GET", "/v1/locations", FakeResponse::empty(500));
        AccountProvider& account = _fixture->signIn();
        QVERIFY(!account.locations());

        server.on("GET", "/v1/locations",
                  FakeResponse::json(200, AccountWorld::allLocations()).after(50ms));
        const qsizetype all = _fixture->requestsTo("/v1/locations");
        const qsizetype mine = _fixture->requestsTo("/v1/me/locations");
        QSignalSpy changed(&account, &AccountProvider::changed);
        RunningTask<QList<LocationCountry>> first(account.ensureLocations());
        RunningTask<QList<LocationCountry>> second(account.ensureLocations());
        // Even a forced call joins the fetch already under way: three callers cost one request to
        // each of the two location paths and one change notice.
        RunningTask<QList<LocationCountry>> forced(account.ensureLocations(true));
        // The account's own locations come first: "tr" is from /v1/me/locations, "de" and "nl"
        // from the general list.
        const QStringList expected{"tr", "de", "nl"};
        QCOMPARE(codesOf(first.wait().get()), expected);
        QCOMPARE(codesOf(second.wait().get()), expected);
        QCOMPARE(codesOf(forced.wait().get()), expected);
        QCOMPARE(_fixture->requestsTo("/v1/locations"), all + 1);
        QCOMPARE(_fixture->requestsTo("/v1/me/locations"), mine + 1);
        QCOMPARE(codesOf(*account.locations()), expected);
        QCOMPARE(changed.count(), 1);

        // Cached from now on, unless forced.
        QCOMPARE(codesOf(runTask(account.ensureLocations()).get()), expected);
        QCOMPARE(_fixture->requestsTo("/v1/locations"), all + 1);
        runTask(account.ensureLocations(true)).get();
        QCOMPARE(_fixture->requestsTo("/v1/locations"), all + 2);
    }

    void locationFailures() {
        AccountProvider& account = _fixture->signIn();
        FakeControlPlane& server = _fixture->server;

        // The two lists fail differently. Without the account's own list the call still succeeds
        // with the general one; without the general list it fails with an ApiException, and the
        // locations held before stay in place.
        server.on("GET", "/v1/me/locations", FakeResponse::empty(502));
        QCOMPARE(codesOf(runTask(account.ensureLocations(true)).get()), (QStringList{"de", "nl"}));

        server.on("GET", "/v1/locations", FakeResponse::json(500, {{"error", "down"}}));
        const Outcome<QList<LocationCountry>> failed = runTask(account.ensureLocations(true));
        QVERIFY(failureAs<ApiException>(failed));
        QCOMPARE(codesOf(*account.locations()), (QStringList{"de", "nl"}));

        runTask(account.logout()).get();
        const qsizetype requests = server.requestCount();
        // Once signed out, even a forced call gives an empty list without contacting the server.
        QVERIFY(runTask(account.ensureLocations(true)).get().isEmpty());
        QCOMPARE(server.requestCount(), requests);
    }

    void lookupLocationPathByHost_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("city");
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("server");
        QTest::addRow("first match in tree order") << "n1.example.net"
                                                   << "Berlin"
                                                   << "de"
                                                   << "ber-1";
        QTest::addRow("later country") << "n2.example.net"
                                       << "Amsterdam"
                                       << "nl"
                                       << "ams-1";
        QTest::addRow("own locations") << "own.example.net"
                                       << "Istanbul"
                                       << "tr"
                                       << "ist-1";
        // Hosts are matched as exact text, so a different letter case or an added port finds
        // nothing. Null strings in a row mean that no path is expected.
        QTest::addRow("exact text only") << "N1.example.net" << QString() << QString() << QString();
        QTest::addRow("with a port") << "n1.example.net:443" << QString() << QString() << QString();
    }
    void lookupLocationPathByHost() {
        QFETCH(QString, host);
        QFETCH(QString, city);
        QFETCH(QString, country);
        QFETCH(QString, server);
        AccountProvider& account = _fixture->signIn();
        const std::optional<LocationPath> path = account.lookupLocationPathByHost(host);
        // Tests for null rather than empty, since a default-built QString is what marks the rows
        // without a match.
        QCOMPARE(path.has_value(), !city.isNull());
        if (path) {
            QCOMPARE(path->city.name, city);
            QCOMPARE(path->country.code, country);
            QCOMPARE(path->server.id, server);
        }
        runTask(account.logout()).get();
        QVERIFY(!account.lookupLocationPathByHost(host));
    }

    // Location and routing preferences

    void selectionIsStoredAndDropsTheTag_data() {
        QTest::addColumn<LocationSelection>("selection");
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QByteArray>("query");
        QTest::addRow("country, city and server")
            << LocationSelection({.country = QStringLiteral("nl"),
                                  .city = QStringLiteral("Amsterdam"),
                                  .server = QStringLiteral("ams-1")})
            << std::optional<QString>(R"({"country":"nl","city":"Amsterdam","server":"ams-1"})")
            << QByteArray("country=nl&city=Amsterdam&server_id=ams-1");
        // An empty selection is stored as no entry at all and sends no query, so the key seeded by
        // the test has to disappear.
        QTest::addRow("automatic choice")
            << LocationSelection() << std::optional<QString>() << QByteArray();
    }
    void selectionIsStoredAndDropsTheTag() {
        QFETCH(LocationSelection, selection);
        QFETCH(std::optional<QString>, stored);
        QFETCH(QByteArray, query);
        // Starts from another selection so that both rows are real changes, including the one that
        // goes back to the automatic choice.
        _settings->setString(kSelectionKey, R"({"country":"de"})");
        AccountProvider& account = _fixture->signIn();
        runTask(account.refreshConfig()).get();
        QCOMPARE(account.configEtag(), std::optional<QString>("e1"));

        const qsizetype fetches = _fixture->requestsTo(kConfigPath);
        QSignalSpy changed(&account, &AccountProvider::changed);
        account.setLocationSelection(selection);
        QCOMPARE(account.selection(), selection);
        QCOMPARE(_settings->getString(kSelectionKey), stored);
        // The tag belongs to the answer for the old selection. Sent along with the new one, it
        // could bring a "not modified" and leave the old configuration in use. These checks run
        // before the event loop turns, so the tag must be gone by the time the setter returns.
        QCOMPARE(account.configEtag(), std::nullopt);
        QVERIFY(!_settings->contains(kConfigEtagKey));
        QCOMPARE(changed.count(), 1);
        QTRY_COMPARE(_fixture->requestsTo(kConfigPath), fetches + 1);
        const RecordedRequest request = _fixture->requestsOf(kConfigPath).last();
        QCOMPARE(request.query(), query);
        QVERIFY(!request.hasHeader("If-None-Match"));
    }

    void selectionWhileSignedOutFetchesNothing() {
        // Loads the provider without signing in. The choice is still stored for later, and the
        // short wait gives a mistaken fetch the time to reach the server.
        AccountProvider& account = _fixture->make();
        runTask(account.load()).get();
        account.setLocationSelection(LocationSelection({.country = QStringLiteral("de")}));
        QTest::qWait(50);
        QCOMPARE(_fixture->server.requestCount(), 0);
        QCOMPARE(_settings->getString(kSelectionKey),
                 std::optional<QString>(R"({"country":"de"})"));
    }

    void routingPrefIsStoredUnlessDefault() {
        AccountProvider& account = _fixture->signIn();
        const qsizetype requests = _fixture->server.requestCount();
        QSignalSpy changed(&account, &AccountProvider::changed);

        // The countries are normalized on the way to the store: "NL", "de" becomes "de", "nl", in
        // lower case and sorted.
        const AutoRoutingPref chosen = AutoRoutingPref().copyWith(
            {.mode = AutoExitFilterMode::allowlist, .countries = QStringList{"NL", "de"}});
        account.setAutoRoutingPref(chosen);
        QCOMPARE(_settings->getString(kPrefKey),
                 std::optional<QString>(R"({"mode":"allowlist","countries":["de","nl"]})"));
        QCOMPARE(account.autoRoutingPref().mode(), AutoExitFilterMode::allowlist);

        // The default is represented by a missing key, so setting it removes the entry. Both calls
        // announce a change, yet neither sends a request, as the unchanged count shows.
        account.setAutoRoutingPref(AutoRoutingPref());
        QVERIFY(!_settings->contains(kPrefKey));
        QCOMPARE(changed.count(), 2);
        QTest::qWait(20);
        QCOMPARE(_fixture->server.requestCount(), requests);
    }

    void storedPreferencesAreReadAtStart_data() {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("pref");
        QTest::addColumn<std::optional<QString>>("country");
        QTest::addColumn<AutoExitFilterMode>("mode");
        QTest::addRow("readable") << R"({"country":"de","entry_server":""})"
                                  << R"({"mode":"blocklist","home":"KZ"})"
                                  << std::optional<QString>("de") << AutoExitFilterMode::blocklist;
        // Unreadable text must not make loading fail; the provider falls back to an empty
        // selection and the default mode. The next row does the same with valid JSON whose members
        // are numbers where text is expected.
        QTest::addRow("not JSON") << "{"
                                  << "[" << std::optional<QString>() << AutoExitFilterMode::any;
        QTest::addRow("members of another type")
            << R"({"country":49})"
            << R"({"mode":2})" << std::optional<QString>() << AutoExitFilterMode::any;
    }
    void storedPreferencesAreReadAtStart() {
        QFETCH(QString, selection);
        QFETCH(QString, pref);
        QFETCH(std::optional<QString>, country);
        QFETCH(AutoExitFilterMode, mode);
        _settings->setString(kSelectionKey, selection);
        _settings->setString(kPrefKey, pref);
        AccountProvider& account = _fixture->make();
        runTask(account.load()).get();
        QCOMPARE(account.selection().country(), country);
        QCOMPARE(account.autoRoutingPref().mode(), mode);
    }

    void signOutEmptiesTheSelectionAndKeepsThePreference() {
        AccountProvider& account = _fixture->signIn();
        account.setLocationSelection(LocationSelection({.country = QStringLiteral("de")}));
        account.setAutoRoutingPref(
            AutoRoutingPref().copyWith({.overrideHomeCountry = QStringLiteral("kz")}));
        // The stream is opened first so that the final check shows sign-out ending it, not a
        // stream that was never wanted.
        account.startConfigStream();
        QVERIFY(_fixture->server.nextStream());

        runTask(account.logout()).get();
        // Sign-out treats the two settings differently: the location selection goes with the
        // account, while the routing preference stays both in memory and in the store.
        QVERIFY(account.selection().isEmpty());
        QVERIFY(!_settings->contains(kSelectionKey));
        QCOMPARE(account.autoRoutingPref().homeCountry(), std::optional<QString>("kz"));
        QCOMPARE(_settings->getString(kPrefKey),
                 std::optional<QString>(R"({"mode":"any","home":"kz"})"));
        QVERIFY(!account.locations());
        QVERIFY(!account.configStreamWanted());
    }

private:
    // Owned by the test object through its QObject parent, hence the raw pointer.
    QNetworkAccessManager* _network = nullptr;
    // Declared so that implicit destruction, which runs from the last member to the first, matches
    // cleanup(): the world is destroyed before the clock, the store and the engine.
    std::unique_ptr<EngineFixture> _engine;
    std::unique_ptr<MemorySettingsStore> _settings;
    std::unique_ptr<FakeClock> _clock;
    std::unique_ptr<AccountWorld> _fixture;
};

// Runs the tests under a QCoreApplication, which supplies the event loop for network and timers
// without needing a display. The moc include after it is required because the Q_OBJECT class is
// defined in a source file.
QTEST_GUILESS_MAIN(AccountConfigTest)
#include "tst_account_config.moc"
