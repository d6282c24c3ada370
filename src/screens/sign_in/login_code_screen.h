#pragma once

#include "toolkit/needs_providers.h"
#include "toolkit/page.h"

#include <qcoro/qcorotask.h>

class AccountProvider;
class AppLocalizations;
class BusyButton;
class QPushButton;
class TextField;
class ThemedLabel;

// Sign-in with a one-time code sent by e-mail: the address first, then the code, on one page. It
// closes itself once signed in; the gate has replaced the login screen underneath by then.
class LoginCodeScreen : public Page, public NeedsProviders {
    Q_OBJECT

public:
    enum class Stage { email, code };
    static constexpr int kCodeLength = 6;

    explicit LoginCodeScreen(QWidget* parent = nullptr);

    Stage stage() const { return _stage; }

    // Digits only, at most six: "12a3-45 67" gives "123456".
    static QString formatCode(const QString& text);

    // The actions, as the page's controls run them.
    QCoro::Task<> _requestCode();
    QCoro::Task<> _submitCode();
    void _changeEmail();

    static QString _errorText(const QString& code, const AppLocalizations& l10n);

protected:
    void attach(Providers& providers) override;

private:
    void _setStage(Stage stage);
    void _refresh();
    void _applyTexts(const AppLocalizations& l10n);

    AccountProvider* _account = nullptr;
    Stage _stage = Stage::email;

    QWidget* _emailStage;
    ThemedLabel* _emailIntro;
    TextField* _email;
    ThemedLabel* _emailError;
    BusyButton* _send;

    QWidget* _codeStage;
    ThemedLabel* _sentNotice;
    ThemedLabel* _codeIntro;
    TextField* _code;
    ThemedLabel* _codeError;
    BusyButton* _signIn;
    QPushButton* _resend;
    QPushButton* _changeEmailButton;
};
