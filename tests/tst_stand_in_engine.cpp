#include "services/engine/tavrik_bridge.h"
#include "services/engine/tavrik_ffi.h"
#include "support/echo_server.h"
#include "support/run_task.h"
#include "support/socket_client.h"
#include "support/stand_in_engine.h"
#include "tavrik_test_control.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

using nlohmann::json;

namespace {

// The engine answers for this host itself when a client asks for it through the tunnel. The port
// picks the phase: 1 is download, 2 is upload, 3 is echo.
const QHostAddress kMeasurementHost(QStringLiteral("198.18.0.1"));

// Builds the four bytes a client sends first on a measurement connection. The seconds go into one
// byte, so header(3) is 01 03 00 00 and larger values than a byte holds would be cut.
QByteArray header(int seconds) {
    return QByteArray::fromHex("01") + char(seconds) + QByteArray(2, 0);
}

// Sets the server and the listen address and leaves the other fields at their defaults. With port
// 0 the system picks a free port, so a test has to ask getListenAddr() where to connect.
TunnelConfig configListeningOn(const QString& listen) {
    TunnelConfig::Fields fields;
    fields.server = QStringLiteral("edge.example.net:443");
    fields.listen = listen;
    return TunnelConfig(fields);
}

} // namespace

// Start, stop and the setters return an optional error text, so an empty result means success and
// QVERIFY(!...) checks that a call worked. getStats() is the other way round: it is empty when
// there is no session.
class StandInEngineTest : public QObject {
    Q_OBJECT

private slots:
    void init() { _fixture = std::make_unique<EngineFixture>(); }

    void cleanup() {
        // Read before the fixture goes, since the engine does the counting. Every test has to
        // leave no result outstanding.
        QCOMPARE(_fixture->engine().outstandingResults(), 0);
        _fixture.reset();
    }

    // A probe that reached the server never reports 0 ms, which reads as a failure; one that
    // did not reports -1 and why.
    void probesTimeATcpConnect() {
        // Listening is enough for the probe: the system completes a TCP connect from its queue
        // even when no code accepts it. Closing the server later turns the same address into one
        // that refuses.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString reachable = QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
        const ConnectionTestResult reached =
            runTask(TavrikBridge::testConnection(reachable, {}, {})).get();
        QVERIFY2(reached.latencyMs() >= 1, qPrintable(QString::number(reached.latencyMs())));
        QCOMPARE(reached.error(), std::nullopt);
        server.close();
        const ConnectionTestResult refused =
            runTask(TavrikBridge::testConnection(reachable, {}, {})).get();
        QCOMPARE(refused.latencyMs(), -1);
        QVERIFY(refused.error().has_value());
    }

    void aSessionRelaysBytesAndCountsThem() {
        EchoServer echo;
        QVERIFY(echo.isListening());
        QCOMPARE(runTask(TavrikBridge::startDesktopVPN(configListeningOn("127.0.0.1:0"))).get(),
                 std::nullopt);
        const QString listen = runTask(TavrikBridge::getListenAddr()).get();
        // Port 0 was asked for, so the answer has to name the port that was really bound.
        QVERIFY2(listen.startsWith(QStringLiteral("127.0.0.1:")) &&
                     !listen.endsWith(QStringLiteral(":0")),
                 qPrintable(listen));
        QCOMPARE(runTask(TavrikBridge::getConnectionState()).get(), QStringLiteral("connected"));

        SocketClient client;
        const QByteArray reply =
            client.socksConnect(listen, QHostAddress::LocalHost, echo.serverPort());
        // A SOCKS5 reply with an IPv4 address has 10 bytes: four of header, four of address, two
        // of port. The second byte is the result, and 0 means connected.
        QCOMPARE(reply.size(), 10);
        QCOMPARE(int(reply[1]), 0);
        QByteArray payload(100'000, '\0');
        for (int i = 0; i < payload.size(); ++i) {
            // The product is cut to one byte, so i = 37 gives 259, stored as 3. The pattern runs
            // through all 256 byte values before it repeats, so a lost or swapped byte shows in
            // the comparison.
            payload[i] = char(i * 7);
        }
        client.send(payload);
        QCOMPARE(client.read(payload.size()), payload);

        // Asked after the whole echo has come back, when both directions have been relayed. The
        // bounds are lower ones, which leaves open whether the SOCKS bytes are counted too.
        const std::optional<TunnelStats> stats = runTask(TavrikBridge::getStats()).get();
        QVERIFY(stats);
        QVERIFY(stats->bytesUp() >= payload.size());
        QVERIFY(stats->bytesDown() >= payload.size());
        QVERIFY(stats->connected());
        QCOMPARE(stats->connState(), QStringLiteral("connected"));
        QCOMPARE(stats->transport(), QStringLiteral("tls"));

        QCOMPARE(runTask(TavrikBridge::stopTunnel()).get(), std::nullopt);
        // Stopping the session has to close connections it still relays, not just the listening
        // port. After that the statistics and the address are empty again.
        QVERIFY(client.closedByPeer());
        QVERIFY(!runTask(TavrikBridge::getStats()).get());
        QCOMPARE(runTask(TavrikBridge::getListenAddr()).get(), QString());
        QCOMPARE(runTask(TavrikBridge::getConnectionState()).get(), QStringLiteral("disconnected"));
    }

    void aDestinationByNameIsDialledAndARefusalIsReported() {
        EchoServer echo;
        QVERIFY(!runTask(TavrikBridge::startTunnel(configListeningOn("127.0.0.1:0"))).get());
        const QString listen = runTask(TavrikBridge::getListenAddr()).get();

        SocketClient byName;
        QVERIFY(byName.connectTo(listen));
        // The greeting offers one method, no authentication, and 05 00 accepts it. This exchange
        // has to finish before CONNECT is sent.
        byName.send(QByteArray::fromHex("050100"));
        QCOMPARE(byName.read(2), QByteArray::fromHex("0500"));
        const QByteArray name("localhost");
        // CONNECT with address type 3 carries a name: one length byte, the name, then the port
        // with its high byte first. For localhost the length is 9, and port 50000 would go out as
        // c3 50.
        byName.send(QByteArray::fromHex("05010003") + char(name.size()) + name +
                    char(echo.serverPort() >> 8) + char(echo.serverPort() & 0xff));
        QCOMPARE(int(byName.read(10)[1]), 0);
        byName.send("ping");
        QCOMPARE(byName.read(4), QByteArray("ping"));

        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        // Listening and then closing yields a port number nobody listens on, so the engine's own
        // connect is refused. SOCKS5 reports that as result 5.
        const quint16 port = closed.serverPort();
        closed.close();
        SocketClient refused;
        const QByteArray reply = refused.socksConnect(listen, QHostAddress::LocalHost, port);
        QCOMPARE(reply.size(), 10);
        QCOMPARE(int(reply[1]), 5);
        QVERIFY(refused.closedByPeer());
    }

    void theMeasurementServiceAnswersInsideTheTunnel() {
        StandInEngine& engine = _fixture->engine();
        engine.setMeasurementDuration(50);
        QVERIFY(!runTask(TavrikBridge::startTunnel(configListeningOn("127.0.0.1:0"))).get());
        const QString listen = runTask(TavrikBridge::getListenAddr()).get();

        SocketClient echo;
        QCOMPARE(echo.socksConnect(listen, kMeasurementHost, 3),
                 QByteArray::fromHex("05000001000000000000"));
        echo.send(header(3));
        for (int exchange = 0; exchange < 3; ++exchange) {
            // Adding to 10,000,000 keeps the text at eight digits, the size read back, and makes
            // each probe differ from the last. A late or repeated answer would not match.
            const QByteArray probe = QByteArray::number(10'000'000 + exchange);
            echo.send(probe);
            QCOMPARE(echo.read(8), probe);
        }

        SocketClient upload;
        QCOMPARE(int(upload.socksConnect(listen, kMeasurementHost, 2)[1]), 0);
        upload.send(header(8));
        const QByteArray block(300'000, 'u');
        upload.send(block);
        const QByteArray count = upload.read(8);
        QCOMPARE(count.size(), 8);
        quint64 received = 0;
        for (const char byte : count) {
            // The count arrives with its high byte first. For 300,000 the last three bytes are 04
            // 93 e0: 4, then 4 * 256 + 147 = 1171, then 1171 * 256 + 224 = 300,000. Without quint8
            // a byte such as 93 would turn negative where char is signed.
            received = (received << 8) | quint8(byte);
        }
        // The four header bytes are not part of the count.
        QCOMPARE(received, quint64(block.size()));

        // The echo and upload above have already added to this counter, so the download is
        // measured against a value taken just before it.
        const qint64 downBefore = runTask(TavrikBridge::getStats()).get()->bytesDown();
        SocketClient download;
        QCOMPARE(int(download.socksConnect(listen, kMeasurementHost, 1)[1]), 0);
        download.send(header(8));
        const QByteArray data = download.readToEnd();
        QVERIFY(data.size() > 0);
        QVERIFY(runTask(TavrikBridge::getStats()).get()->bytesDown() >= downBefore + data.size());

        SocketClient otherPort;
        // A port of the measurement host that has no phase is refused like any other closed port.
        QCOMPARE(int(otherPort.socksConnect(listen, kMeasurementHost, 9)[1]), 5);
    }

    void socksFaultsCanBeScripted_data() {
        QTest::addColumn<int>("fault");
        // What the parameter means depends on the fault: the result code for a refused CONNECT,
        // the number of bytes sent for a short reply. The no-auth row leaves it at 0.
        QTest::addColumn<int>("parameter");
        QTest::addColumn<QByteArray>("greetingReply");
        QTest::addColumn<QByteArray>("connectReply");
        // 05 ff says that no offered method is accepted. The empty connect reply tells the test
        // not to send a CONNECT at all.
        QTest::addRow("no-auth refused")
            << int(TAVRIK_SOCKS_REFUSE_NO_AUTH) << 0 << QByteArray::fromHex("05ff") << QByteArray();
        QTest::addRow("CONNECT refused")
            << int(TAVRIK_SOCKS_CONNECT_REPLY) << 2 << QByteArray::fromHex("0500")
            << QByteArray::fromHex("05020001000000000000");
        // Four bytes of the usual ten are sent, so a client that waits for a full reply meets the
        // end of the connection instead.
        QTest::addRow("short reply")
            << int(TAVRIK_SOCKS_SHORT_REPLY) << 4 << QByteArray::fromHex("0500")
            << QByteArray::fromHex("05000001");
    }
    void socksFaultsCanBeScripted() {
        QFETCH(int, fault);
        QFETCH(int, parameter);
        QFETCH(QByteArray, greetingReply);
        QFETCH(QByteArray, connectReply);
        _fixture->engine().setSocksFault(fault, parameter);
        QVERIFY(!runTask(TavrikBridge::startTunnel(configListeningOn("127.0.0.1:0"))).get());
        SocketClient client;
        QVERIFY(client.connectTo(runTask(TavrikBridge::getListenAddr()).get()));
        client.send(QByteArray::fromHex("050100"));
        QCOMPARE(client.read(2), greetingReply);
        if (!connectReply.isEmpty()) {
            // CONNECT 198.18.0.1 port 3.
            client.send(QByteArray::fromHex("05010001c61200010003"));
        }
        // readToEnd() returns what came after the greeting reply, up to the close. This also
        // checks that the engine hangs up after each fault; in the no-auth row nothing may follow.
        QCOMPARE(client.readToEnd(), connectReply);
    }

    void measurementFaultsCanBeScripted() {
        StandInEngine& engine = _fixture->engine();
        // Here the service listens on ports of its own, with no session and no SOCKS in between.
        // The answer is an object with the host and one port per phase; if the echo port is
        // missing, its text is shown as the reason.
        const json ports = engine.startMeasurementService();
        QVERIFY2(ports.contains("echo"), ports.dump().c_str());
        const QString host = QString::fromStdString(ports["host"].get<std::string>());
        const auto address = [&](const char* phase) {
            return host + QLatin1Char(':') + QString::number(ports[phase].get<int>());
        };

        // Phases have the same numbers as the ports inside the tunnel, so 3 is echo. For echo the
        // last argument counts exchanges: three probes are sent and two come back before the
        // close.
        engine.setMeasurementFault(3, TAVRIK_MEASURE_CLOSE_EARLY, 2);
        SocketClient echo;
        QVERIFY(echo.connectTo(address("echo")));
        echo.send(header(3));
        // All three are sent without reading in between, because waiting for the third answer
        // would wait for something that never comes.
        for (int exchange = 0; exchange < 3; ++exchange) {
            echo.send("12345678");
        }
        QCOMPARE(echo.readToEnd(), QByteArray("1234567812345678"));

        engine.setMeasurementFault(2, TAVRIK_MEASURE_NO_UPLOAD_COUNT);
        engine.setMeasurementDuration(50);
        SocketClient upload;
        QVERIFY(upload.connectTo(address("upload")));
        upload.send(header(8) + QByteArray(10'000, 'u'));
        // The upload is taken in and the connection closed, but the eight-byte count is left out,
        // so the client reads nothing.
        QCOMPARE(upload.readToEnd(), QByteArray());

        // For a download the same fault counts bytes, so exactly 1000 arrive.
        engine.setMeasurementFault(1, TAVRIK_MEASURE_CLOSE_EARLY, 1000);
        SocketClient download;
        QVERIFY(download.connectTo(address("download")));
        download.send(header(8));
        QCOMPARE(download.readToEnd().size(), 1000);

        engine.setMeasurementFault(1, TAVRIK_MEASURE_STALL);
        SocketClient stalled;
        QVERIFY(stalled.connectTo(address("download")));
        stalled.send(header(8));
        // The wait runs the event loop, so anything the engine had sent would be seen by now. A
        // stalled download stays connected and silent until the service is stopped.
        QTest::qWait(50);
        QCOMPARE(stalled.socket.bytesAvailable(), 0);
        QCOMPARE(stalled.socket.state(), QAbstractSocket::ConnectedState);
        engine.stopMeasurementService();
        QVERIFY(stalled.closedByPeer());
    }

    void badStartsLeaveTheEngineDisconnected_data() {
        QTest::addColumn<QString>("configJson");
        QTest::addColumn<QString>("error");
        QTest::addRow("not JSON") << QStringLiteral("{server")
                                  << QStringLiteral("invalid configuration: not a JSON object");
        QTest::addRow("no server") << QStringLiteral(R"({"listen":"127.0.0.1:0"})")
                                   << QStringLiteral("invalid configuration: no server");
        // This row has no listen address either, yet the error names the server: the server is
        // checked first.
        QTest::addRow("server not text")
            << QStringLiteral(R"({"server":1})")
            << QStringLiteral("invalid configuration: \"server\" is not a text");
        QTest::addRow("bad listen") << QStringLiteral(R"({"server":"h:1","listen":"nowhere"})")
                                    << QStringLiteral("invalid listen address \"nowhere\"");
    }
    void badStartsLeaveTheEngineDisconnected() {
        QFETCH(QString, configJson);
        QFETCH(QString, error);
        // Goes to TavrikFFI with raw text, since the bridge takes a TunnelConfig and could not
        // pass on broken JSON.
        QCOMPARE(TavrikFFI::startDesktopVPN(configJson), error);
        QCOMPARE(TavrikFFI::getConnectionState(), QStringLiteral("disconnected"));
    }

    void aTakenListenPortFailsTheStartAndAFreedOneIsTakenAgain() {
        QTcpServer occupant;
        QVERIFY(occupant.listen(QHostAddress::LocalHost));
        const QString taken = QStringLiteral("127.0.0.1:%1").arg(occupant.serverPort());
        const auto failed = runTask(TavrikBridge::startDesktopVPN(configListeningOn(taken))).get();
        // Compares the beginning of the error, up to the address, and leaves the rest of the text
        // open.
        QVERIFY2(failed && failed->startsWith(QStringLiteral("cannot listen on ") + taken),
                 qPrintable(failed.value_or(QString())));

        QVERIFY(!runTask(TavrikBridge::startDesktopVPN(configListeningOn("127.0.0.1:0"))).get());
        const QString first = runTask(TavrikBridge::getListenAddr()).get();
        QVERIFY(!runTask(TavrikBridge::stopTunnel()).get());
        // The first session had its port from the system, and now the same port is asked for by
        // number. This fails if stopTunnel() returns before the port is free.
        QVERIFY(!runTask(TavrikBridge::startDesktopVPN(configListeningOn(first))).get());
        QCOMPARE(runTask(TavrikBridge::getListenAddr()).get(), first);
        // A second start replaces the running session.
        QVERIFY(!runTask(TavrikBridge::startTunnel(configListeningOn("127.0.0.1:0"))).get());
        QVERIFY(runTask(TavrikBridge::getListenAddr()).get() != first);
    }

    void aListenOverrideReplacesATakenPort() {
        QTcpServer occupant;
        QVERIFY(occupant.listen(QHostAddress::LocalHost));
        const QString taken = QStringLiteral("127.0.0.1:%1").arg(occupant.serverPort());
        // The override wins over the listen address in the configuration, so a start that would
        // meet the occupied port gets a free one.
        _fixture->engine().setListenOverride(QStringLiteral("127.0.0.1:0"));
        QVERIFY(!runTask(TavrikBridge::startDesktopVPN(configListeningOn(taken))).get());
        const QString bound = runTask(TavrikBridge::getListenAddr()).get();
        QVERIFY(bound.startsWith(QStringLiteral("127.0.0.1:")));
        QVERIFY(bound != taken);
        QVERIFY(!runTask(TavrikBridge::stopTunnel()).get());
        // A reset forgets the override.
        _fixture->engine().reset();
        // There is no negation here: an error is expected, because the occupant still holds the
        // port and the override no longer applies.
        QVERIFY(runTask(TavrikBridge::startDesktopVPN(configListeningOn(taken))).get());
    }

    void switchesAreKeptAsEngineState() {
        QVERIFY(!runTask(TavrikBridge::startDesktopVPN(configListeningOn("127.0.0.1:0"))).get());
        QVERIFY(!runTask(TavrikBridge::getStats()).get()->killSwitch());
        QVERIFY(!runTask(TavrikBridge::setKillSwitch(true)).get());
        const TunnelStats stats = *runTask(TavrikBridge::getStats()).get();
        QVERIFY(stats.killSwitch() && stats.killSwitchArmed());

        // An upstream needs a port. A bare address is rejected with an error that quotes it, while
        // an IPv6 address in brackets followed by a port is accepted.
        QCOMPARE(runTask(TavrikBridge::setDnsUpstream(QStringLiteral("1.1.1.1"))).get(),
                 std::optional(QStringLiteral("invalid DNS upstream \"1.1.1.1\"")));
        QVERIFY(
            !runTask(TavrikBridge::setDnsUpstream(QStringLiteral("[2606:4700::1111]:53"))).get());

        // isAutostartInstalled() returns a plain yes or no, while install and uninstall return an
        // optional error. The same negation therefore means "not installed" in one line and
        // "worked" in the next.
        QVERIFY(!runTask(TavrikBridge::isAutostartInstalled()).get());
        QVERIFY(!runTask(TavrikBridge::installAutostart()).get());
        QVERIFY(runTask(TavrikBridge::isAutostartInstalled()).get());
        QVERIFY(!runTask(TavrikBridge::uninstallAutostart()).get());
        QVERIFY(!runTask(TavrikBridge::isAutostartInstalled()).get());

        // Two errors are kept apart below: text that does not parse, and text that parses to
        // something other than an object. An array is valid JSON and gets the second.
        QCOMPARE(runTask(TavrikBridge::verifyConfig(QStringLiteral(R"({"nodes":[]})"))).get(),
                 std::nullopt);
        QCOMPARE(runTask(TavrikBridge::verifyConfig(QStringLiteral("[]"))).get(),
                 std::optional(QStringLiteral("config is not a JSON object")));
        QCOMPARE(runTask(TavrikBridge::verifyConfig(QStringLiteral("signed?"))).get(),
                 std::optional(QStringLiteral("config is not valid JSON")));
        // An object with blanks around it is one; an object cut short, or followed by more, is not
        // JSON; a text or a number is no object.
        QCOMPARE(
            runTask(TavrikBridge::verifyConfig(QStringLiteral(" \r\n\t{\"a\": [1]} \n"))).get(),
            std::nullopt);
        for (const QString& broken :
             {QStringLiteral(R"({"nodes":[)"), QStringLiteral("{} {}"), QString()}) {
            QCOMPARE(runTask(TavrikBridge::verifyConfig(broken)).get(),
                     std::optional(QStringLiteral("config is not valid JSON")));
        }
        for (const QString& other : {QStringLiteral(R"("{}")"), QStringLiteral(" 12 ")}) {
            QCOMPARE(runTask(TavrikBridge::verifyConfig(other)).get(),
                     std::optional(QStringLiteral("config is not a JSON object")));
        }
    }

    void thePolicyStatusHasItsJsonForm() {
        // Asks the engine anew on each call, so a test that needs several fields from one moment
        // has to keep the result in a variable.
        const auto status = [] { return json::parse(TavrikFFI::getPolicyStatus().toStdString()); };
        json idle = status();
        QCOMPARE(idle["active"].get<bool>(), false);
        QCOMPARE(idle["reason"].get<std::string>(), "no_session");
        QVERIFY(idle["bundle_rev"].is_number_integer());
        QVERIFY(idle["categories"].size() >= 3);
        for (const json& category : idle["categories"]) {
            for (const char* key :
                 {"code", "name", "description", "default_action", "action_override"}) {
                QVERIFY2(category[key].is_string(), key);
            }
            QVERIFY(category["server_enabled"].is_boolean());
            QVERIFY(category["rule_count"].is_number_integer());
            // The key is absent until the user has switched a category, so a reader must not take
            // a missing override for false.
            QVERIFY(!category.contains("user_override"));
        }

        QVERIFY(!runTask(TavrikBridge::startDesktopVPN(configListeningOn("127.0.0.1:0"))).get());
        // Taken with all categories as they start out, as the base for the subtraction below.
        const qint64 allRules = status()["active_rule_count"].get<qint64>();
        QCOMPARE(status()["active"].get<bool>(), true);
        QCOMPARE(
            runTask(TavrikBridge::setPolicyCategoryEnabled(QStringLiteral("ads"), false)).get(),
            std::nullopt);
        // Kept in a named variable because ads refers into it; a reference into a temporary would
        // be left dangling.
        const json changed = status();
        const json& ads = changed["categories"][0];
        QCOMPARE(ads["code"].get<std::string>(), "ads");
        QCOMPARE(ads["user_override"].get<bool>(), false);
        QCOMPARE(changed["active_rule_count"].get<qint64>(),
                 allRules - ads["rule_count"].get<qint64>());
        QCOMPARE(
            runTask(TavrikBridge::setPolicyCategoryEnabled(QStringLiteral("nope"), true)).get(),
            std::optional(QStringLiteral("unknown policy category \"nope\"")));

        // The first argument switches the policy off for the user. The session still runs, so the
        // reason differs from the no_session seen before the start.
        QVERIFY(!runTask(TavrikBridge::setUserPolicyOverlay(true, QStringLiteral("[]"))).get());
        QCOMPARE(status()["reason"].get<std::string>(), "disabled_by_user");
    }

    void theEngineLogKeepsSessionsButNoSecrets() {
        TunnelConfig::Fields fields;
        fields.server = QStringLiteral("edge.example.net:443");
        fields.listen = QStringLiteral("127.0.0.1:0");
        // The three secrets are distinct texts, so the search at the end can tell which one leaked
        // into the log.
        fields.psk = QStringLiteral("psk-secret-value");
        fields.userId = QStringLiteral("user-secret-id");
        TavrikBridge::setPolicyAccessToken(QStringLiteral("token-secret-value"));
        QVERIFY(!runTask(TavrikBridge::startDesktopVPN(TunnelConfig(fields))).get());
        TavrikBridge::setPolicyAccessToken(QString());
        QVERIFY(!runTask(TavrikBridge::stopTunnel()).get());
        // The start fails on purpose and its result is dropped; what matters is the third log line
        // it leaves.
        runTask(TavrikBridge::startTunnel(configListeningOn("nowhere")));

        QFile log(_fixture->engineLogPath());
        QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(log.fileName()));
        const QString text = QString::fromUtf8(log.readAll());
        const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[0].contains(QStringLiteral("session started as system VPN: server "
                                                  "edge.example.net:443")),
                 qPrintable(lines[0]));
        QVERIFY(lines[1].contains(QStringLiteral("session stopped")));
        QVERIFY(lines[2].contains(QStringLiteral("start failed: invalid listen address")));
        // The key name and the brace are here to catch a configuration written to the log as JSON,
        // even when its values are hidden. The server address is allowed and is expected in the
        // first line.
        for (const char* secret : {"psk-secret-value", "user-secret-id", "token-secret-value",
                                   "policy_public_key", "{"}) {
            QVERIFY2(!text.contains(QString::fromLatin1(secret)), secret);
        }
    }

    // The client's log and the settings file are the user's alone; the engine's log, beside the
    // client's, too, whatever the process's mask.
    void theEngineLogIsTheUsersAlone() {
#ifndef Q_OS_UNIX
        QSKIP("permission bits are checked on Unix; on Windows the profile folder's rules apply");
#else
        // With mask 022 a file created with default rights would be readable by everyone (666
        // becomes 644), so narrower rights must come from the engine. The mask belongs to the
        // whole process and is put back before the first check that could leave the function.
        const mode_t previousMask = ::umask(022);
        runTask(TavrikBridge::startTunnel(configListeningOn("nowhere")));
        ::umask(previousMask);
        // Qt reports the current user's rights next to the owner's. They are masked out so that
        // the comparison is about owner, group and others, and any group or other bit fails it.
        const QFileDevice::Permissions bits =
            QFile::permissions(_fixture->engineLogPath()) &
            ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
        QCOMPARE(bits, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
    }

    void callsFromManyThreadsAtOnce() {
        QList<QFuture<void>> callers;
        for (int worker = 0; worker < 4; ++worker) {
            // The worker number is captured by value, since the loop changes it while earlier jobs
            // may already be running. The jobs call TavrikFFI directly because they are on the
            // engine's pool already.
            callers.append(QtConcurrent::run(&TavrikBridge::enginePool(), [worker] {
                for (int round = 0; round < 30; ++round) {
                    if (worker == 0) {
                        TavrikFFI::startDesktopVPN(
                            QStringLiteral(R"({"server":"h:1","listen":"127.0.0.1:0"})"));
                        TavrikFFI::stopTunnel();
                    } else {
                        TavrikFFI::getStats();
                        TavrikFFI::getListenAddr();
                        TavrikFFI::getPolicyStatus();
                        TavrikFFI::setKillSwitch(round % 2 == 0);
                    }
                }
            }));
        }
        // All jobs have to end before the counts are read, and before cleanup() takes the engine
        // away.
        for (QFuture<void>& caller : callers) {
            caller.waitForFinished();
        }
        QCOMPARE(_fixture->engine().callCount("TavrikStartDesktopVPN"), 30);
        // Three workers with 30 rounds each make 90 calls, and the single starting worker makes
        // 30. A lost count would point to a race. That worker ends with a stop, so the final state
        // is disconnected however the calls interleave.
        QCOMPARE(_fixture->engine().callCount("TavrikGetStats"), 90);
        QCOMPARE(TavrikFFI::getConnectionState(), QStringLiteral("disconnected"));
    }

private:
    std::unique_ptr<EngineFixture> _fixture;
};

// Runs the tests under a QCoreApplication, which gives the sockets an event loop without needing a
// display. The moc file is included because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(StandInEngineTest)
#include "tst_stand_in_engine.moc"
