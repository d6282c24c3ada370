#include "services/tunnel/connection_cycle.h"
#include "services/tunnel/connectivity_monitor.h"
#include "services/tunnel/server_list.h"
#include "services/tunnel/tunnel_stats_follower.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/memory_settings_store.h"
#include "support/run_task.h"
#include "support/stand_in_engine.h"
#include "support/tunnel_fixture.h"

#include <QTest>

#include <memory>

using namespace std::chrono_literals;

// Qt Test carries column values as meta types, so the enum has to be declared as one before a row
// can hold it.
Q_DECLARE_METATYPE(TunnelState)

// The cycle on the stand-in engine, with hooks that record what the cycle asked of its owner.
class ConnectionCycleTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        _log = std::make_unique<LogCapture>();
        _engine = std::make_unique<EngineFixture>();
        _settings = std::make_unique<MemorySettingsStore>();
        _servers = std::make_unique<ServerList>(*_settings, TaggedLog(QStringLiteral("[t] ")));
        _servers->addConfig(TunnelFixture::config(QStringLiteral("127.0.0.1:9300")));
        // Assigned in place, so the session keeps the address that the follower and the cycle are
        // given below.
        _session = TunnelSession{};
        // With a period of one hour the monitor's first lookup falls long after a test has ended.
        _monitor = std::make_unique<ConnectivityMonitor>(QStringLiteral("localhost"), 1h);
        _stats = std::make_unique<TunnelStatsFollower>(_session, _clock, 1h);
        _calls.clear();
        _failures.clear();
        // The designated initialisers must stay in the order in which Hooks declares its members.
        // startFailed writes to a list of its own, so its place among the other calls is not
        // checked.
        _cycle = std::make_unique<ConnectionCycle>(
            _session, *_servers, *_stats, *_monitor, _clock, 5s,
            ConnectionCycle::Hooks{
                .resolveDialTarget = [this] { _calls << QStringLiteral("resolve"); },
                .selectConfig = [this](int) { _calls << QStringLiteral("select"); },
                .confirmConnect = [this] { return _askConfirm(); },
                .configToStart =
                    [this](const TunnelConfig& target, std::optional<SplitTunnelRules>) {
                        _calls << QStringLiteral("configToStart");
                        return target;
                    },
                .desktopVpn =
                    [this] {
                        _calls << QStringLiteral("desktopVpn");
                        return false;
                    },
                .killSwitch =
                    [this] {
                        _calls << QStringLiteral("killSwitch");
                        return false;
                    },
                .startFailed = [this](const QString& message) { _failures << message; },
            });
    }
    void cleanup() {
        // A failed connect ends in the error state, which is not disconnected either, so such a
        // test goes through disconnect too.
        if (_session.state != TunnelState::disconnected) {
            QVERIFY(runTask(_cycle->disconnect()).succeeded());
        }
        // The cycle goes first because it was built on the objects released after it.
        _cycle.reset();
        _stats.reset();
        _monitor.reset();
        _servers.reset();
        _settings.reset();
        // Read while the engine still exists but compared last: QCOMPARE returns on a mismatch,
        // and by then the fixtures are gone.
        const int outstanding = _engine->engine().outstandingResults();
        _engine.reset();
        _log.reset();
        QCOMPARE(outstanding, 0);
    }

    // What a connect asks of its owner, and when: the owner's failure report only for a start
    // the engine refused, and the recovery watch only with it.
    void aConnectAsksItsOwnerInTurn_data() {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QByteArray>("engineAnswer");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<TunnelState>("expected");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("failures");
        QTest::addColumn<bool>("watching");
        const QStringList upToStart{QStringLiteral("resolve"), QStringLiteral("confirm:connecting"),
                                    QStringLiteral("configToStart"), QStringLiteral("desktopVpn")};
        QTest::addRow("started") << true << QByteArray() << upToStart + QStringList{"killSwitch"}
                                 << TunnelState::connected << QString() << QStringList() << true;
        // mid(0, 2) keeps resolve and confirm:connecting, so a refusal must stop the cycle before
        // it asks for a config to start.
        QTest::addRow("refused by the user")
            << false << QByteArray() << upToStart.mid(0, 2) << TunnelState::error
            << QStringLiteral("biometric_required_canceled") << QStringList() << false;
        // killSwitch is missing here because it is asked only once the engine has accepted the
        // start.
        QTest::addRow("refused by the engine")
            << true << QByteArray("handshake refused") << upToStart << TunnelState::error
            << QStringLiteral("handshake refused") << QStringList{"handshake refused"} << true;
    }
    void aConnectAsksItsOwnerInTurn() {
        QFETCH(bool, confirm);
        QFETCH(QByteArray, engineAnswer);
        QFETCH(QStringList, calls);
        QFETCH(TunnelState, expected);
        QFETCH(QString, error);
        QFETCH(QStringList, failures);
        QFETCH(bool, watching);
        _confirm = confirm;
        if (!engineAnswer.isEmpty()) {
            _engine->engine().queueResult("TavrikStartTunnel", engineAnswer);
        }
        // The task succeeds in all three rows: a refusal shows in the session's state and error,
        // not as a failed task.
        QVERIFY(runTask(_cycle->connect({})).succeeded());
        QCOMPARE(_calls, calls);
        QCOMPARE(_session.state, expected);
        QCOMPARE(_session.error.value_or(QString()), error);
        QCOMPARE(_failures, failures);
        QCOMPARE(_stats->isRunning(), watching);
        QVERIFY(!_cycle->connectPending());
    }

    // With nothing to dial the owner is not asked to confirm or start anything.
    void withNoServerNothingIsAsked() {
        // Undoes the config added by init, which leaves connect without a target.
        _servers->resetAccountState();
        QVERIFY(runTask(_cycle->connect({})).succeeded());
        QCOMPARE(_calls, QStringList());
        QCOMPARE(_session.state, TunnelState::error);
        QCOMPARE(_session.error, std::optional(QStringLiteral("No server selected")));
        QVERIFY(_failures.isEmpty());
        QVERIFY(!_stats->isRunning());
        QCOMPARE(_engine->engine().callCount("TavrikStartTunnel"), 0);
    }

private:
    // A member coroutine rather than a coroutine lambda: its frame holds the pointer to the test
    // object, so it does not depend on the hook's lambda staying alive.
    QCoro::Task<bool> _askConfirm() {
        // Asked once the state shows the attempt.
        _calls << QStringLiteral("confirm:%1").arg(tunnelStateName(_session.state));
        co_return _confirm;
    }

    std::unique_ptr<LogCapture> _log;
    std::unique_ptr<EngineFixture> _engine;
    std::unique_ptr<MemorySettingsStore> _settings;
    std::unique_ptr<ServerList> _servers;
    FakeClock _clock;
    TunnelSession _session;
    std::unique_ptr<ConnectivityMonitor> _monitor;
    std::unique_ptr<TunnelStatsFollower> _stats;
    std::unique_ptr<ConnectionCycle> _cycle;
    QStringList _calls;
    QStringList _failures;
    // Not reset by init, so a test that depends on the answer sets it before connecting.
    bool _confirm = true;
};

QTEST_GUILESS_MAIN(ConnectionCycleTest)
#include "tst_connection_cycle.moc"
