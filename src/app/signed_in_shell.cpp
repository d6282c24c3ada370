/*
 * Builds the signed-in view: a binder over the account, tunnel and lifecycle, then an edge-to-edge
 * layout holding the onboarding host around the main screen.
 */
#include "app/signed_in_shell.h"

#include "screens/onboarding/onboarding_host.h"
#include "screens/shell/main_screen.h"
#include "services/account/account_config_binder.h"
#include "services/onboarding/onboarding_provider.h"
#include "toolkit/providers.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

SignedInShell::SignedInShell(AccountProvider& account, TunnelProvider& tunnel,
                             AppLifecycle& lifecycle, QWidget* parent)
    : QWidget(parent)
    , _binder(std::make_unique<AccountConfigBinder>(account, tunnel, lifecycle)) {
    setObjectName(u"signed-in-shell"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _main = new MainScreen();
    // The onboarding state comes to life with its host.
    layout->addWidget(new OnboardingHost(_main, providerOf<OnboardingProvider>(this), this));
}

// Defined here, where AccountConfigBinder is complete, as unique_ptr needs to delete it. The
// binder goes before the child widgets, which the QWidget base deletes.
SignedInShell::~SignedInShell() = default;
