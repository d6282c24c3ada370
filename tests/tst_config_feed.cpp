#include "core/json_read.h"
#include "services/account/config_feed.h"
#include "services/engine/tavrik_bridge.h"
#include "services/http/user_agent.h"
#include "support/fake_clock.h"
#include "support/fake_control_plane.h"
#include "support/log_capture.h"
#include "support/memory_settings_store.h"
#include "support/run_task.h"
#include "support/stand_in_engine.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using Json = nlohmann::json;

Q_DECLARE_METATYPE(ConfigSyncOutcome)

namespace {

const QString kConfigCacheKey = QStringLiteral("tavrik.account.config_cache");
const QString kConfigEtagKey = QStringLiteral("tavrik.account.config_etag");
const QByteArray kConfigPath = "/v1/me/config";
const QByteArray kStreamPath = "/v1/me/config/stream";

Json configWith(const char* node) {
    return {{"tunnel", {{"user_id", "u"}, {"psk", "p"}}}, {"nodes", {{{"host", node}}}}};
}

QString firstHost(const std::optional<nlohmann::ordered_json>& config) {
    if (!config) {
        return QStringLiteral("<none>");
    }
    return QString::fromStdString(config->at("nodes").at(0).at("host").get<std::string>());
}

ConfigLocation inCountry(const char* country) {
    ConfigLocation location;
    location.country = QString::fromLatin1(country);
    return location;
}

QCoro::Task<ClientConfigBlob> fetchWith(std::shared_ptr<AccountService> service,
                                        ConfigLocation location, std::optional<QString> etag,
                                        std::optional<AuthException> refusal) {
    if (refusal) {
        throw *refusal;
    }
    co_return co_await service->getConfig(QStringLiteral("tok"), std::move(location),
                                          std::move(etag));
}

// A configuration text of exactly `size` bytes: a node, then padding.
QString paddedConfig(qsizetype size) {
    const QByteArray head = R"({"nodes":[1],"pad":")";
    return QString::fromLatin1(head + QByteArray(size - head.size() - 2, 'p') + "\"}");
}

// A configuration whose tunnel key takes `bytes` bytes.
QString configWithKeyOf(qsizetype bytes) {
    return QString::fromLatin1("{\"tunnel\":{\"user_id\":\"u\",\"psk\":\"" +
                               QByteArray(bytes, 'k') + "\"},\"nodes\":[{\"host\":\"n1:443\"}]}");
}

QCoro::Task<bool> readyWith(bool value) {
    co_return value;
}

QCoro::Task<std::unique_ptr<ConfigEventStream>> streamOf(std::shared_ptr<AccountService> service) {
    co_return service->streamConfigEvents(QStringLiteral("tok"));
}

// The delay of the reconnect that a broken stream scheduled, seen before it runs out: the wait
// checks after every turn of the event loop, not every 50 ms as QTRY_VERIFY does.
std::optional<std::chrono::milliseconds> scheduledReconnect(const ConfigFeed& feed) {
    if (!QTest::qWaitFor([&] { return feed.reconnectDelay().has_value(); }, 3000)) {
        return std::nullopt;
    }
    return feed.reconnectDelay();
}

} // namespace

// A feed of the fake control plane's configuration, asking with a fixed token; the account's side
// (the token wrapper, the debounce of a rejection) is played by the fixture.
struct FeedWorld {
    explicit FeedWorld(QNetworkAccessManager& network)
        : _network(network)
        , service(serviceOf(server.baseUrl())) {
        server.on("GET", kConfigPath,
                  FakeResponse::json(200, configWith("n1:443")).withHeader("ETag", "e1"));
        server.on("GET", kStreamPath, FakeResponse::eventStream());
    }
    ~FeedWorld() {
        feed.reset();
        static_cast<void>(QTest::qWaitFor([this] { return server.pendingAnswers() == 0; }, 3000));
    }

    std::shared_ptr<AccountService> serviceOf(const QString& baseUrl) {
        return std::make_shared<AccountService>(baseUrl, QStringList(), _network, clock);
    }

    ConfigFeed& make() {
        ConfigFeed::Source source{
            [this](ConfigLocation location, std::optional<QString> etag) {
                return fetchWith(service, std::move(location), std::move(etag), refusal);
            },
            [this] {
                ++rejections;
                return readyWith(rejectionSignsOut);
            },
            [this] { return streamOf(service); },
        };
        feed = std::make_unique<ConfigFeed>(settings, std::move(source));
        return *feed;
    }

    ConfigSyncOutcome sync(const ConfigLocation& location = {}) {
        return runTask(feed->sync(location)).get();
    }

private:
    QNetworkAccessManager& _network;

public:
    FakeControlPlane server;
    FakeClock clock;
    MemorySettingsStore settings;
    std::shared_ptr<AccountService> service;
    // Fetches fail with it, as the token wrapper fails for a refused session.
    std::optional<AuthException> refusal;
    int rejections = 0;
    bool rejectionSignsOut = false;
    std::unique_ptr<ConfigFeed> feed;
};

class ConfigFeedTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        UserAgent::init();
        _network = new QNetworkAccessManager(this);
    }
    void init() {
        _engine = std::make_unique<EngineFixture>();
        _world = std::make_unique<FeedWorld>(*_network);
    }
    void cleanup() {
        _world.reset();
        QCoreApplication::processEvents();
        QCOMPARE(_engine->engine().outstandingResults(), 0);
        _engine.reset();
    }

    // Start

    void cachedConfigurationAtStart_data() {
        QTest::addColumn<QString>("cache");
        QTest::addColumn<QByteArray>("engineAnswer");
        QTest::addColumn<bool>("used");
        QTest::addColumn<bool>("keysKept");
        QTest::addColumn<QString>("logged");
        QTest::addRow("accepted") << R"({"nodes":[1],"b":2,"a":1})" << QByteArray() << true << true
                                  << QString();
        QTest::addRow("refused by the engine")
            << R"({"nodes":[1]})" << QByteArray("bad signature") << false << false
            << "config cache rejected: bad signature";
        QTest::addRow("not JSON") << "{nodes" << QByteArray() << false << true << QString();
        QTest::addRow("not an object") << "[1]" << QByteArray() << false << true << QString();
        // Stored whole by an older version; read at every start until dropped.
        QTest::addRow("as large as an answer may be") << paddedConfig(body_limits::kConfiguration)
                                                      << QByteArray() << true << true << QString();
        QTest::addRow("one byte larger")
            << paddedConfig(body_limits::kConfiguration + 1) << QByteArray() << false << false
            << "config cache dropped: larger than its limit of 16 MiB";
        // An older version took a key of any length and copied it into every server.
        QTest::addRow("a key at its bound")
            << configWithKeyOf(4096) << QByteArray() << true << true << QString();
        QTest::addRow("a key one byte past it")
            << configWithKeyOf(4097) << QByteArray() << false << false
            << "config cache rejected: tunnel.psk longer than 4096 bytes";
    }
    void cachedConfigurationAtStart() {
        QFETCH(QString, cache);
        QFETCH(QByteArray, engineAnswer);
        QFETCH(bool, used);
        QFETCH(bool, keysKept);
        QFETCH(QString, logged);
        MemorySettingsStore& settings = _world->settings;
        settings.setString(kConfigCacheKey, cache);
        settings.setString(kConfigEtagKey, "e-old");
        if (!engineAnswer.isEmpty()) {
            _engine->engine().setResult("TavrikVerifyConfig", engineAnswer);
        }
        LogCapture log;
        ConfigFeed& feed = _world->make();
        QSignalSpy changed(&feed, &ConfigFeed::changed);
        runTask(feed.load()).get();

        QCOMPARE(feed.config().has_value(), used);
        QCOMPARE(feed.etag().has_value(), used);
        if (used) {
            // Member order as stored.
            QCOMPARE(QByteArray::fromStdString(feed.config()->dump()), cache.toUtf8());
        }
        QCOMPARE(settings.contains(kConfigCacheKey), keysKept);
        QCOMPARE(settings.contains(kConfigEtagKey), keysKept);
        QCOMPARE(log.startingWith(QStringLiteral("config cache")),
                 logged.isEmpty() ? QStringList() : QStringList{logged});
        QVERIFY(!feed.attempted());
        QCOMPARE(changed.count(), 0);
    }

    // Fetching

    void outcomes_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<ConfigSyncOutcome>("outcome");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("etag");
        QTest::addRow("new configuration") << "200" << ConfigSyncOutcome::applied << "n2:443"
                                           << "e2";
        QTest::addRow("not modified") << "304" << ConfigSyncOutcome::unchanged << "n1:443"
                                      << "e1";
        QTest::addRow("refused by the engine")
            << "refused" << ConfigSyncOutcome::refused << "n1:443"
            << "e1";
        QTest::addRow("server error") << "500" << ConfigSyncOutcome::failed << "n1:443"
                                      << "e1";
        QTest::addRow("unreachable") << "unreachable" << ConfigSyncOutcome::failed << "n1:443"
                                     << "e1";
        QTest::addRow("session refused") << "rejected" << ConfigSyncOutcome::failed << "n1:443"
                                         << "e1";
        QTest::addRow("larger than its limit")
            << "too large" << ConfigSyncOutcome::failed << "n1:443"
            << "e1";
        QTest::addRow("a key past its bound")
            << "long key" << ConfigSyncOutcome::refused << "n1:443"
            << "e1";
    }
    void outcomes() {
        QFETCH(QString, answer);
        QFETCH(ConfigSyncOutcome, outcome);
        QFETCH(QString, host);
        QFETCH(QString, etag);
        FeedWorld& w = *_world;
        ConfigFeed& feed = w.make();
        QCOMPARE(w.sync(), ConfigSyncOutcome::applied);
        QTRY_COMPARE(_engine->engine().callCount("TavrikSetUserPolicyOverlay"), 1);
        const QString cached = *w.settings.getString(kConfigCacheKey);

        LogCapture log;
        if (answer == "200") {
            // With rules of its own: the engine is handed a policy it does not hold already.
            Json next = configWith("n2:443");
            next["policy_overlay"] = Json::array({{{"value", "n2.example"}}});
            w.server.on("GET", kConfigPath, FakeResponse::json(200, next).withHeader("ETag", "e2"));
        } else if (answer == "304") {
            w.server.on("GET", kConfigPath, FakeResponse::empty(304));
        } else if (answer == "refused") {
            w.server.on("GET", kConfigPath,
                        FakeResponse::json(200, {{"nodes", {1}}}).withHeader("ETag", "e2"));
            _engine->engine().setResult("TavrikVerifyConfig", "bad signature");
        } else if (answer == "500") {
            w.server.on("GET", kConfigPath, FakeResponse::text(500, "down"));
        } else if (answer == "too large") {
            w.server.on("GET", kConfigPath,
                        FakeResponse::text(200,
                                           paddedConfig(body_limits::kConfiguration + 1).toUtf8(),
                                           "application/json")
                            .inChunks()
                            .withHeader("ETag", "e2"));
        } else if (answer == "long key") {
            w.server.on(
                "GET", kConfigPath,
                FakeResponse::text(200, configWithKeyOf(100000).toUtf8(), "application/json")
                    .withHeader("ETag", "e2"));
        } else if (answer == "unreachable") {
            w.service = w.serviceOf(FakeControlPlane::refusingBaseUrl());
        } else {
            w.refusal = AuthException(QStringLiteral("refresh_rejected"), 401);
        }
        const qsizetype requests = w.server.requestsTo(kConfigPath).size();
        QCOMPARE(w.sync(), outcome);

        QCOMPARE(firstHost(feed.config()), host);
        QCOMPARE(feed.etag(), std::optional<QString>(etag));
        QCOMPARE(w.settings.getString(kConfigEtagKey), std::optional<QString>(etag));
        QVERIFY(feed.attempted());
        QCOMPARE(w.rejections, answer == "rejected" ? 1 : 0);
        QCOMPARE(log.contains(QStringLiteral("config from server rejected: bad signature")),
                 answer == "refused");
        QCOMPARE(log.contains(QStringLiteral(
                     "config from server rejected: tunnel.psk longer than 4096 bytes")),
                 answer == "long key");
        QCOMPARE(log.contains(QStringLiteral("config from server not taken: answer_too_large: "
                                             "answer larger than its limit of 16 MiB")),
                 answer == "too large");
        if (outcome == ConfigSyncOutcome::applied) {
            QVERIFY(w.settings.getString(kConfigCacheKey)->contains("n2:443"));
            QTRY_COMPARE(_engine->engine().callCount("TavrikSetUserPolicyOverlay"), 2);
        } else {
            QCOMPARE(*w.settings.getString(kConfigCacheKey), cached);
            QCOMPARE(_engine->engine().callCount("TavrikSetUserPolicyOverlay"), 1);
        }
        if (answer != "unreachable" && answer != "rejected") {
            // The tag of the configuration in force went with the question.
            const QList<RecordedRequest> sent = w.server.requestsTo(kConfigPath);
            QCOMPARE(sent.size(), requests + 1);
            QCOMPARE(sent.last().header("If-None-Match"), QByteArray("e1"));
        }
    }

    void rejectionThatSignsOutLeavesTheAttemptToTheSignOut() {
        FeedWorld& w = *_world;
        ConfigFeed& feed = w.make();
        w.refusal = AuthException(QStringLiteral("refresh_rejected"), 401);
        w.rejectionSignsOut = true;
        QSignalSpy changed(&feed, &ConfigFeed::changed);
        QCOMPARE(w.sync(), ConfigSyncOutcome::failed);
        QCOMPARE(w.rejections, 1);
        QVERIFY(!feed.attempted());
        QCOMPARE(changed.count(), 0);
    }

    void notModifiedNotifiesOnlyTheFirstTime() {
        FeedWorld& w = *_world;
        ConfigFeed& feed = w.make();
        w.server.on("GET", kConfigPath, FakeResponse::empty(304));
        QVERIFY(!feed.attempted());
        QSignalSpy changed(&feed, &ConfigFeed::changed);
        w.sync();
        QVERIFY(feed.attempted());
        QCOMPARE(changed.count(), 1);
        w.sync();
        QCOMPARE(changed.count(), 1);
        QVERIFY(!feed.config());
    }

    void answerWithoutATagRemovesTheStoredOne() {
        FeedWorld& w = *_world;
        ConfigFeed& feed = w.make();
        w.sync();
        QCOMPARE(w.settings.getString(kConfigEtagKey), std::optional<QString>("e1"));

        w.server.on("GET", kConfigPath, FakeResponse::json(200, configWith("b:1")));
        w.sync();
        QCOMPARE(firstHost(feed.config()), QStringLiteral("b:1"));
        QCOMPARE(feed.etag(), std::nullopt);
        QVERIFY(!w.settings.contains(kConfigEtagKey));

        w.sync();
        QVERIFY(!w.server.lastRequest().hasHeader("If-None-Match"));
    }

    void acceptedConfigurationHandsTheRoutingPolicyToTheEngine_data() {
        QTest::addColumn<QByteArray>("members");
        QTest::addColumn<int>("disabled");
        QTest::addColumn<QByteArray>("overlay");
        QTest::addRow("overlay and switch")
            << QByteArray(R"("policy_disabled":true,"policy_overlay":[{"value":"a.example"}])") << 1
            << QByteArray(R"([{"value":"a.example"}])");
        QTest::addRow("absent") << QByteArray() << 0 << QByteArray("[]");
        QTest::addRow("null") << QByteArray(R"("policy_disabled":null,"policy_overlay":null)") << 0
                              << QByteArray("[]");
    }
    void acceptedConfigurationHandsTheRoutingPolicyToTheEngine() {
        QFETCH(QByteArray, members);
        QFETCH(int, disabled);
        QFETCH(QByteArray, overlay);
        FeedWorld& w = *_world;
        w.make();
        QByteArray body = R"({"nodes":[])";
        if (!members.isEmpty()) {
            body += ',' + members;
        }
        body += '}';
        w.server.on("GET", kConfigPath, FakeResponse::text(200, body, "application/json"));
        w.sync();
        QTRY_COMPARE(_engine->engine().callCount("TavrikSetUserPolicyOverlay"), 1);
        const Json arguments = _engine->engine().lastArguments("TavrikSetUserPolicyOverlay");
        QCOMPARE(arguments.at(0).get<int>(), disabled);
        QCOMPARE(QByteArray::fromStdString(arguments.at(1).get<std::string>()), overlay);
        // The configuration is checked and stored as the server wrote it.
        QCOMPARE(
            QByteArray::fromStdString(
                _engine->engine().lastArguments("TavrikVerifyConfig").at(0).get<std::string>()),
            body);
        QCOMPARE(w.settings.getString(kConfigCacheKey)->toUtf8(), body);
    }

    // A configuration that moves the servers brings the same rules again; the engine, which
    // takes them on the window's thread, is not handed what it holds.
    void anUnchangedPolicyIsNotHandedToTheEngineAgain_data() {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<bool>("handed");
        const QByteArray rule = R"("policy_overlay":[{"value":"a.example","action":"bypass"}])";
        QTest::addRow("the same rules") << rule << rule << false;
        QTest::addRow("members in another order")
            << rule << QByteArray(R"("policy_overlay":[{"action":"bypass","value":"a.example"}])")
            << false;
        QTest::addRow("none, then the empty list")
            << QByteArray() << QByteArray(R"("policy_overlay":[])") << false;
        QTest::addRow("another action")
            << rule << QByteArray(R"("policy_overlay":[{"value":"a.example","action":"tunnel"}])")
            << true;
        QTest::addRow("one rule more")
            << rule
            << QByteArray(R"("policy_overlay":[{"value":"a.example","action":"bypass"},)"
                          R"({"value":"b.example","action":"bypass"}])")
            << true;
        QTest::addRow("the rules in another order")
            << QByteArray(R"("policy_overlay":[{"value":"a.example"},{"value":"b.example"}])")
            << QByteArray(R"("policy_overlay":[{"value":"b.example"},{"value":"a.example"}])")
            << true;
        QTest::addRow("a text that reads as a number")
            << QByteArray(R"("policy_overlay":[{"value":1}])")
            << QByteArray(R"("policy_overlay":[{"value":"1"}])") << true;
        QTest::addRow("switched off") << rule << rule + R"(,"policy_disabled":true)" << true;
        QTest::addRow("rules dropped") << rule << QByteArray() << true;
    }
    void anUnchangedPolicyIsNotHandedToTheEngineAgain() {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(bool, handed);
        FeedWorld& w = *_world;
        ConfigFeed& feed = w.make();
        const auto answer = [&w](const char* node, const QByteArray& members) {
            QByteArray body = "{\"nodes\":[{\"host\":\"" + QByteArray(node) + "\"}]";
            if (!members.isEmpty()) {
                body += ',' + members;
            }
            w.server.on("GET", kConfigPath,
                        FakeResponse::text(200, body + '}', "application/json"));
        };
        answer("n1:443", first);
        QCOMPARE(w.sync(), ConfigSyncOutcome::applied);
        QTRY_COMPARE(_engine->engine().callCount("TavrikSetUserPolicyOverlay"), 1);

        answer("n2:443", second);
        QCOMPARE(w.sync(), ConfigSyncOutcome::applied);
        QCOMPARE(firstHost(feed.config()), QStringLiteral("n2:443"));
        if (!handed) {
            // A handover waits for the next turn at most.
            QCoreApplication::processEvents();
            QCOMPARE(_engine->engine().callCount("TavrikSetUserPolicyOverlay"), 1);
            return;
        }
        QTRY_COMPARE(_engine->engine().callCount("TavrikSetUserPolicyOverlay"), 2);
        const Json arguments = _engine->engine().lastArguments("TavrikSetUserPolicyOverlay");
        const nlohmann::ordered_json& config = *feed.config();
        QCOMPARE(arguments.at(0).get<int>(), config.value("policy_disabled", false) ? 1 : 0);
        QCOMPARE(arguments.at(1).get<std::string>(),
                 config.value("policy_overlay", nlohmann::ordered_json::array()).dump());
    }

    void aSyncWithTheSameQuestionJoinsTheOneOnItsWay() {
        FeedWorld& w = *_world;
        w.make();
        w.server.on(
            "GET", kConfigPath,
            FakeResponse::json(200, configWith("n1:443")).withHeader("ETag", "e1").after(100ms));
        RunningTask<ConfigSyncOutcome> first(w.feed->sync(inCountry("de")));
        RunningTask<ConfigSyncOutcome> joined(w.feed->sync(inCountry("de")));
        QCOMPARE(first.wait().get(), ConfigSyncOutcome::applied);
        QCOMPARE(joined.wait().get(), ConfigSyncOutcome::applied);
        QCOMPARE(w.server.requestsTo(kConfigPath).size(), 1);
    }

    void onlyTheLatestFetchApplies() {
        FeedWorld& w = *_world;
        ConfigFeed& feed = w.make();
        FakeControlPlane& server = w.server;
        server.once(
            "GET", kConfigPath,
            FakeResponse::json(200, configWith("old:1")).withHeader("ETag", "old").after(300ms));
        server.once("GET", kConfigPath,
                    FakeResponse::json(200, configWith("new:1")).withHeader("ETag", "new"));
        const qsizetype before = server.requestCount();
        RunningTask<ConfigSyncOutcome> overtaken(feed.sync({}));
        QVERIFY(server.waitForRequests(before + 1));

        feed.dropEtag();
        RunningTask<ConfigSyncOutcome> newest(feed.sync(inCountry("nl")));
        QTRY_COMPARE(firstHost(feed.config()), QStringLiteral("new:1"));
        QCOMPARE(server.lastRequest().query(), QByteArray("country=nl"));
        QCOMPARE(newest.wait().get(), ConfigSyncOutcome::applied);

        // The overtaken sync tells how the newest one went.
        QCOMPARE(overtaken.wait().get(), ConfigSyncOutcome::applied);
        QCOMPARE(firstHost(feed.config()), QStringLiteral("new:1"));
        QCOMPARE(feed.etag(), std::optional<QString>("new"));
        QCOMPARE(w.settings.getString(kConfigEtagKey), std::optional<QString>("new"));
        QVERIFY(w.settings.getString(kConfigCacheKey)->contains("new:1"));
    }

    void answersOfAnEarlierSessionAreDropped_data() {
        QTest::addColumn<bool>("signedOut");
        QTest::addRow("new session") << false;
        QTest::addRow("signed out") << true;
    }
    void answersOfAnEarlierSessionAreDropped() {
        QFETCH(bool, signedOut);
        FeedWorld& w = *_world;
        ConfigFeed& feed = w.make();
        w.server.on(
            "GET", kConfigPath,
            FakeResponse::json(200, configWith("old:1")).withHeader("ETag", "e1").after(150ms));
        RunningTask<ConfigSyncOutcome> late(feed.sync({}));
        QVERIFY(w.server.waitForRequests(1));
        signedOut ? feed.clear() : feed.sessionChanged();

        QCOMPARE(late.wait().get(), ConfigSyncOutcome::failed);
        QVERIFY(!feed.config());
        QVERIFY(!feed.attempted());
        QVERIFY(!w.settings.contains(kConfigCacheKey));
        QVERIFY(!w.settings.contains(kConfigEtagKey));
    }

    // Event stream

    void streamReconnectsAfterADoublingDelay_data() {
        QTest::addColumn<bool>("dropped");
        QTest::addRow("connection dropped") << true;
        QTest::addRow("stream ended") << false;
    }
    void streamReconnectsAfterADoublingDelay() {
        QFETCH(bool, dropped);
        FeedWorld& w = *_world;
        ConfigFeed& feed = w.make();
        feed.setBackoff({25ms, 100ms});
        QSignalSpy announced(&feed, &ConfigFeed::changeAnnounced);
        feed.startStream();
        const auto breakStream = [&](std::chrono::milliseconds expectedDelay) {
            QPointer<FakeEventStream> stream = w.server.nextStream();
            QVERIFY(stream);
            QVERIFY(QTest::qWaitFor([&] { return feed.streamSubscribed(); }));
            dropped ? stream->drop() : stream->finish();
            QCOMPARE(scheduledReconnect(feed), std::optional(expectedDelay));
            QVERIFY(!feed.streamSubscribed());
        };
        for (const auto delay : {25ms, 50ms, 100ms, 100ms}) {
            breakStream(delay);
        }

        // An event sets the delay back to the first step and announces the change.
        QPointer<FakeEventStream> stream = w.server.nextStream();
        QVERIFY(stream);
        stream->sendEvent("config", "{}");
        QTRY_COMPARE(announced.count(), 1);
        dropped ? stream->drop() : stream->finish();
        QCOMPARE(scheduledReconnect(feed), std::optional(25ms));
        breakStream(50ms);
        QCOMPARE(w.server.requestsTo(kStreamPath).last().header("Authorization"),
                 QByteArray("Bearer tok"));
        feed.stopStream();
        QVERIFY(!feed.reconnectDelay());
    }

    // The first event announces a change at once; the many after it within the spacing make
    // one announcement more at its end, and none after that.
    void eventsAnnounceAtMostOnceASpacing() {
        FeedWorld& w = *_world;
        ConfigFeed& feed = w.make();
        feed.setAnnouncementSpacing(1s);
        QSignalSpy announced(&feed, &ConfigFeed::changeAnnounced);
        feed.startStream();
        QPointer<FakeEventStream> stream = w.server.nextStream();
        QVERIFY(stream);
        stream->sendEvent("config");
        QTRY_COMPARE(announced.count(), 1);
        for (int i = 0; i < 50; ++i) {
            stream->sendEvent("config");
        }
        QTRY_COMPARE_WITH_TIMEOUT(announced.count(), 2, 5000);
        QTest::qWait(1500);
        QCOMPARE(announced.count(), 2);
        feed.stopStream();
    }

private:
    QNetworkAccessManager* _network = nullptr;
    std::unique_ptr<EngineFixture> _engine;
    std::unique_ptr<FeedWorld> _world;
};

QTEST_GUILESS_MAIN(ConfigFeedTest)
#include "tst_config_feed.moc"
