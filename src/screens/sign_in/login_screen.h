#pragma once

#include "toolkit/needs_providers.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>

class AccountProvider;
class AppLocalizations;
class BusyButton;
class LoginErrorBanner;
class LoginHero;
class LoginMethodCell;
class ReferralCodeField;
class SegmentedButton;
class TextField;
class ThemedLabel;

// The first screen of a signed-out user: sign-in and sign-up with e-mail and password on two
// tabs, and the other ways in (a code by e-mail, an account number with a passphrase, a new
// anonymous account, a QR code approved by a signed-in device, a scanned hand-off code). It never
// shows the main screen itself: a sign-in stores the session and the gate swaps the screens. A
// long press on the logo changes the control-plane address.
class LoginScreen : public QWidget, public NeedsProviders {
    Q_OBJECT

public:
    enum Tab { signInTab = 0, signUpTab = 1 };
    // Widest the column grows on a large window.
    static constexpr int kMaxWidth = 400;
    // How long the logo must be held for the server-address dialog; tests shorten it.
    static inline std::chrono::milliseconds longPress{500};

    explicit LoginScreen(QWidget* parent = nullptr);
    ~LoginScreen() override;

    // The control-plane front addresses of this build, split on ",", trimmed, blanks dropped, in
    // their order.
    static QStringList serverFrontsList();
    static QStringList parseFrontsList(const QString& setting);

    // The language a sign-in tells the service (see signInLanguage) for the interface's language.
    static QString currentLanguage(const QWidget* widget);

    int currentTab() const { return _tab; }
    void setCurrentTab(int tab);

    // The actions, as the screen's controls run them.
    QCoro::Task<> _submit();
    QCoro::Task<> _submitSignup();
    QCoro::Task<> _signInByScanningQr();
    QCoro::Task<> _showServerDialog();

    // The message of a sign-in error code.
    static QString _errorText(const QString& code, const AppLocalizations& l10n);

protected:
    void attach(Providers& providers) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* _buildSignInForm();
    QWidget* _buildSignUpForm();
    void _refresh();
    void _applyTexts(const AppLocalizations& l10n);
    void _pushCodeLogin();
    void _pushPassphraseLogin();
    void _pushPassphraseSignup();
    void _pushQrDisplay();

    AccountProvider* _account = nullptr;
    bool _firstShown = false;
    int _tab = signInTab;

    LoginHero* _hero = nullptr;
    SegmentedButton* _tabs = nullptr;
    QWidget* _signInForm = nullptr;
    QWidget* _signUpForm = nullptr;

    TextField* _loginEmail = nullptr;
    TextField* _loginPassword = nullptr;
    LoginErrorBanner* _loginError = nullptr;
    BusyButton* _loginSubmit = nullptr;
    ThemedLabel* _loginDivider = nullptr;
    LoginMethodCell* _codeCell = nullptr;
    LoginMethodCell* _passphraseCell = nullptr;
    LoginMethodCell* _qrCell = nullptr;
    LoginMethodCell* _scanCell = nullptr;

    TextField* _signupEmail = nullptr;
    TextField* _signupPassword = nullptr;
    ReferralCodeField* _referral = nullptr;
    LoginErrorBanner* _signupError = nullptr;
    BusyButton* _signupSubmit = nullptr;
    ThemedLabel* _signupDivider = nullptr;
    LoginMethodCell* _signupPassphraseCell = nullptr;
};
