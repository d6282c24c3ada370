#include "platform/session_end.h"

#include "core/async/fire_and_forget.h"
#include "core/async/with_timeout.h"
#include "core/tagged_log.h"
#include "platform/secret_store.h"
#include "platform/settings_store.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <array>
#include <cstring>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

const TaggedLog sessionEndLog(u"[session_end] "_s);

#ifdef Q_OS_UNIX

// A logout or shutdown sends SIGTERM; SIGINT is Ctrl+C in a terminal, SIGHUP the terminal closing.
constexpr std::array<int, 3> kSessionEndSignals{SIGTERM, SIGINT, SIGHUP};

// The pair the handler writes the signal's number into, for the event loop to read; -1 while no
// SessionEnd listens.
int sessionEndReadFd = -1;
int sessionEndWriteFd = -1;
std::array<struct sigaction, kSessionEndSignals.size()> sessionEndPreviousActions{};

// Async-signal-safe only: one write to a non-blocking socket, errno left as it was.
void onSessionEndSignal(int number) {
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(sessionEndWriteFd, &byte, 1);
    errno = savedErrno;
}

QString sessionEndSignalName(int number) {
    switch (number) {
    case SIGTERM:
        return u"SIGTERM"_s;
    case SIGINT:
        return u"SIGINT"_s;
    case SIGHUP:
        return u"SIGHUP"_s;
    default:
        return u"signal %1"_s.arg(number);
    }
}

#endif

} // namespace

SessionEnd::SessionEnd(QCoreApplication& application, SettingsStore& settings, SecretStore& secrets,
                       std::function<void()> quit, std::chrono::milliseconds limit)
    : _settings(settings)
    , _secrets(secrets)
    , _quit(quit ? std::move(quit) : std::function<void()>(&QCoreApplication::quit))
    , _limit(limit) {
    // Every quit passes here, and so does Windows' end of the session, after which Qt ends the
    // process at once.
    connect(&application, &QCoreApplication::aboutToQuit, this, [this] { _settings.flush(); });
#if QT_CONFIG(sessionmanager)
    if (auto* gui = qobject_cast<QGuiApplication*>(&application)) {
        connect(gui, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager&) { _finishNow(); });
    }
#endif

#ifdef Q_OS_UNIX
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) {
        sessionEndLog.line(u"no channel for the ending signals (%1); they end the client at once"_s,
                           QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    sessionEndReadFd = pair[0];
    sessionEndWriteFd = pair[1];
    _notifier = new QSocketNotifier(sessionEndReadFd, QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char number = 0;
        while (::read(sessionEndReadFd, &number, 1) == 1) {
            _onSignal(number);
        }
    });
    struct sigaction action = {};
    action.sa_handler = onSessionEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < kSessionEndSignals.size(); ++i) {
        ::sigaction(kSessionEndSignals[i], &action, &sessionEndPreviousActions[i]);
    }
#endif
}

SessionEnd::~SessionEnd() {
#ifdef Q_OS_UNIX
    if (!_notifier) {
        return;
    }
    for (size_t i = 0; i < kSessionEndSignals.size(); ++i) {
        ::sigaction(kSessionEndSignals[i], &sessionEndPreviousActions[i], nullptr);
    }
    delete _notifier;
    ::close(std::exchange(sessionEndReadFd, -1));
    ::close(std::exchange(sessionEndWriteFd, -1));
#endif
}

void SessionEnd::_onSignal(int number) {
    // A second signal while the writes finish changes nothing: the wait is bounded already.
    if (_ending) {
        return;
    }
    _ending = true;
#ifdef Q_OS_UNIX
    const QString reason = sessionEndSignalName(number);
#else
    const QString reason = u"signal %1"_s.arg(number);
#endif
    fireAndForget(_finishThenQuit(reason), u"session end"_s);
}

QCoro::Task<> SessionEnd::_finishThenQuit(QString reason) {
    QPointer self(this);
    sessionEndLog.line(u"%1: finishing the pending writes, then quitting"_s, reason);
    // The settings first: they take no time, and a process that is killed while the keyring
    // answers keeps them.
    _settings.flush();
    try {
        co_await withTimeout(_secrets.changesFinished(), _limit);
    } catch (const TimeoutError&) {
        sessionEndLog.line(u"the secret store's changes did not finish within %1 ms; quitting "
                           "without them"_s,
                           QString::number(_limit.count()));
    }
    if (!self) {
        co_return;
    }
    _quit();
}

void SessionEnd::_finishNow() {
    sessionEndLog.line(u"the session is ending: finishing the pending writes"_s);
    _settings.flush();
    // The session manager waits for the answer, so the wait happens here, within the limit; the
    // state outlives a change that finishes after it.
    struct Wait {
        QEventLoop loop;
        bool done = false;
    };
    const auto wait = std::make_shared<Wait>();
    fireAndForget(
        [](SecretStore& secrets, std::shared_ptr<Wait> state) -> QCoro::Task<> {
            co_await secrets.changesFinished();
            state->done = true;
            state->loop.quit();
        }(_secrets, wait),
        u"session end"_s);
    if (!wait->done) {
        QTimer::singleShot(_limit, &wait->loop, &QEventLoop::quit);
        wait->loop.exec();
    }
}
