#pragma once

#include <QPointer>
#include <QWidget>

class AccountProvider;
class AppLifecycle;
class ClientErrorReporter;
class LockProvider;
class Providers;
class QNetworkAccessManager;
class QStackedLayout;
class TunnelProvider;

// The shell's home: it picks the first screen from the account and lock state and swaps screens
// by itself when that state changes. Sign-in and unlock screens never navigate to the main
// screen; they change the state and the gate follows.
class AuthGate : public QWidget {
    Q_OBJECT

public:
    // What the gate shows, in the order its rules are checked.
    enum class Shown { accountLoading, login, lockLoading, pinLock, signedIn };

    AuthGate(Providers& providers, TunnelProvider& tunnel, LockProvider& lock,
             AppLifecycle& lifecycle, QNetworkAccessManager& network, QWidget* parent = nullptr);
    ~AuthGate() override;

    Shown shown() const { return _shown; }
    // The view shown now.
    QWidget* current() const { return _current; }

    // The rules of the gate, for a state.
    static Shown decide(bool accountLoaded, bool hasSession, bool lockLoaded, bool pinSet,
                        bool locked);

private:
    void _refresh();
    QWidget* _build(Shown shown);
    void _installErrorReporter();

    Providers& _providers;
    TunnelProvider& _tunnel;
    LockProvider& _lock;
    AppLifecycle& _lifecycle;
    QNetworkAccessManager& _network;
    AccountProvider* _account = nullptr;
    QStackedLayout* _stack = nullptr;
    QPointer<QWidget> _current;
    Shown _shown = Shown::accountLoading;
    Shown _pagesFrom = Shown::accountLoading;
    bool _built = false;
    std::shared_ptr<ClientErrorReporter> _reporter;
};
