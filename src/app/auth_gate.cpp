#include "app/auth_gate.h"

#include "app/signed_in_shell.h"
#include "screens/lock/pin_lock_screen.h"
#include "screens/shell/main_screen.h"
#include "screens/sign_in/login_screen.h"
#include "services/account/account_provider.h"
#include "services/account/client_error_reporter.h"
#include "services/lock/lock_provider.h"
#include "services/tunnel/tunnel_provider.h"
#include "toolkit/navigator.h"
#include "toolkit/needs_providers.h"
#include "toolkit/providers.h"
#include "toolkit/spinner_view.h"

#include <QStackedLayout>

using namespace Qt::StringLiterals;

AuthGate::AuthGate(Providers& providers, TunnelProvider& tunnel, LockProvider& lock,
                   AppLifecycle& lifecycle, QNetworkAccessManager& network, QWidget* parent)
    : QWidget(parent)
    , _providers(providers)
    , _tunnel(tunnel)
    , _lock(lock)
    , _lifecycle(lifecycle)
    , _network(network) {
    setObjectName(u"auth-gate"_s);
    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);
    _account = &_providers.get<AccountProvider>();
    connect(_account, &AccountProvider::changed, this, &AuthGate::_refresh);
    connect(&_lock, &LockProvider::changed, this, &AuthGate::_refresh);
    _refresh();
}

AuthGate::~AuthGate() = default;

AuthGate::Shown AuthGate::decide(bool accountLoaded, bool hasSession, bool lockLoaded, bool pinSet,
                                 bool locked) {
    if (!accountLoaded) {
        return Shown::accountLoading;
    }
    if (!hasSession) {
        return Shown::login;
    }
    if (!lockLoaded) {
        return Shown::lockLoading;
    }
    if (pinSet && locked) {
        return Shown::pinLock;
    }
    return Shown::signedIn;
}

void AuthGate::_refresh() {
    const bool hasSession = _account->session().has_value();
    if (_account->loaded() && hasSession) {
        _installErrorReporter();
    }
    const Shown next =
        decide(_account->loaded(), hasSession, _lock.loaded(), _lock.hasPin(), _lock.locked());
    if (_built && next == _shown) {
        return;
    }
    // The two spinners are one screen: a change between them keeps it.
    const auto spinner = [](Shown s) {
        return s == Shown::accountLoading || s == Shown::lockLoading;
    };
    const bool keep = _built && spinner(next) && spinner(_shown);
    // The screen the pages on the stack were pushed from: the last one that was not a spinner.
    if (_built && !spinner(_shown)) {
        _pagesFrom = _shown;
    }
    const bool leavingLogin = _pagesFrom == Shown::login;
    _shown = next;
    _built = true;
    if (keep) {
        return;
    }
    // Pages pushed from the screen being replaced belong to it (a sign-out, a lock). Those of the
    // login screen close themselves once signed in: the new account's passphrase is still on
    // show above the screen that replaces it.
    Navigator* navigator = Navigator::of(this);
    if (navigator && !leavingLogin) {
        navigator->popToHome();
    }
    QWidget* previous = _current;
    _current = _build(next);
    _stack->addWidget(_current);
    _stack->setCurrentWidget(_current);
    if (previous) {
        _stack->removeWidget(previous);
        // Every state of the screens below it goes with it (a sign-out discards the main screen).
        previous->deleteLater();
        previous->hide();
    }
    // The screen that replaces one the user worked takes the focus when it went with the old one
    // or was nowhere (a busy Sign in button lets go of it while it signs in), so the keyboard and
    // a screen reader go on from its first control. At start nothing has been worked yet.
    QWidget* focused = window()->focusWidget();
    const bool lost = !focused || (previous && previous->isAncestorOf(focused));
    if (lost && _pagesFrom != Shown::accountLoading && navigator &&
        navigator->top() == navigator->home()) {
        navigator->focusTop();
    }
}

QWidget* AuthGate::_build(Shown shown) {
    // Each screen has its state objects before it is first shown.
    const auto attached = [this](QWidget* screen) {
        attachProviders(screen, _providers);
        return screen;
    };
    switch (shown) {
    case Shown::accountLoading:
    case Shown::lockLoading:
        return new SpinnerView(this);
    case Shown::login:
        return attached(new LoginScreen(this));
    case Shown::pinLock:
        return attached(new PinLockScreen(this));
    case Shown::signedIn: {
        auto* shell = new SignedInShell(*_account, _tunnel, _lifecycle, this);
        // The main screen hands them on to its tabs.
        attached(&shell->mainScreen());
        return shell;
    }
    }
    return new QWidget(this);
}

void AuthGate::_installErrorReporter() {
    // Replaces any earlier callback; the reporter sends nothing while signed out, so it may stay.
    _reporter = std::make_shared<ClientErrorReporter>(*_account, _network);
    _tunnel.setOnConnectError(_reporter->callback());
}
