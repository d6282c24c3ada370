#pragma once

#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

class QCoreApplication;
class QSocketNotifier;
class SecretStore;
class SettingsStore;

// The end of the desktop session, or of the process by a signal, with no change lost: a switch
// flipped a moment before a logout still reaches the settings file and the keyring.
//
// - SIGTERM, SIGINT and SIGHUP (Unix; a logout or shutdown sends SIGTERM) end the client through
//   its event loop: the settings are written at once, the secret store's changes under way are
//   waited for, at most kPendingWritesLimit, and then `quit` runs.
// - When the session manager asks the client to save (Windows: the end-session query; X11
//   sessions alike), the same writes are finished before the answer; the session may still be
//   cancelled, so the client goes on running.
// - At the event loop's end (every quit, and Windows' end of the session, after which the process
//   is ended at once) the settings are written.
//
// One at a time per process: the signals' handlers are the process's. The stores must outlive it.
class SessionEnd : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kPendingWritesLimit{2000};

    SessionEnd(QCoreApplication& application, SettingsStore& settings, SecretStore& secrets,
               std::function<void()> quit = {},
               std::chrono::milliseconds limit = kPendingWritesLimit);
    // Gives the signals back to their earlier handlers.
    ~SessionEnd() override;

private:
    void _onSignal(int number);
    QCoro::Task<> _finishThenQuit(QString reason);
    // Blocks, within the limit, until the writes under way are done.
    void _finishNow();

    SettingsStore& _settings;
    SecretStore& _secrets;
    const std::function<void()> _quit;
    const std::chrono::milliseconds _limit;
    QSocketNotifier* _notifier = nullptr;
    bool _ending = false;
};
