#include "app/tavrik_app.h"
#include "platform/settings_store.h"
#include "services/account/account_service.h"
#include "services/account/account_settings_keys.h"
#include "services/account/config_bounds.h"
#include "services/account/config_event_stream.h"
#include "services/account/control_plane_errors.h"
#include "services/http/user_agent.h"
#include "services/tunnel/latency_store.h"
#include "support/fake_clock.h"
#include "support/fake_control_plane.h"
#include "support/run_task.h"
#include "support/sanitized_build.h"
#include "support/temp_app_paths.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTest>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace std::chrono_literals;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// Resident memory of this process (Linux): the peak since the last reset, from /proc/self.
// AddressSanitizer keeps freed memory in quarantine and adds shadow memory, so a sanitized build
// checks only that the input is handled, not how much memory it takes.
class PeakMemory {
public:
    PeakMemory() {
#ifdef __GLIBC__
        // Memory freed by earlier tests would otherwise be reused without showing.
        malloc_trim(0);
#endif
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        _measured = !kSanitized && clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
        clear.close();
        _base = field("VmRSS");
    }
    // Memory taken on top of what the process held when the measurement began, at its peak.
    qint64 growth() const {
        return field("VmHWM") - _base;
    }
    // Fails the test when the growth passed `limit`; says nothing where it cannot measure.
    bool within(qint64 limit, const char* what) const {
        if (!_measured) {
            qInfo("%s: memory not measured in this build", what);
            return true;
        }
        qInfo("%s: peak growth %lld MiB (limit %lld MiB)", what, growth() / kMiB, limit / kMiB);
        return growth() <= limit;
    }

private:
    static qint64 field(const char* name) {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly)) {
            return 0;
        }
        const QRegularExpression line(QLatin1String(name) + QStringLiteral(":\\s+(\\d+) kB"));
        return line.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong() * 1024;
    }

    static constexpr bool kSanitized = kSanitizedBuild;
    bool _measured = false;
    qint64 _base = 0;
};

} // namespace

// Inputs far larger than the client ever sees in normal use: each is handled without a crash, in
// bounded memory, and the test says what the client does with it.
class LargeInputsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { UserAgent::init(); }
    void init() {
        _server = std::make_unique<FakeControlPlane>();
        _network = std::make_unique<QNetworkAccessManager>();
        _service = std::make_unique<AccountService>(_server->baseUrl(), QStringList{}, *_network);
    }
    void cleanup() {
        _service.reset();
        _network.reset();
        _server.reset();
    }

    // 50 MB of account record (valid JSON, its bulk in members the client does not know), as a
    // middlebox may inject it, declared up front or chunked: the read stops at the record's
    // limit, fails with the control plane's failure that names it, and never holds the answer.
    void controlPlaneAnswerOf50MBFailsAtItsLimit_data() {
        QTest::addColumn<bool>("chunked");
        QTest::addRow("length declared") << false;
        QTest::addRow("chunked") << true;
    }
    void controlPlaneAnswerOf50MBFailsAtItsLimit() {
        QFETCH(bool, chunked);
        QByteArray body =
            "{\"account_id\":\"acc-1\",\"plan\":\"pro\",\"email\":\"a@b.c\",\"notes\":[";
        const QByteArray note = '"' + QByteArray(1000, 'n') + '"';
        while (body.size() < 50 * kMiB) {
            body += note + ',';
        }
        body += "\"end\"],\"device_count\":3}";
        FakeResponse answer = FakeResponse::text(200, body, "application/json");
        if (chunked) {
            answer.inChunks();
        }
        _server->on("GET", "/v1/me", answer);
        body.clear();
        answer.body.clear();

        const PeakMemory memory;
        const auto failure =
            failureAs<ApiException>(runTask(_service->getMe(QStringLiteral("tok")), 30s));
        QVERIFY(failure);
        QCOMPARE(failure->message(),
                 QStringLiteral("answer_too_large: answer larger than its limit of 1 MiB"));
        QCOMPARE(failure->statusCode(), 200);
        QTRY_COMPARE_WITH_TIMEOUT(_server->pendingAnswers(), 0, 5000);
        // The fake control plane's own copy of the answer is counted too.
        QVERIFY(memory.within(8 * kMiB, "50 MB answer"));
    }

    // Each endpoint takes an answer up to its own limit and fails one byte over it, naming the
    // limit: the configuration, the location trees and the policy (whose rules the configuration
    // carries too) far above a 5,000-server account's 1.1 MB, the lists that grow with the
    // account well above the heaviest account's, a record of fixed shape far below.
    void answersAreTakenUpToTheirEndpointsLimit_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<QString>("limitText");
        const auto rows = [](const char* name, const char* method, const char* path,
                             qsizetype limit, const char* text) {
            QTest::addRow("%s at its limit", name)
                << QByteArray(method) << QByteArray(path) << limit << QString();
            QTest::addRow("%s one byte over", name)
                << QByteArray(method) << QByteArray(path) << limit + 1 << QString::fromLatin1(text);
        };
        rows("record", "GET", "/v1/me", body_limits::kSmall, "1 MiB");
        rows("subscription", "GET", "/v1/me/billing/subscription", body_limits::kSmall, "1 MiB");
        rows("devices", "GET", "/v1/me/devices", body_limits::kAccountList, "8 MiB");
        rows("sessions", "GET", "/v1/me/sessions", body_limits::kAccountList, "8 MiB");
        rows("payments", "GET", "/v1/me/billing/payments", body_limits::kAccountList, "8 MiB");
        rows("referrals", "GET", "/v1/me/referrals", body_limits::kAccountList, "8 MiB");
        rows("usage by node", "GET", "/v1/me/usage/by-node", body_limits::kAccountList, "8 MiB");
        rows("policy", "GET", "/v1/me/policy", body_limits::kPolicy, "16 MiB");
        rows("policy saved", "PUT", "/v1/me/policy", body_limits::kPolicy, "16 MiB");
        rows("configuration", "GET", "/v1/me/config", body_limits::kConfiguration, "16 MiB");
        rows("location tree", "GET", "/v1/locations", body_limits::kLocationTree, "16 MiB");
        rows("own locations", "GET", "/v1/me/locations", body_limits::kLocationTree, "16 MiB");
    }
    void answersAreTakenUpToTheirEndpointsLimit() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(qsizetype, size);
        QFETCH(QString, limitText);
        // A valid answer of exactly `size` bytes: the members the readers need, then padding.
        QByteArray head = "{\"account_id\":\"acc-1\",\"devices\":[],\"sessions\":[],"
                          "\"payments\":[],\"rows\":[],\"subscriptions\":[],\"countries\":[],"
                          "\"pad\":\"";
        QByteArray body = head + QByteArray(size - head.size() - 2, 'p') + "\"}";
        QCOMPARE(body.size(), size);
        _server->on(method, path, FakeResponse::text(200, body, "application/json").inChunks());
        body.clear();

        const QString token = QStringLiteral("tok");
        const auto call = [&]() -> QCoro::Task<> {
            AccountService& service = *_service;
            if (method == "PUT") {
                co_await service.updatePolicy(token, false, nlohmann::ordered_json::array(),
                                              QString(), std::nullopt);
            } else if (path == "/v1/me") {
                co_await service.getMe(token);
            } else if (path == "/v1/me/billing/subscription") {
                co_await service.getSubscription(token);
            } else if (path == "/v1/me/devices") {
                co_await service.listDevices(token);
            } else if (path == "/v1/me/sessions") {
                co_await service.listSessions(token);
            } else if (path == "/v1/me/billing/payments") {
                co_await service.listPayments(token);
            } else if (path == "/v1/me/referrals") {
                co_await service.getReferrals(token);
            } else if (path == "/v1/me/usage/by-node") {
                co_await service.getUsageByNode(token, QStringLiteral("month"));
            } else if (path == "/v1/me/policy") {
                co_await service.getPolicy(token);
            } else if (path == "/v1/me/config") {
                ConfigLocation anywhere;
                co_await service.getConfig(token, std::move(anywhere), std::nullopt);
            } else if (path == "/v1/locations") {
                co_await service.getLocations(token);
            } else {
                co_await service.getMyLocations(token);
            }
        };
        const Outcome<void> outcome = runTask(call(), 30s);
        if (limitText.isEmpty()) {
            QVERIFY(outcome.succeeded());
            return;
        }
        const auto failure = failureAs<ApiException>(outcome);
        QVERIFY(failure);
        QCOMPARE(failure->message(),
                 QStringLiteral("answer_too_large: answer larger than its limit of ") + limitText);
    }

    // A location tree that never ends, as a fast chunked answer: the read stops at the tree's
    // limit, in memory of that order, and lets the connection go.
    void locationTreeThatNeverEnds() {
        _server->on("GET", "/v1/locations",
                    FakeResponse::text(200, "{\"countries\":[", "application/json")
                        .withFault(FakeResponse::Fault::endlessBody));
        const PeakMemory memory;
        const auto failure =
            failureAs<ApiException>(runTask(_service->getLocations(QStringLiteral("tok")), 30s));
        QVERIFY(failure);
        QCOMPARE(failure->message(),
                 QStringLiteral("answer_too_large: answer larger than its limit of 16 MiB"));
        QTRY_COMPARE_WITH_TIMEOUT(_server->pendingAnswers(), 0, 5000);
        QVERIFY(memory.within(4 * body_limits::kLocationTree, "endless location tree"));
    }

    // A location tree of 10,000 servers (100 countries of 10 cities of 10 servers) is read whole,
    // in the server's order.
    void locationTreeOf10000Servers() {
        nlohmann::json countries = nlohmann::json::array();
        for (int c = 0; c < 100; ++c) {
            nlohmann::json cities = nlohmann::json::array();
            for (int t = 0; t < 10; ++t) {
                nlohmann::json servers = nlohmann::json::array();
                for (int s = 0; s < 10; ++s) {
                    const std::string id = "n-" + std::to_string((c * 10 + t) * 10 + s);
                    servers.push_back(
                        {{"id", id},
                         {"host", "10.0." + std::to_string(t) + "." + std::to_string(s)},
                         {"hostname", id + ".nodes.example.net"},
                         {"cover_sni", "cdn.example.com"},
                         {"score", 50 + s},
                         {"jurisdiction", "DE"},
                         {"section", "core"},
                         {"traffic_log_enabled", s % 2 == 0},
                         {"traffic_log_retention_days", 7}});
                }
                cities.push_back({{"name", "City " + std::to_string(t)},
                                  {"node_count", 10},
                                  {"best_score", 59.5},
                                  {"servers", servers}});
            }
            countries.push_back({{"code", "c" + std::to_string(c)},
                                 {"region", "eu"},
                                 {"node_count", 100},
                                 {"best_score", 59},
                                 {"traffic_log_status", "mixed"},
                                 {"cities", cities}});
        }
        _server->on("GET", "/v1/me/locations",
                    FakeResponse::json(200, nlohmann::json{{"countries", countries}}));
        countries = nullptr;

        const PeakMemory memory;
        const Outcome<QList<LocationCountry>> tree =
            runTask(_service->getMyLocations(QStringLiteral("tok")), 30s);
        const QList<LocationCountry>& read = tree.get();
        QCOMPARE(read.size(), 100);
        qsizetype servers = 0;
        for (const LocationCountry& country : read) {
            QCOMPARE(country.cities.size(), 10);
            for (const LocationCity& city : country.cities) {
                servers += city.servers.size();
            }
        }
        QCOMPARE(servers, 10000);
        const LocationServer& last = read.last().cities.last().servers.last();
        QCOMPARE(last.id, QStringLiteral("n-9999"));
        QCOMPARE(last.hostname, QStringLiteral("n-9999.nodes.example.net"));
        QCOMPARE(last.score, 59);
        QVERIFY(!last.trafficLogEnabled);
        QVERIFY(memory.within(64 * kMiB, "10,000 servers"));
    }

    // A settings file of 10 MB (a long speed-test history text and 20,000 other keys) loads
    // whole; a change writes the whole store back, atomically, and it reads back the same.
    void settingsFileOf10MB() {
        TempAppPaths temp;
        const QString path = temp.root() + QStringLiteral("/settings.json");
        nlohmann::json values = nlohmann::json::object();
        for (int i = 0; i < 20000; ++i) {
            values["key." + std::to_string(i)] = std::string(200, char('a' + i % 26));
        }
        const std::string history = "[" + std::string(6 * kMiB, ' ') + "]";
        values["speed_test_history_v1"] = history;
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            const std::string text = values.dump();
            QVERIFY(text.size() > size_t(10 * kMiB));
            file.write(text.data(), qint64(text.size()));
        }
        values = nullptr;

        const PeakMemory memory;
        {
            JsonFileSettingsStore store(path);
            QCOMPARE(store.keys().size(), 20001);
            QCOMPARE(store.getString(QStringLiteral("key.19999"))->size(), 200);
            store.setBool(QStringLiteral("changed"), true);
        }
        JsonFileSettingsStore reopened(path);
        QCOMPARE(reopened.keys().size(), 20002);
        QCOMPARE(reopened.getString(QStringLiteral("speed_test_history_v1"))->size(),
                 qsizetype(history.size()));
        QCOMPARE(reopened.getBool(QStringLiteral("changed")), std::optional(true));
        QVERIFY(memory.within(128 * kMiB, "10 MB settings file"));
    }

    // A settings file is read whole before the window shows: one at the store's bound is still
    // read, one a byte over it is moved aside by its size alone, without being read.
    void settingsFileAtItsBound_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("read");
        QTest::addRow("at the bound") << JsonFileSettingsStore::kMaxFileBytes << true;
        QTest::addRow("one byte over") << JsonFileSettingsStore::kMaxFileBytes + 1 << false;
    }
    void settingsFileAtItsBound() {
        QFETCH(qint64, size);
        QFETCH(bool, read);
        TempAppPaths temp;
        const QString path = temp.root() + QStringLiteral("/settings.json");
        {
            const QByteArray object = R"({"theme_mode":"dark"})";
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(object);
            const QByteArray spaces(kMiB, ' ');
            for (qint64 left = size - object.size(); left > 0; left -= spaces.size()) {
                file.write(spaces.constData(), std::min(left, qint64(spaces.size())));
            }
            QCOMPARE(file.size(), size);
        }

        const PeakMemory memory;
        const JsonFileSettingsStore store(path);
        QCOMPARE(store.getString(QStringLiteral("theme_mode")),
                 read ? std::optional(QStringLiteral("dark")) : std::nullopt);
        QCOMPARE(QFile::exists(path), read);
        QVERIFY(memory.within(read ? 3 * size : 8 * kMiB, "settings file at its bound"));
    }

    // The heaviest store inside every bound: the cached configuration at its answer limit, most
    // of it escaped quotes (a key of 4,096 quote characters, a bootstrap just inside its bound),
    // so it takes twice that as a text of the file; the stored server list at its bound; 1,000
    // probed latencies. Together past what the store reads back, so the cache gives way, with its
    // tag; every setting of the user's, and the servers, come back at the next start.
    void theWorstStoreInsideEveryBoundReadsBack() {
        TempAppPaths temp;
        const QString path = temp.root() + QStringLiteral("/settings.json");
        const QByteArray quotes = QByteArray("\\\"").repeated(4096);
        QByteArray config = "{\"tunnel\":{\"user_id\":\"u\",\"psk\":\"" + quotes +
                            "\"},\"bootstrap\":{\"s\":\"" +
                            QByteArray(int(config_bounds::kMaxBootstrapBytes) - 9, 'b') +
                            "\"},\"nodes\":[{\"host\":\"a:1\"}],\"pad\":\"";
        const qsizetype rest = body_limits::kConfiguration - config.size() - 2;
        config += QByteArray("\\\"").repeated(rest / 2) + QByteArray(rest % 2, 'x') + "\"}";
        QCOMPARE(config.size(), body_limits::kConfiguration);
        const std::string list =
            "[\"" + std::string(config_bounds::kMaxStoredListBytes - 6, 's') + "\"]";
        QCOMPARE(config_bounds::storedFileSize(list), config_bounds::kMaxStoredListBytes);
        QVERIFY(config_bounds::storedFileSize({config.constData(), size_t(config.size())}) +
                    config_bounds::storedFileSize(list) >
                size_t(JsonFileSettingsStore::kMaxFileBytes) - 64 * 1024);

        FakeClock clock;
        {
            JsonFileSettingsStore store(path, JsonFileSettingsStore::kMaxFileBytes,
                                        TavrikApp::expendableSettings());
            store.setString(QStringLiteral("theme_mode"), QStringLiteral("dark"));
            store.setString(account_keys::kServerUrl, QStringLiteral("https://cp.example.net"));
            store.setStringList(QStringLiteral("split_excluded_domains"),
                                {QStringLiteral("bank.example")});
            store.setUtf8String(account_keys::kConfigCache, config);
            store.setString(account_keys::kConfigEtag, QStringLiteral("\"e1\""));
            store.setUtf8String(QStringLiteral("saved_configs"), std::string(list));
            LatencyStore& latencies = LatencyStore::instance();
            latencies.bind(&store, &clock);
            for (int i = 0; i < 1000; ++i) {
                latencies.record(QStringLiteral("node-%1").arg(i), 20 + i % 300);
            }
            latencies.reset();
        }
        QVERIFY(QFileInfo(path).size() <= JsonFileSettingsStore::kMaxFileBytes);

        const JsonFileSettingsStore next(path);
        QCOMPARE(next.getString(QStringLiteral("theme_mode")),
                 std::optional(QStringLiteral("dark")));
        QCOMPARE(next.getString(account_keys::kServerUrl),
                 std::optional(QStringLiteral("https://cp.example.net")));
        QCOMPARE(next.getStringList(QStringLiteral("split_excluded_domains")),
                 std::optional(QStringList{QStringLiteral("bank.example")}));
        QCOMPARE(next.getString(QStringLiteral("saved_configs"))->size(), qsizetype(list.size()));
        QVERIFY(next.getString(LatencyStore::kMirrorKey)->contains(QStringLiteral("node-999")));
        QVERIFY(!next.contains(account_keys::kConfigCache));
        QVERIFY(!next.contains(account_keys::kConfigEtag));
    }

    // An event-stream line of 10 MB: the reader keeps only its first 64 Ki characters and drops
    // the rest up to the line break, so its memory does not grow with the line; the event still
    // arrives (its name cut), and so does the next one, also through the real transport.
    void eventStreamLineOf10MB() {
        const QByteArray piece(64 * 1024, 'x');
        constexpr int pieces = 160;
        const QString cutName(EventStreamLines::kMaxLineLength - 7, QLatin1Char('x'));
        {
            EventStreamLines lines;
            const PeakMemory memory;
            QStringList got = lines.feed("event: ");
            for (int i = 0; i < pieces; ++i) {
                got += lines.feed(piece);
            }
            got += lines.feed("\nevent: config\n");
            QCOMPARE(got, (QStringList{QStringLiteral("event: ") + cutName,
                                       QStringLiteral("event: config")}));
            QVERIFY(memory.within(2 * kMiB, "10 MB line in the reader"));
        }

        _server->on("GET", "/v1/me/config/stream", FakeResponse::eventStream());
        auto stream = _service->streamConfigEvents(QStringLiteral("tok"));
        QStringList events;
        bool finished = false;
        connect(stream.get(), &ConfigEventStream::eventReceived, this,
                [&](const QString& name) { events.append(name); });
        connect(stream.get(), &ConfigEventStream::finished, this, [&] { finished = true; });
        stream->listen();
        QPointer<FakeEventStream> body = _server->nextStream();
        QVERIFY(body);
        body->send("event: ");
        for (int i = 0; i < pieces; ++i) {
            body->send(piece);
            QCoreApplication::processEvents();
        }
        body->send("\nevent: config\n");
        body->finish();
        QTRY_VERIFY_WITH_TIMEOUT(finished, 10000);
        QCOMPARE(events, (QStringList{cutName, QStringLiteral("config")}));
    }

    // 32 MiB of identical events as fast as the network takes them: the stream takes them in a
    // slice a turn and each slice's name once, so memory stays flat while they pass, and the
    // events arrive as a handful of signals, not one a line.
    void eventStreamFloodOf32MB() {
        _server->on("GET", "/v1/me/config/stream", FakeResponse::eventStream());
        auto stream = _service->streamConfigEvents(QStringLiteral("tok"));
        qint64 deliveries = 0;
        QStringList names;
        bool finished = false;
        connect(stream.get(), &ConfigEventStream::eventReceived, this, [&](const QString& name) {
            ++deliveries;
            if (!names.contains(name)) {
                names.append(name);
            }
        });
        connect(stream.get(), &ConfigEventStream::finished, this, [&] { finished = true; });
        stream->listen();
        QPointer<FakeEventStream> body = _server->nextStream();
        QVERIFY(body);

        const QByteArray event = "event: config_changed\n\n";
        const qint64 times = 32 * kMiB / event.size();
        const PeakMemory memory;
        bool flooded = false;
        connect(body.data(), &FakeEventStream::flooded, this, [&] { flooded = true; });
        body->flood(event, times);
        QTRY_VERIFY_WITH_TIMEOUT(flooded, 120000);
        body->sendEvent("other");
        body->finish();
        QTRY_VERIFY_WITH_TIMEOUT(finished, 30000);
        QCOMPARE(names, (QStringList{QStringLiteral("config_changed"), QStringLiteral("other")}));
        // One signal per name and read, each read up to a slice: far fewer than the lines.
        QVERIFY2(deliveries < times / 50, qPrintable(QString::number(deliveries)));
        QVERIFY(memory.within(16 * kMiB, "32 MiB event flood"));
    }

private:
    std::unique_ptr<FakeControlPlane> _server;
    std::unique_ptr<QNetworkAccessManager> _network;
    std::unique_ptr<AccountService> _service;
};

QTEST_GUILESS_MAIN(LargeInputsTest)
#include "tst_large_inputs.moc"
