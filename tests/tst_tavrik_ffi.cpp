#include "core/json_read.h"
#include "services/engine/tavrik_ffi.h"
#include "support/stand_in_engine.h"
#include "support/stdout_capture.h"
#include "support/temp_app_paths.h"

#include <QFile>
#include <QFuture>
#include <QTest>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <memory>

using nlohmann::json;

class TavrikFfiTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and every data row, so each row starts with a
    // newly built fixture.
    void init() { _fixture = std::make_unique<EngineFixture>(); }

    void cleanup() {
        // Every result the engine handed out went back exactly once.
        QCOMPARE(_fixture->engine().outstandingResults(), 0);
        QCOMPARE(_fixture->engine().invalidReleases(), 0);
        _fixture.reset();
    }

    // Covers the path with no library to open: calls throw, nothing remembers the failure, and a
    // file that turns up later is picked up by an ordinary call.
    void aMissingLibraryFailsEveryCallAndIsLookedForAgain() {
        TempAppPaths nowhere;
        // Drops whatever library is already open; otherwise the calls below could still be
        // answered by it and nothing would fail.
        TavrikFFI::forgetLibrary();

        StdoutCapture capture;
        // A failed load does not throw here, it only prints one line; the error surfaces in the
        // calls that follow.
        TavrikFFI::init();
        const QStringList printed = capture.stop();
        QCOMPARE(printed.size(), 1);
        QVERIFY2(printed.first().startsWith(QStringLiteral("[tavrik-ffi] dylib load FAILED: ")),
                 qPrintable(printed.first()));

        // The second round shows that a failed lookup leaves the next call failing in the same
        // way. The bool member is included because false would otherwise be mistaken for a real
        // answer.
        for (int attempt = 0; attempt < 2; ++attempt) {
            QVERIFY_THROWS_EXCEPTION(TavrikFfiError, TavrikFFI::getConnectionState());
            QVERIFY_THROWS_EXCEPTION(TavrikFfiError,
                                     TavrikFFI::startDesktopVPN(QStringLiteral("{}")));
            QVERIFY_THROWS_EXCEPTION(TavrikFfiError, TavrikFFI::isAutostartInstalled());
        }

        // The library appears beside the executable: the next call opens it, without init.
        const QString beside =
            AppPaths::join(nowhere.paths().executableDir, {TavrikFFI::libraryFileName()});
        // QFile::copy refuses to overwrite, so success also shows that no file of that name was
        // there before.
        QVERIFY(QFile::copy(StandInEngine::libraryPath(), beside));
        QCOMPARE(TavrikFFI::getConnectionState(), QStringLiteral("disconnected"));

        // Opens the same file to read its counters. A count of 1 means that the call just above
        // reached this copy.
        StandInEngine copy(beside);
        QCOMPARE(copy.callCount("TavrikGetConnectionState"), 1);
        QCOMPARE(copy.outstandingResults(), 0);
        // Lets go of the copy while its temporary directory still exists, so later tests do not
        // keep using it.
        TavrikFFI::forgetLibrary();
    }

    void initPrintsTheLoadedLibrary() {
        StdoutCapture capture;
        TavrikFFI::init();
        const QStringList printed = capture.stop();
        QCOMPARE(printed.size(), 1);
        // The directory is left open on purpose: only the prefix and the file name are fixed.
        QVERIFY2(printed.first().startsWith(QStringLiteral("[tavrik-ffi] dylib loaded: ")) &&
                     printed.first().contains(TavrikFFI::libraryFileName()),
                 qPrintable(printed.first()));
    }

    void aMissingExportFailsOnlyItsOwnMember() {
        // Assigning alone would build the new fixture before destroying the old one, so two would
        // be alive at once.
        _fixture.reset();
        _fixture = std::make_unique<EngineFixture>(StandInEngine::withoutKillSwitchPath());
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Caught by hand because the message matters too: it has to name the export that was
            // not found.
            try {
                TavrikFFI::setKillSwitch(true);
                QFAIL("setKillSwitch worked without its export");
            } catch (const TavrikFfiError& e) {
                QVERIFY2(
                    QString::fromUtf8(e.what()).contains(QStringLiteral("TavrikSetKillSwitch")),
                    e.what());
            }
        }
        // An empty text is the success answer, so this and the next two calls show that the other
        // exports still work.
        QCOMPARE(TavrikFFI::setDnsUpstream(QStringLiteral("9.9.9.9:53")), QString());
        QCOMPARE(TavrikFFI::getConnectionState(), QStringLiteral("disconnected"));
        QCOMPARE(TavrikFFI::isAutostartInstalled(), false);
    }

    void everyMemberReachesItsExportAndReleasesItsResult() {
        const QString config = QStringLiteral(R"({"server":"127.0.0.1:9","listen":"127.0.0.1:0"})");
        // Pairs each export name with a call that should reach it. The lambdas hold config by
        // reference, which works because they run before this function returns.
        const std::vector<std::pair<const char*, std::function<void()>>> members{
            {"TavrikStartTunnel", [&] { TavrikFFI::startTunnel(config); }},
            {"TavrikStartDesktopVPN", [&] { TavrikFFI::startDesktopVPN(config); }},
            {"TavrikGetConnectionState", [] { TavrikFFI::getConnectionState(); }},
            {"TavrikGetStats", [] { TavrikFFI::getStats(); }},
            {"TavrikGetListenAddr", [] { TavrikFFI::getListenAddr(); }},
            {"TavrikSetKillSwitch", [] { TavrikFFI::setKillSwitch(true); }},
            {"TavrikSetDNSUpstream",
             [] { TavrikFFI::setDnsUpstream(QStringLiteral("1.1.1.1:53")); }},
            {"TavrikUpdateSplitTunnel",
             [] { TavrikFFI::updateSplitTunnel(QStringLiteral("[]"), QStringLiteral("[]")); }},
            {"TavrikTestConnection",
             [] { TavrikFFI::testConnection(QStringLiteral("bad"), QString(), QString()); }},
            {"TavrikTestConnectionFull",
             [] {
                 TavrikFFI::testConnectionFull(QStringLiteral("bad"), QString(), QString(),
                                               QStringLiteral("obfs"), QStringLiteral("k"));
             }},
            {"TavrikVerifyConfig",
             [] { TavrikFFI::verifyConfig(QStringLiteral("{}"), QString()); }},
            {"TavrikSetUserPolicyOverlay",
             [] { TavrikFFI::setUserPolicyOverlay(false, QStringLiteral("[]")); }},
            {"TavrikSetPolicyCategoryEnabled",
             [] { TavrikFFI::setPolicyCategoryEnabled(QStringLiteral("ads"), false); }},
            {"TavrikGetPolicyStatus", [] { TavrikFFI::getPolicyStatus(); }},
            {"TavrikInstallAutostart", [] { TavrikFFI::installAutostart(QString()); }},
            {"TavrikUninstallAutostart", [] { TavrikFFI::uninstallAutostart(); }},
            {"TavrikIsAutostartInstalled", [] { TavrikFFI::isAutostartInstalled(); }},
            {"TavrikRecoverNetworking", [] { TavrikFFI::recoverNetworking(); }},
            {"TavrikStopTunnel", [] { TavrikFFI::stopTunnel(); }},
        };
        // Pins the table's size, so a row dropped by accident fails the test.
        QCOMPARE(members.size(), size_t(19));
        StandInEngine& engine = _fixture->engine();
        for (const auto& [name, call] : members) {
            call();
            // Exactly 1 also catches crossed wiring: had startTunnel called TavrikStartDesktopVPN,
            // that export would stand at 2 in its own row.
            QVERIFY2(engine.callCount(name) == 1, name);
            // Checked after each call so that a leak is reported under the member that caused it.
            QVERIFY2(engine.outstandingResults() == 0, name);
        }
    }

    void anInvalidUtf8ResultFailsTheMemberAndIsStillReleased() {
        StandInEngine& engine = _fixture->engine();
        // The bytes 0xFF and 0xFE never occur in UTF-8, although the text around them is
        // well-formed JSON.
        engine.setResult("TavrikGetStats", QByteArray("{\"transport\":\"\xff\xfe\"}"));
        QVERIFY_THROWS_EXCEPTION(json_read::FormatError, TavrikFFI::getStats());
        // 0xC3 opens a two-byte sequence whose second byte is absent, so this covers a truncated
        // text.
        engine.setResult("TavrikStopTunnel", QByteArray("\xc3"));
        QVERIFY_THROWS_EXCEPTION(json_read::FormatError, TavrikFFI::stopTunnel());
        // Both members threw, so a zero here means the result is released on the error path as
        // well.
        QCOMPARE(engine.outstandingResults(), 0);
    }

    void engineTextsPassThroughUnchanged_data() {
        QTest::addColumn<QByteArray>("result");
        QTest::addRow("empty is success") << QByteArray("");
        QTest::addRow("error text") << QByteArray("tunnel busy: ünïcode ✓");
        QTest::addRow("surrounding blanks") << QByteArray("  spaced  ");
    }
    // The blanks row would fail if the text were trimmed, the accented one if it were read as
    // Latin-1.
    void engineTextsPassThroughUnchanged() {
        QFETCH(QByteArray, result);
        _fixture->engine().setResult("TavrikStartDesktopVPN", result);
        QCOMPARE(TavrikFFI::startDesktopVPN(QStringLiteral("{}")), QString::fromUtf8(result));
    }

    // The value 2 would expose a comparison with 1, and -1 a test for greater than zero; only a
    // comparison with 0 satisfies all four rows.
    void anyNonzeroAutostartValueMeansInstalled_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("installed");
        QTest::addRow("0") << QByteArray("0") << false;
        QTest::addRow("1") << QByteArray("1") << true;
        QTest::addRow("2") << QByteArray("2") << true;
        QTest::addRow("-1") << QByteArray("-1") << true;
    }
    void anyNonzeroAutostartValueMeansInstalled() {
        QFETCH(QByteArray, value);
        QFETCH(bool, installed);
        _fixture->engine().setResult("TavrikIsAutostartInstalled", value);
        QCOMPARE(TavrikFFI::isAutostartInstalled(), installed);
    }

    void argumentsArriveInOrderAsUtf8() {
        StandInEngine& engine = _fixture->engine();
        TavrikFFI::updateSplitTunnel(QStringLiteral(R"(["10.0.0.0/8"])"),
                                     QStringLiteral(R"(["пример.рф"])"));
        QVERIFY(engine.lastArguments("TavrikUpdateSplitTunnel") ==
                json::array({R"(["10.0.0.0/8"])", "[\"пример.рф\"]"}));

        // Five different values, so any two swapped arguments show up in the recorded array.
        TavrikFFI::testConnectionFull(QStringLiteral("h:1"), QStringLiteral("sni"),
                                      QStringLiteral("chrome"), QStringLiteral("obfs"),
                                      QStringLiteral("ключ"));
        QVERIFY(engine.lastArguments("TavrikTestConnectionFull") ==
                json::array({"h:1", "sni", "chrome", "obfs", "ключ"}));

        // Flags cross as the integers 1 and 0. A JSON true does not equal 1, so the comparison
        // checks the type as well, and both values are tried to rule out a constant.
        TavrikFFI::setPolicyCategoryEnabled(QStringLiteral("ads"), true);
        QVERIFY(engine.lastArguments("TavrikSetPolicyCategoryEnabled") == json::array({"ads", 1}));
        TavrikFFI::setPolicyCategoryEnabled(QStringLiteral("ads"), false);
        QVERIFY(engine.lastArguments("TavrikSetPolicyCategoryEnabled") == json::array({"ads", 0}));

        // Here the flag comes before the text, the reverse of the category call above.
        TavrikFFI::setUserPolicyOverlay(true, QStringLiteral("[]"));
        QVERIFY(engine.lastArguments("TavrikSetUserPolicyOverlay") == json::array({1, "[]"}));

        TavrikFFI::setKillSwitch(false);
        QVERIFY(engine.lastArguments("TavrikSetKillSwitch") == json::array({0}));
    }

    // Holds one start inside the engine and checks that the getters still answer meanwhile, which
    // a lock shared by all calls would prevent.
    void gettersAnswerWhileAStartIsBlocked() {
        StandInEngine& engine = _fixture->engine();
        // Must be set before the start is launched, or that call could return without blocking.
        engine.setDelay("TavrikStartDesktopVPN", 60'000);
        // A pool of the test's own: its threads are joined when the test ends, whereas idle
        // threads of the global pool can outlive the test's objects at exit.
        QThreadPool pool;
        QFuture<QString> start = QtConcurrent::run(&pool, [] {
            return TavrikFFI::startDesktopVPN(QStringLiteral(R"({"server":"h:1"})"));
        });
        // Waits until the start is inside the engine; without this the getters might finish before
        // anything was blocked.
        QTRY_COMPARE_WITH_TIMEOUT(engine.callCount("TavrikStartDesktopVPN"), 1, 5000);

        // Runs on a worker so that a blocked getter shows as a timeout below instead of stopping
        // the test's own thread.
        QFuture<QString> getters = QtConcurrent::run(&pool, [] {
            return TavrikFFI::getConnectionState() + TavrikFFI::getStats() +
                   TavrikFFI::getListenAddr() +
                   QString::number(TavrikFFI::getPolicyStatus().size() > 0);
        });
        QTRY_VERIFY_WITH_TIMEOUT(getters.isFinished(), 5000);
        // The state gives "disconnected", the stats and the listen address give empty texts, and
        // the comparison becomes "1" when the policy status is not empty.
        QCOMPARE(getters.result(), QStringLiteral("disconnected1"));
        // Proves the overlap: the getters finished while the start was still waiting.
        QVERIFY(!start.isFinished());

        // The scripted answer after the wait, not a real session.
        engine.setResult("TavrikStartDesktopVPN", QByteArray("late"));
        // Comes after setResult, so the start cannot wake up and return before "late" is in place.
        engine.releaseDelays();
        start.waitForFinished();
        QCOMPARE(start.result(), QStringLiteral("late"));
    }

private:
    std::unique_ptr<EngineFixture> _fixture;
};

// Needs no display, only a core application whose event loop serves the timed waits. The moc
// output is included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TavrikFfiTest)
#include "tst_tavrik_ffi.moc"
