#pragma once

#include "toolkit/needs_providers.h"
#include "toolkit/page.h"

#include <qcoro/qcorotask.h>

class AccountProvider;
class AppLocalizations;
class BusyButton;
class TextField;
class ThemedLabel;

// Sign-in to an anonymous account with its account number and passphrase. It closes itself once
// signed in; the gate has replaced the login screen underneath by then.
class PassphraseLoginScreen : public Page, public NeedsProviders {
    Q_OBJECT

public:
    explicit PassphraseLoginScreen(QWidget* parent = nullptr);

    // Upper case, only A to Z and 2 to 7 (the account number's alphabet), at most eight, with a
    // dash after the fourth: "k7m3x2ya" gives "K7M3-X2YA".
    static QString formatAccountNumber(const QString& text);

    QCoro::Task<> _submit();

    static QString _errorText(const QString& code, const AppLocalizations& l10n);

protected:
    void attach(Providers& providers) override;

private:
    void _refresh();
    void _applyTexts(const AppLocalizations& l10n);

    AccountProvider* _account = nullptr;
    ThemedLabel* _intro;
    TextField* _number;
    TextField* _passphrase;
    ThemedLabel* _error;
    BusyButton* _signIn;
};
