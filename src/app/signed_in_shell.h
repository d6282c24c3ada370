#pragma once

#include <QWidget>

#include <memory>

class AccountConfigBinder;
class AccountProvider;
class AppLifecycle;
class MainScreen;
class TunnelProvider;

// What a signed-in, unlocked user sees: the main screen inside the onboarding host, with the
// account-config binder alive exactly as long as this view (it stops at sign-out and under the PIN
// lock screen).
class SignedInShell : public QWidget {
    Q_OBJECT

public:
    SignedInShell(AccountProvider& account, TunnelProvider& tunnel, AppLifecycle& lifecycle,
                  QWidget* parent = nullptr);
    ~SignedInShell() override;

    MainScreen& mainScreen() const { return *_main; }
    AccountConfigBinder& binder() const { return *_binder; }

private:
    std::unique_ptr<AccountConfigBinder> _binder;
    MainScreen* _main = nullptr;
};
