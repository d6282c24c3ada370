// The end of a desktop session as the client meets it: a logout's SIGTERM (Ctrl+C's SIGINT, a
// closed terminal's SIGHUP) a moment after a change. The client leaves through its event loop,
// with status 0, once the change is on disk and the keyring's changes under way have ended, or
// once their bound has passed.

#include "core/async/fire_and_forget.h"
#include "core/async/settle_signal.h"
#include "core/json_read.h"
#include "platform/secret_store.h"
#include "platform/session_end.h"
#include "platform/settings_store.h"
#include "support/log_capture.h"
#include "support/temp_app_paths.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorosignal.h>

#include <csignal>

#ifdef Q_OS_UNIX
#include <signal.h>
#include <sys/types.h>
#endif

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

#ifdef Q_OS_UNIX

namespace {

// A keyring whose writes end only when the test lets them, as a slow D-Bus answer would.
class HeldSecretStore final : public SecretStore {
public:
    QCoro::Task<SecretResult> read(QString key) override {
        co_return _values.contains(key) ? SecretResult::found(_values.value(key))
                                        : SecretResult::missing();
    }
    QCoro::Task<SecretResult> write(QString key, QString value) override {
        ++_underWay;
        co_await qCoro(&_release, &SettleSignal::settled);
        _values.insert(key, value);
        _ended();
        co_return SecretResult::done();
    }
    QCoro::Task<SecretResult> remove(QString key) override {
        ++_underWay;
        co_await qCoro(&_release, &SettleSignal::settled);
        const bool found = _values.remove(key) > 0;
        _ended();
        co_return found ? SecretResult::done() : SecretResult::missing();
    }
    QCoro::Task<> changesFinished() override {
        ++_waiting;
        while (_underWay > 0) {
            co_await qCoro(&_idle, &SettleSignal::settled);
        }
        --_waiting;
    }

    void release() { _release.fire(); }
    // No change under way, and nobody left waiting for one.
    bool idle() const { return _underWay == 0 && _waiting == 0; }
    bool has(const QString& key) const { return _values.contains(key); }

private:
    void _ended() {
        if (--_underWay == 0) {
            _idle.fire();
        }
    }

    QHash<QString, QString> _values;
    int _underWay = 0;
    int _waiting = 0;
    SettleSignal _release;
    SettleSignal _idle;
};

std::optional<bool> storedBool(const QString& path, const QString& key) {
    return JsonFileSettingsStore(path).getBool(key);
}

QString signalName(int number) {
    switch (number) {
    case SIGTERM:
        return u"SIGTERM"_s;
    case SIGINT:
        return u"SIGINT"_s;
    default:
        return u"SIGHUP"_s;
    }
}

void addSignalRows() {
    QTest::addColumn<int>("signal");
    QTest::addRow("SIGTERM (a logout)") << int(SIGTERM);
    QTest::addRow("SIGINT") << int(SIGINT);
    QTest::addRow("SIGHUP") << int(SIGHUP);
}

// The client program as a desktop starts it, in a home folder of its own, offscreen and without
// a session bus (no keyring of the machine's is touched), against a control plane on this
// computer where nothing answers.
class ClientProcess {
public:
    static constexpr const char* kControlPlane = "http://127.0.0.1:9/api";

    ClientProcess() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString home = _home.path();
        environment.insert(u"HOME"_s, home);
        environment.insert(u"XDG_DATA_HOME"_s, home + u"/data"_s);
        environment.insert(u"XDG_CONFIG_HOME"_s, home + u"/config"_s);
        environment.insert(u"XDG_CACHE_HOME"_s, home + u"/cache"_s);
        environment.remove(u"LOCALAPPDATA"_s);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + home + u"/no-bus"_s);
        // What the process leaves allocated at its end is not this test's question.
        const QString asan = environment.value(u"ASAN_OPTIONS"_s);
        environment.insert(u"ASAN_OPTIONS"_s,
                           asan + (asan.isEmpty() ? u""_s : u":"_s) + u"detect_leaks=0"_s);
        _process.setProcessEnvironment(environment);
        _process.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~ClientProcess() {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }

    QString settingsPath() const { return _home.path() + u"/data/tavrik/tavrik/settings.json"_s; }
    // Settings as an earlier run left them.
    bool seed(const nlohmann::json& values) {
        QDir().mkpath(QFileInfo(settingsPath()).absolutePath());
        QFile file(settingsPath());
        return file.open(QIODevice::WriteOnly) &&
               file.write(QByteArray::fromStdString(values.dump())) > 0;
    }
    void start() {
        _process.start(QStringLiteral(TAVRIK_CLIENT_PROGRAM),
                       {u"--control-plane"_s, QString::fromLatin1(kControlPlane)});
    }
    // Reads the output until a line contains `text`; false when the client ends or a minute
    // passes first.
    bool waitForLine(const QString& text) {
        QDeadlineTimer deadline(60s);
        while (!deadline.hasExpired()) {
            while (_process.canReadLine()) {
                const QString line = QString::fromUtf8(_process.readLine());
                _output += line;
                if (line.contains(text)) {
                    return true;
                }
            }
            if (_process.state() == QProcess::NotRunning) {
                return false;
            }
            _process.waitForReadyRead(100);
        }
        return false;
    }
    void signal(int number) { ::kill(static_cast<pid_t>(_process.processId()), number); }
    bool waitForEnd() {
        const bool ended = _process.waitForFinished(60'000);
        _output += QString::fromUtf8(_process.readAll());
        return ended;
    }

    QProcess& process() { return _process; }
    const QString& output() const { return _output; }

private:
    QTemporaryDir _home;
    QProcess _process;
    QString _output;
};

} // namespace

#endif

class SessionEndTest : public QObject {
    Q_OBJECT

private slots:
    // The settings reach the file at the signal, the keyring's change is waited for, and only
    // then does the client quit.
    void aSignalQuitsOnceTheChangesAreStored_data() {
#ifdef Q_OS_UNIX
        addSignalRows();
#endif
    }
    void aSignalQuitsOnceTheChangesAreStored() {
#ifndef Q_OS_UNIX
        QSKIP("signals are sent and handled on Unix; Windows ends the session through Qt");
#else
        QFETCH(int, signal);
        TempAppPaths temp;
        LogCapture log;
        const QString path = temp.root() + u"/support/settings.json"_s;
        JsonFileSettingsStore settings(path);
        HeldSecretStore secrets;
        bool quit = false;
        SessionEnd end(
            *QCoreApplication::instance(), settings, secrets, [&quit] { quit = true; }, 1min);

        settings.setBool(u"kill_switch"_s, true);
        fireAndForget(
            [](SecretStore& store) -> QCoro::Task<> {
                co_await store.write(u"lock_pin_hash"_s, u"h"_s);
            }(secrets),
            u"test write"_s);
        std::raise(signal);
        const QString line = u"[session_end] "_s + signalName(signal) +
                             u": finishing the pending writes, then quitting"_s;
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(line), 10000);
        QCOMPARE(storedBool(path, u"kill_switch"_s), std::optional(true));
        QVERIFY(!quit);

        secrets.release();
        QTRY_VERIFY_WITH_TIMEOUT(quit, 10000);
        QVERIFY(secrets.has(u"lock_pin_hash"_s));
#endif
    }

    // A keyring that never answers holds the quit for the bound only.
    void aChangeThatNeverEndsHoldsTheQuitOnlySoLong() {
#ifndef Q_OS_UNIX
        QSKIP("signals are sent and handled on Unix; Windows ends the session through Qt");
#else
        TempAppPaths temp;
        LogCapture log;
        JsonFileSettingsStore settings(temp.root() + u"/support/settings.json"_s);
        HeldSecretStore secrets;
        bool quit = false;
        SessionEnd end(
            *QCoreApplication::instance(), settings, secrets, [&quit] { quit = true; }, 50ms);
        fireAndForget(
            [](SecretStore& store) -> QCoro::Task<> {
                co_await store.remove(u"lock_pin_hash"_s);
            }(secrets),
            u"test remove"_s);
        std::raise(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(quit, 10000);
        QVERIFY(
            log.contains(u"[session_end] the secret store's changes did not finish within 50 ms; "
                         "quitting without them"_s));
        secrets.release();
        QTRY_VERIFY(secrets.idle());
#endif
    }

    // The client program itself: its account store takes the address it was started with and
    // says so, and the session ends at once after that line.
    void theClientEndedRightAfterAChangeKeepsIt_data() {
#ifdef Q_OS_UNIX
        addSignalRows();
#endif
    }
    void theClientEndedRightAfterAChangeKeepsIt() {
#ifndef Q_OS_UNIX
        QSKIP("signals are sent and handled on Unix; Windows ends the session through Qt");
#else
        QFETCH(int, signal);
        ClientProcess client;
        QVERIFY(client.seed({{"tavrik.account.server_url", "http://127.0.0.1:9/before"}}));
        client.start();
        QVERIFY2(client.waitForLine(u"contour changed to "_s + ClientProcess::kControlPlane),
                 qPrintable(client.output()));
        client.signal(signal);
        QVERIFY2(client.waitForEnd(), qPrintable(client.output()));
        QVERIFY2(client.process().exitStatus() == QProcess::NormalExit,
                 qPrintable(client.output()));
        QCOMPARE(client.process().exitCode(), 0);
        QVERIFY2(client.output().contains(u"[session_end] "_s + signalName(signal) +
                                          u": finishing the pending writes"_s),
                 qPrintable(client.output()));
        QFile file(client.settingsPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const nlohmann::json stored = json_read::parse(file.readAll());
        QCOMPARE(QString::fromStdString(stored.value("tavrik.account.server_url", "")),
                 QString::fromLatin1(ClientProcess::kControlPlane));
#endif
    }
};

QTEST_GUILESS_MAIN(SessionEndTest)
#include "tst_session_end.moc"
